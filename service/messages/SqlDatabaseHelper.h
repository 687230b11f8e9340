#pragma once
// Base of the store's table helpers: creates its table and keeps its schema version in `meta`.
// GUI thread.

#include <QSharedPointer>
#include <QString>

class ZNSqlData;

class SqlDatabaseHelper {
public:
    SqlDatabaseHelper(const QString &tableName, int version) : tableName(tableName), version(version) {}

    // Creates the table, then upgrades it when `meta` holds an older version.
    void init();

    virtual void OnCreate(QSharedPointer<ZNSqlData> store) = 0;
    virtual void OnUpgrade(QSharedPointer<ZNSqlData> store, int oldVersion, int newVersion) = 0;

protected:
    // Helpers are deleted through their own type.
    ~SqlDatabaseHelper() = default;

    QString tableName;
    int version;
};
