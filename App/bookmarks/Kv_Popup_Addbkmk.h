#pragma once
// The star's pop-up for the current page's bookmark: its title and the folder that holds it.
// "Complete" renames the page's bookmark and moves it into the chosen folder, "Delete" removes it.
// The bookmark bar owns one, creates the bookmark before showing it, and reuses it; hidden, never
// closed for good. Main thread.
#include "Kv_Popup_BaseWidget.h"

#include <QString>

namespace Ui {
class Kv_Popup_Addbkmk;
}
class Kv_Control_BkmkBar;

class Kv_Popup_Addbkmk : public Kv_Popup_BaseWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_Addbkmk(Kv_Control_BkmkBar* parent = nullptr);
    ~Kv_Popup_Addbkmk() override;

    // The page to edit; the folder list moves to the folder of its bookmark.
    void setInfo(const QString& title, const QString& url);

signals:
    // After Delete.
    void someoneChanged();

public slots:
    void setfolderNames();
    void buttonCompeleteClicked();
    void buttonDeleteClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void selectBookmarkFolder();

    Ui::Kv_Popup_Addbkmk* form_;
    QString url_;
};
