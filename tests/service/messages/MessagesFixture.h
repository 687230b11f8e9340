#pragma once
// Shared by the push-message tests: App-mode settings written into this run's own program folder
// (tests running side by side never share Config/AppMode.ini), a fresh message store, and a page
// stand-in that records what the manager hands to its subscription records.

#include "Config.h"
#include "MqttClientManager.h"
#include "NotifiMessageSerialize.h"
#include "ZNSqlData.h"
#include "file_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>

namespace fixture {

inline QString programDir() { return QDir::currentPath() + QStringLiteral("/program"); }

// Writes AppMode.ini with these keys and drops the settings store so they are read afresh.
inline void setAppMode(const QMap<QString, QString> &keys)
{
    file_utils::setAppDirForTesting(programDir());
    QDir().mkpath(programDir() + QStringLiteral("/Config"));
    QFile file(programDir() + QStringLiteral("/Config/AppMode.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        file.write((it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
    file.close();
    Config::resetForTesting();
}

inline QMap<QString, QString> brokerAppMode(int port, bool userMode = false, int notReceiveOffline = 1)
{
    return {{QStringLiteral("MsgServiceIp"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("MsgServicePort"), QString::number(port)},
            {QStringLiteral("MsgUserMode"), userMode ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("NotReceiveOfflineMessages"), QString::number(notReceiveOffline)}};
}

// Closes the store (as at the end of a run) and, with wipe, deletes its file.
inline void closeStore(bool wipe)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NotifiMessageSerialize::release();
    ZNSqlData::resetForTesting();
    if (wipe)
        QFile::remove(ZNSqlData::databasePath());
}

inline int rowCount(const QString &where = QString())
{
    QSqlQuery query(ZNSqlData::instance()->database());
    query.exec(QStringLiteral("select count(*) from message") + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where));
    return query.next() ? query.value(0).toInt() : -1;
}

// One delivery to a record: its callback, the record and whether it ran on the GUI thread.
struct Delivery {
    QString callback;
    MqttClient::RevData rev;
    bool onGuiThread = false;
};

// Stands in for the pages: a handler that records every call.
class PageRecorder {
public:
    MqttClientManager::FrameSubInfo record(int browserId, qint64 frameId, const QString &callback,
                                           const QString &webAppId = QString(), Page *page = nullptr)
    {
        MqttClientManager::FrameSubInfo info;
        info.browserId = browserId;
        info.frameId = frameId;
        info.callback = callback;
        info.webAppId = webAppId;
        info.page = page;
        info.handler = [this](const MqttClient::RevData &rev, const MqttClientManager::FrameSubInfo &sub) {
            QMutexLocker lock(&mutex_);
            deliveries_.append({sub.callback, rev, QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
        return info;
    }
    QList<Delivery> deliveries() const
    {
        QMutexLocker lock(&mutex_);
        return deliveries_;
    }
    int count(const QString &callback, const std::string &payload = std::string()) const
    {
        int n = 0;
        for (const Delivery &d : deliveries())
            if (d.callback == callback && (payload.empty() || d.rev.payload == payload))
                ++n;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        deliveries_.clear();
    }

private:
    mutable QMutex mutex_;
    QList<Delivery> deliveries_;
};

} // namespace fixture
