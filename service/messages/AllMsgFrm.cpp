/*
 * Shows one user's messages from the NotifiMessageSerialize store and reacts to arrivals, clicks
 * and log-ins. Changes are written to the store first, then refreshList() reads the rows again, so
 * the model is only a view. The unread count is held in memory beside it: code that alters it must
 * also call updateUnreadCount(), which tells the labels and listeners. Viewing, from the list or a
 * toast, ends in onViewMessage(), which also deletes the message. The closeItems signal dismisses
 * an open toast.
 */
#include "AllMsgFrm.h"

#include "Config.h"
#include "MessageCentreHost.h"
#include "MqttClientManager.h"
#include "MsgAllListItemDelegate.h"
#include "MsgDetailFrm.h"
#include "MsgListItem.h"
#include "NotifiMessageSerialize.h"
#include "ui_AllMsgFrm.h"

#include <QAction>
#include <QBitmap>
#include <QDebug>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QUrl>

namespace {

const int kHeight = 270;

const char kStyle[] = "AllMsgFrm{background-color:#ffffff;border:1px solid #AFB6BD;border-radius:10px;}"
                      "#listView_msgs{background-color:#ffffff;border:none;}"
                      "#pushButton_close{border:none;image:url(:/Resources/imgs/msg_close.png);min-width:16px;"
                      "min-height:16px;}";

// screenAt() returns null when the widget's centre lies on no screen, for instance after a monitor
// was unplugged; the primary screen then stands in.
QScreen *screenOf(const QWidget *widget)
{
    QScreen *screen = QGuiApplication::screenAt(widget->geometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

// The images live in this static library; the linker keeps them only when something names them.
static void initMessageResources() { Q_INIT_RESOURCE(messages); }

AllMsgFrm::AllMsgFrm(QWidget *parent, bool) : QFrame(parent), ui(new Ui::AllMsgFrm), menu_(new QMenu(this))
{
    initMessageResources();
    ui->setupUi(this);
    setWindowTitle(tr("Message"));
    setStyleSheet(QLatin1String(kStyle));
    updateUnreadCount();
    model_ = new QSqlTableModel(this, NotifiMessageSerialize::instance()->database());
    // Edits made through the model stay in its cache and are dropped by the next select; lasting
    // changes go through NotifiMessageSerialize.
    model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ui->listView_msgs->setModel(model_);
    ui->listView_msgs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    delegate_ = new MsgAllListItemDelegate(ui->listView_msgs, this);
    delegate_->setHideButton(true);
    ui->listView_msgs->setItemDelegate(delegate_);

    connect(delegate_, &MsgAllListItemDelegate::viewBtnClicked, this, &AllMsgFrm::viewMessageAt);
    connect(delegate_, &MsgAllListItemDelegate::indexDoubleClicked, this, &AllMsgFrm::viewMessageAt);
    connect(delegate_, &MsgAllListItemDelegate::indexClicked, this, [this]() { emit closeItems(); });
    connect(ui->toolButton_marked_as_read, &QToolButton::clicked, this, [this]() {
        if (currentUser_.isEmpty())
            return;
        NotifiMessageSerialize::instance()->markReadByUser(currentUser_);
        refreshList();
        // Set to zero without asking the store, since every message of this user has just been
        // marked as read.
        unreadCount_ = 0;
        updateUnreadCount();
        emit closeItems();
    });
    connect(ui->pushButton_close, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->frame_close, &QWidget::customContextMenuRequested, this,
            [this]() { menu_->popup(QCursor::pos()); });

    ui->frame_head->hide();
    ui->frame_close->show();
    layout()->setSpacing(0);
    layout()->setContentsMargins(0, 0, 0, 0);
    ui->horizontalLayout_2->setSpacing(0);
    ui->horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    setWindowFlags((windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) | Qt::Tool |
                   Qt::FramelessWindowHint);
    resize(400, kHeight);
    setStayOnTop(Config::getMsgWindowTop());

    QAction *onTop = menu_->addAction(tr("Window stays on top"));
    onTop->setCheckable(true);
    // Checked before the signal is connected, so showing the stored choice doesn't run
    // setStayOnTop() again.
    onTop->setChecked(Config::getMsgWindowTop());
    connect(onTop, &QAction::toggled, this, &AllMsgFrm::setStayOnTop);
    QAction *ignore = menu_->addAction(tr("Ignore all messages"));
    connect(ignore, &QAction::triggered, this, [this]() {
        // Without user mode addMessage() files all messages under one shared id, so the whole
        // table is emptied; with it, other users' messages must stay.
        if (Config::getAppModeMsgUserMode())
            NotifiMessageSerialize::instance()->deleteByUser(currentUser_);
        else
            NotifiMessageSerialize::instance()->deleteAll();
        unreadCount_ = 0;
        updateUnreadCount();
        refreshList();
    });
    applyMask();
}

AllMsgFrm::~AllMsgFrm()
{
    qDebug() << "AllMsgFrm::~AllMsgFrm";
    delete ui;
}

// The guarded pointer becomes null when the manager that was set is destroyed, and the
// process-wide one takes over.
MqttClientManager *AllMsgFrm::manager() const
{
    return manager_ ? manager_.data() : MqttClientManager::instance().data();
}

// Cuts the frameless window to rounded corners: pixels painted with color1 stay visible, the rest
// are cut off. The radius of 10 has to match border-radius in kStyle, and the mask fits one size
// only, hence the call on each resize.
void AllMsgFrm::applyMask()
{
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::color1);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect(), 10, 10);
    // The painter must let go of the bitmap before it is used as the mask.
    painter.end();
    setMask(mask);
}

void AllMsgFrm::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    applyMask();
}

