#include "NotifiMessageSerialize.h"

#include "ZNSqlData.h"

#include <QDebug>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QMutex g_instanceMutex;
QSharedPointer<NotifiMessageSerialize> g_instance;
int g_trimThreshold = 100000;

} // namespace

QSharedPointer<NotifiMessageSerialize> NotifiMessageSerialize::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance) {
        g_instance = QSharedPointer<NotifiMessageSerialize>::create();
        g_instance->init();
    }
    return g_instance;
}

void NotifiMessageSerialize::release()
{
    QMutexLocker lock(&g_instanceMutex);
    g_instance.reset();
}

void NotifiMessageSerialize::setTrimThresholdForTesting(int rows) { g_trimThreshold = rows; }

NotifiMessageSerialize::NotifiMessageSerialize() : SqlDatabaseHelper(QStringLiteral("message"), 1) {}

NotifiMessageSerialize::~NotifiMessageSerialize() { qDebug() << "NotifiMessageSerialize::~NotifiMessageSerialize"; }

void NotifiMessageSerialize::OnCreate(QSharedPointer<ZNSqlData> store)
{
    qDebug() << "NotifiMessageSerialize::OnCreate";
    store->createTable(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS message (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, subtitle TEXT, "
        "description TEXT, has_read INT8 DEFAULT 0, create_time BIGINT, update_time BIGINT, user_id TEXT, "
        "extend_info TEXT)"));
    store->createIndex(
        QStringLiteral("CREATE INDEX IF NOT EXISTS message_idx ON message (title DESC, has_read DESC)"));
}

void NotifiMessageSerialize::OnUpgrade(QSharedPointer<ZNSqlData>, int oldVersion, int newVersion)
{
    qDebug() << "NotifiMessageSerialize::OnUpgrade" << oldVersion << newVersion;
}

int NotifiMessageSerialize::insertMessage(const NotifiMessage &msg)
{
    QSharedPointer<ZNSqlData> store = ZNSqlData::instance();
    store->execSql(QStringLiteral("delete from message where (select count(id) from message)> ? and "
                                  "id=(select min(id) from message)"),
                   QVariantList{g_trimThreshold});
    const QString extend = QString::fromLatin1(msg.extend_info.toUtf8().toBase64());
    if (store->execSql(QStringLiteral("INSERT INTO message (title, subtitle, description, has_read, create_time, "
                                      "update_time, user_id, extend_info) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       QVariantList{msg.title, msg.subtitle, msg.description, msg.has_read, msg.create_time,
                                    msg.update_time, msg.user_id, extend}) != 0)
        return -1;
    QSqlQuery query(store->database());
    if (!query.exec(QStringLiteral("select max(id) from message"))) {
        qWarning() << "NotifiMessageSerialize::insertMessage" << query.lastError().text();
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}

int NotifiMessageSerialize::unreadCount(const QString &userId)
{
    QSharedPointer<ZNSqlData> store = ZNSqlData::instance();
    if (!store->isValid())
        return 0;
    QSqlQuery query(store->database());
    query.prepare(QStringLiteral("select count(id) from message where has_read = 0 and user_id = ?"));
    query.addBindValue(userId);
    if (!query.exec()) {
        qWarning() << "NotifiMessageSerialize::unreadCount" << query.lastError().text();
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

void NotifiMessageSerialize::deleteAll() { ZNSqlData::instance()->execSql(QStringLiteral("delete from message")); }

void NotifiMessageSerialize::deleteById(int id)
{
    ZNSqlData::instance()->execSql(QStringLiteral("delete from message where id = ?"), QVariantList{id});
}

void NotifiMessageSerialize::deleteByUser(const QString &userId)
{
    ZNSqlData::instance()->execSql(QStringLiteral("delete from message where user_id = ?"), QVariantList{userId});
}

void NotifiMessageSerialize::markReadByUser(const QString &userId)
{
    ZNSqlData::instance()->execSql(QStringLiteral("update message set has_read = 1 where has_read = 0 and user_id = ?"),
                                   QVariantList{userId});
}

void NotifiMessageSerialize::markReadById(int id)
{
    ZNSqlData::instance()->execSql(QStringLiteral("update message set has_read = 1 where id = ?"), QVariantList{id});
}

QSqlDatabase NotifiMessageSerialize::database() { return ZNSqlData::instance()->database(); }
