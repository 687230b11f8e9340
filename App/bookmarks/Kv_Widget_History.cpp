#include "Kv_Widget_History.h"
#include "ui_Kv_Widget_History.h"

#include "AllDataDelegate.h"
#include "Config.h"
#include "FaviconManager.h"
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "KvUiSupport.h"
#include "Kv_UtilsHelper.h"
#include "MulSortFilterProxyModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QToolTip>

#include <limits>

#include <mutex>

// kv_ui and common are static: the images the pane and its rows use are registered by hand, once
// (the header icons are the panes' shared ones, the delete button's image and the window icons come
// with the navigation bar's and the bases' files, the default favicon with the utilities').
static void registerHistoryPaneResources()
{
    Q_INIT_RESOURCE(panes);
    Q_INIT_RESOURCE(navibar);
    Q_INIT_RESOURCE(Kv_UtilsHelper);
}

namespace {
const char kDefaultFavicon[] = ":/Resources/imgs/default_favicon_2x.png";

// The title cell of a visit row. It keeps the visit's time itself and makes its tooltip (title,
// then the address elided to 300 pixels) when it is asked for: eliding every address of a long
// history at each rebuild, or a stored value more for each of its cells, costs as much as the rest
// of the row.
class VisitTitleItem : public QStandardItem {
public:
    VisitTitleItem(const QIcon& icon, const QString& title, const QString& address, const QDateTime& time)
        : QStandardItem(icon, title), time_(time)
    {
        setData(address, Kv_Widget_History::AddressRole);
    }
    QVariant data(int role) const override
    {
        if (role == Kv_Widget_History::VisitTimeRole)
            return time_;
        if (role != Qt::ToolTipRole)
            return QStandardItem::data(role);
        const QString address = QStandardItem::data(Kv_Widget_History::AddressRole).toString();
        return Kv_UtilsHelper::PlainToolTip(
            text() + QLatin1Char('\n') + Kv_UtilsHelper::GetElidedText(address, QToolTip::font(), 300, Qt::ElideRight));
    }

private:
    QDateTime time_;
};

// The time cell of a visit row: its address and visit time are those of the title cell beside it,
// which lives and goes with it in the same row.
class VisitTimeItem : public QStandardItem {
public:
    VisitTimeItem(const QString& text, const VisitTitleItem* title) : QStandardItem(text), title_(title) {}
    QVariant data(int role) const override
    {
        if (role == Kv_Widget_History::AddressRole || role == Kv_Widget_History::VisitTimeRole)
            return title_->data(role);
        return QStandardItem::data(role);
    }

private:
    const VisitTitleItem* title_;
};

// Local wall-clock times of stored (UTC) visit times. The C library's conversion looks the zone up
// again for every call; here one conversion serves every instant up to the zone's next offset
// change and back to its last one.
class LocalClock {
public:
    // The local date and time, held in a Qt::UTC value whose fields read as the wall clock.
    QDateTime wallTime(const QDateTime& time)
    {
        const qint64 ms = time.toMSecsSinceEpoch();
        if (ms < from_ || ms >= to_)
            refresh(time, ms);
        return QDateTime::fromMSecsSinceEpoch(ms + offsetMs_, Qt::UTC);
    }

private:
    void refresh(const QDateTime& time, qint64 ms)
    {
        offsetMs_ = qint64(time.toLocalTime().offsetFromUtc()) * 1000;
        from_ = ms;
        to_ = ms + 1;
        if (!zone_.isValid())
            return;
        // previousTransition counts only changes before its argument: one at ms itself is the last one.
        const QTimeZone::OffsetData last = zone_.previousTransition(time.addMSecs(1));
        const QTimeZone::OffsetData next = zone_.nextTransition(time);
        from_ = last.atUtc.isValid() ? last.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        to_ = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }

