/*
 * Shares MQTT connections among the browser's pages and feeds the message centre. A subscription
 * is stored first and then sent to the broker. An incoming message is looked up on the client's
 * loop thread: the manager's own records turn it into revAppMsg, while page records are reduced to
 * serial numbers that the GUI thread resolves again before it calls a handler. Messages on the two
 * built-in topics pass through dealToRevAppMsg, which decides whether the window shows them. Calls
 * into clients and handlers are made after mutex_ is released.
 */
#include "MqttClientManager.h"

#include "AllMsgFrm.h"
#include "Config.h"
#include "NotifiMessage.h"
#include "NotifiMessageSerialize.h"
#include "system_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMetaMethod>
#include <QTimer>

#include <set>
#include <utility>

namespace {

// createClient subscribes each new client to both topics, whichever broker it serves.
const char kAppTopic[] = "korvanta_app_msg";
const char kWebTopic[] = "korvanta_web_msg";
const int kReconnectIntervalMs = 30000;

// Both ids at their -1 defaults mark the manager's record. A page must set at least one of them,
// or toRevMsg would run its handler directly on the loop thread.
bool isOwnRecord(const MqttClientManager::FrameSubInfo &info) { return info.browserId == -1 && info.frameId == -1; }

// The tray's counter lives in the application object; found by name so this library needs no
// part of the browser.
void reportUnreadCount(int count)
{
    QObject *app = QCoreApplication::instance();
    // The lookup needs the normalized signature, and an application without that method is passed
    // over quietly. The direct connection means the count is set before this function returns.
    if (app && app->metaObject()->indexOfMethod("setUnreadMessageCount(int)") >= 0)
        QMetaObject::invokeMethod(app, "setUnreadMessageCount", Qt::DirectConnection, Q_ARG(int, count));
}

} // namespace

// The static pointer holds a reference of its own, so the manager outlives callers that drop
// theirs. The lock is held while the constructor runs, so nothing called from there may ask for
// instance() again.
QSharedPointer<MqttClientManager> MqttClientManager::instance()
{
    static QMutex mutex;
    static QSharedPointer<MqttClientManager> manager;
    QMutexLocker lock(&mutex);
    if (!manager)
        manager = QSharedPointer<MqttClientManager>(new MqttClientManager());
    return manager;
}

// The host is used as written: two spellings of the same machine give two keys and therefore two
// clients.
std::string MqttClientManager::clientKey(const std::string &host, int port) { return host + ":" + std::to_string(port); }

// Fills in the caller's variables, so records and client keys are built from the same resolved
// address. Only a missing host fails. A port below 1 falls back to the configured one and then to
// 1883, the standard MQTT port: port 0 with a configured 0 ends as 1883.
bool MqttClientManager::dealMsgServiceHostPort(std::string &host, int &port)
{
    if (host.empty())
        host = Config::getAppModeMsgServiceIp().toStdString();
    if (host.empty()) {
        qDebug() << "MqttClientManager::dealMsgServiceHostPort" << "Message server host is not config!";
        return false;
    }
    if (port < 1) {
        port = Config::getAppModeMsgServicePort();
        if (port < 1)
            port = 1883;
    }
    return true;
}

// keepSession_ is true when the setting is 0. It has to be set before the body runs, because
// createClient passes its inverse to the client's init.
MqttClientManager::MqttClientManager(QObject *parent)
    : QObject(parent), keepSession_(Config::getAppModeNotReceiveOfflineMessages() == 0)
{
    const std::string host = Config::getAppModeMsgServiceIp().toStdString();
    const int port = Config::getAppModeMsgServicePort();
    if (!host.empty())
        createClient(host, port == 0 ? 1883 : port);

    // A queued signal stores a copy of its argument, which Qt can do only for a registered type.
    // The registration must therefore come before the connection below.
    if (!QMetaType::type("MqttClient::RevData"))
        qRegisterMetaType<MqttClient::RevData>("MqttClient::RevData");
    if (!QMetaType::type("NotifiMessage"))
        qRegisterMetaType<NotifiMessage>("NotifiMessage");
    // revAppMsg is emitted on a client's loop thread. The queued connection moves the work to this
    // object's thread, where the window may be created and changed.
    connect(this, &MqttClientManager::revAppMsg, this, &MqttClientManager::dealToRevAppMsg, Qt::QueuedConnection);

    reconnectTimer_ = new QTimer(this);
    reconnectTimer_->setInterval(kReconnectIntervalMs);
    connect(reconnectTimer_, &QTimer::timeout, this, &MqttClientManager::reconnectAll);
    reconnectTimer_->start();
}

