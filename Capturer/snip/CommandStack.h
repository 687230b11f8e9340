#pragma once
// The screenshot window's undo or redo stack of shared paint commands, oldest first. GUI thread
// only.

#include "PaintCommand.h"

#include <QObject>
#include <QVector>

#include <cstddef>
#include <memory>

class CommandStack : public QObject {
    Q_OBJECT

public:
    explicit CommandStack(QObject *parent = nullptr);

    void push(const std::shared_ptr<PaintCommand> &command);
    void pop();
    // Takes out every entry that is command; the signals follow also when none was there.
    void remove(const std::shared_ptr<PaintCommand> &command);
    QVector<std::shared_ptr<PaintCommand>> commands() const { return stack; }
    // Takes the list of a history record; emits changed(count) and emptied(count == 0).
    void setCommands(const QVector<std::shared_ptr<PaintCommand>> &commands);
    bool empty() const { return stack.isEmpty(); }
    std::shared_ptr<PaintCommand> back() const { return stack.isEmpty() ? nullptr : stack.last(); }
    size_t size() const { return size_t(stack.size()); }

signals:
    void increased();
    void decreased();
    void changed(size_t size);
    void pushed();
    void poped();
    void removed();
    // The stack became empty (true) or stopped being empty (false).
    void emptied(bool empty);

public slots:
    void clear();

private:
    QVector<std::shared_ptr<PaintCommand>> stack;
};