    QTimeZone zone_ = QTimeZone::systemTimeZone();
    qint64 from_ = 0;
    qint64 to_ = 0;
    qint64 offsetMs_ = 0;
};

// The icons of one rebuild: a visit's favicon file when it exists, else the default icon. The
// store is asked once per site (the part of the address up to its path holds the whole host) and
// each file is looked at once, not once per visit.
class IconCache {
public:
    IconCache() : fallback_(QString::fromLatin1(kDefaultFavicon)) {}
    QIcon iconFor(const QString& address)
    {
        const int authority = address.indexOf(QLatin1String("//"));
        const int path = authority < 0 ? -1 : address.indexOf(QLatin1Char('/'), authority + 2);
        if (path < 0)
            return lookUp(address);
        const QString site = address.left(path);
        auto it = bySite_.constFind(site);
        if (it == bySite_.constEnd())
            it = bySite_.insert(site, lookUp(site));
        return it.value();
    }

private:
    QIcon lookUp(const QString& address)
    {
        const QString file = FaviconManager::instance()->getFavicon(address);
        if (file.isEmpty())
            return fallback_;
        auto it = byFile_.constFind(file);
        if (it == byFile_.constEnd())
            it = byFile_.insert(file, QFileInfo(file).isFile() ? QIcon(file) : fallback_);
        return it.value();
    }

    QIcon fallback_;
    QHash<QString, QIcon> bySite_;
    QHash<QString, QIcon> byFile_;
};

// "aphh:mm" of a wall-clock time (12-hour, "am"/"pm" first), as QTime::toString writes it, without
// parsing the format for every visit.
// Morning or afternoon and the weekday in the interface's language, as the rest of the heading.
QString clockText(const QTime& time)
{
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QChar digits[] = {QLatin1Char(char('0' + hour / 10)), QLatin1Char(char('0' + hour % 10)), QLatin1Char(':'),
                            QLatin1Char(char('0' + time.minute() / 10)), QLatin1Char(char('0' + time.minute() % 10))};
    return (time.hour() < 12 ? QObject::tr("am") : QObject::tr("pm")) + QString(digits, 5);
}

QString weekdayName(const QDate& date)
{
    static const char* const names[] = {QT_TRANSLATE_NOOP("QObject", "Monday"),   QT_TRANSLATE_NOOP("QObject", "Tuesday"),
                                        QT_TRANSLATE_NOOP("QObject", "Wednesday"), QT_TRANSLATE_NOOP("QObject", "Thursday"),
                                        QT_TRANSLATE_NOOP("QObject", "Friday"),   QT_TRANSLATE_NOOP("QObject", "Saturday"),
                                        QT_TRANSLATE_NOOP("QObject", "Sunday")};
    return QObject::tr(names[date.dayOfWeek() - 1]);
}
} // namespace

