// The settings page's default-browser section through the desktop's own integration: the
// installer's entry in a private machine store, korvanta.desktop in the test's throw-away home,
// and xdg-settings reading and writing the default there.

#include "Config.h"
#include "Kv_Widget_AppSettings.h"
#include "Registry.h"
#include "WindowPlatformIntegration.h"
#include "file_utils.h"
#include "system_utils.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Returns what the program printed, without surrounding white space. A program that cannot start
// gives an empty string, and the exit code is not looked at, so callers judge by the text or by
// what changed on the desktop.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Read from the environment on each call. XDG_DATA_HOME must point into the test's home, because
// init() deletes this whole folder.
QString applicationsFolder() { return qEnvironmentVariable("XDG_DATA_HOME") + QLatin1String("/applications"); }

} // namespace

// QtTest calls init() and cleanup() around each test function and around each data row, so a test
// starts with nothing installed, no default chosen and a new page. The platform integration and
// the two temporary folders live for the whole run.
class TestAppSettingsDefault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void textOnShow_data();
    void textOnShow();
    void successfulClick();
    void failureSticks();

private:
    void install();
    void showPage();
    // Looked up on each call because init() replaces the page; a stored pointer would outlive its
    // label.
    QLabel *label() const { return page_->findChild<QLabel *>("labelIsDefaultBrowser"); }
    QAbstractButton *button() const { return page_->findChild<QAbstractButton *>("btnSetAsDefaultBrowser"); }

    // Members are destroyed in reverse order: the page goes first, then the integration, and the
    // folders last.
    QTemporaryDir store_;
    QTemporaryDir program_;
    std::unique_ptr<WindowPlatformIntegration> platform_;
    std::unique_ptr<Kv_Widget_AppSettings> page_;
};

void TestAppSettingsDefault::initTestCase()
{
    QVERIFY(store_.isValid() && program_.isValid());
    // "command -v" is built into the shell, hence sh. It prints nothing when the tool is missing,
    // which is what the check looks at.
    QVERIFY2(!run("sh", {"-c", "command -v xdg-settings"}).isEmpty(), "xdg-utils is needed");
    // The tests delete files and change the default browser in this home, so the run stops here
    // unless it is the throw-away one.
    QVERIFY(qEnvironmentVariable("HOME").contains(QLatin1String("/test-home/")));
    // The paths are redirected before Config and the integration are created, so whatever those
    // read at creation comes from the temporary folders.
    system_utils::setUuidFilePathsForTesting(store_.filePath("machine-id"), store_.filePath("user-id"));
    file_utils::setAppDirForTesting(program_.path());
    kv::Registry::setStorePath(kv::Registry::Machine, store_.filePath("machine.ini"));
    Config::instance();
    platform_.reset(new WindowPlatformIntegration);
    // A plain pointer: platform_ keeps the ownership, and cleanupTestCase() clears the global
    // before platform_ is destroyed.
    gPlatformIntegration = platform_.get();
}

void TestAppSettingsDefault::cleanupTestCase()
{
    gPlatformIntegration = nullptr;
    kv::Registry::setStorePath(kv::Registry::Machine, QString());
}

void TestAppSettingsDefault::init()
{
    // Removes the three things a test can leave behind: the installer's entry, the desktop file
    // and the chosen default. A file that is already absent is no error here.
    QFile::remove(store_.filePath("machine.ini"));
    QDir(applicationsFolder()).removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1String("/mimeapps.list"));
    qunsetenv("BROWSER");
    // Created after the clean-up and not yet shown; textOnShow() first checks the text the section
    // has before any show.
    page_.reset(new Kv_Widget_AppSettings());
}

void TestAppSettingsDefault::cleanup()
{
    page_.reset();
    // Runs after a failed check too, so the variable failureSticks() sets cannot reach the next
    // test.
    qunsetenv("BROWSER");
}

