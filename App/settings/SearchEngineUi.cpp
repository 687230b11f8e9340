/*
 * Lets the user pick the engines of the address bar and search bar and add, edit, delete and
 * filter engines in a table. loadSearchEngines fills the table and both lists from Config, and
 * user actions write back to it. Row n of the table and item n of both lists stand for the same
 * engine, so additions and removals must touch all three. A write may rebuild the section, so
 * handlers take what they need before it. The row menu hands its target to its actions through
 * optionButton and optionRow, which a rebuild resets.
 */
#include "SearchEngineUi.h"

#include "Config.h"
#include "FaviconManager.h"
#include "Kv_Popup_AddSearchEngine.h"
#include "Kv_Widget_AppSettings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpacerItem>
#include <QTableWidget>
#include <QToolButton>
#include <QUuid>

namespace Ui {
// The section's form; object names are what the application style sheet addresses.
struct SearchEngineUi {
    QGridLayout *gridLayout;
    QFrame *frameSearchEngine;
    QGridLayout *gridLayout_3;
    QLabel *label_17;
    QComboBox *comboBoxSearchEngineAddrEdit;
    QLabel *label_19;
    QToolButton *toolButtonEngineSameSearchBar;
    QLabel *label_20;
    QComboBox *comboBoxSearchEngineSearchBar;
    QLabel *label_22;
    QToolButton *btnManageSearchEngine;
    QFrame *frameManageSearchEngine;
    QGridLayout *gridLayout_7;
    QFrame *frameSearch;
    QToolButton *toolButtonSearch;
    QLineEdit *lineEditSearch;
    QToolButton *toolButtonSearchClear;
    QLabel *labelSearchMsg;
    QLabel *labelSearchEngineList;
    QToolButton *toolButtonAdd;
    QTableWidget *tableWidgetSearchEngine;

    void setupUi(QWidget *w);
};

void SearchEngineUi::setupUi(QWidget *w)
{
    auto named = [](auto *o, const char *name) {
        o->setObjectName(QLatin1String(name));
        return o;
    };
    gridLayout = named(new QGridLayout(w), "gridLayout");
    gridLayout->setContentsMargins(0, 0, 0, 0);
    frameSearchEngine = named(new QFrame(w), "frameSearchEngine");
    frameSearchEngine->setFrameShape(QFrame::StyledPanel);
    frameSearchEngine->setFrameShadow(QFrame::Raised);
    gridLayout->addWidget(frameSearchEngine, 0, 0);
    gridLayout_3 = named(new QGridLayout(frameSearchEngine), "gridLayout_3");
    gridLayout_3->setSpacing(10);
    gridLayout_3->setContentsMargins(12, 20, 12, 20);

    label_17 = named(new QLabel(frameSearchEngine), "label_17");
    comboBoxSearchEngineAddrEdit = named(new QComboBox(frameSearchEngine), "comboBoxSearchEngineAddrEdit");
    comboBoxSearchEngineAddrEdit->setMinimumWidth(100);
    label_19 = named(new QLabel(frameSearchEngine), "label_19");
    toolButtonEngineSameSearchBar = named(new QToolButton(frameSearchEngine), "toolButtonEngineSameSearchBar");
    toolButtonEngineSameSearchBar->setFixedSize(32, 32);
    toolButtonEngineSameSearchBar->setCheckable(true);
    toolButtonEngineSameSearchBar->setLayoutDirection(Qt::RightToLeft);
    label_20 = named(new QLabel(frameSearchEngine), "label_20");
    comboBoxSearchEngineSearchBar = named(new QComboBox(frameSearchEngine), "comboBoxSearchEngineSearchBar");
    comboBoxSearchEngineSearchBar->setMinimumWidth(60);
    label_22 = named(new QLabel(frameSearchEngine), "label_22");
    btnManageSearchEngine = named(new QToolButton(frameSearchEngine), "btnManageSearchEngine");
    btnManageSearchEngine->setFixedSize(32, 26);
    btnManageSearchEngine->setCheckable(true);
    btnManageSearchEngine->setLayoutDirection(Qt::RightToLeft);
    QIcon arrows;
    arrows.addFile(QStringLiteral(":/Resources/imgs/right_arrow_64px.png"), QSize(), QIcon::Normal, QIcon::Off);
    arrows.addFile(QStringLiteral(":/Resources/imgs/down_arrow_64px.png"), QSize(), QIcon::Normal, QIcon::On);
    btnManageSearchEngine->setIcon(arrows);
    frameManageSearchEngine = named(new QFrame(frameSearchEngine), "frameManageSearchEngine");
    frameManageSearchEngine->setMinimumHeight(400);

    gridLayout_3->addWidget(label_17, 0, 0);
    gridLayout_3->addWidget(comboBoxSearchEngineAddrEdit, 0, 2);
    gridLayout_3->addWidget(label_19, 1, 0);
    gridLayout_3->addWidget(toolButtonEngineSameSearchBar, 1, 2);
    gridLayout_3->addWidget(label_20, 2, 0);
    gridLayout_3->addWidget(comboBoxSearchEngineSearchBar, 2, 2);
    gridLayout_3->addWidget(label_22, 4, 0);
    gridLayout_3->addWidget(btnManageSearchEngine, 4, 2);
    gridLayout_3->addWidget(frameManageSearchEngine, 5, 0, 1, 3);
    // The expanding spacers push the controls in column 2 to the right edge; row 3 holds nothing.
    for (int row : {0, 1, 2, 4})
        gridLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 1);