void AllMsgFrm::mousePressEvent(QMouseEvent *event)
{
    emit closeItems();
    QFrame::mousePressEvent(event);
}

// With nobody logged in the answer is false, even for an empty id.
bool AllMsgFrm::isCurrentUser(const QString &userId) const { return !currentUser_.isEmpty() && currentUser_ == userId; }

void AllMsgFrm::updateUnreadCount()
{
    emit unreadMsgCountChanged(unreadCount_);
    const QString text = tr("There are %1 unread messages").arg(unreadCount_);
    ui->label_unread_count->setText(text);
    ui->label_unread_tips->setText(text);
}

// Rebuilds the whole query, because userLoginUpdateMsg() may have cleared the model, table name
// included. Column 0 is the message id, so descending order puts the latest insert first. Model
// indexes taken before the call are no longer valid after it.
void AllMsgFrm::refreshList()
{
    QSqlDatabase db = model_->database();
    model_->setTable(QStringLiteral("message"));
    // The id may come from a page: the driver writes it as a quoted value.
    QSqlField field(QStringLiteral("user_id"), QVariant::String);
    field.setValue(currentUser_);
    // Formatting by the driver also doubles inner quotes: o'neil becomes 'o''neil'. The NULL
    // fallback matches no row, as a comparison with NULL is never true in SQL.
    const QString value = db.driver() ? db.driver()->formatValue(field) : QStringLiteral("NULL");
    model_->setFilter(QStringLiteral("user_id = %1").arg(value));
    model_->setSort(0, Qt::DescendingOrder);
    model_->select();
}

// Stores the message whoever it is for, but counts and announces it only for the current user;
// others find theirs counted at log-in. If the insert fails, the message is dropped without
// touching the count.
void AllMsgFrm::addMessage(NotifiMessage msg)
{
    if (!Config::getAppModeMsgUserMode())
        msg.user_id = QStringLiteral("Korvanta");
    const int id = NotifiMessageSerialize::instance()->insertMessage(msg);
    if (id < 0)
        return;
    if (currentUser_.isEmpty() || currentUser_ != msg.user_id)
        return;
    msg.id = id;
    ++unreadCount_;
    updateUnreadCount();
    refreshList();
    // A toast appears only for the first unread message while the window is hidden. When the count
    // reaches 2, the open toast is closed and no new one follows.
    if (unreadCount_ >= 2 || isVisible()) {
        emit closeItems();
        return;
    }
    showToast(msg);
}

