#include "SqlDatabaseHelper.h"

#include "ZNSqlData.h"

void SqlDatabaseHelper::init()
{
    QSharedPointer<ZNSqlData> store = ZNSqlData::instance();
    OnCreate(store);
    const int stored = store->getVersion(tableName);
    if (stored < version) {
        OnUpgrade(store, stored, version);
        store->setVersion(version, tableName);
    }
}