    gridLayout_7 = named(new QGridLayout(frameManageSearchEngine), "gridLayout_7");
    gridLayout_7->setVerticalSpacing(6);
    frameSearch = named(new QFrame(frameManageSearchEngine), "frameSearch");
    auto *searchRow = named(new QHBoxLayout(frameSearch), "horizontalLayout");
    searchRow->setSpacing(0);
    searchRow->setContentsMargins(0, 0, 0, 0);
    toolButtonSearch = named(new QToolButton(frameSearch), "toolButtonSearch");
    toolButtonSearch->setIcon(QIcon(QStringLiteral(":/Resources/imgs/search_64px.png")));
    lineEditSearch = named(new QLineEdit(frameSearch), "lineEditSearch");
    toolButtonSearchClear = named(new QToolButton(frameSearch), "toolButtonSearchClear");
    toolButtonSearchClear->setIcon(QIcon(QStringLiteral(":/Resources/imgs/search_ close.png")));
    searchRow->addWidget(toolButtonSearch);
    searchRow->addWidget(lineEditSearch);
    searchRow->addWidget(toolButtonSearchClear);
    labelSearchMsg = named(new QLabel(frameManageSearchEngine), "labelSearchMsg");
    labelSearchEngineList = named(new QLabel(frameManageSearchEngine), "labelSearchEngineList");
    toolButtonAdd = named(new QToolButton(frameManageSearchEngine), "toolButtonAdd");
    toolButtonAdd->setMinimumSize(60, 28);
    tableWidgetSearchEngine = named(new QTableWidget(frameManageSearchEngine), "tableWidgetSearchEngine");
    gridLayout_7->addWidget(frameSearch, 0, 2, 1, 2);
    gridLayout_7->addWidget(labelSearchMsg, 1, 0);
    gridLayout_7->addWidget(labelSearchEngineList, 2, 0);
    gridLayout_7->addWidget(toolButtonAdd, 2, 3);
    gridLayout_7->addWidget(tableWidgetSearchEngine, 3, 0, 1, 4);

    // The leading :: is needed: inside namespace Ui the plain name means the form struct, which
    // has no tr(). The texts thus use the widget class's translation context.
    label_17->setText(::SearchEngineUi::tr("Search engine in address bar"));
    label_19->setText(::SearchEngineUi::tr("Use the same search engine in search bar"));
    label_20->setText(::SearchEngineUi::tr("Search engine in search bar"));
    label_22->setText(::SearchEngineUi::tr("Manage your search engines"));
    labelSearchEngineList->setText(::SearchEngineUi::tr("Search engine list"));
    toolButtonAdd->setText(::SearchEngineUi::tr("add"));
}
} // namespace Ui

