// The browser program as real processes: a second start's address becomes a tab of the running
// window; with start-up method 3 the last run's tabs come back with the same one current; a window
// opened while the browser is locked starts locked; Ctrl+keypad 9 in a page opens AppMode.ini in the
// handler a mimeapps.list names.

#include "App/browser/startup/BrowserRun.h"
#include "Config.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>

using kvtest::HttpResponse;

namespace {
const char kReady[] = "run cef message loop";
// Logged once the first page is painted: from then on its window takes clicks and keys.
const char kFirstPageShown[] = "ZNApplication: deferred start-up work";

QProcessEnvironment browserEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env;
}
} // namespace

class TstMainWindowProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void secondStartAddsATab();
    void startupMethod3BringsTheTabsBack();
    void separateWindowWhileLockedStartsLocked();
    void ctrlKeypad9OpensAppModeIni();
    void quitSignalWithTheUpdateWizardOpenEndsCleanly();
    void downloadQuestionLeavesTheEngineRunning();
    void pageWindowsLockWithTheBrowser_data();
    void pageWindowsLockWithTheBrowser();
    void storedZoomOnANewTabsFirstLoad();
    void keysTypedIntoANewWindowReachItsPage();

private:
    QString at(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path); }
    // Types |keys| into the window whose title is |title| (activated first, its page clicked; the
    // click alone without keys).
    bool typeInto(const QString &title, const QStringList &keys);
    // Settings the browser reads at its start, flushed to the file first.
    void setStartup(int method);
    int lastTabCount(const QString &log) const;
    // The browser's log of the day, as it writes it into its data folder.
    static QString dayLogPath();
    static qint64 dayLogSize() { return QFileInfo(dayLogPath()).size(); }
    static QString dayLogSince(qint64 mark);

    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
};

static QByteArray pageBody(const char *title)
{
    return QByteArray("<html><head><title>") + title + "</title></head><body style='margin:0;height:600px'><p>" + title
           + "</p></body></html>";
}

void TstMainWindowProcess::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/a", HttpResponse::text(pageBody("Alpha"), 200, "text/html"));
    server_.route("/b", HttpResponse::text(pageBody("Beta"), 200, "text/html"));
    server_.route("/c", HttpResponse::text(pageBody("Gamma"), 200, "text/html"));
    // A page that opens what the test orders through QClient.openUrl ("<mode> <address>").
    server_.route("/opener", HttpResponse::text(R"(<html><head><title>Opener</title><script>
setInterval(function () {
  var x = new XMLHttpRequest();
  x.open('GET', '/order');
  x.onload = function () {
    var w = x.responseText.split(' ');
    if (w.length === 2 && w[0] !== window.done) { window.done = w[0]; QClient.openUrl(w[1], parseInt(w[0]), 0); }
  };
  x.send();
}, 300);
</script></head><body style='margin:0;height:600px'>opener</body></html>)", 200, "text/html"));
    server_.route("/order", HttpResponse::text(""));
    // Tells the server the page's zoom (its device pixel ratio) when it loads and whenever it changes.
    server_.route("/zoomed", HttpResponse::text(
        "<html><head><title>Zoomed</title><script>function tell(){new Image().src='/ratio?'+devicePixelRatio}"
        "addEventListener('load',tell);addEventListener('resize',tell)</script></head><body>zoomed</body></html>",
        200, "text/html"));
    server_.route("/ratio", HttpResponse::text("", 204));
    // Shows in its title every key the document hears.
    server_.route("/keys", HttpResponse::text(
        "<html><head><title>Keys</title><script>var s='';addEventListener('keydown',function(e){"
        "s+=e.key;document.title='Typed '+s})</script></head><body>keys</body></html>", 200, "text/html"));
}

void TstMainWindowProcess::init()
{
    setStartup(1);
}

void TstMainWindowProcess::setStartup(int method)
{
    Config::setStartupMethod(method);
    Config::setClosingPagesUrl(QByteArray());
    // The store writes its file from the event loop.
    QTest::qWait(300);
}

