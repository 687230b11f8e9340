// The service's debug window: what it shows and the large-transfer echo.

#include "AppHelperClient.h"
#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ProcessMessageType.h"
#include "ServiceLogWindow.h"
#include "ZNLocalClient.h"
#include "ZNLocalServer.h"

#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

// Drives the debug window through an AppHelperClient and checks both the text it logs and the
// frames it causes to be sent. One test dispatches a request in process and reads the log text at
// once; the other connects a ZNLocalClient under the same server name, sends encoded frames and
// records what comes back with a signal spy. The helpers in between turn the recorded bytes into
// Received values, so that requests and replies can be counted apart. Each test resets the server
// attempts before it creates its client, and attaches the window before any traffic starts.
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
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    window.ConnectClient(client);
    auto* log = window.findChild<QTextBrowser*>(QStringLiteral("textBrowser"));
    QVERIFY(log);
    QVERIFY(log->toPlainText().contains(QStringLiteral("OnMessage:AppHelperClient connect!")));

    // There is no wait after this call, so the log lines must be written before it returns. The
    // callback is empty but set, which is what the "has callback:true" line reports.
    client->DispatchRequest(QStringLiteral("plugin.NoSuch.read"), {QStringLiteral("abcde"), 42}, 3,
                            [](const CallbackEvent&) {});
    const QString text = log->toPlainText();
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod method:plugin.NoSuch.read")));
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----has callback:true")));
    // The string "abcde" gives 5, and the number 42 gives 2, the length of its decimal text.
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----argument len:5")));
    QVERIFY(text.contains(QStringLiteral("OnInvokeMethod ----argument len:2")));
    // Argument values are not shown, only their lengths.
    QVERIFY(!text.contains(QStringLiteral("abcde")));
}

namespace {
// What the browser end makes of one frame from the service.
struct Received {
    qint32 kind = 0;
    qint32 requestId = 0;
    std::string name;  // requests
    QVariantList arguments;
    CallbackEvent reply;  // replies
};

// A frame that does not parse comes back with kind 0 and empty fields. Otherwise the kind decides
// which body is read, and it has to be read first because the body follows it in the packet.
Received Decode(const QByteArray& frame)
{
    Received r;
    IPCPacket packet;
    if (!packet.Parse(frame))
        return r;
    r.requestId = packet.HeaderRequestId();
    packet.ReadInt32(&r.kind);
    bool wants = false;
    if (r.kind == IPCTransmit::kKindRequest)
        IPCTransmit::ReadRequestBody(packet, &r.name, &r.arguments, &wants);
    else if (r.kind == IPCTransmit::kKindReply)
        IPCTransmit::ReadReplyBody(packet, &r.reply);
    return r;
}

// Decodes the spy's whole history on every call and takes nothing out of it, so a repeated call
// inside a waiting loop also sees frames that arrived in the meantime.
QList<Received> DecodeAll(const QSignalSpy& spy)
{
    QList<Received> all;
    for (const QList<QVariant>& emitted : spy)
        all.append(Decode(emitted.at(0).toByteArray()));
    return all;
}

int CountRequests(const QList<Received>& all, const char* name)
{
    int n = 0;
    for (const Received& r : all)
        n += r.kind == IPCTransmit::kKindRequest && r.name == name ? 1 : 0;
    return n;
}

int CountReplies(const QList<Received>& all, int requestId)
{
    int n = 0;
    for (const Received& r : all)
        n += r.kind == IPCTransmit::kKindReply && r.requestId == requestId ? 1 : 0;
    return n;
}
}  // namespace

void TestServiceLogWindow::echoesBigDataTest()
{
    ZNLocalServer::ResetAttemptsForTest();
    const QString name = QStringLiteral("tst_logwindow_echo");
    auto client = std::make_shared<AppHelperClient>(name, true);
    ServiceLogWindow window;
    window.ConnectClient(client);
    ZNLocalClient browser(name);
    // The spy is attached before connecting so that a frame sent right after the connection is
    // also recorded.
    QSignalSpy incoming(&browser, &ZNLocalClient::IncomingData);
    browser.ConnectLocalServer(name);
    QVERIFY(browser.IsConnected());

    const QString big(300000, QLatin1Char('b'));
    // The empty callback asks for no reply; the echo comes back as a request of the same name.
    ZNProcessMessagePtr m = ZNProcessMessage::Create("bigdatatest", CallbackFunc());
    m->AddArgument(big);
    browser.SendBytes(IPCTransmit::EncodeMessage(m.get(), 12));
    // Waits for at least one, so that a duplicate does not spoil the wait; the exact count is
    // checked further down.
    QTRY_VERIFY_WITH_TIMEOUT(CountRequests(DecodeAll(incoming), "bigdatatest") >= 1, 10000);

    // A round trip behind the echo: the service answers in order, so a second echo of the one
    // request (a frame handled twice, a resend) would be here before this reply.
    const int heartbeatId = 13;
    // The callback is there so that the message asks for a reply, which the test recognises by its
    // id, 13.
    ZNProcessMessagePtr beat = ZNProcessMessage::Create(LocalLink::kHeartbeatCall, [](const CallbackEvent&) {});
    browser.SendBytes(IPCTransmit::EncodeMessage(beat.get(), heartbeatId));
    QTRY_VERIFY_WITH_TIMEOUT(CountReplies(DecodeAll(incoming), heartbeatId) >= 1, 10000);

    const QList<Received> all = DecodeAll(incoming);
    QCOMPARE(CountRequests(all, "bigdatatest"), 1);
    QCOMPARE(CountReplies(all, heartbeatId), 1);
    for (const Received& r : all) {
        if (r.kind == IPCTransmit::kKindRequest && r.name == "bigdatatest") {
            // The echo carries -1 and not the 12 it was sent with: it is a request from the
            // service, not an answer.
            QCOMPARE(r.requestId, -1);
            QCOMPARE(r.arguments, QVariantList{big});
        } else if (r.kind == IPCTransmit::kKindReply) {
            QCOMPARE(r.reply.code, 0);
        } else {
            // Besides, the service tells the browser its plugin list once loading has finished,
            // which may well fall into this test; nothing else may come.
            QCOMPARE(r.kind, qint32(IPCTransmit::kKindRequest));
            QCOMPARE(QString::fromStdString(r.name),
                     QString::fromStdString(ProcessMessageTypeName(kPluginManagerGetPlugins)));
        }
    }
}

QTEST_MAIN(TestServiceLogWindow)
#include "tst_servicelogwindow.moc"
