#pragma once
// The information strip in a browser window's header, below the bookmark bar: one notification at a
// time (icon, text, up to two action buttons, close), further ones queued and shown most recent
// first. Created hidden by the tab widget. Main thread.

#include <QFrame>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

class Kv_Control_NotifyBar : public QFrame {
    Q_OBJECT
public:
    struct Item {
        QString text;
        QString button1Text;                  // empty: the default caption "ok"
        std::function<void()> button1Handler; // the button shows only with a handler
        QString button2Text;
        std::function<void()> button2Handler;
        int level = 0;                        // 0 information, 1 warning, 2 critical, 3 question
    };

    explicit Kv_Control_NotifyBar(QWidget* parent = nullptr);
    ~Kv_Control_NotifyBar() override;

    // Queues a notification; shown at once when nothing is shown, else after the shown one.
    void addItem(const Item& item);
    // Items waiting behind the shown one.
    int queuedCount() const { return int(queue.size()); }
    bool hasCurrent() const { return current != nullptr; }

public slots:
    // Drops the shown item and shows the most recently queued one, or hides the bar.
    void showNext();
    void onHandleButton1Clicked();
    void onHandleButton2Clicked();

private:
    QLabel* iconLabel;
    QLabel* textLabel;
    QToolButton* button1;
    QToolButton* button2;
    QToolButton* closeButton;
    std::function<void()> handler1;
    std::function<void()> handler2;
    std::vector<Item*> queue;
    Item* current = nullptr;
};