MqttClientManager::~MqttClientManager()
{
    closing_ = true;
    // The singleton goes at process exit, possibly after the application object: its timer then
    // has no event loop left to stop in.
    if (reconnectTimer_ && QCoreApplication::instance())
        reconnectTimer_->stop();
    // Stays empty for a kept session, so the loop below then does nothing. Otherwise it is a copy,
    // which lets the clients be called without holding mutex_, a lock their loop threads also take
    // in toRevMsg.
    QMap<std::string, QList<FrameSubInfo>> subscriptions;
    // A kept session must keep its subscriptions at the broker, or nothing is stored for the
    // next start.
    if (!keepSession_) {
        QMutexLocker lock(&mutex_);
        subscriptions = subscriptions_;
    }
    for (auto it = subscriptions.cbegin(); it != subscriptions.cend(); ++it) {
        // Several frames can hold the same topic at one broker; the set reduces them to one
        // unsubscribe per client.
        std::set<std::string> keys;
        for (const FrameSubInfo &info : it.value())
            keys.insert(clientKey(info.host, info.port));
        for (const std::string &key : keys)
            if (MqttClient *client = clients_.value(key))
                client->unSubTopic({it.key()});
    }
    // The clients are deleted here in the body, while mutex_ and subscriptions_ still exist,
    // because their callbacks capture this manager and use both.
    const QList<MqttClient *> clients = clients_.values();
    clients_.clear();
    qDeleteAll(clients);
    // Without an application object (process exit) nothing would run the deferred deletion.
    if (window_ && QCoreApplication::instance())
        window_->deleteLater();
}

// The ids keep their -1 defaults and the callback stays empty, so storeRecords sees a second own
// record for the same topic and address as a duplicate. The handler only emits a signal, which is
// why it may run on the loop thread.
MqttClientManager::FrameSubInfo MqttClientManager::ownRecord(const std::string &host, int port)
{
    FrameSubInfo info;
    info.host = host;
    info.port = port;
    info.handler = [this](const MqttClient::RevData &rev, const FrameSubInfo &) { emit revAppMsg(rev); };
    return info;
}

// Returns null when init fails, and only a client that passed init enters clients_. The own
// records stay stored after a failure; a later attempt meets them as duplicates and adds none.
MqttClient *MqttClientManager::createClient(std::string host, int port)
{
    auto *client = new MqttClient();
    // Host and port are captured by value because the callback outlives this call. They tell
    // toRevMsg which broker a message came from.
    client->setMsgCallBack([this, host, port](const MqttClient::RevData &rev) { toRevMsg(rev, host, port); });
    // The manager's own records go in before the connection starts, so messages the broker kept
    // for this client find them on arrival.
    const std::vector<std::string> ownTopics{kAppTopic, kWebTopic};
    storeRecords(ownTopics, ownRecord(host, port));
    if (!client->init(host.c_str(), !keepSession_, system_utils::GetWindowsUuid().toStdString(), port, 60)) {
        qDebug() << "MqttClientManager::createClient" << "Init client lib failed!";
        delete client;
        return nullptr;
    }
    const std::string key = clientKey(host, port);
    // An earlier client for the same address is replaced. With none, value() gives null and the
    // delete does nothing.
    delete clients_.value(key);
    clients_.insert(key, client);
    client->subTopic(ownTopics);
    return client;
}

// Adds one record per non-empty topic, each with its own serial: with nextSerial_ at 7, the topics
// "a", "" and "b" get 7 for "a" and 8 for "b". Serials are not reused, which deliverOnGuiThread
// relies on.
void MqttClientManager::storeRecords(const std::vector<std::string> &topics, const FrameSubInfo &info)
{
    QMutexLocker lock(&mutex_);
    for (const std::string &topic : topics) {
        if (topic.empty())
            continue;
        QList<FrameSubInfo> &list = subscriptions_[topic];
        bool duplicate = false;
        for (const FrameSubInfo &existing : qAsConst(list)) {
            // Handler, page, url and webAppId are not compared. Subscribing again with the same
            // callback, frame and address keeps the first record, including its handler and
            // serial.
            if (existing.callback == info.callback && existing.browserId == info.browserId &&
                existing.frameId == info.frameId && existing.host == info.host && existing.port == info.port) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) {
            FrameSubInfo copy = info;
            copy.serial = nextSerial_++;
            list.append(copy);
        }
    }
}