namespace {

// Falls back to the built-in icon when the favicon manager gives no path or one that is not a
// file.
QString engineIcon(const QString &url)
{
    const QString path = FaviconManager::instance()->getFavicon(url);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    return QStringLiteral(":/Resources/imgs/default_favicon_2x.png");
}

QLineEdit *cellEdit(QTableWidget *table, int row, int column)
{
    return qobject_cast<QLineEdit *>(table->cellWidget(row, column));
}

QLabel *iconLabel(QTableWidget *table, int row)
{
    QWidget *frame = table->cellWidget(row, 0);
    return frame ? frame->findChild<QLabel *>() : nullptr;
}

// On the QFont scale used here 50 is normal and 75 is bold. Only the text columns change.
void setRowWeight(QTableWidget *table, int row, int weight)
{
    for (int column = 1; column <= 3; ++column) {
        if (QLineEdit *edit = cellEdit(table, row, column)) {
            QFont font = edit->font();
            font.setWeight(weight);
            edit->setFont(font);
        }
    }
}

} // namespace

SearchEngineUi::SearchEngineUi(Kv_Widget_AppSettings *parent) : QWidget(parent), ui(new Ui::SearchEngineUi)
{
    setObjectName(QStringLiteral("SearchEngineUi"));
    ui->setupUi(this);
    QTableWidget *table = ui->tableWidgetSearchEngine;
    // The columns must exist before the header's resize modes are set per section. Icon, name,
    // keyword, URL and option button are columns 0 to 4 throughout.
    table->setColumnCount(5);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->setVisible(false);
    QHeaderView *header = table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 1; column <= 3; ++column)
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    table->setColumnWidth(0, 20);
    table->setColumnWidth(4, 30);
    table->setHorizontalHeaderLabels(
        {QString(), tr("Search engine"), tr("Keyword"), tr("URL"), QString()});
    ui->frameManageSearchEngine->hide();

    popup = new Kv_Popup_AddSearchEngine(this);
    popup->hide();

    connect(popup, &Kv_Popup_AddSearchEngine::signalOk, this, &SearchEngineUi::onEngineInfoAccepted);
    connect(ui->btnManageSearchEngine, &QToolButton::clicked, this, &SearchEngineUi::onManageToggled);
    connect(ui->comboBoxSearchEngineAddrEdit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchEngineUi::onAddressBarEngineChanged);
    connect(ui->comboBoxSearchEngineSearchBar, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchEngineUi::onSearchBarEngineChanged);
    // setChecked() does not emit clicked, so loadSearchEngines can set this button without running
    // the handler and writing back to Config.
    connect(ui->toolButtonEngineSameSearchBar, &QToolButton::clicked, this, &SearchEngineUi::onSameEngineToggled);
    connect(ui->toolButtonAdd, &QToolButton::clicked, this, &SearchEngineUi::onAddSearchEngine);
    connect(ui->toolButtonSearch, &QToolButton::clicked, this, &SearchEngineUi::onSearchSearchEngine);
    connect(ui->lineEditSearch, &QLineEdit::textChanged, this, &SearchEngineUi::onSearchSearchEngine);
    connect(ui->toolButtonSearchClear, &QToolButton::clicked, ui->lineEditSearch, &QLineEdit::clear);
}

// Frees the form struct alone; the widgets it points to are children of this widget and go with
// it.
SearchEngineUi::~SearchEngineUi() { delete ui; }

void SearchEngineUi::clearRows()
{
    QTableWidget *table = ui->tableWidgetSearchEngine;
    // A rebuild can run inside a reaction of one of these widgets (a store write made from a
    // row's option menu or a cell): they go at the next turn of the event loop, never under it.
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < 5; ++column) {
            if (QWidget *cell = table->cellWidget(row, column)) {
                table->removeCellWidget(row, column);
                // Deletion waits for the event loop, so the old cell is hidden now to keep it from
                // showing over the new rows.
                cell->hide();
                cell->deleteLater();
            }
        }
    }
    table->setRowCount(0);
}

