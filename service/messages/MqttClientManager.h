#pragma once
// The browser's one contact with the push service: an MQTT client per broker address, the pages'
// subscriptions (topic to frames) and the message centre. Lives on the GUI thread, which makes
// every change; the clients' loop threads only read the subscriptions, under mutex_, and hand each
// message to the GUI thread, where a page record's handler runs only if the record is still there.

#include "MqttClient.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class AllMsgFrm;
class Page;
class QTimer;

class MqttClientManager : public QObject {
    Q_OBJECT
public:
    struct FrameSubInfo {
        int browserId = -1;
        qint64 frameId = -1;
        QString callback;
        std::function<void(const MqttClient::RevData &, const FrameSubInfo &)> handler;
        std::string host;
        int port = 0;
        Page *page = nullptr;
        QString url;
        QString webAppId;
        // Given by the manager when the record is stored; tells a record from a later equal one.
        quint64 serial = 0;
    };

    static QSharedPointer<MqttClientManager> instance();

    explicit MqttClientManager(QObject *parent = nullptr);
    ~MqttClientManager() override;

    MqttClient *createClient(std::string host, int port);
    void subTopic(const std::vector<std::string> &topics, const FrameSubInfo &info);
    void unSubTopic(const std::vector<std::string> &topics, int browserId, qint64 frameId, std::string host, int port);
    void unSubTopicByFrame(int browserId, qint64 frameId);
    void unSubTopicByPage(Page *page);
    void pubData(const MqttClient::PubData &data, std::string host, int port);
    std::string getClientId();
    void userLogin(const QString &userId);
    void clearMessages(const QString &userId);
    bool isCurrentUser(const QString &userId);
    void showMsgWindow();
    void dispatchToWebApp(const MqttClient::RevData &rev);
    bool hasWebAppSubscriber(const QString &webAppId);
    // On a client's loop thread.
    void toRevMsg(const MqttClient::RevData &rev, std::string host, int port);
    void dealToRevAppMsg(const MqttClient::RevData &rev);
    void reconnectAll();

    static bool dealMsgServiceHostPort(std::string &host, int &port);
    // The message centre, made on first use (a message, a user's login, the window shown).
    AllMsgFrm *msgWindow();
    // The stored unread count of the default user, for the tray, read without making the centre.
    void reportStoredUnreadCount();
    // Test hooks: the reconnect interval (30000 ms), and the records of a topic.
    void setReconnectIntervalForTesting(int ms);
    QList<FrameSubInfo> recordsForTesting(const std::string &topic);
    MqttClient *clientForTesting(const std::string &host, int port) const;

signals:
    void revAppMsg(const MqttClient::RevData &revData);
    void changeCurrentTabPage(QList<void *> pages);

private:
    FrameSubInfo ownRecord(const std::string &host, int port);
    void storeRecords(const std::vector<std::string> &topics, const FrameSubInfo &info);
    void deliverOnGuiThread(const MqttClient::RevData &rev, const std::vector<quint64> &serials);
    // The records of every subscription this message was sent for; mutex_ held.
    QList<FrameSubInfo> recordsFor(const MqttClient::RevData &rev) const;
    void removeRecords(const std::function<bool(const FrameSubInfo &)> &match);
    static std::string clientKey(const std::string &host, int port);

    QMap<std::string, MqttClient *> clients_;
    QMap<std::string, QList<FrameSubInfo>> subscriptions_;
    QPointer<AllMsgFrm> window_;
    QTimer *reconnectTimer_ = nullptr;
    QMutex mutex_;  // guards subscriptions_ and nextSerial_
    quint64 nextSerial_ = 1;
    bool keepSession_ = false;
    std::atomic<bool> closing_{false};  // set first by the destructor: the loop threads deliver nothing more
};

Q_DECLARE_METATYPE(MqttClient::RevData)