QString TstMainWindowProcess::dayLogPath()
{
    return QDir::home().filePath(QStringLiteral(".local/share/Korvanta/logs/%1.log")
                                     .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
}

QString TstMainWindowProcess::dayLogSince(qint64 mark)
{
    QFile f(dayLogPath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(mark))
        return QString();
    return QString::fromUtf8(f.readAll());
}

int TstMainWindowProcess::lastTabCount(const QString &log) const
{
    const QRegularExpression re(QStringLiteral("MainWindow::AddWindowPage tabs: (\\d+)"));
    int count = -1;
    for (auto it = re.globalMatch(log); it.hasNext();)
        count = it.next().captured(1).toInt();
    return count;
}

bool TstMainWindowProcess::typeInto(const QString &title, const QStringList &keys)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
    if (!search.waitForFinished(10000))
        return false;
    const QStringList ids = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return false;
    const QString id = ids.last();
    if (!kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", id}))
        return false;
    // A click into the page's lower part gives the page the keyboard focus.
    if (!kvtest::WindowManagerFixture::xdotool({"mousemove", "--window", id, "400", "400", "click", "1"}))
        return false;
    QTest::qWait(300);
    if (keys.isEmpty())
        return true;
    QStringList args{QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
    args << keys;
    return kvtest::WindowManagerFixture::xdotool(args);
}

void TstMainWindowProcess::secondStartAddsATab()
{
    BrowserRun first(browserEnvironment(), {QStringLiteral("--url=") + at("/a")});
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
    QVERIFY2(first.waitFor(QStringLiteral("MainWindow::AddWindowPage tabs: 1")), qPrintable(first.log()));
    {
        BrowserRun second(browserEnvironment(), {QStringLiteral("--url=") + at("/b")});
        QCOMPARE(second.finish(), 1);
    }
    QVERIFY2(first.waitFor(QStringLiteral("MainWindow::AddWindowPage tabs: 2"), 20000), qPrintable(first.log()));
    QCOMPARE(first.log().count(QStringLiteral("RootWindowQt::CreateRootWindow")), 1);
}

void TstMainWindowProcess::startupMethod3BringsTheTabsBack()
{
    setStartup(3);
    const QString loaded = QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"");
    {
        BrowserRun first(browserEnvironment(), {QStringLiteral("--url=") + at("/a")});
        QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
        for (const char *path : {"/b", "/c"}) {
            BrowserRun second(browserEnvironment(), {QStringLiteral("--url=") + at(path)});
            QCOMPARE(second.finish(), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lastTabCount(first.log()), 3, 20000);
        QVERIFY(first.waitFor(loaded + at("/c"), 20000));
        const int mark = first.output.size();
        ::kill(pid_t(first.process.processId()), SIGTERM);
        QCOMPARE(first.finish(), 0);
        QVERIFY2(first.logSince(mark).contains(QLatin1String("Save last Pages: 3")), qPrintable(first.logSince(mark)));
    }
    // The next start reopens the three, the last current as it was.
    qint64 mark = dayLogSize();
    {
        BrowserRun again(browserEnvironment());
        QTRY_VERIFY_WITH_TIMEOUT(dayLogSince(mark).contains(QLatin1String("MainWindow::restoreLastPages pages: 3 current: 2")),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(dayLogSince(mark).contains(loaded + at("/c")), 20000);
        for (const char *path : {"/a", "/b"})
            QTRY_VERIFY_WITH_TIMEOUT(dayLogSince(mark).contains(loaded + at(path)), 20000);
        QVERIFY(!dayLogSince(mark).contains(QLatin1String("MainWindow::AddWindowPage tabs: 4")));
    }
    // A record whose current page is the middle one brings that one back current.
    Config::setClosingPagesUrl(QStringLiteral(R"({"curIndex":1,"pages":[{"kernelType":0,"url":"%1"},)"
                                              R"({"kernelType":0,"url":"%2"},{"kernelType":0,"url":"%3"}]})")
                                   .arg(at("/a"), at("/b"), at("/c")).toUtf8());
    QTest::qWait(300);
    mark = dayLogSize();
    BrowserRun third(browserEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(dayLogSince(mark).contains(QLatin1String("MainWindow::restoreLastPages pages: 3 current: 1")),
                             60000);
}

void TstMainWindowProcess::storedZoomOnANewTabsFirstLoad()
{
    // A zoom stored for a host: a tab a link opens on it, and a tab a second start opens, show at it
    // from their first load.
    const QString data = QDir::home().filePath(QStringLiteral(".local/share/Korvanta"));
    QVERIFY(QDir().mkpath(data));
    QFile scales(data + QStringLiteral("/browser_scale"));
    QVERIFY(scales.open(QIODevice::WriteOnly | QIODevice::Truncate));
    scales.write("{\"localhost\":1.5}");
    scales.close();
    const QString zoomed = QStringLiteral("http://localhost:%1/zoomed").arg(server_.port());
    server_.route("/opener", HttpResponse::text(
        "<html><head><title>Opener</title></head><body style='margin:0'><a target='_blank' href='" + zoomed.toUtf8()
        + "' style='display:block;width:100%;height:2000px;background:#8ad'>open</a></body></html>", 200, "text/html"));
    auto ratios = [this] {
        QByteArrayList told;
        for (const kvtest::HttpRequest &r : server_.requests())
            if (r.path == "/ratio")
                told << r.query;
        return told;
    };
    server_.clearRequests();
    BrowserRun first(browserEnvironment(), {QStringLiteral("--url=") + at("/opener")});
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
    QVERIFY(first.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/opener"), 30000));
    QVERIFY(first.waitFor(QLatin1String(kFirstPageShown), 30000));
    QVERIFY(typeInto(QStringLiteral("Opener"), {}));
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/zoomed"), 1, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(ratios().contains("1.5"), ratios().join(' ').constData(), 20000);
    server_.clearRequests();
    {
        BrowserRun second(browserEnvironment(), {QStringLiteral("--url=") + zoomed});
        QCOMPARE(second.finish(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/zoomed"), 1, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(ratios().contains("1.5"), ratios().join(' ').constData(), 20000);
    // A new tab (Ctrl+T) and the address typed into its bar.
    server_.clearRequests();
    QVERIFY(typeInto(QStringLiteral("Zoomed"), {QStringLiteral("ctrl+t")}));
    QVERIFY2(first.waitFor(QStringLiteral("MainWindow::AddWindowPage tabs: 4"), 20000), qPrintable(first.log()));
    QTest::qWait(1000);
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"type", "--delay", "5", zoomed}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/zoomed"), 1, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(ratios().contains("1.5"), ratios().join(' ').constData(), 20000);
    QVERIFY(scales.remove());
}

void TstMainWindowProcess::separateWindowWhileLockedStartsLocked()
{
    BrowserRun first(browserEnvironment(), {QStringLiteral("--url=") + at("/a")});
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
    QVERIFY(first.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/a"), 30000));
    QVERIFY(first.waitFor(QLatin1String(kFirstPageShown), 30000));
    QVERIFY(typeInto(QStringLiteral("Alpha"), {QStringLiteral("ctrl+shift+l")}));
    QVERIFY2(first.waitFor(QStringLiteral("MainWindow::onLockMainWindow true"), 10000), qPrintable(first.log()));
    const int mark = first.output.size();
    {
        BrowserRun second(browserEnvironment(), {QStringLiteral("--separate-window"), QStringLiteral("--url=") + at("/b")});
        QVERIFY2(second.finish() == 1, qPrintable(first.logSince(mark) + second.log()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(first.logSince(mark).contains(QLatin1String("RootWindowQt::CreateRootWindow")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(first.logSince(mark).contains(QLatin1String("MainWindow::onLockMainWindow true")), 20000);
    QVERIFY(!first.logSince(mark).contains(QLatin1String("MainWindow::onLockMainWindow false")));
}

void TstMainWindowProcess::ctrlKeypad9OpensAppModeIni()
{
    // A handler of our own for the ini file's types, named by the user's mimeapps.list.
    const QString record = QDir::current().absoluteFilePath(QStringLiteral("opened.txt"));
    QFile::remove(record);
    const QString apps = QDir::home().filePath(QStringLiteral(".local/share/applications"));
    QDir().mkpath(apps);
    const QString script = QDir::current().absoluteFilePath(QStringLiteral("record-open.sh"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(record).toUtf8());
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile f(apps + QStringLiteral("/kv-recorder.desktop"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %f\n"
                               "MimeType=text/plain;application/x-wine-extension-ini;\n")
                    .arg(script).toUtf8());
    }
    const QString config = QDir::home().filePath(QStringLiteral(".config"));
    QDir().mkpath(config);
    {
        QFile f(config + QStringLiteral("/mimeapps.list"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Default Applications]\ntext/plain=kv-recorder.desktop\n"
                "application/x-wine-extension-ini=kv-recorder.desktop\n");
    }
    BrowserRun first(browserEnvironment(), {QStringLiteral("--url=") + at("/a")});
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
    QVERIFY(first.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/a"), 30000));
    QVERIFY(first.waitFor(QLatin1String(kFirstPageShown), 30000));
    // The keypad's 9 with NumLock on; from a page the key carries the keypad flag.
    QVERIFY(typeInto(QStringLiteral("Alpha"), {QStringLiteral("Num_Lock"), QStringLiteral("ctrl+KP_9"),
                                               QStringLiteral("Num_Lock")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QFile opened(record);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const QString path = QString::fromUtf8(opened.readAll()).trimmed();
    QVERIFY2(path.endsWith(QLatin1String("Config/AppMode.ini")), qPrintable(path));
    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
}

static QStringList visibleWindowsNamed(const QString &name)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), name});
    if (!search.waitForFinished(10000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TstMainWindowProcess::quitSignalWithTheUpdateWizardOpenEndsCleanly()
{
    BrowserRun browser(browserEnvironment(), {QStringLiteral("--url=") + at("/a")});
    QVERIFY2(browser.waitFor(kReady), qPrintable(browser.log()));
    QVERIFY(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/a"), 30000));
    const QStringList main = visibleWindowsNamed(QStringLiteral("Alpha"));
    QVERIFY(!main.isEmpty());
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", main.last()}));
    // The menu button ends the navigation bar at the window's right; its menu's Help holds the
    // update entry (last but one in the menu, the update entry first in Help).
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main.last()});
    QVERIFY(geometry.waitForFinished(10000));
    const QString shell = QString::fromLatin1(geometry.readAllStandardOutput());
    const int width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell).captured(1).toInt();
    QVERIFY2(width > 100, qPrintable(shell));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"mousemove", "--window", main.last(), QString::number(width - 22),
                                                   QStringLiteral("58"), "click", "1"}));
    QTest::qWait(500);
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Up", "Up", "Right", "Return"}));
    const QString wizard = QStringLiteral("升级检查");
    QTRY_VERIFY2_WITH_TIMEOUT(!visibleWindowsNamed(wizard).isEmpty(), qPrintable(browser.log()), 20000);

    const int mark = browser.output.size();
    QCOMPARE(::kill(pid_t(browser.process.processId()), SIGTERM), 0);
    const int code = browser.finish(60000);
    QVERIFY2(browser.process.exitStatus() == QProcess::NormalExit && code == 0,
             qPrintable(QStringLiteral("exit %1\n").arg(code) + browser.logSince(mark)));
    QVERIFY(visibleWindowsNamed(wizard).isEmpty());
}

void TstMainWindowProcess::downloadQuestionLeavesTheEngineRunning()
{
    const QString folder = QDir::home().filePath(QStringLiteral("dl"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Config::setAskPath(true);
    Config::setDownloadFolder(folder);
    QTest::qWait(300);
    // A page that starts a download every 300 ms and tells its timer's ticks.
    server_.route("/downloader", HttpResponse::text(R"(<html><head><title>Downloader</title><script>
var n = 0;
setInterval(function () {
  var x = new XMLHttpRequest();
  x.open('GET', '/tick?' + (++n));
  x.send();
  var a = document.createElement('a');
  a.href = '/file?' + n;
  a.download = 'report.txt';
  document.body.appendChild(a);
  a.click();
  a.remove();
}, 300);
</script></head><body>downloads</body></html>)", 200, "text/html"));
    HttpResponse file = HttpResponse::text("report body", 200, "application/octet-stream");
    file.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"report.txt\"")));
    server_.route("/file", file);
    server_.route("/tick", HttpResponse::text("ok"));
    const QString question = QStringLiteral("保存文件");
    auto dialogs = [&question] { return visibleWindowsNamed(question); };

    BrowserRun browser(browserEnvironment(), {QStringLiteral("--url=") + at("/downloader")});
    QVERIFY2(browser.waitFor(kReady), qPrintable(browser.log()));
    QTRY_VERIFY2_WITH_TIMEOUT(!dialogs().isEmpty(), qPrintable(browser.log()), 30000);

    // While it asks, every page's scripts and requests go on.
    const int ticks = server_.requestCount("/tick");
    QTRY_VERIFY_WITH_TIMEOUT(server_.requestCount("/tick") >= ticks + 5, 15000);
    QVERIFY(!dialogs().isEmpty());

    // Saved where it proposes: the file lands whole under its name.
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", dialogs().last()}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("report.txt"))), 20000);
    QFile saved(QDir(folder).filePath(QStringLiteral("report.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), qint64(11), 20000);

    // Refused three times: the page is not asked again, though it keeps downloading. (An Escape
    // that comes before a fresh question has the focus is lost, as it would be for a user: it is
    // pressed again.)
    auto refusals = [&browser] { return browser.log().count(QLatin1String("answerDownload")) - browser.log().count(QLatin1String("answerDownload saved")); };
    QElapsedTimer refusing;
    refusing.start();
    while (refusals() < 3) {
        QVERIFY2(refusing.elapsed() < 90000, qPrintable(QString::number(refusals())));
        const QStringList shown = dialogs();
        if (shown.isEmpty()) {
            kvtest::WindowManagerFixture::waitFor([&] { return !dialogs().isEmpty() || refusals() >= 3; }, 2000);
            continue;
        }
        QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", shown.last()}));
        QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Escape"}));
        kvtest::WindowManagerFixture::waitFor([&] { return !dialogs().contains(shown.last()); }, 1000);
    }
    QCOMPARE(refusals(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialogs().isEmpty(), 10000);
    const int files = server_.requestCount("/file");
    while (server_.requestCount("/file") < files + 10) {
        QVERIFY(dialogs().isEmpty());
        QTest::qWait(200);
        QVERIFY(browser.process.state() == QProcess::Running);
    }
    // Only the saved file and no temporary ones are left.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")}, 20000);

    // A quit signal ends it at once.
    QCOMPARE(::kill(pid_t(browser.process.processId()), SIGTERM), 0);
    QCOMPARE(browser.finish(60000), 0);
    Config::setAskPath(false);
    QTest::qWait(300);
}

void TstMainWindowProcess::pageWindowsLockWithTheBrowser_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("page window") << 3;
    QTest::newRow("modal page window") << 4;
}

void TstMainWindowProcess::pageWindowsLockWithTheBrowser()
{
    QFETCH(int, mode);
    Config::setLockAppPassword(QStringLiteral("kv-unlock-1"));
    QTest::qWait(300);
    server_.route("/order", HttpResponse::text(""));
    const int pageRequests = server_.requestCount("/b");
    BrowserRun browser(browserEnvironment(), {QStringLiteral("--url=") + at("/opener")});
    QVERIFY2(browser.waitFor(kReady), qPrintable(browser.log()));
    QVERIFY(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/opener"), 30000));
    QVERIFY(browser.waitFor(QLatin1String(kFirstPageShown), 30000));
    QVERIFY(typeInto(QStringLiteral("Opener"), {QStringLiteral("ctrl+shift+l")}));
    QVERIFY2(browser.waitFor(QStringLiteral("MainWindow::onLockMainWindow true"), 10000), qPrintable(browser.log()));

    // Opened by the page while locked: it loads, but shows nowhere and takes no key.
    server_.route("/order", HttpResponse::text(QStringLiteral("%1 %2").arg(mode).arg(at("/b")).toUtf8()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.requestCount("/b") > pageRequests, 30000);
    QVERIFY(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/b"), 30000));
    QTest::qWait(1000);  // a window shown late would be mapped by now
    QVERIFY(visibleWindowsNamed(QStringLiteral("Beta")).isEmpty());

    // Unlocked on the lock screen: the page window comes with the browser.
    const QStringList main = visibleWindowsNamed(QStringLiteral("Opener"));
    QVERIFY(!main.isEmpty());
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", main.last()}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"type", "--delay", "30", "kv-unlock-1"}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Return"}));
    QVERIFY2(browser.waitFor(QStringLiteral("MainWindow::onLockMainWindow false"), 10000), qPrintable(browser.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsNamed(QStringLiteral("Beta")).isEmpty(), 20000);

    // Locked again: it goes with the main window. (A modal one keeps the keys of the main window
    // from the user, as modal windows do.)
    if (mode == 4) {
        server_.route("/order", HttpResponse::text(""));
        return;
    }
    const int mark = browser.output.size();
    QVERIFY(typeInto(QStringLiteral("Opener"), {QStringLiteral("ctrl+shift+l")}));
    QTRY_VERIFY_WITH_TIMEOUT(browser.logSince(mark).contains(QLatin1String("MainWindow::onLockMainWindow true")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindowsNamed(QStringLiteral("Beta")).isEmpty(), 10000);
    server_.route("/order", HttpResponse::text(""));
}

void TstMainWindowProcess::keysTypedIntoANewWindowReachItsPage()
{
    // No click into the page first: the window's activation alone gives the page the keys.
    BrowserRun browser(browserEnvironment(), {QStringLiteral("--url=") + at("/keys")});
    QVERIFY2(browser.waitFor(kReady), qPrintable(browser.log()));
    QVERIFY(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd Http Status Code: 200 \"") + at("/keys"), 30000));
    QVERIFY(browser.waitFor(QLatin1String(kFirstPageShown), 30000));
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT(!(shown = visibleWindowsNamed(QStringLiteral("^Keys$"))).isEmpty(), 20000);
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", shown.last()}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"type", "--delay", "30", "kvkeys"}));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsNamed(QStringLiteral("^Typed kvkeys$")).isEmpty(), 20000);
}

QTEST_MAIN(TstMainWindowProcess)
#include "tst_mainwindowprocess.moc"
