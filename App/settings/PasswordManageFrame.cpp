/*
 * Builds the settings section for saved passwords and keeps its table in step with the password
 * store. The constructor loads the stored credentials through addRow and then registers a
 * callback, through which the store reports later changes; the destructor takes that callback
 * back. Each row keeps its full address in a "url" property and its password in an item role,
 * because the visible texts are shortened or masked. Lookup, deletion and link opening therefore
 * work from these hidden values. Deleting goes to the store first and changes the table only if
 * the store agrees.
 */
#include "PasswordManageFrame.h"

#include "Config.h"
#include "FaviconManager.h"
#include "Kv_UtilsHelper.h"
#include "PasswordManager.h"
#include "file_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <mutex>

// Stays outside the namespace below, because Q_INIT_RESOURCE declares a global function and cannot
// be used inside one.
static void registerPasswordTableResources() { Q_INIT_RESOURCE(passwordtable); }

namespace {

// Belongs to this table's model only; the drop-down list keeps its password under a different role
// number.
const int kPasswordRole = Qt::UserRole + 1;
const int kMaxRowsShown = 5;

// Set once any management frame of the process has been shown.
bool g_anyFrameShown = false;

// Registers the resource once per process, then reads the style sheet; if the file can't be opened
// the result is empty and the frame gets no style of its own.
QString siteStyleSheet()
{
    static std::once_flag once;
    std::call_once(once, registerPasswordTableResources);
    QFile file(QStringLiteral(":/passwordtable/PasswordManageFrame.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The count is fixed, so the table does not give away how long a password is.
QString tenDots()
{
    return QString(10, QChar(0x00B7));
}

} // namespace

PasswordManageFrame::PasswordManageFrame(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PasswordManageFrame"));
    resize(390, 236);
    setWindowTitle(QStringLiteral("Frame"));

    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));

    auto *switchRow = new QHBoxLayout();
    switchRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto *label = new QLabel(tr("Tips for saving passwords"), this);
    label->setObjectName(QStringLiteral("label"));
    switchRow->addWidget(label);
    switchRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_switch = new QToolButton(this);
    m_switch->setObjectName(QStringLiteral("toolButtonTips"));
    m_switch->setFixedSize(32, 32);
    m_switch->setCheckable(true);
    m_switch->setLayoutDirection(Qt::RightToLeft);
    switchRow->addWidget(m_switch);
    outer->addLayout(switchRow, 0, 0);

    auto *tableGrid = new QGridLayout();
    tableGrid->setObjectName(QStringLiteral("gridLayout"));
    auto *tableLabel = new QLabel(tr("Saved password"), this);
    tableLabel->setObjectName(QStringLiteral("label_2"));
    tableGrid->addWidget(tableLabel, 0, 0);
    tableGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    auto *tableRow = new QHBoxLayout();
    tableRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    const QMargins margins = tableRow->contentsMargins();
    tableRow->setContentsMargins(9, margins.top(), 9, margins.bottom());
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tableViewPassword"));
    tableRow->addWidget(m_table);
    tableGrid->addLayout(tableRow, 1, 0, 1, 2);
    outer->addLayout(tableGrid, 1, 0);

    m_model = new QStandardItemModel(0, 5, this);
    m_model->setHorizontalHeaderLabels({QString(), tr("Website"), tr("Username"), tr("Password"), QString()});
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter);
    QHeaderView *header = m_table->horizontalHeader();
    // Stretch is set for all columns first and then overridden for three of them, so website and
    // user name share what is left: of 360 pixels, 160 are fixed and each of the two gets 100.
    header->setSectionResizeMode(QHeaderView::Stretch);
    for (int column : {0, 3, 4})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(0, 30);
    header->resizeSection(3, 100);
    header->resizeSection(4, 30);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);

    setStyleSheet(siteStyleSheet());

    m_switch->setChecked(Config::getShowPasswordSavePop());
    // clicked comes from the user's action and not from setChecked, so loading the stored setting
    // above does not write it back. Only switching off emits the signal.
    connect(m_switch, &QToolButton::clicked, this, [this](bool checked) {
        Config::setShowPasswordSavePop(checked);
        if (!checked)
            emit showSavePasswordPopup(false, false);
    });

    PasswordManager &store = *PasswordManager::instance();
    const PasswordManager::PasswordMap all = store.passwords();
    for (auto site = all.constBegin(); site != all.constEnd(); ++site)
        for (const PasswordSavePopup::PasswordInfo &info : site.value())
            addRow(info.frameUrl, info.username, info.password);
    // Needs the rows in place, as it uses their number and the height of the first one.
    adjustMinimumHeight();

    // Three cases are tried in order: the same address and user name renews the password, a moved
    // credential gets its new address, and anything else becomes a new row. Trying the moved case
    // last would add a duplicate row instead.
    store.setPasswordChangedCallback([this](const PasswordSavePopup::PasswordInfo &info) {
        // A renewed password updates its row, so a later Delete still finds the credential.
        const int existing = findRow(info.frameUrl, info.username);
        if (existing >= 0) {
            m_model->item(existing, 3)->setData(info.password, kPasswordRole);
            return;
        }
        // A saved credential used again from another frame of its site keeps its row under the new address.
        const int moved = findMovedRow(info);
        if (moved >= 0) {
            QWidget *cell = m_table->indexWidget(m_model->index(moved, 1));
            // The address is held twice and both copies must change together: findRow and
            // onDeletePassword read the cell's, onOpenUrl the link's.
            cell->setProperty("url", info.frameUrl);
            if (auto *link = cell->findChild<QPushButton *>()) {
                link->setProperty("url", info.frameUrl);
                // The full text is set again first, because shortenSiteTexts works on whatever
                // text the button shows.
                link->setText(file_utils::normalizeUrl(info.frameUrl, true));
                if (m_shown)
                    shortenSiteTexts(moved);
            }
            return;
        }
        addRow(info.frameUrl, info.username, info.password);
        if (m_shown)
            shortenSiteTexts(m_model->rowCount() - 1);
    });
}

