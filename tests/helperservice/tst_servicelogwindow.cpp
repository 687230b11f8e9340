// The service's debug window: what it shows and the large-transfer echo.

#include "AppHelperClient.h"
#include "IPCTransmit.h"
#include "ServiceLogWindow.h"
#include "ZNLocalClient.h"
#include "ZNLocalServer.h"

#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

class TestServiceLogWindow : public QObject {
    Q_OBJECT
private slots:
    void showsRequestsAndLogLines();
    void echoesBigDataTest();
};

void TestServiceLogWindow::showsRequestsAndLogLines()
{
    ZNLocalServer::ResetAttemptsForTest();
    auto client = std::make_shared<AppHelperClient>(QStringLiteral("tst_logwindow_show"), true);
    ServiceLogWindow window;
    QCOMPARE(window.size(), QSize(773, 591));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    window.ConnectClient(client);
    auto* log = window.findChild<QTextBrowser*>(QStringLiteral("textBrowser"));
    QVERIFY(log);
    QVERIFY(log->toPlainText().contains(QStringLiteral("OnMessage:AppHelperClient connect!")));

    client->DispatchRequest(QStringLiteral("plugin.NoSuch.read"), {QStringLiteral("abcde"), 42}, 3,
                            [](const CallbackEvent&) {});
    const QString text = log->toPlainText();
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod method:plugin.NoSuch.read")));
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----has callback:true")));
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----argument len:5")));
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----argument len:2")));
    // Argument values are not shown, only their lengths.
    QVERIFY(!text.contains(QStringLiteral("abcde")));
}

void TestServiceLogWindow::echoesBigDataTest()
{
    ZNLocalServer::ResetAttemptsForTest();
    const QString name = QStringLiteral("tst_logwindow_echo");
    auto client = std::make_shared<AppHelperClient>(name, true);
    ServiceLogWindow window;
    window.ConnectClient(client);
    ZNLocalClient browser(name);
    QSignalSpy incoming(&browser, &ZNLocalClient::IncomingData);
    browser.ConnectLocalServer(name);
    QVERIFY(browser.IsConnected());

    const QString big(300000, QLatin1Char('b'));
    ZNProcessMessagePtr m = ZNProcessMessage::Create("bigdatatest", CallbackFunc());
    m->AddArgument(big);
    browser.SendBytes(IPCTransmit::EncodeMessage(m.get(), 12));
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, 10000);

    IPCPacket packet;
    QVERIFY(packet.Parse(incoming.at(0).at(0).toByteArray()));
    QCOMPARE(packet.HeaderRequestId(), -1);
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    QCOMPARE(kind, 1);
    std::string echoedName;
    QVariantList arguments;
    bool wants = false;
    IPCTransmit::ReadRequestBody(packet, &echoedName, &arguments, &wants);
    QCOMPARE(QString::fromStdString(echoedName), QStringLiteral("bigdatatest"));
    QCOMPARE(arguments, QVariantList{big});
}

QTEST_MAIN(TestServiceLogWindow)
#include "tst_servicelogwindow.moc"
