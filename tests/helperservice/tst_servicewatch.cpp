// The service program as a process: when it ends by itself, and where it listens.

#include "LocalLink.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

namespace {
QString ServicePath()
{
    return QStringLiteral(KORVANTA_BIN_DIR "/KorvantaHelperService");
}
}  // namespace

class TestServiceWatch : public QObject {
    Q_OBJECT
private slots:
    void quitsWhenBrowserIsGone();
    void quitsWithoutBrowserId();
    void standaloneKeepsRunningOnDefaultName();
};

void TestServiceWatch::quitsWhenBrowserIsGone()
{
    // A stand-in for the browser whose process id goes into the server name.
    QProcess browser;
    browser.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60")});
    QVERIFY(browser.waitForStarted());
    const QString name = QStringLiteral("server_number_1700000000_%1").arg(browser.processId());
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(ServicePath(), {QStringLiteral("-s"), name, QStringLiteral("AppName:Korvanta")});
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(LocalLink::ServerPath(name)), 10000);
    QCOMPARE(service.state(), QProcess::Running);

    browser.kill();
    browser.waitForFinished();
    // One watch period is 3000 ms.
    QVERIFY(service.waitForFinished(8000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
}

void TestServiceWatch::quitsWithoutBrowserId()
{
    QProcess service;
    service.start(ServicePath(), {QStringLiteral("AppName:Korvanta")});
    QVERIFY(service.waitForStarted());
    QVERIFY(service.waitForFinished(8000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
}

void TestServiceWatch::standaloneKeepsRunningOnDefaultName()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("the standalone service shows its log window and needs a display");
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APP_STANDALONE"), QStringLiteral("1"));
    service.setProcessEnvironment(env);
    service.start(ServicePath(), {QStringLiteral("-s"), QStringLiteral("server_number_1_1")});
    QVERIFY(service.waitForStarted());
    // The name on the command line is ignored.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(LocalLink::ServerPath(LocalLink::kDefaultServerName)), 10000);
    QVERIFY(!QFile::exists(LocalLink::ServerPath(QStringLiteral("server_number_1_1"))));
    QLocalSocket socket;
    socket.connectToServer(LocalLink::ServerPath(LocalLink::kDefaultServerName));
    QVERIFY(socket.waitForConnected(3000));
    // No watch: it outlives a watch period although the "browser" id 1 is not ours to read.
    QVERIFY(!service.waitForFinished(3500));
    service.kill();
    service.waitForFinished();
}

QTEST_GUILESS_MAIN(TestServiceWatch)
#include "tst_servicewatch.moc"
