// Default-browser registration in the test's private home: the installer's entry in the machine
// store, our desktop file in the XDG applications folder, and the defaults as xdg-settings and
// xdg-mime read and write them.

#include "Registry.h"
#include "WindowPlatformIntegration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Checks WindowPlatformIntegration against the real xdg tools. A test builds its state from two
// parts, the uninstall entry that install() puts in the machine store and the desktop file that
// writeDesktopFile() puts in the applications folder, and then compares the class's answers with
// what xdg-settings, xdg-mime or mimeapps.list report. init() wipes both parts and the saved
// defaults, so no test leans on another. XDG_DATA_HOME and XDG_CONFIG_HOME must point at the
// test's own folders before the program starts, because init() deletes what it finds there.
QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess p;
    // With an empty env the child inherits this process's environment, so the tools see the same
    // XDG folders and any variable a test has set with qputenv().
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString applicationsFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QLatin1String("/applications");
}

// Exec unquoted: xdg-settings cannot read a quoted program.
void writeDesktopFile(const QString& id, const QString& program)
{
    QDir().mkpath(applicationsFolder());
    QFile file(applicationsFolder() + QLatin1Char('/') + id);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + program.toUtf8() +
               " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
}

QByteArray mimeAppsList()
{
    // A missing file and an empty one both give an empty array; notInstallable() takes either as
    // proof that no default was written.
    QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1String("/mimeapps.list"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestDefaultBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void notInstallable_data();
    void notInstallable();
    void setMakesUsTheDefault();
    void anotherBrowserIsNotUs();
    void aFailedSetIsFalse();
    void installInfo();

private:
    void install(const QString& folder);
    QTemporaryDir store_;
};

void TestDefaultBrowser::initTestCase()
{
    QVERIFY(store_.isValid());
    // "command -v" prints nothing for a program that is not found, so a machine without
    // xdg-settings stops here and no test runs.
    QVERIFY(!run("sh", {"-c", "command -v xdg-settings"}).isEmpty());
    kv::Registry::setStorePath(kv::Registry::Machine, store_.filePath("machine.ini"));
}

void TestDefaultBrowser::cleanupTestCase() { kv::Registry::setStorePath(kv::Registry::Machine, QString()); }

// Qt Test calls this before each data row as well as each test. Removing a file that is not there
// does no harm.
void TestDefaultBrowser::init()
{
    QFile::remove(store_.filePath("machine.ini"));
    QDir(applicationsFolder()).removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1String("/mimeapps.list"));
}

// Writes the uninstall entry as if the program had been installed in folder. The folder decides
// the outcome: applicationDirPath() makes the entry ours, while QDir::tempPath() in
// notInstallable() makes it another installation's.
void TestDefaultBrowser::install(const QString& folder)
{
    kv::Registry machine(kv::Registry::Machine);
    const QString key = QLatin1String(WindowPlatformIntegration::kUninstallKey);
    QVERIFY(machine.setValue(key, "UninstallString", folder + "/unins000"));
    QVERIFY(machine.setValue(key, "Inno Setup: App Path", folder));
}

void TestDefaultBrowser::notInstallable_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("ourFolder");
    QTest::addColumn<QString>("desktopProgram"); // "" : no desktop file
    const QString self = QCoreApplication::applicationFilePath();
    // Each row breaks one condition and keeps the others good, so a row that fails names the check
    // that is missing. Without an entry, ourFolder is not read.
    QTest::newRow("no uninstall entry") << false << true << self;
    QTest::newRow("another folder") << true << false << self;
    QTest::newRow("no desktop file") << true << true << QString();
    QTest::newRow("desktop file starts another program") << true << true << QStringLiteral("/usr/bin/true");
}

