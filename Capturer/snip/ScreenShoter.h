#pragma once
// The region screenshot with annotations: grabs the whole desktop, shows it frozen under the
// region selector, offers the annotation tool bar once a rectangle is settled, keeps the drawn
// commands on undo and redo stacks, and copies, saves or pins the result. Every finished capture
// becomes a history record (the newest 20 are kept: each holds a whole-desktop image) that
// Page Up and Page Down bring back. Created once by the capture hub; GUI thread only.

#include "CircleCursor.h"
#include "CommandStack.h"
#include "Graph.h"
#include "PaintType.h"
#include "Selector.h"

#include <QList>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class ImageEditMenu;
class Magnifier;

struct HistoryRecord {
    QPixmap image;
    QRect rect;
    QVector<std::shared_ptr<PaintCommand>> commands;
};

class ScreenShoter : public Selector {
    Q_OBJECT

public:
    explicit ScreenShoter(QWidget *parent = nullptr);

    enum EditFlag : int {
        EDIT_CREATING = 0x100000,
        EDIT_MOVING = 0x200000,
        EDIT_RESIZING = 0x400000,
        EDIT_ROTATING = 0x800000,
    };
    static constexpr int kHistoryLimit = 20;

    // Asked for the file to save to: (parent, title, suggested path, filter) -> path, "" for none.
    // The file dialog unless a test puts its own answer here.
    static std::function<QString(QWidget *, const QString &, const QString &, const QString &)> saveFileName;

    ImageEditMenu *editMenu() const { return menu; }
    const QList<HistoryRecord> &historyRecords() const { return history; }
    CommandStack &undoCommands() { return undoStack; }
    CommandStack &redoCommands() { return redoStack; }
    std::shared_ptr<PaintCommand> focusedCommand() const { return focused; }

signals:
    void focusOnGraph(Graph graph);
    void FIX_IMAGE(const QPixmap &image, const QPoint &pos);
    void SHOW_MESSAGE(const QString &title, const QString &msg,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);

public slots:
    void start() override;
    void exit() override;
    void save();
    void copy();
    void pin();
    QPixmap snipped();
    void undo();
    void redo();
    void updateTheme();
    void modified(PaintType type);
    void moveMenu();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool paintsOwnDesktop() const override { return true; }

private:
    void awaitServerSettled();
    Graph tool() const { return Graph(editFlags & 0xFFFF); }
    void raiseUpdate(PaintType type) { pendingUpdate = qMax(pendingUpdate, int(type)); }
    void updateCanvas();
    void focusOn(const std::shared_ptr<PaintCommand> &command);
    void editCopyOfCurrent();
    void showAgain(const std::shared_ptr<PaintCommand> &command);
    void hideCommand(const std::shared_ptr<PaintCommand> &command);
    void hover(const QPoint &pos);
    void restoreHistory(const HistoryRecord &record);
    void selectTool(Graph graph);
    void styleChanged(Graph graph);
    void useCircleCursor(int width);
    void saveSteps();
    void pinSteps();

    QPixmap capturedImage;
    PointPosition hoverPosition = OUTSIDE;
    std::shared_ptr<PaintCommand> current;
    std::shared_ptr<PaintCommand> focused;
    int editFlags = 0;
    ImageEditMenu *menu;
    Magnifier *magnifier;
    QPoint shapeMoveBegin;
    QPoint shapeResizeBegin;
    CommandStack undoStack;
    CommandStack redoStack;
    CircleCursor circleCursor{20};
    QPixmap canvas;
    QList<HistoryRecord> history;
    int historyIndex = 0;
    bool forwardingKey = false;
};
