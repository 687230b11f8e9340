// The facade: one-time set-up of the services with the report key from vigil.ini (never logged),
// the setting CheckUpgrade, and release.

#include "BugReport.h"
#include "CollectAgent.h"
#include "Config.h"
#include "Upgrade.h"
#include "VigilFixture.h"
#include "VigilManger.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <QtTest>

using namespace vigiltest;

namespace {

const char* const kKey = "fedcba9876543210fedcba9876543210";

class QuietMachine : public SysInfo {
public:
    QString engineVersion() const override { return QStringLiteral("87.0"); }
};

} // namespace

// Qt Test runs the slots in declaration order and the order matters here: initTestCase writes the
// settings the services will read, initOnceKeyNeverLogged sets the services up, and
// releaseStopsServices takes down those same services.
class tst_VigilManger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initOnceKeyNeverLogged();
    void releaseStopsServices();

private:
    QByteArray dayLog() const;
};

void tst_VigilManger::initTestCase()
{
    useServices(QStringLiteral("http://127.0.0.1:9"));
    QSettings vigil(QString::fromStdString(GetAppDataPath()) + "/config/vigil.ini", QSettings::IniFormat);
    vigil.setValue("report/appKey", kKey);
    // The sync puts the key on disk at once instead of leaving it to the delayed write of
    // QSettings, so it is there before VigilManger::init runs.
    vigil.sync();
    // The path is read before the reset, so CheckUpgrade can be written without another call to
    // Config::instance() in between.
    const QString mainFile = Config::instance()->mainSettingsPath();
    Config::resetForTesting();
    QSettings main(mainFile, QSettings::IniFormat);
    main.setValue("CheckUpgrade", false);
    main.sync();
    CollectAgent::instance()->setSysInfo(std::make_shared<QuietMachine>());
    BugReport::instance()->init(false); // as the browser's start does, before anything else
}

QByteArray tst_VigilManger::dayLog() const
{
    // The file is opened afresh on each call, so later lines are seen. A file that cannot be
    // opened gives an empty array, which is why the absence of the key is tested next to lines
    // that must be present.
    QFile file(BugReport::instance()->logDir() + "/" + BugReport::instance()->logFileName(0));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_VigilManger::initOnceKeyNeverLogged()
{
    VigilManger::init();
    QTimer* timer = Upgrade::instance()->periodicTimer();
    QVERIFY(timer); // set up before the setting is applied ...
    VigilManger::setAutoCheckUpgrade();
    QVERIFY(!Upgrade::instance()->getAutoCheck()); // ... which then governs every automatic check
    QCOMPARE(Upgrade::instance()->getUpgradeCheckPeriod(), 10800);
    QVERIFY(CollectAgent::instance()->queryPrefix().startsWith(QStringLiteral("app_key=%1&").arg(kKey)));

    // Counted after the first init, so the comparison below measures the second call alone: 1 here
    // means 2 there.
    const int initLines = dayLog().count("- VigilManger::init 0");
    VigilManger::init();
    QCOMPARE(Upgrade::instance()->periodicTimer(), timer); // not initialised twice

    const QByteArray log = dayLog();
    QCOMPARE(log.count("[init] Vigil initialization finished."), 1);
    QCOMPARE(log.count("- VigilManger::init 0"), initLines + 1); // the second call only logs again
    QVERIFY(log.contains("[param] Set APP ID:"));
    QVERIFY(!log.contains(kKey));
}

void tst_VigilManger::releaseStopsServices()
{
    VigilManger::release();
    QVERIFY(!Upgrade::instance()->periodicTimer());
    // Unlike the timer of Upgrade, which must be gone, this one is dereferenced after the release:
    // it has to exist still and merely be stopped.
    QVERIFY(!CollectAgent::instance()->reportTimer()->isActive());
    QVERIFY(dayLog().contains("VigilManger::~VigilManger"));
}

QTEST_MAIN(tst_VigilManger)
#include "tst_vigilmanger.moc"