void TestDefaultBrowser::notInstallable()
{
    QFETCH(bool, entry);
    QFETCH(bool, ourFolder);
    QFETCH(QString, desktopProgram);
    if (entry)
        install(ourFolder ? QCoreApplication::applicationDirPath() : QDir::tempPath());
    if (!desktopProgram.isEmpty())
        writeDesktopFile(WindowPlatformIntegration::kDesktopId, desktopProgram);
    WindowPlatformIntegration platform;
    QCOMPARE(platform.platformName(), QStringLiteral("linux"));
    QVERIFY(!platform.canSetAsDefault());
    // Called although canSetAsDefault() has just said no: the setter has to refuse by itself and
    // not rely on its caller asking first.
    QVERIFY(!platform.setAsDefaultBrowser());
    // Nothing written.
    QVERIFY(mimeAppsList().isEmpty());
    QVERIFY(!platform.isDefaultBrowser());
}

void TestDefaultBrowser::setMakesUsTheDefault()
{
    install(QCoreApplication::applicationDirPath());
    writeDesktopFile(WindowPlatformIntegration::kDesktopId, QCoreApplication::applicationFilePath());
    WindowPlatformIntegration platform;
    QVERIFY(platform.canSetAsDefault());
    // Shows that the later yes comes from the set and not from a default that was already there.
    QVERIFY(!platform.isDefaultBrowser());
    QVERIFY(platform.setAsDefaultBrowser());
    QVERIFY(platform.isDefaultBrowser());
    // The tools are asked directly, past the class. The id is spelled out here, so it has to
    // change together with kDesktopId.
    QCOMPARE(run("xdg-settings", {"check", "default-web-browser", "korvanta.desktop"}), QStringLiteral("yes"));
    QCOMPARE(run("xdg-mime", {"query", "default", "text/html"}), QStringLiteral("korvanta.desktop"));
}

void TestDefaultBrowser::anotherBrowserIsNotUs()
{
    install(QCoreApplication::applicationDirPath());
    writeDesktopFile(WindowPlatformIntegration::kDesktopId, QCoreApplication::applicationFilePath());
    writeDesktopFile("otherbrowser.desktop", "/usr/bin/true");
    WindowPlatformIntegration platform;
    QVERIFY(platform.setAsDefaultBrowser());
    run("xdg-settings", {"set", "default-web-browser", "otherbrowser.desktop"});
    // Confirms that the outside change took hold; without this the last check could pass for the
    // wrong reason.
    QCOMPARE(run("xdg-settings", {"get", "default-web-browser"}), QStringLiteral("otherbrowser.desktop"));
    // The same object set itself as default a moment ago, so its answer has to come from the
    // current setting and not from memory.
    QVERIFY(!platform.isDefaultBrowser());
}

void TestDefaultBrowser::aFailedSetIsFalse()
{
    install(QCoreApplication::applicationDirPath());
    writeDesktopFile(WindowPlatformIntegration::kDesktopId, QCoreApplication::applicationFilePath());
    // xdg-settings refuses while $BROWSER is set: the set fails and so must the answer.
    qputenv("BROWSER", "/usr/bin/true");
    WindowPlatformIntegration platform;
    const bool set = platform.setAsDefaultBrowser();
    // Unset before the checks, since a failing QVERIFY returns at once and would leave the
    // variable to later tests.
    qunsetenv("BROWSER");
    QVERIFY(!set);
    QVERIFY(!platform.isDefaultBrowser());
}

void TestDefaultBrowser::installInfo()
{
    WindowPlatformIntegration platform;
    QString location = "unchanged", version = "unchanged";
    QVERIFY(!platform.getInstallInfo(location, version));
    QCOMPARE(location, QStringLiteral("unchanged"));
    kv::Registry machine(kv::Registry::Machine);
    const QString key = QLatin1String(WindowPlatformIntegration::kUninstallKey);
    QVERIFY(machine.setValue(key, "DisplayVersion", "3.2.1"));
    // A version alone is not enough: the call succeeds only once InstallLocation is there too.
    QVERIFY(!platform.getInstallInfo(location, version));
    QVERIFY(machine.setValue(key, "InstallLocation", "/opt/korvanta/"));
    QVERIFY(platform.getInstallInfo(location, version));
    QCOMPARE(location, QStringLiteral("/opt/korvanta/"));
    QCOMPARE(version, QStringLiteral("3.2.1"));
}

QTEST_MAIN(TestDefaultBrowser)
#include "tst_defaultbrowser.moc"
