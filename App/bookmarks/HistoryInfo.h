#pragma once
// One visit of the browsing history. Made on the heap by the main window and owned by the
// HistoryManager once handed over; main thread.

#include <QDateTime>
#include <QIcon>
#include <QString>

class HistoryInfo {
public:
    HistoryInfo() = default;
    HistoryInfo(const QDateTime& time, const QIcon& icon, const QString& title, const QString& address);

    QDateTime time;
    QIcon icon; // never stored
    QString iconName;
    QString title;
    QString address;
};
