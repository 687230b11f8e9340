#pragma once
// The bookmark import dialog: the user picks a source (Google Chrome's default profile, the
// Internet Explorer favourites or a bookmark HTML file), the store's importer runs on the global
// thread pool while the dialog waits, and a completion page offers to show or hide the bookmark
// bar. An import that fails shows the importer's error text and stays on the first page.
// Created, run window-modally and destroyed by the bookmark bar; main thread.
#include "Kv_Dialog_Base.h"

namespace Ui {
class Kv_Dialog_ImportBkmk;
}

class Kv_Dialog_ImportBkmk : public Kv_Dialog_Base {
    Q_OBJECT
public:
    explicit Kv_Dialog_ImportBkmk(QWidget* parent = nullptr);
    ~Kv_Dialog_ImportBkmk() override;

    // Chrome's default profile folder when it exists, else the configuration folder it would lie
    // in, else empty.
    static QString chromeDataPath();

signals:
    // Declared for listeners; an import is announced by BookmarkManager::bookmarksChanged.
    void bookmarksImported();
    void settingsChanged();

public slots:
    void onBtnImportClicked();
    void onBtnFinishedClicked();
    void on_btnSwitch_stateChanged(int state);

private:
    void finishImport(bool ok, const QString& error);

    Ui::Kv_Dialog_ImportBkmk* form_;
};