// The installer's entry naming this program's folder, and a desktop file that starts it
// (unquoted: xdg-settings cannot read a quoted program).
void TestAppSettingsDefault::install()
{
    kv::Registry machine(kv::Registry::Machine);
    const QString key = QLatin1String(WindowPlatformIntegration::kUninstallKey);
    QVERIFY(machine.setValue(key, "UninstallString", QCoreApplication::applicationDirPath() + "/unins000"));
    QVERIFY(machine.setValue(key, "Inno Setup: App Path", QCoreApplication::applicationDirPath()));
    QVERIFY(QDir().mkpath(applicationsFolder()));
    QFile file(applicationsFolder() + QLatin1String("/korvanta.desktop"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The program named is this test's own executable. The text is flushed when the QFile goes out
    // of scope at the end of install(), before a caller runs xdg-settings.
    file.write("[Desktop Entry]\nType=Application\nName=Korvanta\nExec=" +
               QCoreApplication::applicationFilePath().toUtf8() +
               " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
}

void TestAppSettingsDefault::showPage()
{
    // Showing a visible widget does nothing. Hiding it first makes the second showPage() of a test
    // a real show, on which the section looks at the default again.
    page_->hide();
    page_->show();
    QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
}

void TestAppSettingsDefault::textOnShow_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("alreadyDefault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // The first two rows differ only in whether xdg-settings has already been told; the last has
    // neither store entry nor desktop file.
    QTest::newRow("the default") << true << true << "Korvanta is your default browser." << false;
    QTest::newRow("may become it") << true << false << "Set Korvanta as your default browser." << true;
    QTest::newRow("not installed") << false << false << "Unsupported set as default on this platform!" << false;
}

void TestAppSettingsDefault::textOnShow()
{
    QFETCH(bool, installed);
    QFETCH(bool, alreadyDefault);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QCOMPARE(label()->text(), QStringLiteral("Set as system default browser"));
    // The desktop file has to exist before xdg-settings is asked to make it the default.
    if (installed)
        install();
    if (alreadyDefault)
        run("xdg-settings", {"set", "default-web-browser", "korvanta.desktop"});
    showPage();
    QCOMPARE(label()->text(), text);
    QCOMPARE(button()->isEnabled(), enabled);
}

void TestAppSettingsDefault::successfulClick()
{
    install();
    showPage();
    QVERIFY(button()->isEnabled());
    QTest::mouseClick(button(), Qt::LeftButton);
    // The click has a message of its own, compared letter for letter. The usual text returns only
    // with the next show, checked below.
    QCOMPARE(label()->text(), QStringLiteral("Korvanta is your defualt broser!"));
    QVERIFY(!button()->isEnabled());
    // Asks the desktop itself, so a page that merely changed its label would not pass.
    QCOMPARE(run("xdg-settings", {"get", "default-web-browser"}), QStringLiteral("korvanta.desktop"));
    showPage();
    QCOMPARE(label()->text(), QStringLiteral("Korvanta is your default browser."));
}

void TestAppSettingsDefault::failureSticks()
{
    install();
    showPage();
    // xdg-settings refuses while $BROWSER is set: the request fails.
    qputenv("BROWSER", "/usr/bin/true");
    QTest::mouseClick(button(), Qt::LeftButton);
    QCOMPARE(label()->text(), QStringLiteral("Unsupported set as default on this platform!"));
    QVERIFY(!button()->isEnabled());
    qunsetenv("BROWSER");
    // Even once this browser is the default, the section stays as it was.
    run("xdg-settings", {"set", "default-web-browser", "korvanta.desktop"});
    // Confirms that the default really changed; otherwise an unchanged text after the next show
    // would prove nothing.
    QVERIFY(platform_->isDefaultBrowser());
    showPage();
    QCOMPARE(label()->text(), QStringLiteral("Unsupported set as default on this platform!"));
    QVERIFY(!button()->isEnabled());
}

QTEST_MAIN(TestAppSettingsDefault)
#include "tst_appsettingsdefault.moc"
