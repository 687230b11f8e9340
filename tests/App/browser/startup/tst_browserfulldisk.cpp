// The real browser with its data folder on a small tmpfs that is full (mounted by the test, as
// root): the visit of a page that cannot be saved is told once in the window, and written into
// "history" once there is room again, with no further visit.
#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QRegularExpression>

class TestBrowserFullDisk : public QObject {
    Q_OBJECT
private slots:
    void historyOnAFullDisk();
};

void TestBrowserFullDisk::historyOnAFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/one.html", kvtest::HttpResponse::text("<title>one</title>one", 200, "text/html"));
    server.route("/two.html", kvtest::HttpResponse::text("<title>two</title>two", 200, "text/html"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // A first run names the data folder (the message store's folder) and saves a visit there.
    QString folder;
    {
        BrowserRun first(env, {QStringLiteral("--url=") + server.url("/one.html")});
        QVERIFY2(first.waitFor(QStringLiteral("run cef message loop")), qPrintable(first.log()));
        // The store opens once the first page is on screen.
        QVERIFY2(first.waitFor(QStringLiteral("ZNSqlData::ZNSqlData")), qPrintable(first.log()));
        const QRegularExpressionMatch opened =
            QRegularExpression(QStringLiteral("ZNSqlData::ZNSqlData \"([^\"]+)\"")).match(first.log());
        QVERIFY2(opened.hasMatch(), qPrintable(first.log()));
        folder = opened.captured(1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/history"), 60000);
        first.process.terminate();
        QCOMPARE(first.finish(), 0);
    }

    QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", folder}), 0);
    // Undone however the test ends: a mount left behind would hold the next run's home.
    struct Unmount {
        QString folder;
        ~Unmount() { QProcess::execute("umount", {"-l", folder}); }
    } unmount{folder};
    const QString filler = folder + "/filler";
    {
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    {
        BrowserRun second(env, {QStringLiteral("--url=") + server.url("/two.html")});
        QVERIFY2(second.waitFor(QStringLiteral("notice shown: \"无法保存浏览历史"), 90000),
                 qPrintable(second.log()));
        QCOMPARE(second.log().count(QStringLiteral("无法保存浏览历史")), 1);
        // Room again: the visit is written by the retry.
        QVERIFY(QFile::remove(filler));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/history"), 90000);
        QFile history(folder + "/history");
        QVERIFY(history.open(QIODevice::ReadOnly));
        QVERIFY(history.readAll().contains(server.url("/two.html").toUtf8()));
        QCOMPARE(second.log().count(QStringLiteral("无法保存浏览历史")), 1);
        second.process.terminate();
        second.finish();
    }
}

QTEST_GUILESS_MAIN(TestBrowserFullDisk)
#include "tst_browserfulldisk.moc"
