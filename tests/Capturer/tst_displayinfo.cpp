// The display information on real X servers: the test's own single screen, and a second Xvfb
// with two screens of different sizes read by a probe process.

#include "DisplayInfo.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Lines caught by keepLog while it is the message handler. Both tests that count lines clear the
// list first, so a count covers just their own calls.
QStringList g_log;

void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// Counts by prefix, so one start can cover lines whose tail varies. "[Capturer] Screen: " leaves
// out "[Capturer] Screen Number:", as the colon has to follow "Screen" at once.
int logged(const QString &start)
{
    int count = 0;
    for (const QString &line : g_log)
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

} // namespace

class TestDisplayInfo : public QObject {
    Q_OBJECT

private slots:
    // Widths add up and the greatest height wins: 1920 + 1280 = 3200 wide, max(1080, 1024) = 1080
    // high. An empty list gives 0 x 0.
    void virtualSize_data()
    {
        QTest::addColumn<QList<QRect>>("geometries");
        QTest::addColumn<QSize>("size");
        QTest::newRow("none") << QList<QRect>() << QSize(0, 0);
        QTest::newRow("one") << QList<QRect>{QRect(0, 0, 1366, 768)} << QSize(1366, 768);
        QTest::newRow("two side by side")
            << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)} << QSize(3200, 1080);
        QTest::newRow("a third plugged in")
            << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024), QRect(3200, 0, 1024, 768)}
            << QSize(4224, 1080);
        // With the greater height second, taking the first screen's height would fail this row.
        QTest::newRow("the taller one second")
            << QList<QRect>{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1080, 1920)} << QSize(2360, 1920);
    }

    void virtualSize()
    {
        QFETCH(QList<QRect>, geometries);
        QFETCH(QSize, size);
        QCOMPARE(DisplayInfo::virtualSize(geometries), size);
    }

    void oneScreen()
    {
        g_log.clear();
        // The handler is in place only around instance(), so the lines counted below have to be
        // written during that call.
        qInstallMessageHandler(keepLog);
        DisplayInfo::instance();
        qInstallMessageHandler(nullptr);
        QCOMPARE(DisplayInfo::maxSize(), QGuiApplication::primaryScreen()->geometry().size());
        // Ties the test to a server whose single screen is 1920x1080.
        QCOMPARE(DisplayInfo::maxSize(), QSize(1920, 1080));
        QCOMPARE(DisplayInfo::screens().first(), QGuiApplication::primaryScreen());
        QCOMPARE(logged(QStringLiteral("[Capturer] Screen Number:  1")), 1);
        QCOMPARE(logged(QStringLiteral("[Capturer] Screen: ")), 1);
        QCOMPARE(logged(QStringLiteral("[Capturer] Vitual Desktop Max Size:  QSize(1920, 1080)")), 1);
    }

    void addedThenChangedWithTheSizeUpdatedFirst()
    {
        DisplayInfo &info = DisplayInfo::instance();
        QStringList order;
        int updatesSeenByReceiver = -1;
        g_log.clear();
        qInstallMessageHandler(keepLog);
        const QMetaObject::Connection a = connect(&info, &DisplayInfo::added, this, [&](QScreen *) {
            order << QStringLiteral("added");
        });
        const QMetaObject::Connection c = connect(&info, &DisplayInfo::changed, this, [&]() {
            order << QStringLiteral("changed");
            // Overwritten at each "changed", so the last one decides. With the size line logged
            // before the signal, the second "changed" sees 2 lines; were the signal sent first, it
            // would see 1.
            updatesSeenByReceiver = logged(QStringLiteral("[Capturer] Vitual Desktop Max Size:"));
        });
        QScreen *screen = QGuiApplication::primaryScreen();
        // Xvfb cannot plug a monitor in: the application's own notice stands for it.
        emit qApp->screenAdded(screen);
        emit qApp->screenRemoved(screen);
        qInstallMessageHandler(nullptr);
        // The lambdas refer to local variables while the sender and this object live on, so both
        // connections have to go before the function returns.
        disconnect(a);
        disconnect(c);
        QCOMPARE(order, QStringList({"added", "changed", "changed"}));
        QCOMPARE(updatesSeenByReceiver, 2);
    }

    void twoScreensOfAnotherServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        QVERIFY(!xvfb.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString auth = dir.filePath(QStringLiteral("auth"));
        // Four random 32-bit numbers, each as 8 hex digits padded with zeros (31 becomes
        // 0000001f), make the 32 digits of a 128-bit MIT-MAGIC-COOKIE-1, the protocol that xauth
        // abbreviates as ".".
        QString cookie;
        for (int i = 0; i < 4; ++i)
            cookie += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        // The server needs its authority file before its display number is known, so the cookie is
        // first filed under :0. The same cookie is added under the real number later, for the
        // client to look up.
        QCOMPARE(QProcess::execute(QStringLiteral("xauth"), {"-q", "-f", auth, "add", ":0", ".", cookie}), 0);

        QProcess server;
        server.setProgram(xvfb);
        // With -displayfd the server picks a free display and writes its number to descriptor 1,
        // the standard output; -noreset keeps it from resetting when the last client leaves.
        server.setArguments({"-displayfd", "1", "-auth", auth, "-nolisten", "tcp", "-noreset",
                             "-screen", "0", "1920x1080x24", "-screen", "1", "1280x1024x24"});
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start();
        QVERIFY(server.waitForStarted());
        // Ends early if the server dies; the number is then empty and the check below shows the
        // server's error output.
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() != QProcess::Running, 30000);
        const QString number = QString::fromLatin1(server.readLine()).trimmed();
        QVERIFY2(!number.isEmpty(), server.readAllStandardError().constData());
        const QString display = QStringLiteral(":") + number;
        QCOMPARE(QProcess::execute(QStringLiteral("xauth"), {"-q", "-f", auth, "add", display, ".", cookie}), 0);

        // A Qt application stays on the display it opened at its start, so the second server is
        // read by another process, pointed at it through its environment.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XAUTHORITY"), auth);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(KORVANTA_TEST_BIN_DIR "/displayinfo_probe"), QStringList());
        QVERIFY(probe.waitForFinished(30000));
        // Stopped before the checks on the output, because a failed check returns from the
        // function at once.
        server.terminate();
        server.waitForFinished(10000);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const QString err = QString::fromUtf8(probe.readAllStandardError());
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("maxSize 3200x1080")), qPrintable(out + err));
        QCOMPARE(out.count(QStringLiteral("screen ")), 2);
        QVERIFY(out.contains(QStringLiteral("screen 1920x1080")));
        QVERIFY(out.contains(QStringLiteral("screen 1280x1024")));
        QCOMPARE(err.count(QStringLiteral("[Capturer] Screen: ")), 2);
        QVERIFY(err.contains(QStringLiteral("[Capturer] Screen Number:  2")));
        QVERIFY(err.contains(QStringLiteral("[Capturer] Vitual Desktop Max Size:  QSize(3200, 1080)")));
    }
};

QTEST_MAIN(TestDisplayInfo)
#include "tst_displayinfo.moc"
