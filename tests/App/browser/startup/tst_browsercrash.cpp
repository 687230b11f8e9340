// The real browser under openbox whose page's render process is killed (SIGKILL) again and again:
// after the first end the page is reloaded by itself; after a further end soon after it is not,
// the user is told so in the window, and each reload key pressed there (xdotool) brings it back.
#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QFile>

#include <csignal>

namespace {

QByteArray cmdlineOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The engine's render processes below the browser: forked by the zygote, they keep its command
// line (a renderer started on its own says so in its own).
QList<qint64> renderers(const BrowserRun& browser)
{
    QList<qint64> found;
    for (qint64 pid : browser.processTree()) {
        const QByteArray line = cmdlineOf(pid);
        if (line.contains("--type=renderer")
            || (line.contains("--type=zygote") && cmdlineOf(parentOf(pid)).contains("--type=zygote")))
            found << pid;
    }
    return found;
}

bool xdotool(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
        return false;
    if (out)
        *out = tool.readAllStandardOutput();
    return true;
}

} // namespace

class TestBrowserCrash : public QObject {
    Q_OBJECT
private slots:
    void reloadKeysAfterASecondCrash();
};

void TestBrowserCrash::reloadKeysAfterASecondCrash()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/page.html", kvtest::HttpResponse::text("<title>ward</title><body style='background:red'>ward</body>",
                                                          200, "text/html"));
    BrowserRun browser(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--url=") + server.url("/page.html")});
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/page.html") >= 1, qPrintable(browser.log()), 60000);
    if (!QTest::qWaitFor([&] { return !renderers(browser).isEmpty(); }, 30000)) {
        for (qint64 pid : browser.processTree()) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            cmdline.open(QIODevice::ReadOnly);
            qWarning() << pid << cmdline.readAll().replace('\0', ' ').left(200);
        }
        QFAIL("no render process");
    }

    // First end: reloaded by itself, no notice.
    for (qint64 pid : renderers(browser))
        ::kill(pid_t(pid), SIGKILL);
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/page.html") >= 2, qPrintable(browser.log()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!renderers(browser).isEmpty(), 30000);
    QVERIFY(!browser.log().contains(QStringLiteral("页面已崩溃")));
    QByteArray ids;
    QVERIFY(xdotool({"search", "--sync", "--onlyvisible", "--pid", QString::number(browser.process.processId())}, &ids));
    const QString window = QString::fromLatin1(ids).split('\n', Qt::SkipEmptyParts).value(0);
    QVERIFY(!window.isEmpty());

    // Ended again soon after, twice: each time left as it is, the user told, and each reload key
    // brings the page back.
    for (const char* key : {"F5", "ctrl+r"}) {
        const int mark = browser.output.size();
        for (qint64 pid : renderers(browser))
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY2(browser.waitFor(QStringLiteral("is not reloaded again by itself")), qPrintable(browser.logSince(mark)));
        QTRY_VERIFY2_WITH_TIMEOUT(browser.logSince(mark).contains(QStringLiteral("notice shown: \"页面已崩溃。按 F5 或 Ctrl+R 重新加载。")),
                                  qPrintable(browser.logSince(mark)), 20000);
        const int before = server.requestCount("/page.html");
        QVERIFY(xdotool({"windowactivate", "--sync", window}));
        QVERIFY(xdotool({"key", "--clearmodifiers", key}));
        QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/page.html") > before, qPrintable(browser.logSince(mark)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!renderers(browser).isEmpty(), 30000);
    }
}

QTEST_GUILESS_MAIN(TestBrowserCrash)
#include "tst_browsercrash.moc"
