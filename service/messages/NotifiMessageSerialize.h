#pragma once
// The table `message` of the message store: one push message a row, at most 100001 rows kept.
// GUI thread.

#include "NotifiMessage.h"
#include "SqlDatabaseHelper.h"

#include <QSqlDatabase>

class NotifiMessageSerialize final : public SqlDatabaseHelper {
public:
    static QSharedPointer<NotifiMessageSerialize> instance();
    static void release();

    NotifiMessageSerialize();
    ~NotifiMessageSerialize();

    void OnCreate(QSharedPointer<ZNSqlData> store) override;
    void OnUpgrade(QSharedPointer<ZNSqlData> store, int oldVersion, int newVersion) override;

    // The new row's id, -1 when it was not stored (also for a message whose key is stored already).
    int insertMessage(const NotifiMessage &msg);
    // The user's rows with has_read 0, read from the counts the store keeps.
    int unreadCount(const QString &userId);
    void deleteAll();
    void deleteById(int id);
    void deleteByUser(const QString &userId);
    void markReadByUser(const QString &userId);
    void markReadById(int id);
    QSqlDatabase database();

    // Test hook: the row count above which an insert drops the oldest row (100000).
    static void setTrimThresholdForTesting(int rows);

private:
    static void createUnreadCounts(QSharedPointer<ZNSqlData> store);
};