void SearchEngineUi::loadSearchEngines()
{
    // Filling and selecting change the current index several times; without the blockers those
    // changes would reach the handlers and write to Config in the middle of loading. They last
    // until the function returns.
    const QSignalBlocker blockAddress(ui->comboBoxSearchEngineAddrEdit);
    const QSignalBlocker blockSame(ui->toolButtonEngineSameSearchBar);
    const QSignalBlocker blockSearch(ui->comboBoxSearchEngineSearchBar);

    clearRows();
    ui->comboBoxSearchEngineAddrEdit->clear();
    ui->comboBoxSearchEngineSearchBar->clear();
    // The old buttons and row numbers are void now. With optionRow at -1 a menu action or an edit
    // accepted after the rebuild cannot hit a wrong row.
    defaultRow = -1;
    optionButton = nullptr;
    optionRow = -1;

    QList<SearchEngineData::SearchEngineInfo> engines;
    Config::getSearchEngines(engines);
    addEngineRows(engines);

    const bool same = Config::getSearchSameAsAddress();
    ui->toolButtonEngineSameSearchBar->setChecked(same);
    ui->comboBoxSearchEngineSearchBar->setEnabled(!same);

    SearchEngineData::SearchEngineInfo address;
    Config::getAddressBarEngine(address);
    // With the shared setting on, the search bar shows the address bar's engine and the engine
    // stored for the search bar is not read.
    SearchEngineData::SearchEngineInfo search = address;
    if (!same) {
        search = SearchEngineData::SearchEngineInfo();
        Config::getSearchBarEngine(search);
    }

    QTableWidget *table = ui->tableWidgetSearchEngine;
    int matches = 0;
    // Stops once both engines are found: with them in rows 1 and 3, matches goes to 1, then 2. A
    // shared engine counts twice in its one row. An engine that is not found leaves its list on
    // the first item, which the first addItem selected.
    for (int row = 0; row < table->rowCount() && matches < 2; ++row) {
        const QWidget *button = table->cellWidget(row, 4);
        const QString id = button ? button->property("id").toString() : QString();
        if (id.isEmpty())
            continue;
        if (id == address.id) {
            setDefaultRow(row);
            ui->comboBoxSearchEngineAddrEdit->setCurrentIndex(row);
            ++matches;
        }
        if (id == search.id) {
            ui->comboBoxSearchEngineSearchBar->setCurrentIndex(row);
            ++matches;
        }
    }
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHidden(row, false);
}

void SearchEngineUi::addEngineRows(const QList<SearchEngineData::SearchEngineInfo> &list)
{
    QTableWidget *table = ui->tableWidgetSearchEngine;
    for (const SearchEngineData::SearchEngineInfo &info : list) {
        // New rows go at the end and the list items are appended in the same pass, so row and item
        // indexes stay equal as long as they were equal before.
        const int row = table->rowCount();
        table->insertRow(row);

        auto *frame = new QFrame(table);
        auto *frameLayout = new QHBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->setAlignment(Qt::AlignVCenter);
        auto *icon = new QLabel(frame);
        icon->setFixedSize(18, 18);
        icon->setScaledContents(true);
        icon->setPixmap(QPixmap(engineIcon(info.url)));
        frameLayout->addWidget(icon);
        table->setCellWidget(row, 0, frame);

        const QString texts[3] = {info.searchEngine, info.keyword, info.url};
        for (int column = 1; column <= 3; ++column) {
            auto *edit = new QLineEdit(texts[column - 1], table);
            // Name and keyword are read-only; the URL can be typed over, except for an original
            // engine. The cell's text is what onEditSearchEngine later hands to the pop-up.
            edit->setReadOnly(column != 3 || info.isOriginal);
            edit->setCursorPosition(0);
            QFont font = edit->font();
            font.setWeight(50);
            edit->setFont(font);
            table->setCellWidget(row, column, edit);
        }

        auto *button = new QToolButton(table);
        button->setObjectName(QStringLiteral("toolButtonOption"));
        button->setProperty("id", info.id);
        button->setProperty("isOriginal", info.isOriginal);
        connect(button, &QToolButton::clicked, this, &SearchEngineUi::onSearchEngineOption);
        table->setCellWidget(row, 4, button);

        // The id is kept as item data for the change handlers. The first item added to an empty
        // list becomes current, which emits a change unless signals are blocked.
        ui->comboBoxSearchEngineAddrEdit->addItem(QIcon(), info.searchEngine, info.id);
        ui->comboBoxSearchEngineSearchBar->addItem(QIcon(), info.searchEngine, info.id);
    }
}

