#pragma once
// A row of the notification pop-up: the record of one notification (its level, four texts and two
// actions), the list item that carries it, and the widget shown in the row. Main thread.

#include <QListWidgetItem>
#include <QString>
#include <QWidget>

#include <functional>

// One notification: level 0 none; 1 and 2 show a coral dot on the navigation bar's button, 3 and 4
// an orange-red triangle.
struct NotifyMessage {
    int level = 0;
    QString title;
    QString text;
    QString acceptText;
    QString rejectText;
    std::function<void()> onAccept;
    std::function<void()> onReject;
};

// A list row extended by the notification it shows; the row owns it.
class NotifyListItem : public QListWidgetItem {
public:
    explicit NotifyListItem(NotifyMessage* message) : message_(message) {}
    ~NotifyListItem() override { delete message_; }
    NotifyMessage* message() const { return message_; }

private:
    NotifyMessage* message_;
};

class NotifyListUiItem : public QWidget {
    Q_OBJECT
public:
    explicit NotifyListUiItem(QWidget* parent = nullptr);

signals:
    // The user dealt with this notification; the pop-up takes its row out.
    void msgHandled(NotifyListUiItem* item);
};
