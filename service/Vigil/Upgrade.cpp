/*
 * Decides when an update check is due and passes it on to UpgradeStrategy, or to the test hook
 * when one is set. init() arms one random early check and a repeating timer, both ending in
 * automaticCheck(), which compares the stored time of the last check with the period. start() and
 * checkNow() bypass that comparison. The delayed calls need a running event loop, and stop()
 * silences those still queued through the stopped flag, which an enabled init() lowers again.
 */
#include "Upgrade.h"

#include "UpgradeStrategy.h"
#include "VigilClock.h"
#include "VigilSettings.h"
#include "file_utils.h"
#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTime>
#include <QTimer>

#include <random>

namespace {

QMutex g_mutex;
QSharedPointer<Upgrade> g_instance;
std::function<void(bool, bool)> g_checkHook;
int g_startDelayMs = 5000;

} // namespace

QSharedPointer<Upgrade> Upgrade::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new Upgrade());
    return g_instance;
}

void Upgrade::resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    // Another holder of the shared pointer can keep the object alive past the reset, so its timer
    // is stopped first.
    if (g_instance)
        g_instance->stop();
    g_instance.reset();
}

void Upgrade::setCheckHookForTesting(std::function<void(bool, bool)> hook) { g_checkHook = std::move(hook); }
void Upgrade::setStartDelayForTesting(int ms) { g_startDelayMs = ms > 0 ? ms : 5000; }

QString Upgrade::errorFilePath(const QDateTime& utc)
{
    // The parts are joined without padding: 5 March 2024, 07:30 UTC gives 2024357.txt.
    const QDate day = utc.date();
    return QString::fromStdString(GetAppDataPath()) + QStringLiteral("/logs/")
           + QStringLiteral("%1%2%3%4.txt").arg(day.year()).arg(day.month()).arg(day.day()).arg(utc.time().hour());
}

void Upgrade::writeErrorLine(int line, const QString& message)
{
    const QDateTime utc = VigilClock::now().toUTC();
    // The first arg() fills %1 and %2, the next the lowest marker left, %3, and the last %4 to %6,
    // so a line reads "03-05 07:30:00.000 E/service/Vigil/Upgrade.cpp Upgrade::init-73:message".
    const QString text = QStringLiteral("%4 %1/%2 %6-%3:%5")
                             .arg(QStringLiteral("E"), QStringLiteral("service/Vigil/Upgrade.cpp"))
                             .arg(line)
                             .arg(utc.toString(QStringLiteral("MM-dd hh:mm:ss.zzz")), message, QStringLiteral("Upgrade::init"));
    qDebug().noquote() << text;
    const QString path = errorFilePath(utc);
    file_utils::createDir(QFileInfo(path).absolutePath(), true);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((text + QStringLiteral("\r\n")).toUtf8());
}

void Upgrade::init(bool isDebug)
{
    if (!enable)
        return;
    stopped = false;
    if (isDebug)
        qDebug() << "Upgrade init start...";
    if (upgradeCheckPeriod < 0) {
        writeErrorLine(73, QStringLiteral("upgradeCheckPeriod cannot be negative"));
        return;
    }
    if (isDebug)
        qDebug() << QStringLiteral("setted upgradeCheckPeriod: %1").arg(upgradeCheckPeriod);
    if (initDelay < 0) {
        writeErrorLine(86, QStringLiteral("initDelay cannot be negative"));
        return;
    }
    if (isDebug)
        qDebug() << QStringLiteral("setted initDelay: %1").arg(initDelay);
    if (!storePath.isEmpty() && !file_utils::isDirExist(storePath))
        file_utils::createDir(storePath, true);
    if (autoCheck) {
        if (!timer) {
            timer = new QTimer();
            connect(timer, &QTimer::timeout, this, &Upgrade::updateUpgradeStrategy);
        }
        // Seeded with the seconds since midnight. r lies in 0 to 299999 ms and spreads both
        // timings: r = 250000 puts the first check at 250000 % 120000 = 10000 ms and, with
        // initDelay 120, a tick every 120000 + 250000 = 370000 ms.
        std::minstd_rand random(static_cast<unsigned>(QTime(0, 0).secsTo(QTime::currentTime())));
        const int r = static_cast<int>(random() % 300000);
        QTimer::singleShot(r % 120000, this, &Upgrade::automaticCheck);
        timer->start(initDelay * 1000 + r);
    }
    if (isDebug)
        qDebug() << "Upgrade init finished...";
}

void Upgrade::updateUpgradeStrategy()
{
    automaticCheck();
}

void Upgrade::automaticCheck()
{
    if (stopped || !autoCheck)
        return;
    const QString last = VigilSettings::instance()->lastCheckTime();
    const qint64 now = VigilClock::nowUtcSecs();
    if (!last.isEmpty()) {
        bool ok = false;
        qulonglong value = last.toULongLong(&ok);
        // Unreadable text counts as time 0, which makes the check due; an empty setting skips the
        // comparison altogether.
        if (!ok)
            value = 0;
        // In seconds: with a period of 18000 and a last check at 1000000, a tick at 1017999 does
        // nothing and one at 1018000 checks.
        if (now - static_cast<qint64>(value) < upgradeCheckPeriod)
            return;
    }
    if (g_checkHook) {
        g_checkHook(false, silent);
    } else {
        UpgradeStrategy::instance()->setChannelCode(channelCode);
        UpgradeStrategy::instance()->checkUpgrade(false, silent);
    }
    // Stored when the query is sent, so the following ticks hold back without waiting for the
    // answer; UpgradeStrategy stores the time again when the answer arrives.
    VigilSettings::instance()->setLastCheckTime(QString::number(now));
}

void Upgrade::start()
{
    QTimer::singleShot(g_startDelayMs, this, [this] {
        if (stopped)
            return;
        // Read when the delay ends, so a setting changed in the meantime counts. Text that is not
        // a number gives 0 and no check.
        if (VigilSettings::instance()->firstCheck().toInt() == 1)
            checkNow(false, silent);
    });
}

void Upgrade::stop()
{
    // A single shot already queued cannot be cancelled here; automaticCheck() and the lambda in
    // start() test this flag instead.
    stopped = true;
    if (timer) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
}

void Upgrade::checkNow(bool interactive, bool silentInstall)
{
    if (g_checkHook) {
        g_checkHook(interactive, silentInstall);
        return;
    }
    UpgradeStrategy::instance()->setChannelCode(channelCode);
    UpgradeStrategy::instance()->checkUpgrade(interactive, silentInstall);
}
