/*
 * Fills a visit from the given values; iconName stays empty.
 */
#include "HistoryInfo.h"

HistoryInfo::HistoryInfo(const QDateTime& time, const QIcon& icon, const QString& title, const QString& address)
    : time(time), icon(icon), title(title), address(address)
{
}