Kv_Widget_History::Kv_Widget_History(QWidget* parent) : QWidget(parent), ui(new Ui::Kv_Widget_History)
{
    static std::once_flag once;
    std::call_once(once, registerHistoryPaneResources);
    KvUi::initResources();
    ui->setupUi(this);
    moreMenu_ = new QMenu(this);
    contextMenu_ = new QMenu(this);
    // The pop-up the pane sits in hides when another window of the program takes the focus, as
    // these menus do here; marked as its own, they leave it open.
    moreMenu_->setProperty("isChild", true);
    contextMenu_->setProperty("isChild", true);

    ui->stackedWidget->setCurrentWidget(ui->pageGeneral);
    ui->tabWidget->setCurrentWidget(ui->tabAll);
    ui->tabWidget->removeTab(1);

    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Widget_History::onSystemConfigChanged);
    connect(HistoryManager::instance(), &HistoryManager::historyChanged, this, &Kv_Widget_History::onHistoryChanged);

    model_ = new QStandardItemModel(ui->treeViewAll);
    filter_ = new MulSortFilterProxyModel(ui->treeViewAll);
    filter_->setSourceModel(model_);
    filter_->setFilterKeyColumn(0);
    filter_->setFilterCaseSensitivity(Qt::CaseSensitive);
    ui->treeViewAll->setModel(filter_);
    delegate_ = new AllDataDelegate(this);
    connect(delegate_, &AllDataDelegate::itemCloseClicked, this, &Kv_Widget_History::onAllHistoryItemCloseClicked);
    ui->treeViewAll->setItemDelegate(delegate_);
    connect(ui->treeViewAll, &QTreeView::clicked, this, &Kv_Widget_History::onAllHistoryTreeItemClicked);
    ui->treeViewAll->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->treeViewAll, &QTreeView::customContextMenuRequested, this,
            &Kv_Widget_History::onAllHistoryTreeCustomContextMenu);

    manageAction_ = moreMenu_->addAction(QIcon(), tr("manage histories"));
    manageAction_->setVisible(false);
    clearAction_ = moreMenu_->addAction(tr("clear all histories"));
    showButtonAction_ = moreMenu_->addAction(tr("show history button"));
    showButtonAction_->setCheckable(true);
    showButtonAction_->setChecked(Config::getShowHistoryButton());
    connect(clearAction_, &QAction::triggered, this, &Kv_Widget_History::clearAllHistories);
    connect(showButtonAction_, &QAction::triggered, this,
            [] { Config::setShowHistoryButton(!Config::getShowHistoryButton()); });
    ui->buttonMore->setPopupMode(QToolButton::InstantPopup);
    ui->buttonMore->setMenu(moreMenu_);

    auto* searchIcon = new QAction(QIcon(QStringLiteral(":/Resources/imgs/others/normal_search.png")), QString(), this);
    ui->lineEditSearch->addAction(searchIcon, QLineEdit::LeadingPosition);
    connect(ui->buttonSearch, &QToolButton::clicked, this, [this] {
        ui->stackedWidget->setCurrentWidget(ui->pageSearch);
        setFilterText(ui->lineEditSearch->text());
        ui->lineEditSearch->setFocus();
    });
    connect(ui->buttonSearchBack, &QToolButton::clicked, this, [this] {
        ui->stackedWidget->setCurrentWidget(ui->pageGeneral);
        setFilterText(QString());
    });
    connect(ui->lineEditSearch, &QLineEdit::textEdited, this, &Kv_Widget_History::onSearchEditTextChanged);
    connect(ui->buttonPinOrClose, &QToolButton::clicked, this, &Kv_Widget_History::pinOrCloseClicked);

    openInNewPageAction_ = contextMenu_->addAction(tr("open in new page "));
    openInNewWindowAction_ = contextMenu_->addAction(tr("open in new window"));
    openInInprivateAction_ = contextMenu_->addAction(tr("open in inprivate"));
    contextMenu_->addSeparator();
    copyLinkAction_ = contextMenu_->addAction(tr("copy link"));
    deleteAction_ = contextMenu_->addAction(QIcon(QStringLiteral(":/Resources/imgs/others/normal_remove.png")),
                                            tr("delete"));
    connect(openInNewPageAction_, &QAction::triggered, this,
            [this] { sendCurrentItemCommand(HisWidgetCmd_OpenInNewPage); });
    connect(openInNewWindowAction_, &QAction::triggered, this,
            [this] { sendCurrentItemCommand(HisWidgetCmd_OpenInNewWindow); });
    connect(openInInprivateAction_, &QAction::triggered, this,
            [this] { sendCurrentItemCommand(HisWidgetCmd_OpenInInprivate); });
    connect(copyLinkAction_, &QAction::triggered, this, &Kv_Widget_History::copyCurrentLink);
    connect(deleteAction_, &QAction::triggered, this, &Kv_Widget_History::deleteCurrentItem);

    setPinMode(0);
}

Kv_Widget_History::~Kv_Widget_History()
{
    delete ui;
}

void Kv_Widget_History::setPinMode(int mode)
{
    pinMode_ = mode;
    if (mode == 1) {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
        ui->buttonPinOrClose->setToolTip(tr("close history"));
    } else {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/others/normal_pin.png")));
        ui->buttonPinOrClose->setToolTip(tr("pin history"));
    }
}

QString Kv_Widget_History::dayHeading(const QDate& date, const QDate& today)
{
    QString prefix;
    if (date == today)
        prefix = QObject::tr("today - ");
    else if (date.addDays(1) == today)
        prefix = QObject::tr("yestoday - ");
    return prefix + date.toString(QStringLiteral("yyyy")) + QObject::tr("year") + date.toString(QStringLiteral("M"))
           + QObject::tr("month") + date.toString(QStringLiteral("d")) + QObject::tr("day")
           + weekdayName(date);
}