// Moves the default mark and bold face to |row| and returns the old row; -1 means no default. It
// changes the table alone and leaves storing to the callers.
int SearchEngineUi::setDefaultRow(int row)
{
    const int old = defaultRow;
    // Besides saving work, this keeps the mark from being appended a second time, as when
    // onSetDefaultEngine calls this and the list's change handler then calls it again for the same
    // row.
    if (row == defaultRow)
        return old;
    defaultRow = row;
    QTableWidget *table = ui->tableWidgetSearchEngine;
    const QString mark = QObject::tr("(Default)");
    if (old != -1) {
        if (QLineEdit *name = cellEdit(table, old, 1)) {
            QString text = name->text();
            text.remove(mark, Qt::CaseSensitive);
            name->setText(text);
            name->setCursorPosition(0);
        }
        setRowWeight(table, old, 50);
    }
    if (row != -1) {
        if (QLineEdit *name = cellEdit(table, row, 1)) {
            name->setText(name->text() + mark);
            name->setCursorPosition(0);
        }
        setRowWeight(table, row, 75);
    }
    return old;
}

void SearchEngineUi::onAddressBarEngineChanged(int index)
{
    if (index < 0)
        return;
    setDefaultRow(index);
    // Read before the search list is moved: moving it runs onSearchBarEngineChanged, whose write
    // can already rebuild this list.
    const QString id = ui->comboBoxSearchEngineAddrEdit->itemData(index).toString();
    if (Config::getSearchSameAsAddress() && ui->comboBoxSearchEngineSearchBar->currentIndex() != index)
        ui->comboBoxSearchEngineSearchBar->setCurrentIndex(index);
    // The write rebuilds the section: nothing fetched before it is used after it.
    Config::setAddressBarEngine(id);
}

// Also runs when the address list or the shared button moves this list, so the search bar's own
// stored engine follows the address bar's.
void SearchEngineUi::onSearchBarEngineChanged(int index)
{
    if (index < 0)
        return;
    Config::setSearchBarEngine(ui->comboBoxSearchEngineSearchBar->itemData(index).toString());
}

void SearchEngineUi::onSameEngineToggled(bool checked)
{
    if (checked) {
        // The search list is moved first and its handler stores the engine, unless the index
        // already matches. The flag is written last because that write can rebuild the section.
        const int index = ui->comboBoxSearchEngineAddrEdit->currentIndex();
        if (ui->comboBoxSearchEngineSearchBar->currentIndex() != index)
            ui->comboBoxSearchEngineSearchBar->setCurrentIndex(index);
        ui->comboBoxSearchEngineSearchBar->setEnabled(false);
        Config::setSearchSameAsAddress(true);
    } else {
        ui->comboBoxSearchEngineSearchBar->setEnabled(true);
        Config::setSearchSameAsAddress(false);
    }
}

void SearchEngineUi::onManageToggled(bool checked)
{
    ui->frameManageSearchEngine->setVisible(checked);
    QTableWidget *table = ui->tableWidgetSearchEngine;
    for (int row = 0; row < table->rowCount(); ++row) {
        QLineEdit *url = cellEdit(table, row, 3);
        // Looks the icons up again on each toggle, so a favicon stored since the rows were built
        // shows up.
        if (QLabel *icon = iconLabel(table, row); icon && url)
            icon->setPixmap(QPixmap(engineIcon(url->text())));
    }
}