// An id of 0 is refused, as in unSubTopic. The address is resolved before storing, since later
// matching compares host and port exactly.
void MqttClientManager::subTopic(const std::vector<std::string> &topics, const FrameSubInfo &info)
{
    FrameSubInfo resolved = info;
    if (!dealMsgServiceHostPort(resolved.host, resolved.port) || info.browserId == 0 || info.frameId == 0 ||
        topics.empty())
        return;
    // Stored before the broker is asked, because a retained message can arrive right after the
    // subscription and must find its record.
    storeRecords(topics, resolved);
    MqttClient *client = clients_.value(clientKey(resolved.host, resolved.port));
    if (!client)
        client = createClient(resolved.host, resolved.port);
    if (!client) {
        qDebug() << "MqttClientManager::subTopic" << "Get mqtt client failed";
        return;
    }
    client->subTopic(topics);
}

// The address is resolved as in subTopic, so a caller that left host and port open then can leave
// them open here too.
void MqttClientManager::unSubTopic(const std::vector<std::string> &topics, int browserId, qint64 frameId,
                                   std::string host, int port)
{
    if (!dealMsgServiceHostPort(host, port) || browserId == 0 || frameId == 0)
        return;
    std::vector<std::string> gone;
    {
        QMutexLocker lock(&mutex_);
        for (const std::string &topic : topics) {
            auto it = subscriptions_.find(topic);
            if (it == subscriptions_.end())
                continue;
            // The broker is told only when no record for this topic remains at this address. If
            // frames A and B both hold "ward/7" here, removing A leaves the subscription in place.
            // If B's record belongs to another broker, this one is unsubscribed while B's record
            // stays in the list.
            bool sameAddressLeft = false;
            for (auto record = it->begin(); record != it->end();) {
                const bool sameAddress = record->host == host && record->port == port;
                if (sameAddress && record->browserId == browserId && record->frameId == frameId) {
                    record = it->erase(record);
                } else {
                    sameAddressLeft = sameAddressLeft || sameAddress;
                    ++record;
                }
            }
            if (it->isEmpty() || !sameAddressLeft)
                gone.push_back(topic);
            if (it->isEmpty())
                subscriptions_.erase(it);
        }
    }
    if (gone.empty())
        return;
    if (MqttClient *client = clients_.value(clientKey(host, port)))
        client->unSubTopic(gone);
    else
        qDebug() << "MqttClientManager::unSubTopic" << "Get mqtt client failed";
}