PasswordManageFrame::~PasswordManageFrame()
{
    // The store must never call into a destroyed frame.
    if (QSharedPointer<PasswordManager> store = PasswordManager::current())
        store->setPasswordChangedCallback(PasswordManager::ChangedCallback());
}

void PasswordManageFrame::addRow(const QString &frameUrl, const QString &username, const QString &password)
{
    // The count before the insertion is the index of the new row. Only columns 2 and 3 get items;
    // the others hold widgets, so their cells must be reached through indexWidget and not through
    // item().
    const int row = m_model->rowCount();
    m_model->insertRow(row);

    QString iconFile = FaviconManager::instance()->getFavicon(frameUrl);
    // Covers both an empty path and one that names no existing file.
    if (iconFile.isEmpty() || !QFileInfo(iconFile).isFile())
        iconFile = QString::fromLatin1(Kv_UtilsHelper::kFallbackIcon);

    auto *iconCell = new QFrame();
    auto *iconLayout = new QHBoxLayout(iconCell);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->setAlignment(Qt::AlignVCenter);
    auto *icon = new QLabel(iconCell);
    // LoadIconPixmap reads icon files of every kind the favicon store keeps (and registers the default).
    icon->setPixmap(Kv_UtilsHelper::LoadIconPixmap(iconFile).scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(18, 18);
    iconLayout->addWidget(icon);
    // setIndexWidget hands the widget to the table, which is why the cells are created without a
    // parent.
    m_table->setIndexWidget(m_model->index(row, 0), iconCell);

    auto *siteCell = new QFrame();
    siteCell->setProperty("url", frameUrl);
    auto *siteLayout = new QHBoxLayout(siteCell);
    siteLayout->setContentsMargins(0, 0, 0, 0);
    siteLayout->setAlignment(Qt::AlignVCenter);
    auto *link = new QPushButton(file_utils::normalizeUrl(frameUrl, true), siteCell);
    link->setProperty("url", frameUrl);
    link->setCursor(Qt::PointingHandCursor);
    siteLayout->addWidget(link);
    siteLayout->addStretch();
    connect(link, &QPushButton::clicked, this, &PasswordManageFrame::onOpenUrl);
    m_table->setIndexWidget(m_model->index(row, 1), siteCell);

    m_model->setItem(row, 2, new QStandardItem(username));
    auto *masked = new QStandardItem(tenDots());
    masked->setData(password, kPasswordRole);
    m_model->setItem(row, 3, masked);

    auto *gear = new QToolButton();
    connect(gear, &QToolButton::clicked, this, &PasswordManageFrame::onOptionClicked);
    m_table->setIndexWidget(m_model->index(row, 4), gear);
}

// Compares the full address and the user name exactly and returns the first match; the password
// plays no part, so a renewed one still finds its row.
int PasswordManageFrame::findRow(const QString &frameUrl, const QString &username) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QWidget *cell = m_table->indexWidget(m_model->index(row, 1));
        if (cell && cell->property("url").toString() == frameUrl && m_model->item(row, 2)->text() == username)
            return row;
    }
    return -1;
}

