#pragma once
// The browsing-history singleton. Least body until the history store lands: remembers nothing.
// Main thread.

#include <QString>

class HistoryManager {
public:
    static HistoryManager *instance();
    static void release();
    QString getTitle(const QString &) const { return QString(); }
};
