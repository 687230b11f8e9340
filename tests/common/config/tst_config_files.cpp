// The settings store's files: where they are, what a first start writes, the hand-over of
// installer-delivered files, the change signal, unreadable files and the store's life cycle.

#include "ConfigFixture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

// Config::instance() creates the store, and with it the service and app-mode files. The main file
// appears only when the store is dropped, which is why several tests call
// Config::resetForTesting() before looking at it.
class TestConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    // As the browser: its own data folder is the product's.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Korvanta")); }
    // Leaves an existing but empty program folder and no data folder, which is the state of a very
    // first start.
    void init() { fixture::freshStart(); }

    void firstStartCreatesTheThreeFiles();
    void versionIsRewrittenAtEveryStart();
    void existingAppModeFileIsNeverOverwritten();
    void installerFilesMoveIntoTheDataFolder_data();
    void installerFilesMoveIntoTheDataFolder();
    void changeSignalFromSettersOnly();
    void unparsableMainFileIsKeptAside();
    void unwritableProgramFolderFallsBack();
    void newInstanceAfterQuitReadsTheFiles();

private:
    static QString mainFile() { return fixture::productConfigDir() + QStringLiteral("/Korvanta.ini"); }
    static QString serviceFile() { return fixture::productConfigDir() + QStringLiteral("/service.ini"); }
    static QString appModeFile() { return fixture::programDir() + QStringLiteral("/Config/AppMode.ini"); }
};