// Creates a parentless toast that lives until closeItems, then slides it in from the screen edge
// that holds the taskbar. toast_ is a guarded pointer and turns null by itself once the toast is
// deleted.
void AllMsgFrm::showToast(const NotifiMessage &msg)
{
    auto *toast = new MsgListItem();
    toast_ = toast;
    connect(toast, &MsgListItem::viewMessage, this, &AllMsgFrm::onViewMessage);
    connect(toast, &MsgListItem::linkActivated, this, &AllMsgFrm::linkActivated);
    // The lambda runs long after this call, so it keeps a copy of the id and not the reference to
    // the message.
    const int id = msg.id;
    connect(toast, &MsgListItem::msgIsReaded, this, [this, id]() {
        --unreadCount_;
        updateUnreadCount();
        NotifiMessageSerialize::instance()->markReadById(id);
        refreshList();
    });
    connect(this, &AllMsgFrm::closeItems, toast, &QObject::deleteLater);
    connect(toast, &QObject::destroyed, this, &AllMsgFrm::listItemDestroyed);

    QScreen *screen = screenOf(this);
    const QRect a = screen->availableGeometry();
    const QRect g = screen->geometry();
    const int w = toast->width();
    const int h = toast->height();
    // Moves the end position towards the edge by the toast's left layout margin plus 2 pixels.
    const int k = toast->layout()->contentsMargins().left() + 2;
    QPoint from, to;
    // The side where the available area falls short of the full screen is taken as the taskbar's.
    // Example: bottom 1079 against 1039 available, width 1920, toast 300 by 100, k 11. It starts
    // at (1610, 1039) and ends at (1610, 950).
    if (g.bottom() != a.bottom()) {
        from = QPoint(a.x() + a.width() - w - 10, a.bottom());
        to = QPoint(from.x(), a.bottom() + k - h);
    } else if (g.top() != a.top()) {
        // With the bar on top, the toast starts above the available area and moves down.
        from = QPoint(a.x() + a.width() - w - 10, a.top() - k - h);
        to = QPoint(from.x(), a.top() - k);
    } else if (g.left() != a.left()) {
        from = QPoint(a.left() - k - w, a.y() + a.height() - h - 10);
        to = QPoint(a.left() - k, from.y());
    } else if (g.right() != a.right()) {
        from = QPoint(a.right(), a.y() + a.height() - h - 10);
        to = QPoint(a.right() + k - w, from.y());
    } else {
        // No side is reserved, as with a taskbar that hides itself: the toast rises from the
        // bottom right.
        from = QPoint(a.x() + a.width() - w - 10, a.bottom());
        to = QPoint(from.x(), a.bottom() + k - h);
    }
    toast->setMessage(msg);
    toast->move(from);
    toast->show();
    // As a child of the toast, the animation dies with it when the toast is closed in mid-slide;
    // otherwise it deletes itself at the end.
    auto *animation = new QPropertyAnimation(toast, "pos", toast);
    animation->setDuration(500);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Copies the row into a message before anything else, since refreshList() makes the index useless.
// Fields are read by position, so the numbers 0 to 8 must follow the column order of the message
// table.
void AllMsgFrm::viewMessageAt(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const QSqlRecord record = model_->record(row);
    NotifiMessage msg;
    msg.id = record.value(0).toInt();
    msg.title = record.value(1).toString();
    msg.subtitle = record.value(2).toString();
    msg.description = record.value(3).toString();
    msg.has_read = record.value(4).toInt();
    msg.create_time = record.value(5).toLongLong();
    msg.update_time = record.value(6).toLongLong();
    msg.user_id = record.value(7).toString();
    // Column 8 holds the extra fields as Base64 over UTF-8 text, so it is decoded before parsing.
    msg.parseExtendInfo(QString::fromUtf8(QByteArray::fromBase64(record.value(8).toString().toLatin1())));
    // Only an unread row lowers the count; opening a read one must not take it down a second time.
    if (msg.has_read == 0) {
        msg.has_read = 1;
        model_->setData(model_->index(row, 4), 1);
        --unreadCount_;
        updateUnreadCount();
        NotifiMessageSerialize::instance()->markReadById(msg.id);
        refreshList();
    }
    onViewMessage(msg);
    emit closeItems();
}

// Type 1 opens a detail window; type 0 goes to a subscribed page or opens the message's address.
// Any other type shows nothing. In each case the message is deleted at the end, even when its
// address was refused, so a message can be viewed once.
void AllMsgFrm::onViewMessage(const NotifiMessage &msg)
{
    MessageCentreHost &host = MessageCentreHost::get();
    const bool appMode = host.isAppMode && host.isAppMode();
    // Stays null in App mode or when the host gave no function, and the steps that need a window
    // are then skipped.
    QWidget *window = nullptr;
    if (!appMode && host.windowForViewing)
        window = host.windowForViewing();
    if (msg.type == 1) {
        auto *detail = new MsgDetailFrm();
        connect(detail, &MsgDetailFrm::linkActivated, this, &AllMsgFrm::linkActivated);
        if (window) {
            detail->setWindowIcon(window->windowIcon());
            const QRect g = window->geometry();
            // Seven tenths of the main window, centred on it: 1000 by 800 gives 700 by 560.
            const QSize size(g.width() * 7 / 10, g.height() * 7 / 10);
            detail->setGeometry(QRect(QPoint(g.center().x() - size.width() / 2, g.center().y() - size.height() / 2), size));
        }
        detail->setMessage(msg);
        detail->show();
    } else if (msg.type == 0) {
        if (window) {
            if (window->isHidden()) {
                window->show();
            } else {
                window->activateWindow();
                // Clears just the minimised bit, so a maximised window comes back maximised.
                window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            }
        }
        MqttClientManager *mgr = manager();
        // A page already subscribed for this web app gets the message directly; the address is
        // opened only when there is none.
        if (mgr && mgr->hasWebAppSubscriber(msg.webAppId)) {
            MqttClient::RevData rev(0, msg.topic.toStdString(), msg.data.toUtf8().toStdString(), std::string(),
                                    msg.webAppId.toStdString());
            rev.viewed = true;
            mgr->dispatchToWebApp(rev);
        } else if (!msg.url.isEmpty() && host.openMessageUrl) {
            // The address comes from whoever can publish: only a web address becomes a page, never
            // a script address or a local file.
            const QUrl url(msg.url, QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                && !url.host().isEmpty())
                host.openMessageUrl(msg.url, msg.data.toUtf8(), msg.topic, appMode);
            else
                qWarning() << "AllMsgFrm::onViewMessage: refused to open a message address that is not a web address"
                           << "scheme:" << scheme;
        }
    }
    NotifiMessageSerialize::instance()->deleteById(msg.id);
    refreshList();
}

// Switches the list to another user; an empty id means logged out and empties it. A repeated
// log-in of the same user keeps the count in memory, while a new user's is read from the store.
// currentUser_ must be set before refreshList(), which filters by it.
void AllMsgFrm::userLoginUpdateMsg(const QString &userId)
{
    qDebug() << "AllMsgFrm::userLoginUpdateMsg" << "user_id: " << userId;
    emit closeItems();
    if (!userId.isEmpty()) {
        if (userId != currentUser_)
            unreadCount_ = NotifiMessageSerialize::instance()->unreadCount(userId);
        currentUser_ = userId;
        refreshList();
    } else {
        model_->clear();
        unreadCount_ = 0;
        currentUser_.clear();
    }
    updateUnreadCount();
}

// An empty id deletes the messages of all users. Clearing a user who is not the current one leaves
// the unread count as it is.
void AllMsgFrm::clearMessages(const QString &userId)
{
    qDebug() << "AllMsgFrm::clearMessages" << "userId: " << userId;
    if (!userId.isEmpty()) {
        NotifiMessageSerialize::instance()->deleteByUser(userId);
        if (userId == currentUser_)
            unreadCount_ = NotifiMessageSerialize::instance()->unreadCount(userId);
    } else {
        NotifiMessageSerialize::instance()->deleteAll();
        unreadCount_ = 0;
    }
    refreshList();
    updateUnreadCount();
}

void AllMsgFrm::moveToScreenCorner()
{
    QScreen *screen = screenOf(this);
    const QRect a = screen->availableGeometry();
    const int w = width();
    // QRect's right() and bottom() are the last pixels inside: an available area of 1920 by 1040
    // at the origin gives 1919 and 1039, so a 400 wide window lands at (1519, 769).
    setGeometry(a.right() - w, a.bottom() - kHeight, w, kHeight);
}

void AllMsgFrm::setStayOnTop(bool onTop)
{
    // Changing a window flag makes Qt hide the window, so its visibility is noted first and show()
    // brings it back.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        activateWindow();
        setWindowState(windowState() | Qt::WindowActive);
        show();
    }
    // Written only on a real change, so the constructor's call with the stored value saves
    // nothing.
    if (Config::getMsgWindowTop() != onTop)
        Config::setMsgWindowTop(onTop);
}
