#pragma once
// The message store's one SQLite connection ("enterprise_sql_connection") on "<data folder>/kte.db",
// and single-statement helpers over it. GUI thread.

#include <QSharedPointer>
#include <functional>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class ZNSqlData {
public:
    static QSharedPointer<ZNSqlData> instance();

    ZNSqlData();
    ~ZNSqlData();

    void createTable(const QString &statement);
    void createIndex(const QString &statement);
    // 0 on success, -1 on failure or without an open connection.
    int execSql(const QString &statement, const QVariantList &values = QVariantList());
    int getVersion(const QString &tableName);
    void setVersion(int version, const QString &tableName);
    bool isValid() const;
    QSqlDatabase database() const { return db_; }

    static QString databasePath();
    // Told, once for each store that could not be read, where the old file was put aside; the store
    // starts empty beside it. Called on the thread that opened the store.
    static void setKeptAsideNotifier(std::function<void(const QString &keptAside)> notifier);
    // Test hooks: the file to open instead of the one in the data folder (empty restores it), and
    // dropping the process-wide instance so the next use opens the file again.
    static void setDatabasePathForTesting(const QString &path);
    static void resetForTesting();

private:
    bool readable();
    QString keepAsideAndStartAgain(const QString &path);

    QSqlDatabase db_;
};
