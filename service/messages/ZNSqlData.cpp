#include "ZNSqlData.h"

#include "Config.h"
#include "paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char kConnectionName[] = "enterprise_sql_connection";

QMutex g_instanceMutex;
QSharedPointer<ZNSqlData> g_instance;
QString g_pathOverride;
std::function<void(const QString &)> g_keptAsideNotifier;

// SQLite ignores both; the store keeps them because the connection has always carried them.
QString storePassword()
{
    return Config::instance()->value(QStringLiteral("MessageStore"), QStringLiteral("Password"),
                                     QStringLiteral("qx905036")).toString();
}

// Only the user reads the store: its folder 0700, the file (and so SQLite's journals) 0600.
void preparePrivateFile(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    if (file.exists())
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool prepareAndExec(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

QSharedPointer<ZNSqlData> ZNSqlData::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance = QSharedPointer<ZNSqlData>(new ZNSqlData(), [](ZNSqlData *data) {
            data->db_.close();
            delete data;
        });
    return g_instance;
}

QString ZNSqlData::databasePath()
{
    if (!g_pathOverride.isEmpty())
        return g_pathOverride;
    return QString::fromStdString(GetAppDataPath()) + QStringLiteral("%1kte.db").arg(QDir::separator());
}

void ZNSqlData::setDatabasePathForTesting(const QString &path) { g_pathOverride = path; }

void ZNSqlData::setKeptAsideNotifier(std::function<void(const QString &)> notifier)
{
    g_keptAsideNotifier = std::move(notifier);
}

// SQLite opens any file lazily: a damaged one ("file is not a database", a cut file) shows only on
// the first read, and every later statement would fail the same way.
bool ZNSqlData::readable()
{
    QSqlQuery check(db_);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next())
        return false;
    return check.value(0).toString() == QLatin1String("ok");
}

QString ZNSqlData::keepAsideAndStartAgain(const QString &path)
{
    db_.close();
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) {
        qWarning() << "ZNSqlData: the unreadable message store could not be put aside; it is kept as it is";
        return QString();
    }
    // A journal belongs to the file it was written for.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    preparePrivateFile(path);
    if (!db_.open()) {
        qWarning() << "Error: Failed to connect database." << db_.lastError().text();
        return QString();
    }
    qWarning() << "ZNSqlData: the message store could not be read; it was put aside as" << QFileInfo(aside).fileName()
               << "and a new store started";
    return aside;
}

void ZNSqlData::resetForTesting()
{
    QMutexLocker lock(&g_instanceMutex);
    g_instance.reset();
    QSqlDatabase::removeDatabase(QLatin1String(kConnectionName));
}

ZNSqlData::ZNSqlData()
{
    const QString name = QLatin1String(kConnectionName);
    if (QSqlDatabase::contains(name)) {
        db_ = QSqlDatabase::database(name);
    } else {
        const QString path = databasePath();
        qInfo() << "ZNSqlData::ZNSqlData" << QFileInfo(path).absolutePath();
        preparePrivateFile(path);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db_.setDatabaseName(path);
        db_.setUserName(QStringLiteral("korvanta"));
        db_.setPassword(storePassword());
    }
    QString keptAside;
    if (db_.isOpen() || db_.open()) {
        if (!readable())
            keptAside = keepAsideAndStartAgain(db_.databaseName());
        qDebug() << "Database opened successfully!";
    } else {
        qWarning() << "Error: Failed to connect database." << db_.lastError().text();
    }
    if (!keptAside.isEmpty() && g_keptAsideNotifier)
        g_keptAsideNotifier(keptAside);
    createTable(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                               "NAME TEXT NOT NULL, VER INTEGER NOT NULL)"));
}

// The connection stays registered: the process-wide instance goes at exit, when the message
// centre's list may still hold the connection and no log can be written any more.
ZNSqlData::~ZNSqlData() { db_.close(); }

bool ZNSqlData::isValid() const
{
    if (db_.isValid() && db_.isOpen())
        return true;
    qWarning() << "Invalid database!";
    return false;
}

void ZNSqlData::createTable(const QString &statement)
{
    if (!isValid())
        return;
    QSqlQuery query(db_);
    if (prepareAndExec(query, statement, QVariantList()))
        qDebug() << "Table created!";
    else
        qWarning() << "Error: Fail to create table." << query.lastError().text();
}

void ZNSqlData::createIndex(const QString &statement)
{
    if (!isValid())
        return;
    QSqlQuery query(db_);
    if (prepareAndExec(query, statement, QVariantList()))
        qDebug() << "Table index created!";
    else
        qWarning() << "Error: Fail to create table index." << query.lastError().text();
}

int ZNSqlData::execSql(const QString &statement, const QVariantList &values)
{
    if (!isValid())
        return -1;
    QSqlQuery query(db_);
    if (!prepareAndExec(query, statement, values)) {
        qWarning() << "Error: Fail to ExecSql " << query.lastError().text() << statement;
        return -1;
    }
    qDebug() << "ExecSql successful!";
    return 0;
}

int ZNSqlData::getVersion(const QString &tableName)
{
    if (!isValid())
        return 0;
    QSqlQuery query(db_);
    if (!prepareAndExec(query, QStringLiteral("SELECT VER FROM meta WHERE NAME = ?"), QVariantList{tableName})) {
        qWarning() << "Error: Fail to ExecSql " << query.lastError().text();
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

void ZNSqlData::setVersion(int version, const QString &tableName)
{
    // One row a table name: an earlier row of that name goes first.
    execSql(QStringLiteral("DELETE FROM meta WHERE NAME = ?"), QVariantList{tableName});
    execSql(QStringLiteral("INSERT INTO meta (NAME, VER) VALUES (?, ?)"), QVariantList{tableName, version});
}