void Kv_Widget_History::loadAllHistoryData()
{
    currentItem_ = nullptr;
    model_->clear();

    const QList<HistoryInfo*> records = HistoryManager::instance()->records();
    const QDate today = QDate::currentDate();
    IconCache icons;
    LocalClock clock;
    // Day rows are filled before they join the model, so the views hear of each day once rather
    // than of every visit.
    QHash<QDate, QStandardItem*> dayOf;
    QList<QStandardItem*> days;
    for (const HistoryInfo* record : records) {
        const QDateTime local = clock.wallTime(record->time);
        const QDate date = local.date();
        QStandardItem*& day = dayOf[date];
        if (!day) {
            day = new QStandardItem(dayHeading(date, today));
            day->setData(date, DateRole);
            days.append(day);
        }
        auto* title = new VisitTitleItem(icons.iconFor(record->address), record->title, record->address, record->time);
        day->appendRow({title, new VisitTimeItem(clockText(local.time()), title)});
    }
    for (QStandardItem* day : days)
        model_->appendRow({day, new QStandardItem()});

    expandDays();
    ui->treeViewAll->setColumnWidth(0, 250);
    ui->treeViewAll->setColumnWidth(1, 70);
}

void Kv_Widget_History::onHistoryChanged()
{
    // A hidden pane is rebuilt when it is shown; rebuilding it for every visit as well would make
    // each page load pay for every window's history view.
    if (isVisible())
        loadAllHistoryData();
}

void Kv_Widget_History::onSystemConfigChanged()
{
    showButtonAction_->setChecked(Config::getShowHistoryButton());
}

void Kv_Widget_History::onAllHistoryItemCloseClicked(QModelIndex index, QModelIndex parent)
{
    const QModelIndex source = filter_->mapToSource(index);
    const QModelIndex sourceParent = filter_->mapToSource(parent);
    if (!source.isValid())
        return;
    const QString address = model_->data(source, AddressRole).toString();
    const QDateTime time = model_->data(source, VisitTimeRole).toDateTime();
    if (currentItem_ && currentItem_->index().parent() == sourceParent && currentItem_->row() == source.row())
        currentItem_ = nullptr;
    model_->removeRow(source.row(), sourceParent);
    HistoryManager::instance()->removeHistory(address, time);
}

void Kv_Widget_History::onAllHistoryTreeItemClicked(QModelIndex index)
{
    const QModelIndex source = filter_->mapToSource(index);
    if (!source.isValid() || !source.parent().isValid() || source.column() != 0)
        return;
    emit cmdTriggered(HisWidgetCmd_Open, model_->data(source, AddressRole));
}

void Kv_Widget_History::onAllHistoryTreeCustomContextMenu(QPoint)
{
    const QPoint global = QCursor::pos();
    const QModelIndex source =
        filter_->mapToSource(ui->treeViewAll->indexAt(ui->treeViewAll->viewport()->mapFromGlobal(global)));
    if (!source.isValid() || !source.parent().isValid())
        return;
    currentItem_ = model_->itemFromIndex(source);
    contextMenu_->exec(global);
}

void Kv_Widget_History::onSearchEditTextChanged(QString arg)
{
    setFilterText(arg);
}

void Kv_Widget_History::showEvent(QShowEvent* event)
{
    onSystemConfigChanged();
    loadAllHistoryData();
    QWidget::showEvent(event);
}

void Kv_Widget_History::setFilterText(const QString& text)
{
    filter_->setFilterFixedString(text);
    expandDays();
}

void Kv_Widget_History::expandDays()
{
    // Only day rows have children, so this expands the whole tree. Unlike expandAll it marks the
    // day rows alone as expanded, not every visit (each mark is a persistent index that every later
    // change of the model has to update), and it lays the tree out once, later.
    QTreeView* tree = ui->treeViewAll;
    for (int row = 0, rows = filter_->rowCount(); row < rows; ++row)
        tree->expand(filter_->index(row, 0));
}

void Kv_Widget_History::sendCurrentItemCommand(int cmd)
{
    if (currentItem_)
        emit cmdTriggered(cmd, currentItem_->data(AddressRole));
}

void Kv_Widget_History::copyCurrentLink()
{
    if (currentItem_)
        QApplication::clipboard()->setText(currentItem_->data(AddressRole).toString(), QClipboard::Clipboard);
}

void Kv_Widget_History::deleteCurrentItem()
{
    if (!currentItem_)
        return;
    HistoryManager::instance()->removeHistory(currentItem_->data(AddressRole).toString(),
                                              currentItem_->data(VisitTimeRole).toDateTime());
    model_->removeRow(currentItem_->row(), currentItem_->index().parent());
    currentItem_ = nullptr;
}

void Kv_Widget_History::clearAllHistories()
{
    HistoryManager::instance()->clearHistory();
    currentItem_ = nullptr;
    model_->clear();
}