// Looks for a row with the same user name, password and site whose own address the store no longer
// holds. If a row shows address A and the store now has the credential under B only, that row is
// returned; if the store has both A and B, the result is -1 and the caller adds a second row. This
// relies on the store being updated before it calls back.
int PasswordManageFrame::findMovedRow(const PasswordSavePopup::PasswordInfo &info) const
{
    const QString site = file_utils::getMainDomain(info.frameUrl);
    const QList<PasswordSavePopup::PasswordInfo> saved = PasswordManager::instance()->passwords().value(site);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QWidget *cell = m_table->indexWidget(m_model->index(row, 1));
        const QString url = cell ? cell->property("url").toString() : QString();
        const QString username = m_model->item(row, 2)->text();
        const QString password = m_model->item(row, 3)->data(kPasswordRole).toString();
        if (username != info.username || password != info.password || file_utils::getMainDomain(url) != site)
            continue;
        const bool stillSaved = std::any_of(saved.cbegin(), saved.cend(), [&](const PasswordSavePopup::PasswordInfo &s) {
            return s.frameUrl == url && s.username == username && s.password == password;
        });
        if (!stillSaved)
            return row;
    }
    return -1;
}

void PasswordManageFrame::shortenSiteTexts(int row)
{
    // With three rows, -1 gives rows 0 to 2 and 1 gives just row 1. In an empty table last is -1
    // and the loop does not run.
    const bool all = row < 0 || row >= m_model->rowCount();
    const int first = all ? 0 : row;
    const int last = all ? m_model->rowCount() - 1 : row;
    const int width = m_table->columnWidth(1) - 2;
    for (int r = first; r <= last; ++r) {
        QWidget *cell = m_table->indexWidget(m_model->index(r, 1));
        auto *link = cell ? cell->findChild<QPushButton *>() : nullptr;
        if (link)
            link->setText(QFontMetrics(link->font()).elidedText(link->text(), Qt::ElideRight, width));
    }
}

void PasswordManageFrame::adjustMinimumHeight()
{
    const int rows = qMin(m_model->rowCount(), kMaxRowsShown);
    // Adds the header, everything around the table, up to five rows of the first row's height and
    // 5 spare pixels. With a header of 25, a frame of 236, a table of 150 and two rows of 30 this
    // is 25 + 86 + 60 + 5 = 176. Without rows the row part is 0.
    setMinimumHeight(m_table->horizontalHeader()->height() + height() - m_table->height()
                     + m_table->rowHeight(0) * rows + 5);
}

void PasswordManageFrame::showEvent(QShowEvent *event)
{
    // Repeated here because the heights measured in the constructor may differ from those after
    // layout and styling.
    adjustMinimumHeight();
    QFrame::showEvent(event);
    if (!g_anyFrameShown) {
        g_anyFrameShown = true;
        shortenSiteTexts(-1);
    }
    // From now on the store callback shortens the site texts it sets, as the column has a real
    // width to measure against.
    m_shown = true;
}

void PasswordManageFrame::onOptionClicked()
{
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button)
        return;
    // The row is looked up by position at each click, because deletions shift the rows and a
    // number stored with the button would go stale. The table has made the button a child of its
    // viewport, so pos() is already in the coordinates indexAt expects.
    m_currentRow = m_table->indexAt(button->pos()).row();
    if (m_currentRow < 0)
        return;
    // Created once and reused, so the Delete action is connected a single time and one click
    // deletes one row.
    if (!m_optionMenu) {
        m_optionMenu = new QMenu(this);
        connect(m_optionMenu->addAction(tr("Delete")), &QAction::triggered, this, &PasswordManageFrame::onDeletePassword);
    }
    if (button->parentWidget()) {
        m_optionMenu->popup(button->mapToGlobal(QPoint(0, 0)));
        // The menu is moved after popup(), once its width is settled, so that it opens to the
        // left: a button at x = 600 and a menu 80 wide give x = 520.
        m_optionMenu->move(button->mapToGlobal(QPoint(0, 0)) - QPoint(m_optionMenu->width(), 0));
    }
}

void PasswordManageFrame::onDeletePassword()
{
    // Checked again because the table may have changed since the menu was opened.
    if (m_currentRow < 0 || m_currentRow >= m_model->rowCount())
        return;
    const QWidget *cell = m_table->indexWidget(m_model->index(m_currentRow, 1));
    PasswordSavePopup::PasswordInfo info;
    info.frameUrl = cell ? cell->property("url").toString() : QString();
    info.username = m_model->item(m_currentRow, 2)->text();
    info.password = m_model->item(m_currentRow, 3)->data(kPasswordRole).toString();
    // The row goes only when the store reports success, so a failed deletion leaves the credential
    // visible.
    if (PasswordManager::instance()->deletePassword(info))
        m_model->removeRow(m_currentRow);
}

void PasswordManageFrame::onOpenUrl()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    // Read from the property, since the button's text is normalized and may be cut off.
    const QString url = button->property("url").toString();
    if (!url.isEmpty())
        emit openUrl(url);
}