void SearchEngineUi::onSearchEngineOption()
{
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button)
        return;
    QTableWidget *table = ui->tableWidgetSearchEngine;
    // popup() below returns at once, so the target is kept in fields for the action slots that run
    // later.
    optionButton = button;
    // The row that holds the button (its position is not laid out yet right after a rebuild).
    optionRow = -1;
    for (int row = 0; row < table->rowCount() && optionRow < 0; ++row)
        if (table->cellWidget(row, 4) == button)
            optionRow = row;
    if (optionRow < 0)
        return;
    // Built on first use and then reused. The order of the actions matters, because the lines
    // below address them by index.
    if (!optionMenu) {
        optionMenu = new QMenu(this);
        optionMenu->setObjectName(QStringLiteral("optionMenu"));
        connect(optionMenu->addAction(QStringLiteral("设为默认")), &QAction::triggered, this,
                &SearchEngineUi::onSetDefaultEngine);
        connect(optionMenu->addAction(QStringLiteral("编辑")), &QAction::triggered, this,
                &SearchEngineUi::onEditSearchEngine);
        connect(optionMenu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
                &SearchEngineUi::onDelSearchEngine);
    }
    const QList<QAction *> actions = optionMenu->actions();
    actions.at(0)->setEnabled(optionRow != defaultRow);
    actions.at(1)->setEnabled(true);
    // Delete is closed for original engines and for the engines either bar uses. Comparing the
    // list's index with a row works because the two run in step.
    actions.at(2)->setEnabled(!button->property("isOriginal").toBool() && optionRow != defaultRow
                              && ui->comboBoxSearchEngineSearchBar->currentIndex() != optionRow);
    const QPoint corner = button->mapToGlobal(QPoint(0, 0));
    // Opens to the left of the button with the tops level: with the button at x 900 and a menu 120
    // wide, the menu starts at x 780.
    optionMenu->popup(QPoint(corner.x() - optionMenu->sizeHint().width(), corner.y()));
}

void SearchEngineUi::placePopup()
{
    QLabel *anchor = ui->labelSearchEngineList;
    // The label's position is relative to the management frame, so that frame does the mapping.
    // With the label's corner at x 300 and a width of 80, the pop-up lands at x 390.
    const QPoint corner = ui->frameManageSearchEngine->mapToGlobal(anchor->pos());
    popup->move(corner.x() + anchor->width() + 10, corner.y());
}

void SearchEngineUi::onAddSearchEngine()
{
    placePopup();
    // A record without an id tells onEngineInfoAccepted to add an engine instead of changing one.
    popup->setEngineInfo(SearchEngineData::SearchEngineInfo());
    popup->show();
}

void SearchEngineUi::onEditSearchEngine()
{
    if (!optionButton || optionRow < 0)
        return;
    QTableWidget *table = ui->tableWidgetSearchEngine;
    SearchEngineData::SearchEngineInfo info;
    // The id comes from the button and the fields from the cells, so a URL typed into the table
    // but not yet stored is carried into the pop-up.
    info.id = optionButton->property("id").toString();
    info.isOriginal = optionButton->property("isOriginal").toBool();
    if (QLineEdit *name = cellEdit(table, optionRow, 1))
        info.searchEngine = name->text();
    if (QLineEdit *keyword = cellEdit(table, optionRow, 2))
        info.keyword = keyword->text();
    if (QLineEdit *url = cellEdit(table, optionRow, 3))
        info.url = url->text();
    popup->setEngineInfo(info);
    placePopup();
    popup->show();
}

void SearchEngineUi::onEngineInfoAccepted(SearchEngineData::SearchEngineInfo info)
{
    if (!info.id.isEmpty()) {
        // The row is changed before the write, which can rebuild the table and reset optionRow. If
        // a rebuild came while the pop-up was open, optionRow is -1 and the write alone is made.
        if (optionRow >= 0)
            updateEngineRow(optionRow, info);
        Config::modifySearchEngine(info);
    } else {
        // The fresh unique id ties the row, the list items and the Config entry together. Not
        // being original keeps the engine deletable.
        info.id = QUuid::createUuid().toString();
        info.isOriginal = false;
        addEngineRows({info});
        Config::addSearchEngine(info);
    }
}

