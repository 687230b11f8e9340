#include "BugReport.h"

#include "file_utils.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <sys/stat.h>

#include <ctime>

#include <atomic>
#include <cstdio>

namespace {

QMutex g_instanceMutex;
std::atomic<BugReport*> g_instanceRaw{nullptr};
QSharedPointer<BugReport> g_instance;

// The day's log file stays open between messages; it is reopened when the day or the folder changes.
QMutex g_fileMutex;
QFile g_dayFile;
std::function<void(const QString&)> g_unwritableNotifier;
bool g_unwritableTold = false;
QString g_dayPath;
QByteArray g_dayNativePath;

QMutex g_clockMutex;
std::function<QDateTime()> g_clock;

// A message logged while a message is being written on the same thread (from inside the writer)
// goes straight to stderr instead of waiting for the lock this thread already holds.
thread_local bool t_inHandler = false;

QDateTime now()
{
    QMutexLocker lock(&g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    case QtInfoMsg:
        return QStringLiteral("Info");
    }
    return QString();
}

// The writer's own day logs: "yyyyMMdd.log".
bool isDayLogName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}\\.log$"));
    return pattern.match(name).hasMatch();
}

} // namespace

QString LoggableUrl(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QString LoggableUrl(const QString& url)
{
    return LoggableUrl(QUrl(url));
}

BugReport::BugReport() = default;

QSharedPointer<BugReport> BugReport::instance()
{
    if (g_instanceRaw.load(std::memory_order_acquire))
        return g_instance;
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instanceRaw.load(std::memory_order_relaxed)) {
        g_instance = QSharedPointer<BugReport>(new BugReport);
        g_instanceRaw.store(g_instance.data(), std::memory_order_release);
    }
    return g_instance;
}

void BugReport::init(bool isDebug)
{
    m_isDebug = isDebug;
    // Every line carries the local time, and with TZ unset the C library looks the zone file up
    // again for each one. Naming the very file it would read anyway lets it read the file once
    // (the programs this one starts inherit it).
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
    removeExpiredLogs();
    qInstallMessageHandler(&BugReport::messageHandler);
}

void BugReport::stop()
{
    // Logging goes on until the process ends.
}

bool BugReport::isDebug() const
{
    return m_isDebug;
}

void BugReport::setName(const QString& name)
{
    QMutexLocker lock(&g_fileMutex);
    m_name = name;
    g_dayFile.close();
    g_dayPath.clear();
}

QString BugReport::logFileName(int dayOffset) const
{
    return QLocale::c().toString(now().date().addDays(dayOffset), QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QString BugReport::logDir() const
{
    return GetLogPath(m_name);
}

void BugReport::removeExpiredLogs()
{
    const QString cutOff = logFileName(-30);
    const QFileInfoList entries = QDir(logDir()).entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Only the writer's own day logs; other files in the folder are not ours to remove.
        if (isDayLogName(name) && name.compare(cutOff) <= 0)
            file_utils::removeFile(entry.absoluteFilePath());
    }
}

void BugReport::removeLogFiles(const QString& suffix)
{
    const QFileInfoList entries = QDir(logDir()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().endsWith(suffix))
            file_utils::removeFile(entry.absoluteFilePath());
    }
}

void BugReport::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return;
    }
    QMutexLocker lock(&g_fileMutex);
    t_inHandler = true;

    const QSharedPointer<BugReport> writer = instance();
    const bool debug = writer->isDebug();
    const QString time = now().toLocalTime().toString(QStringLiteral("MM-dd hh:mm:ss.zzz"));
    const QString line = QStringLiteral("%1 %2: (%3:%4,%5) - %6")
                             .arg(time, levelName(type), QString::fromUtf8(context.file ? context.file : ""),
                                  QString::number(context.line), QString::fromUtf8(context.function ? context.function : ""),
                                  message);

    bool tell = false;
    QString folder;
    const bool echo = type == QtFatalMsg || debug;
    if (echo) {
        const QByteArray text = message.toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // The log folder is named after the application, which is known once the application exists.
    if (QCoreApplication::instance()) {
        const QString dayName = writer->logFileName(0);
        // A file deleted meanwhile (with its folder, maybe) is made again for this line.
        struct stat there {};
        if (!g_dayFile.isOpen() || !g_dayPath.endsWith(dayName) || ::stat(g_dayNativePath.constData(), &there) != 0) {
            g_dayFile.close();
            g_dayPath = writer->logDir() + dayName;
            g_dayNativePath = QFile::encodeName(g_dayPath);
            g_dayFile.setFileName(g_dayPath);
            if (g_dayFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                // Also a log of an older version, made open to others, is closed to them now.
                g_dayFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                QFile::setPermissions(QFileInfo(g_dayPath).absolutePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            } else {
                g_dayPath.clear();
            }
        }
        const QByteArray bytes = line.toUtf8() + QByteArrayLiteral("\r\n");
        // One write a line: nothing is held back in a buffer if the process dies.
        const bool written = g_dayFile.isOpen() && g_dayFile.write(bytes) == bytes.size();
        if (written) {
            g_unwritableTold = false;
        } else {
            if (!echo)
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            if (!g_unwritableTold) {
                g_unwritableTold = true;
                tell = bool(g_unwritableNotifier);
                folder = writer->logDir();
            }
            // Opened again at the next line: a folder that had no room may have some then.
            g_dayFile.close();
        }
    }
    std::function<void(const QString&)> notifier = tell ? g_unwritableNotifier : nullptr;
    lock.unlock();
    if (notifier)
        notifier(folder);
    t_inHandler = false;
}

void BugReport::setUnwritableNotifier(std::function<void(const QString&)> notifier)
{
    QMutexLocker lock(&g_fileMutex);
    g_unwritableNotifier = std::move(notifier);
}

void BugReport::setClockForTesting(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&g_clockMutex);
    g_clock = std::move(clock);
}