// Drops every record the predicate accepts, whatever its topic or broker. The predicate runs under
// mutex_, so it must not call back into a method that locks it.
void MqttClientManager::removeRecords(const std::function<bool(const FrameSubInfo &)> &match)
{
    std::vector<std::pair<std::string, std::set<std::string>>> gone;
    {
        QMutexLocker lock(&mutex_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            std::set<std::string> keys;
            for (auto record = it->begin(); record != it->end();) {
                if (match(*record)) {
                    // Noted before the erase, since the record's address is needed afterwards to
                    // find the client. The set keeps one entry per broker.
                    keys.insert(clientKey(record->host, record->port));
                    record = it->erase(record);
                } else {
                    ++record;
                }
            }
            if (it->isEmpty()) {
                gone.emplace_back(it.key(), keys);
                it = subscriptions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &topic : gone)
        for (const std::string &key : topic.second)
            if (MqttClient *client = clients_.value(key))
                client->unSubTopic({topic.first});
}

void MqttClientManager::unSubTopicByFrame(int browserId, qint64 frameId)
{
    removeRecords([&](const FrameSubInfo &info) { return info.browserId == browserId && info.frameId == frameId; });
}

void MqttClientManager::unSubTopicByPage(Page *page)
{
    if (!page)
        return;
    removeRecords([&](const FrameSubInfo &info) { return info.page == page; });
}

// Publishing to an address without a client creates one, which also subscribes to the two built-in
// topics there.
void MqttClientManager::pubData(const MqttClient::PubData &data, std::string host, int port)
{
    if (!dealMsgServiceHostPort(host, port))
        return;
    MqttClient *client = clients_.value(clientKey(host, port));
    if (!client)
        client = createClient(host, port);
    if (!client) {
        qDebug() << "MqttClientManager::pubData" << "Get mqtt client failed";
        return;
    }
    client->pubData(data);
    qDebug() << "MqttClientManager::pubData" << "topic: " << QString::fromStdString(data.topic);
}

// The map is sorted by key, so this is the client with the smallest "host:port" string, not
// necessarily the first one made. The result is empty without clients.
std::string MqttClientManager::getClientId()
{
    return clients_.isEmpty() ? std::string() : clients_.first()->getClientId();
}

// Gives null only when the manager is closing and no window exists. window_ is a QPointer, so a
// window destroyed elsewhere reads as null and is made anew on the next call.
AllMsgFrm *MqttClientManager::msgWindow()
{
    // Made when first needed: it opens the message store and reads the user's messages.
    if (!window_ && !closing_) {
        window_ = new AllMsgFrm(nullptr, false);
        window_->setManager(this);
        window_->setWindowIcon(QIcon(QStringLiteral(":/Resources/imgs/msg_icon.png")));
        // Connected before the user is set, so a count signalled while the messages load reaches
        // the tray.
        connect(window_, &AllMsgFrm::unreadMsgCountChanged, this, &reportUnreadCount);
        // In user mode no user is chosen here; the window waits for userLogin to name one.
        if (!Config::getAppModeMsgUserMode())
            window_->userLoginUpdateMsg(QStringLiteral("Korvanta"));
    }
    return window_.data();
}

void MqttClientManager::reportStoredUnreadCount()
{
    // A centre already made reports its own count; without a user (user mode before a page's
    // login) there is none.
    if (window_ || closing_ || Config::getAppModeMsgUserMode())
        return;
    // The user name must be the one msgWindow logs in, or the tray would show the count of a
    // different store.
    reportUnreadCount(NotifiMessageSerialize::instance()->unreadCount(QStringLiteral("Korvanta")));
}

void MqttClientManager::userLogin(const QString &userId)
{
    if (AllMsgFrm *window = msgWindow())
        window->userLoginUpdateMsg(userId);
}

void MqttClientManager::clearMessages(const QString &userId)
{
    if (AllMsgFrm *window = msgWindow())
        window->clearMessages(userId);
}

bool MqttClientManager::isCurrentUser(const QString &userId)
{
    AllMsgFrm *window = msgWindow();
    return window && window->isCurrentUser(userId);
}

void MqttClientManager::showMsgWindow()
{
    AllMsgFrm *window = msgWindow();
    if (!window)
        return;
    window->moveToScreenCorner();
    window->activateWindow();
    window->setWindowState(window->windowState() | Qt::WindowActive);
    window->show();
    emit window->closeItems();
}

// An error result is logged and still passed on, so handlers must check rev.code themselves, as
// dealToRevAppMsg does.
void MqttClientManager::toRevMsg(const MqttClient::RevData &rev, std::string host, int port)
{
    if (closing_)
        return;
    if (rev.code != 0)
        qDebug() << "MqttClientManager::toRevMsg" << QString::fromStdString(rev.topic) << rev.code
                 << "payload bytes:" << rev.payload.size() << QString::fromStdString(rev.errorText)
                 << QString::fromStdString(clientKey(host, port));
    QList<FrameSubInfo> records;
    {
        QMutexLocker lock(&mutex_);
        records = recordsFor(rev);
    }
    std::vector<quint64> pageSerials;
    for (const FrameSubInfo &record : qAsConst(records)) {
        // Records of all brokers share one list per topic. Without the address check, a message
        // from one broker would reach pages that subscribed to the same topic at another.
        if (!record.handler || record.host != host || record.port != port)
            continue;
        if (isOwnRecord(record))
            record.handler(rev, record);
        else
            pageSerials.push_back(record.serial);
    }
    if (pageSerials.empty())
        return;
    // Pages are touched on the GUI thread only, and only while they still hold the subscription.
    QMetaObject::invokeMethod(
        this, [this, rev, pageSerials]() { deliverOnGuiThread(rev, pageSerials); }, Qt::QueuedConnection);
}

// Returns copies, so the caller can release the lock before using them.
QList<MqttClientManager::FrameSubInfo> MqttClientManager::recordsFor(const MqttClient::RevData &rev) const
{
    // Subscriptions are kept under the filter the page gave ("ward/#" as well as "ward/7").
    if (!rev.filters.empty()) {
        QList<FrameSubInfo> records;
        // A filter whose records are gone yields an empty list and adds nothing.
        for (const std::string &filter : rev.filters)
            records.append(subscriptions_.value(filter));
        return records;
    }
    // Without filters from the client, every stored topic is tested: a message on "ward/7"
    // collects the records under both "ward/7" and "ward/#".
    QList<FrameSubInfo> records;
    for (auto it = subscriptions_.cbegin(); it != subscriptions_.cend(); ++it)
        if (it.key() == rev.topic || MqttClient::topicMatches(it.key(), rev.topic))
            records.append(it.value());
    return records;
}

// Looks the serials up again because the page may have unsubscribed while the call was queued. If
// record 5 was removed and an equal one stored as 8, the waiting message finds no 5 and is dropped
// for that page.
void MqttClientManager::deliverOnGuiThread(const MqttClient::RevData &rev, const std::vector<quint64> &serials)
{
    QList<FrameSubInfo> live;
    {
        QMutexLocker lock(&mutex_);
        const QList<FrameSubInfo> records = recordsFor(rev);
        for (quint64 serial : serials)
            for (const FrameSubInfo &record : records)
                if (record.serial == serial) {
                    live.append(record);
                    break;
                }
    }
    // Run after the lock is released: a handler may subscribe or unsubscribe, and mutex_ is not
    // recursive.
    for (const FrameSubInfo &record : qAsConst(live))
        record.handler(rev, record);
}

void MqttClientManager::dealToRevAppMsg(const MqttClient::RevData &rev)
{
    if (rev.code != 0) {
        qDebug() << "MqttClientManager::dealToRevAppMsg" << "error: " << QString::fromStdString(rev.errorText);
        return;
    }
    NotifiMessage message;
    QString error;
    if (!NotifiMessage::fromRevData(rev, &message, &error)) {
        qDebug() << "MqttClientManager::dealToRevAppMsg" << "json error: " << error
                 << "payload bytes:" << rev.payload.size();
        return;
    }
    const bool subscribed = hasWebAppSubscriber(message.webAppId);
    AllMsgFrm *window = msgWindow();
    if (!window)
        return;
    // A reminder is shown if its type is 1 or if no page is subscribed for its web app. A type 0
    // message with a subscriber fails this test and gets in only in user mode, and then only when
    // it is meant for someone other than the current user.
    if (message.needReminder && (message.type == 1 || !subscribed)) {
        window->addMessage(message);
    } else if (Config::getAppModeMsgUserMode() && message.type == 0 && subscribed) {
        if (!window->isCurrentUser(message.user_id))
            window->addMessage(message);
    }
}

// Selects records by web app id, regardless of topic and broker, and runs the handlers in the
// caller's thread.
void MqttClientManager::dispatchToWebApp(const MqttClient::RevData &rev)
{
    QList<FrameSubInfo> matches;
    const QString webAppId = QString::fromStdString(rev.webAppId);
    {
        QMutexLocker lock(&mutex_);
        for (const QList<FrameSubInfo> &list : qAsConst(subscriptions_))
            for (const FrameSubInfo &record : list)
                if (record.handler && record.webAppId == webAppId)
                    matches.append(record);
    }
    QList<void *> pages;
    for (const FrameSubInfo &record : qAsConst(matches)) {
        record.handler(rev, record);
        // A page with two matching records appears twice in the signal's list.
        pages.append(record.page);
    }
    if (!pages.isEmpty())
        emit changeCurrentTabPage(pages);
}

bool MqttClientManager::hasWebAppSubscriber(const QString &webAppId)
{
    // The manager's own records have an empty webAppId, so an empty id would otherwise always find
    // a subscriber once they are stored.
    if (webAppId.isEmpty())
        return false;
    QMutexLocker lock(&mutex_);
    for (const QList<FrameSubInfo> &list : qAsConst(subscriptions_))
        for (const FrameSubInfo &record : list)
            if (record.webAppId == webAppId)
                return true;
    return false;
}

// Runs on each timer tick for every client, whatever its connection state.
void MqttClientManager::reconnectAll()
{
    for (MqttClient *client : qAsConst(clients_))
        client->reconnectServer(true);
}

void MqttClientManager::setReconnectIntervalForTesting(int ms) { reconnectTimer_->setInterval(ms); }

QList<MqttClientManager::FrameSubInfo> MqttClientManager::recordsForTesting(const std::string &topic)
{
    QMutexLocker lock(&mutex_);
    return subscriptions_.value(topic);
}

MqttClient *MqttClientManager::clientForTesting(const std::string &host, int port) const
{
    return clients_.value(clientKey(host, port));
}
