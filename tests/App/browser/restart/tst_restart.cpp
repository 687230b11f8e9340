// Restart and cache clearing: the words the browser gives the restart tool, and the real browser
// under the test display restarting through the real tool when a page asks for it, its cache
// folder emptied but for the names the page keeps.

#include "BrowserRun.h"
#include "TestHttpServer.h"
#include "ZNApplication.h"

#include <QApplication>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {
const int kWaitMs = 90000;

bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// Processes that run exactly |program|.
QList<qint64> processesOf(const QString& program)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program)
            pids << pid;
    }
    return pids;
}

// Whether any file below |folder| holds |marker|.
bool treeHolds(const QString& folder, const QByteArray& marker)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker))
            return true;
    }
    return false;
}

// Fills the profile (a cookie from the response, local storage, a cached script); asks for the
// restart once the test's server says "go".
const char kPage[] = R"KV(<html><head><script>
localStorage.setItem('kvmarkerstorage', 'kvmarkerstoragevalue');
function done() {
  var x = new XMLHttpRequest();
  x.open('GET', '/go');
  x.onloadend = function () {
    if (x.responseText !== 'go') { setTimeout(done, 100); return; }
    QClient.invokeMethod('RestartAndClearBrowserCache', 'Cookies', function () {});
    var y = new XMLHttpRequest(); y.open('GET', '/asked'); y.send();
  };
  x.send();
}
</script><script src="/kvmarkercached.js" onload="done()"></script></head><body>fill</body></html>)KV";
} // namespace

class TestRestart : public QObject {
    Q_OBJECT
private slots:
    void toolWords_data();
    void toolWords();
    void pageRestartsThroughTheTool();
    void withoutTheToolNothingChanges();

private:
    void prepare(QTemporaryDir& dir, bool withTool);
    void serve(kvtest::TestHttpServer& server, bool go);
};

void TestRestart::toolWords_data()
{
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QStringList>("keep");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QStringList>("words");
    const QString cache = QStringLiteral("--cache-path=") + ZNApplication::cacheFolder();
    const QString mutex = QStringLiteral("--app-mutex=MV_BROWSER_CLIENT_WIN7");
    const QString app = QStringLiteral("--app-path=") + QCoreApplication::applicationFilePath();
    QTest::newRow("restart and clear, a and b")
        << true << QStringList{"a", "b"} << true
        << QStringList{cache, "--cache-path-pickout=a,b", mutex, app};
    QTest::newRow("clear at quit: not started again") << true << QStringList{} << false
                                                      << QStringList{cache, mutex};
    QTest::newRow("a name with a comma is passed as it is")
        << true << QStringList{"x,y"} << true << QStringList{cache, "--cache-path-pickout=x,y", mutex, app};
    QTest::newRow("restart only") << false << QStringList{} << true << QStringList{app, mutex};
}

void TestRestart::toolWords()
{
    QFETCH(bool, clear);
    QFETCH(QStringList, keep);
    QFETCH(bool, restart);
    QFETCH(QStringList, words);
    QCOMPARE(ZNApplication::restartToolArguments(clear, keep, restart), words);
    // One separator before "default", whatever the data folder ends in.
    QVERIFY(ZNApplication::cacheFolder().endsWith(QLatin1String("/default")));
    QVERIFY(!ZNApplication::cacheFolder().endsWith(QLatin1String("//default")));
}

void TestRestart::prepare(QTemporaryDir& dir, bool withTool)
{
    QVERIFY(dir.isValid());
    QStringList programs{"Korvanta", "Korvanta Helper", "KorvantaHelperService"};
    if (withTool)
        programs << "respawner";
    for (const QString& program : programs)
        QVERIFY2(copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + program, dir.filePath(program)),
                 qPrintable(program));
}