void SearchEngineUi::updateEngineRow(int row, const SearchEngineData::SearchEngineInfo &info)
{
    QTableWidget *table = ui->tableWidgetSearchEngine;
    QLineEdit *name = cellEdit(table, row, 1);
    QLineEdit *keyword = cellEdit(table, row, 2);
    QLineEdit *url = cellEdit(table, row, 3);
    if (!name || !keyword || !url)
        return;
    const QString mark = QObject::tr("(Default)");
    name->setText(name->text().contains(mark) ? info.searchEngine + mark : info.searchEngine);
    keyword->setText(info.keyword);
    // Compared before the cell gets the new URL; afterwards the two would be equal and the icon
    // would not change.
    if (url->text() != info.url) {
        if (QLabel *icon = iconLabel(table, row))
            icon->setPixmap(QPixmap(engineIcon(info.url)));
    }
    url->setText(info.url);
    for (QLineEdit *edit : {name, keyword, url})
        edit->setCursorPosition(0);
    if (ui->comboBoxSearchEngineAddrEdit->itemText(row) != info.searchEngine) {
        ui->comboBoxSearchEngineAddrEdit->setItemText(row, info.searchEngine);
        ui->comboBoxSearchEngineSearchBar->setItemText(row, info.searchEngine);
    }
}

void SearchEngineUi::onSetDefaultEngine()
{
    if (optionRow < 0)
        return;
    const int row = optionRow;
    setDefaultRow(row);
    // Selecting the item runs onAddressBarEngineChanged, which stores the choice. If the item is
    // already selected no signal comes and nothing is written.
    ui->comboBoxSearchEngineAddrEdit->setCurrentIndex(row);
}

void SearchEngineUi::onDelSearchEngine()
{
    if (!optionButton || optionRow < 0)
        return;
    // Copies, because the delete below can rebuild the section, which sets optionButton to null
    // and optionRow to -1.
    const QString id = optionButton->property("id").toString();
    const int row = optionRow;
    {
        // Removing an item above a list's selection moves its index, not its engine.
        const QSignalBlocker blockAddress(ui->comboBoxSearchEngineAddrEdit);
        const QSignalBlocker blockSearch(ui->comboBoxSearchEngineSearchBar);
        // The items go before the write, since after a rebuild the same index could stand for
        // another engine. With item 3 selected and item 1 removed, the selection becomes index 2.
        ui->comboBoxSearchEngineAddrEdit->removeItem(row);
        ui->comboBoxSearchEngineSearchBar->removeItem(row);
    }
    Config::deleteSearchEngine(id);
    // Without a rebuild the row is still here; with one, the table holds the new rows only.
    QTableWidget *table = ui->tableWidgetSearchEngine;
    // The id is compared because after a rebuild another engine can have moved into this row
    // number.
    if (row < table->rowCount() && table->cellWidget(row, 4)
        && table->cellWidget(row, 4)->property("id").toString() == id) {
        for (int column = 0; column < 5; ++column) {
            if (QWidget *cell = table->cellWidget(row, column)) {
                table->removeCellWidget(row, column);
                cell->deleteLater();
            }
        }
        table->removeRow(row);
        // Rows below the removed one move up: with the default in row 4 and row 2 removed, the
        // default is now row 3.
        if (defaultRow > row)
            --defaultRow;
        optionButton = nullptr;
        optionRow = -1;
    }
}

void SearchEngineUi::onSearchSearchEngine()
{
    const QString filter = ui->lineEditSearch->text();
    QTableWidget *table = ui->tableWidgetSearchEngine;
    for (int row = 0; row < table->rowCount(); ++row) {
        bool shown = filter.isEmpty();
        for (int column = 1; column <= 3 && !shown; ++column) {
            // A row stays if one of its three texts contains the filter, with case observed:
            // "wiki" finds "mywiki" but not "Wiki". The test runs on the cell text, so the default
            // mark counts as part of the name.
            if (QLineEdit *edit = cellEdit(table, row, column))
                shown = edit->text().contains(filter, Qt::CaseSensitive);
        }
        // Rows are hidden, not removed, so row numbers still match the list indexes.
        table->setRowHidden(row, !shown);
    }
}
