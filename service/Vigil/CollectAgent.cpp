/*
 * Gathers a description of the machine and the program into one form text, prefix, and posts it
 * with an action number for each event. init builds prefix and starts the timer, so the version,
 * key and machine setters affect the reports only when called before it, and start needs it done
 * first. Reports go out through the HttpEngine made in the constructor; stop deletes that engine,
 * after which post and runLogReport do nothing.
 */
#include "CollectAgent.h"

#include "Application.h"
#include "BugReport.h"
#include "HttpEngine.h"
#include "VigilClock.h"
#include "VigilSettings.h"
#include "file_utils.h"
#include "paths.h"
#include "system_utils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

QMutex g_mutex;
QSharedPointer<CollectAgent> g_instance;
// Static like the instance pointer, but resetForTesting leaves it set. While it is empty, windows
// are reported by their titles.
CollectAgent::PageHostFinder g_pageHostFinder;

// Two decimals in units of 1024^3: 1610612736 bytes give "1.50".
QString gigabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2);
}

} // namespace

// The lock keeps two first callers on different threads from each making an agent.
QSharedPointer<CollectAgent> CollectAgent::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new CollectAgent());
    return g_instance;
}

// Callers that still hold the old pointer keep that agent alive until they let go of it.
void CollectAgent::resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_instance.reset();
}

CollectAgent::CollectAgent() : osVersion(QSysInfo::kernelVersion()), engine(new HttpEngine()), sysInfo(SysInfo::system())
{
    // The copies a previous run uploaded.
    BugReport::instance()->removeLogFiles(QStringLiteral("_report.log"));
}

CollectAgent::~CollectAgent()
{
    delete engine;
}

// For example "a&b=c d" becomes "a%26b%3Dc%20d", while "1920*1080,1280*1024" passes unchanged.
QString CollectAgent::encodeValue(const QString& value)
{
    // "&", "=", "+", "%", "#" and blanks would split or change a form value; the rest stays legible.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "*,()/:;.-_~!$'@[]"));
}

// Takes the first address with an IPv4 form other than 127.0.0.1. toIPv4Address() gives 0 for
// ordinary IPv6 addresses, which skips them. When nothing fits, the loopback address is the
// answer.
QString CollectAgent::clientIp()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address != QHostAddress(QHostAddress::LocalHost) && address.toIPv4Address() != 0)
            return address.toString();
    }
    return QStringLiteral("127.0.0.1");
}

QString CollectAgent::buildClientInfo() const
{
    QString type = sysInfo->productName();
    if (type.isEmpty())
        type = QStringLiteral("Unknown windows");
    QString cpu = sysInfo->cpuName();
    if (cpu.isEmpty())
        cpu = QStringLiteral("Unknown");
    const SysInfo::Space memory = sysInfo->memory();
    const SysInfo::Space disks = sysInfo->disks();
    QStringList screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << QStringLiteral("%1*%2").arg(screen->geometry().width()).arg(screen->geometry().height());

    // Memory and disks go as "available,total" in GB, such as "3.20,15.90". These hold only
    // digits, a point and a comma, so they are added without encoding; names that come from the
    // system are encoded.
    return QStringLiteral("client_type=%1").arg(encodeValue(type))
           + QStringLiteral("&client_os=%1(%2)")
                 .arg(encodeValue(QSysInfo::prettyProductName()),
                      system_utils::Is64BitSystem() ? QStringLiteral("64Bits") : QStringLiteral("32Bits"))
           + QStringLiteral("&client_cpu=%1").arg(encodeValue(cpu))
           + QStringLiteral("&client_memory=%1,%2").arg(gigabytes(memory.available), gigabytes(memory.total))
           + QStringLiteral("&client_disk=%1,%2").arg(gigabytes(disks.available), gigabytes(disks.total))
           + QStringLiteral("&client_resolution=%1").arg(encodeValue(screens.join(QLatin1Char(','))));
}

// A pointer of 8 bytes gives 8 * 8 = 64 as the word size. The CEF part has no version behind it
// unless setCefVersion ran before init. The parts form one value, so they are encoded together.
QString CollectAgent::buildAppText() const
{
    // The program's own word size and Qt version, as built.
    const QString type = QStringLiteral("%1 %2 %3,").arg(Application::GetProductName(),
                                                          QString::number(QT_POINTER_SIZE * 8),
                                                          Application::GetFileVersion())
                         + QStringLiteral("Qt%1,").arg(QString::fromLatin1(qVersion()))
                         + QStringLiteral("CEF %1").arg(QString::fromStdString(cefVersion));
    return QStringLiteral("app_type=%1").arg(encodeValue(type))
           + QStringLiteral("&app_version=%1").arg(GetIncrementalVersion());
}

