#pragma once
// The process-wide log writer. init() installs a Qt message handler that appends every message
// as one line "MM-dd hh:mm:ss.zzz Level: (file:line,function) - text" (CR LF) to the day's file
// "yyyyMMdd.log" in the log folder, and echoes it to stdout in debug mode (fatal messages always).
// One instance per process, created on first use; the handler may run on any thread and
// serialises all messages. Log files are 0600 in 0700 folders: only the user reads them.

#include "BaseService.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <functional>

// An address as logs show it: without query, fragment and user info, which may carry keys, sessions
// or patient data. Page titles are never logged at all.
QString LoggableUrl(const QUrl& url);
QString LoggableUrl(const QString& url);

class BugReport : public BaseService
{
    Q_OBJECT
public:
    static QSharedPointer<BugReport> instance();

    // Stores isDebug, removes expired logs, installs messageHandler.
    void init(bool isDebug) override;
    void stop() override;

    bool isDebug() const;
    // The log folder's name below the program's log folder (empty: the folder itself).
    void setName(const QString& name);
    // "yyyyMMdd.log" for today's local date plus dayOffset days.
    QString logFileName(int dayOffset) const;
    QString logDir() const;
    // Removes the writer's own day logs of the day 30 days back and older.
    void removeExpiredLogs();
    // Removes every plain file directly in the log folder whose name ends with suffix.
    void removeLogFiles(const QString& suffix);

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Called once when the log folder cannot be written (a day file that cannot be opened, a write
    // that fails), and again only after a write worked since; on the thread that logged, outside
    // the writer's lock. Lines meanwhile go to standard error.
    static void setUnwritableNotifier(std::function<void(const QString& folder)> notifier);

    // Test hook: the clock the writer reads (local time); an empty function restores the real one.
    static void setClockForTesting(std::function<QDateTime()> clock);

private:
    BugReport();

    bool m_isDebug = false;
    QString m_name;
};