void TestRestart::serve(kvtest::TestHttpServer& server, bool go)
{
    QVERIFY(server.start());
    kvtest::HttpResponse page = kvtest::HttpResponse::text(kPage, 200, "text/html");
    page.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("kvmarkercookie=1; Max-Age=86400")));
    server.route("/fill.html", page);
    kvtest::HttpResponse cached = kvtest::HttpResponse::text("/* kvmarkercachedbody */", 200, "text/javascript");
    cached.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
    server.route("/kvmarkercached.js", cached);
    server.route("/go", kvtest::HttpResponse::text(go ? "go" : "wait"));
    server.route("/asked", kvtest::HttpResponse::text("ok"));
}

void TestRestart::pageRestartsThroughTheTool()
{
    QTemporaryDir dir;
    prepare(dir, true);
    kvtest::TestHttpServer server;
    serve(server, false);
    const QString program = dir.filePath(QStringLiteral("Korvanta"));
    const QString expectedCache =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/Korvanta/default");
    QDir(expectedCache).removeRecursively();

    BrowserRun browser(program, {QStringLiteral("--url=") + server.url("/fill.html")});
    QVERIFY(browser.process.waitForStarted());
    const qint64 first = browser.process.processId();
    // The engine keeps what the page left in the browser's cache folder.
    // (Its cookies reach the disk when it shuts down.)
    QTRY_VERIFY2_WITH_TIMEOUT(treeHolds(expectedCache, "kvmarkercachedbody") &&
                                  treeHolds(expectedCache, "kvmarkerstorage"),
                              qPrintable(browser.log()), kWaitMs);
    const QString cookies = expectedCache + QLatin1String("/Cookies");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cookies), kWaitMs);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(cookies).constData(), &before), 0);
    server.route("/go", kvtest::HttpResponse::text("go"));
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/asked") > 0, qPrintable(browser.log()), kWaitMs);
    // The old browser ends through its quit sequence.
    QCOMPARE(browser.finish(kWaitMs), 0);
    QVERIFY2(browser.process.exitStatus() == QProcess::NormalExit, qPrintable(browser.log().right(3000)));
    const QRegularExpressionMatch folder =
        QRegularExpression(QStringLiteral("ZNApplication::ClearBrowserCache \"([^\"]+)\"")).match(browser.log());
    QVERIFY2(folder.hasMatch(), qPrintable(browser.log()));
    const QString cache = folder.captured(1);
    QCOMPARE(QDir(cache).absolutePath(), QDir(expectedCache).absolutePath());

    // The tool starts a new browser once the old one is gone.
    QList<qint64> again;
    QTRY_VERIFY_WITH_TIMEOUT(!(again = processesOf(program)).isEmpty(), kWaitMs);
    QVERIFY(!again.contains(first));
    QVERIFY(processesOf(dir.filePath(QStringLiteral("respawner"))).isEmpty() ||
            QTest::qWaitFor([&] { return processesOf(dir.filePath(QStringLiteral("respawner"))).isEmpty(); },
                            kWaitMs));
    // The kept cookie store is the same file; the cached script and the stored value are gone.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(cookies).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QVERIFY(!treeHolds(cache, "kvmarkercachedbody"));
    QVERIFY(!treeHolds(cache, "kvmarkerstorage"));

    for (qint64 pid : again)
        ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(program).isEmpty(), kWaitMs);
}

void TestRestart::withoutTheToolNothingChanges()
{
    QTemporaryDir dir;
    prepare(dir, false);
    kvtest::TestHttpServer server;
    serve(server, true);
    BrowserRun browser(dir.filePath(QStringLiteral("Korvanta")), {QStringLiteral("--url=") + server.url("/fill.html")});
    QVERIFY(browser.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/asked") > 0, qPrintable(browser.log()), kWaitMs);
    QVERIFY2(browser.waitFor(QStringLiteral("the restart tool did not start")), qPrintable(browser.log()));
    // Still open: it quits only for a tool that runs.
    QVERIFY(!browser.log().contains(QStringLiteral("Ready quit application")));
    QCOMPARE(browser.process.state(), QProcess::Running);
}

QTEST_MAIN(TestRestart)
#include "tst_restart.moc"
