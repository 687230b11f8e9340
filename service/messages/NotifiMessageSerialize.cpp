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

// Version 2 adds the column msg_key (the sender's key, NULL when it set none) after the nine of
// version 1, unique where set.
NotifiMessageSerialize::NotifiMessageSerialize() : SqlDatabaseHelper(QStringLiteral("message"), 2) {}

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
    if (!store->isValid())
        return;
    QSqlQuery counts(store->database());
    if (counts.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'message_unread_update'"))
        && !counts.next())
        createUnreadCounts(store);
}

void NotifiMessageSerialize::OnUpgrade(QSharedPointer<ZNSqlData> store, int oldVersion, int newVersion)
{
    qDebug() << "NotifiMessageSerialize::OnUpgrade" << oldVersion << newVersion;
    if (!store->isValid())
        return;
    bool hasKey = false;
    QSqlQuery columns(store->database());
    if (columns.exec(QStringLiteral("PRAGMA table_info(message)"))) {
        while (columns.next())
            hasKey = hasKey || columns.value(1).toString() == QLatin1String("msg_key");
    }
    if (!hasKey)
        store->execSql(QStringLiteral("ALTER TABLE message ADD COLUMN msg_key TEXT"));
    store->createIndex(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS message_key_idx ON message (msg_key)"));
}

// The table message_unread holds each user's number of unread rows, so that the count needs no
// scan of a large table. The counts start from the rows stored and follow every insert, delete and
// update from then on, whoever writes: a row counts while has_read is 0 and it has a user. Made in
// one transaction, at the first start with a store that lacks them.
void NotifiMessageSerialize::createUnreadCounts(QSharedPointer<ZNSqlData> store)
{
    QSqlDatabase db = store->database();
    const bool inTransaction = db.transaction();
    const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS message_unread (user_id TEXT PRIMARY KEY, n INTEGER NOT NULL)",
        "CREATE TRIGGER IF NOT EXISTS message_unread_insert AFTER INSERT ON message "
        "WHEN new.has_read = 0 AND new.user_id IS NOT NULL BEGIN "
        "INSERT OR IGNORE INTO message_unread (user_id, n) VALUES (new.user_id, 0); "
        "UPDATE message_unread SET n = n + 1 WHERE user_id = new.user_id; END",
        "CREATE TRIGGER IF NOT EXISTS message_unread_delete AFTER DELETE ON message "
        "WHEN old.has_read = 0 AND old.user_id IS NOT NULL BEGIN "
        "UPDATE message_unread SET n = n - 1 WHERE user_id = old.user_id; END",
        "CREATE TRIGGER IF NOT EXISTS message_unread_update AFTER UPDATE OF has_read, user_id ON message BEGIN "
        "UPDATE message_unread SET n = n - 1 WHERE old.has_read = 0 AND user_id = old.user_id; "
        "INSERT OR IGNORE INTO message_unread (user_id, n) SELECT new.user_id, 0 "
        "WHERE new.has_read = 0 AND new.user_id IS NOT NULL; "
        "UPDATE message_unread SET n = n + 1 WHERE new.has_read = 0 AND user_id = new.user_id; END",
        "DELETE FROM message_unread",
        "INSERT INTO message_unread (user_id, n) SELECT user_id, count(*) FROM message "
        "WHERE has_read = 0 AND user_id IS NOT NULL GROUP BY user_id",
    };
    bool ok = true;
    for (const char *statement : statements)
        ok = ok && store->execSql(QLatin1String(statement)) == 0;
    if (inTransaction && !(ok ? db.commit() : db.rollback()))
        qWarning() << "NotifiMessageSerialize::createUnreadCounts" << db.lastError().text();
}

int NotifiMessageSerialize::insertMessage(const NotifiMessage &msg)
{
    QSharedPointer<ZNSqlData> store = ZNSqlData::instance();
    // A copy of a message stored before (sent again or redelivered after a lost acknowledgement)
    // is not a new message.
    const QVariant key = msg.key.isEmpty() ? QVariant(QVariant::String) : QVariant(msg.key);
    if (!msg.key.isEmpty() && store->isValid()) {
        QSqlQuery known(store->database());
        known.prepare(QStringLiteral("select id from message where msg_key = ?"));
        known.addBindValue(msg.key);
        if (known.exec() && known.next()) {
            qInfo() << "NotifiMessageSerialize::insertMessage" << "already stored:" << msg.key;
            return -1;
        }
    }
    store->execSql(QStringLiteral("delete from message where (select count(id) from message)> ? and "
                                  "id=(select min(id) from message)"),
                   QVariantList{g_trimThreshold});
    const QString extend = QString::fromLatin1(msg.extend_info.toUtf8().toBase64());
    if (store->execSql(QStringLiteral("INSERT INTO message (title, subtitle, description, has_read, create_time, "
                                      "update_time, user_id, extend_info, msg_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       QVariantList{msg.title, msg.subtitle, msg.description, msg.has_read, msg.create_time,
                                    msg.update_time, msg.user_id, extend, key}) != 0)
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
    query.prepare(QStringLiteral("select n from message_unread where user_id = ?"));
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
