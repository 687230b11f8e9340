#pragma once
// The "Notification messages" pop-up of the navigation bar's notification button: a list of rows,
// "Ignore all", an empty-state text, and the highest level among the rows (messageChanged) for the
// button's badge. One instance for the process, made on first use and deleted when the application
// is about to quit. Main thread.

#include "Kv_Popup_BaseWidget.h"

namespace Ui {
class Kv_Popup_Notify;
}
class NotifyListUiItem;
class QListWidget;

class Kv_Popup_Notify : public Kv_Popup_BaseWidget {
    Q_OBJECT
public:
    static Kv_Popup_Notify* instance();

    explicit Kv_Popup_Notify(QWidget* parent = nullptr);
    ~Kv_Popup_Notify() override;

    // The highest level among the rows (0 when none), with the empty text and "Ignore all" shown
    // to match.
    int updateState();
    QListWidget* listWidget() const;

signals:
    void messageChanged(int severe);

public slots:
    // Takes out and deletes the row of that item widget, then reports the new level.
    void handleMessage(NotifyListUiItem* uiItem);

private:
    void ignoreAll();

    Ui::Kv_Popup_Notify* form_;
};