void TestConfigFiles::firstStartCreatesTheThreeFiles()
{
    Config *c = Config::instance();
    QCOMPARE(c->mainSettingsPath(), mainFile());
    QCOMPARE(c->serviceSettingsPath(), serviceFile());
    QCOMPARE(c->appModeSettingsPath(), appModeFile());

    // AppMode.ini is the default resource, byte for byte, and writable by its owner.
    QFile resource(QStringLiteral(":/Resources/AppMode.ini"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray defaults = resource.readAll();
    QCOMPARE(fixture::readAll(appModeFile()), defaults);
    // The default file begins with the UTF-8 byte order mark, and the copy has to keep it.
    QVERIFY(defaults.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!defaults.contains(QByteArray("=\n"))); // every key line ends with CR LF
    // A file copied out of a Qt resource normally comes out read-only, which would block later
    // edits.
    QVERIFY(QFileInfo(appModeFile()).isWritable());

    // service.ini has its three keys at once, empty.
    {
        QSettings service(serviceFile(), QSettings::IniFormat);
        service.beginGroup(QStringLiteral("Service"));
        // The exact list proves that the keys exist. The value check below could not, since a
        // missing key also reads as an empty string.
        QCOMPARE(service.childKeys(), (QStringList{"collect_service_url", "devices_service_url",
                                                   "upgrade_service_url"}));
        for (const QString &k : service.childKeys())
            QCOMPARE(service.value(k).toString(), QString());
    }

    // The main file is written when the store goes: version and the search engines.
    Config::resetForTesting();
    QSettings main(mainFile(), QSettings::IniFormat);
    QCOMPARE(main.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QVERIFY(main.childGroups().contains(QStringLiteral("SearchEngine")));
    // Checks the raw text as well, because QSettings would accept the version at any place in the
    // section.
    QVERIFY(fixture::readAll(mainFile()).contains("[General]\nversion=1.0.0"));
}

void TestConfigFiles::versionIsRewrittenAtEveryStart()
{
    // An old version and a foreign value side by side: the start must replace the first and keep
    // the second.
    QVERIFY(fixture::writeAll(mainFile(), "[General]\nversion=0.9\nhomePage=https://h.example/\n"));
    // The getter starts the store; the new version reaches the file at the reset that follows.
    QCOMPARE(Config::getHomePage(), QStringLiteral("https://h.example/"));
    Config::resetForTesting();
    QSettings main(mainFile(), QSettings::IniFormat);
    QCOMPARE(main.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(main.value(QStringLiteral("homePage")).toString(), QStringLiteral("https://h.example/"));
}

// The file lacks most of the default keys, yet the store must not fill them in. Comparing all the
// bytes also rules out a changed line end or an added byte order mark.
void TestConfigFiles::existingAppModeFileIsNeverOverwritten()
{
    QVERIFY(fixture::writeAll(appModeFile(), "Mode=1\r\nWindowTitle=HIS\r\n"));
    QCOMPARE(Config::getAppModeMode(), 1);
    QCOMPARE(Config::getAppModeWindowTitle(), QStringLiteral("HIS"));
    QCOMPARE(fixture::readAll(appModeFile()), QByteArray("Mode=1\r\nWindowTitle=HIS\r\n"));
}

// Both files are tried with and without an earlier user file, because the move has to replace a
// file in one case and create the folder in the other.
void TestConfigFiles::installerFilesMoveIntoTheDataFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("userFileBefore"); // false: the very first start, no data folder yet
    QTest::newRow("main over user file") << QStringLiteral("Korvanta.ini") << true;
    QTest::newRow("service over user file") << QStringLiteral("service.ini") << true;
    QTest::newRow("main at first start") << QStringLiteral("Korvanta.ini") << false;
    QTest::newRow("service at first start") << QStringLiteral("service.ini") << false;
}

// A delivered file wins over the user's own, and it does so as soon as the store is created,
// without a getter or setter.
void TestConfigFiles::installerFilesMoveIntoTheDataFolder()
{
    QFETCH(QString, fileName);
    QFETCH(bool, userFileBefore);
    // An earlier user file that the installer's copy replaces.
    if (userFileBefore)
        QVERIFY(fixture::writeAll(fixture::productConfigDir() + "/" + fileName,
                                  "[General]\nhomePage=old\n[Service]\nupgrade_service_url=http://old\n"));
    else
        QVERIFY(!QFileInfo::exists(fixture::productConfigDir()));
    const QString delivered = fixture::programDir() + QStringLiteral("/Config/") + fileName;
    // The text has both sections, so the same content serves whichever file the row delivers.
    QVERIFY(fixture::writeAll(delivered, "[General]\nhomePage=https://installer.example/\n"
                                         "[Service]\nupgrade_service_url=http://127.0.0.1:9/up\n"));

    Config::instance();
    // The file must be moved, not copied: left in place, it would replace the user's later
    // settings again at the next start.
    QVERIFY(!QFileInfo::exists(delivered));
    if (fileName == QLatin1String("service.ini")) {
        // The installer's address survives the creation of the missing keys.
        QCOMPARE(Config::getUpgradeServiceUrl(), QStringLiteral("http://127.0.0.1:9/up"));
        // The delivered file has no such key, so it must read as empty.
        QCOMPARE(Config::getDevicesServiceUrl(), QString());
    } else {
        QCOMPARE(Config::getHomePage(), QStringLiteral("https://installer.example/"));
    }
}

// The count runs through the whole test. Two getters, a service setter and an app-mode setter
// leave it at 0, and the one main-store setter raises it to 1.
void TestConfigFiles::changeSignalFromSettersOnly()
{
    // The store is created while the spy is being set up, so signals sent during its creation are
    // not counted.
    QSignalSpy changed(Config::instance(), &Config::systemSettingsChanged);
    Config::getShowBookmark();
    Config::getAppModeHomePage();
    Config::setUpgradeServiceUrl(QStringLiteral("http://127.0.0.1:1/"));
    Config::setAppModeDeleteCacheWhenQuit(1);
    QCOMPARE(changed.count(), 0);
    Config::setShowBookmark(false);
    QCOMPARE(changed.count(), 1);
    // The service setter writes the file at once.
    QSettings service(serviceFile(), QSettings::IniFormat);
    // Read while the store is still alive, so the value cannot come from a save made as the store
    // is dropped.
    QCOMPARE(service.value(QStringLiteral("Service/upgrade_service_url")).toString(),
             QStringLiteral("http://127.0.0.1:1/"));
}

// The section header lacks its closing bracket. A key in a later, well-formed section does not
// save the file: all of it is set aside, byte for byte.
void TestConfigFiles::unparsableMainFileIsKeptAside()
{
    const QByteArray broken("[General\nhomePage=https://kept.example/\n[Watermark]\nEnableWatermark=true\n");
    QVERIFY(fixture::writeAll(mainFile(), broken));
    {
        // Confirms that Qt's own parser rejects this text, so the test really covers the failing
        // path. The block ends the probe before the store opens the file.
        QSettings probe(mainFile(), QSettings::IniFormat);
        QCOMPARE(probe.status(), QSettings::FormatError);
    }
    // Gives the store a change to save, which a rejected file must not swallow.
    Config::setShowBookmark(false);
    Config::resetForTesting();
    const QStringList aside = QDir(fixture::productConfigDir())
                                  .entryList({QStringLiteral("Korvanta.ini.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fixture::readAll(fixture::productConfigDir() + "/" + aside.first()), broken);
    // The reset has dropped the earlier store, so this value comes from the newly written live
    // file.
    QCOMPARE(Config::getShowBookmark(), false);
}

void TestConfigFiles::unwritableProgramFolderFallsBack()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind root");
    // Without write permission on the folder, the store cannot create Config inside it.
    QVERIFY(QFile::setPermissions(fixture::programDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString path = Config::instance()->appModeSettingsPath();
    // Restored before the checks, because a failing QVERIFY returns at once and the next
    // freshStart() has to delete and recreate this folder.
    QFile::setPermissions(fixture::programDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner);
    QVERIFY(!path.startsWith(fixture::programDir()));
    QVERIFY(QFileInfo(path).isFile());
    // Empty and not about:blank, which an absent key would give: the fallback file has the default
    // content.
    QCOMPARE(Config::getAppModeHomePage(), QString());
}

// A getter called after the quit must build a new store, and the value set before the quit must
// already be on disk by then.
void TestConfigFiles::newInstanceAfterQuitReadsTheFiles()
{
    Config *first = Config::instance();
    Config::setHomePage(QStringLiteral("https://before.quit/"));
    // QPointer turns null when its object is deleted, so the test can tell without touching a dead
    // store.
    QPointer<Config> watch(first);
    // Queued and not called directly, because quit() has no effect before the event loop runs.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec(); // fires aboutToQuit
    QVERIFY(watch.isNull());
    QCOMPARE(Config::getHomePage(), QStringLiteral("https://before.quit/"));
}

QTEST_GUILESS_MAIN(TestConfigFiles)
#include "tst_config_files.moc"