void CollectAgent::init(bool)
{
    qDebug() << "void CollectAgent::init(bool isDebug)";
    clientInformation = buildClientInfo();
    // The hardware address is not sent as it is: the first 16 hex digits of its MD5 stand for it.
    // client_id below is the second half of these, so "0123456789abcdef" gives "89abcdef".
    const QString mac = QString::fromLatin1(
        QCryptographicHash::hash(system_utils::GetMac(true).toLocal8Bit(), QCryptographicHash::Md5).toHex().left(16));
    int osver = 2;
    if (osVersion.startsWith(QLatin1String("5.1")))
        osver = 1;
    else if (system_utils::Is64BitSystem())
        osver = 3;
    prefix = QStringLiteral("app_key=%1").arg(encodeValue(appKey))
             + QStringLiteral("&client_id=%1").arg(mac.mid(8, 8))
             + QStringLiteral("&client_mac=%1").arg(mac)
             + QStringLiteral("&client_ip=%1").arg(encodeValue(clientIp()))
             + QStringLiteral("&%1").arg(clientInformation)
             + QStringLiteral("&%1").arg(buildAppText())
             + QStringLiteral("&app_osver=%1").arg(osver);
    // A second init keeps the timer and its one connection and only restarts the wait of 600 *
    // 1000 ms.
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &CollectAgent::reportLoop);
    }
    timer->start(interval * 1000);
}

void CollectAgent::post(const QString& body)
{
    if (!engine)
        return; // stopped
    engine->PostAsync(VigilSettings::reportUrl(), body.toLocal8Bit());
}

void CollectAgent::start()
{
    post(prefix + QStringLiteral("&action=1"));
    crashLogReport();
    runLogReport();
}

void CollectAgent::stop()
{
    if (timer)
        timer->stop();
    delete engine;
    // The null pointer is what marks the agent as stopped. A later start does not bring reports
    // back, since only the constructor makes an engine.
    engine = nullptr;
}

void CollectAgent::reportPageOpen(const QString& host, int kernelType)
{
    post(prefix + QStringLiteral("&action=3") + QStringLiteral("&title=") + encodeValue(host)
         + QStringLiteral("&kernel=") + QString::number(kernelType));
}

void CollectAgent::setPageHostFinder(PageHostFinder finder)
{
    g_pageHostFinder = std::move(finder);
}

// Sends at most one report per tick, for the first active top-level window. With none active, as
// when another program has the focus, the tick passes in silence.
void CollectAgent::reportLoop()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isActiveWindow())
            continue;
        // A page window's title is its page's, such as a patient's name: its host goes instead,
        // as in the page-open report.
        QString title;
        // When the finder answers true with an empty host, the title stays empty. The window's own
        // title is used only when the finder answers false or none is set.
        if (!g_pageHostFinder || !g_pageHostFinder(widget, &title))
            title = widget->windowTitle();
        post(prefix + QStringLiteral("&action=5&") + QStringLiteral("&title=") + encodeValue(title)
             + QStringLiteral("&kernel=") + encodeValue(widget->windowRole()));
        return;
    }
}

void CollectAgent::crashLogReport()
{
    // Nothing is sent for crashes.
}

void CollectAgent::runLogReport()
{
    if (!engine)
        return;
    const QSharedPointer<BugReport> writer = BugReport::instance();
    const QString folder = writer->logDir();
    bool ok = false;
    // A missing or unreadable time counts as 0, so the search for files has no earlier run to
    // start from.
    qulonglong since = VigilSettings::instance()->lastRunCheckTime().toULongLong(&ok);
    if (!ok)
        since = 0;
    // getFiles is handed an int, so a stored time above INT_MAX is held at 2147483647 instead of
    // wrapping to a negative number.
    const QStringList files = file_utils::getFiles(folder, static_cast<int>(qMin<qulonglong>(since, INT_MAX)));
    if (files.isEmpty())
        return;
    const QString today = writer->logFileName(0);
    QStringList upload;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (today.startsWith(info.fileName())) {
            // The day's log is still being written: a copy goes up in its place.
            const QString copy = QStringLiteral("%1%2%3_report.log").arg(info.absolutePath(), QDir::separator(), info.baseName());
            // The copy of "a.log" is "a_report.log". The constructor passes the same ending to
            // removeLogFiles, so the two must change together.
            file_utils::copyFile(file, copy, true);
            upload << copy;
        } else {
            upload << file;
        }
    }
    engine->UploadFilesAsync(VigilSettings::reportLogFileUrl(), upload, prefix.toLocal8Bit());
    // Reached only when there were files to upload; otherwise the old time stays and the next run
    // looks from the same point.
    VigilSettings::instance()->setLastRunCheckTime(QString::number(VigilClock::nowUtcSecs()));
}
