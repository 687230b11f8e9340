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

#include <ctime>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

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
QByteArray g_dayName;  // the open file's "yyyyMMdd.log"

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

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Critical";
    case QtFatalMsg:
        return "Fatal";
    case QtInfoMsg:
        return "Info";
    }
    return "";
}

// A line's time "MM-dd hh:mm:ss.zzz" and its day's file name "yyyyMMdd.log", local time.
struct Stamp {
    char time[19];
    char day[13];
};

Stamp stampNow()
{
    int year, month, day, hour, minute, second, ms;
    QMutexLocker lock(&g_clockMutex);
    if (g_clock) {
        const QDateTime t = g_clock().toLocalTime();
        year = t.date().year();
        month = t.date().month();
        day = t.date().day();
        hour = t.time().hour();
        minute = t.time().minute();
        second = t.time().second();
        ms = t.time().msec();
        lock.unlock();
    } else {
        lock.unlock();
        // The C library's local time: the same zone QDateTime reads, without its formatting.
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        struct tm local;
        ::localtime_r(&now.tv_sec, &local);
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
        ms = int(now.tv_nsec / 1000000);
    }
    const auto put = [](char* at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            at[i] = char('0' + value % 10);
    };
    Stamp stamp;
    std::memcpy(stamp.time, "MM-dd hh:mm:ss.zzz", sizeof stamp.time);
    put(stamp.time, month, 2);
    put(stamp.time + 3, day, 2);
    put(stamp.time + 6, hour, 2);
    put(stamp.time + 9, minute, 2);
    put(stamp.time + 12, second, 2);
    put(stamp.time + 15, ms, 3);
    std::memcpy(stamp.day, "yyyyMMdd.log", sizeof stamp.day);
    put(stamp.day, year, 4);
    put(stamp.day + 4, month, 2);
    put(stamp.day + 6, day, 2);
    return stamp;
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
    g_dayName.clear();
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

    const bool debug = instance()->isDebug();
    const Stamp stamp = stampNow();
    // The line is put together as UTF-8 at once: this runs for every message of the process.
    const QByteArray text = message.toUtf8();
    const char* file = context.file ? context.file : "";
    const char* function = context.function ? context.function : "";
    const size_t fileLength = std::strlen(file);
    const size_t functionLength = std::strlen(function);
    QByteArray bytes;
    bytes.reserve(int(sizeof stamp.time + fileLength + functionLength) + text.size() + 32);
    bytes.append(stamp.time).append(' ').append(levelName(type)).append(": (");
    bytes.append(file, int(fileLength)).append(':').append(QByteArray::number(context.line)).append(',');
    bytes.append(function, int(functionLength)).append(") - ").append(text).append("\r\n");

    bool tell = false;
    QString folder;
    const bool echo = type == QtFatalMsg || debug;
    if (echo) {
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // The log folder is named after the application, which is known once the application exists.
    if (QCoreApplication::instance()) {
        // A day file that is no longer found by its name (removed, its folder replaced) is made again.
        struct stat info;
        if (!g_dayFile.isOpen() || g_dayName != stamp.day || ::stat(g_dayNativePath.constData(), &info) != 0) {
            g_dayFile.close();
            g_dayName = stamp.day;
            g_dayPath = instance()->logDir() + QLatin1String(stamp.day);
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
                folder = instance()->logDir();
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
