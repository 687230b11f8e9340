#pragma once
// The search-engine section of the settings page: the address-bar and search-bar engine choices,
// the same-engine switch and the engine table (add, edit, delete, make default, filter). Keeps no
// data of its own: every confirmed change is written to Config at once, and the settings page
// rebuilds the section from the store (loadSearchEngines) on every store change, synchronously
// inside the writing reaction. Main thread.

#include "SearchEngineData.h"

#include <QList>
#include <QString>
#include <QWidget>

class Kv_Widget_AppSettings;
class Kv_Popup_AddSearchEngine;
class QMenu;
class QToolButton;

namespace Ui {
struct SearchEngineUi;
}

class SearchEngineUi : public QWidget {
    Q_OBJECT
public:
    explicit SearchEngineUi(Kv_Widget_AppSettings *parent = nullptr);
    ~SearchEngineUi() override;

    // Rebuilds the rows and both lists from the store.
    void loadSearchEngines();

public slots:
    void onAddSearchEngine();
    void onSearchEngineOption();
    void onSetDefaultEngine();
    void onEditSearchEngine();
    void onDelSearchEngine();
    void onSearchSearchEngine();

private:
    void onEngineInfoAccepted(SearchEngineData::SearchEngineInfo info);
    void onAddressBarEngineChanged(int index);
    void onSearchBarEngineChanged(int index);
    void onSameEngineToggled(bool checked);
    void onManageToggled(bool checked);
    void addEngineRows(const QList<SearchEngineData::SearchEngineInfo> &list);
    void updateEngineRow(int row, const SearchEngineData::SearchEngineInfo &info);
    int setDefaultRow(int row);
    void placePopup();
    void clearRows();

    Ui::SearchEngineUi *ui;
    Kv_Popup_AddSearchEngine *popup;
    QMenu *optionMenu = nullptr;
    int defaultRow = -1;
    QToolButton *optionButton = nullptr;
    int optionRow = -1;
};
