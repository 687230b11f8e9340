// How the supervisor routes what the service sends: replies to their call-backs, requests as a
// signal. The service end here is the service's own local server driven by the test.

#include "IPCTransmit.h"
#include "ZNLocalServer.h"
#include "ZNProcess.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QByteArray Reply(int id, int code, const QVariant& response)
{
    CallbackEvent e;
    e.code = code;
    e.msg = "m";
    e.funcName = "cb";
    e.response = response;
    return IPCTransmit::EncodeResponse(e, id);
}
}  // namespace

class TestSupervisorRouting : public QObject {
    Q_OBJECT
private slots:
    void repliesAndRequests();
};

void TestSupervisorRouting::repliesAndRequests()
{
    // A child that stays up; the test plays the service on the supervisor's server name.
    ZNProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 0);
    ZNLocalServer service(process.ServerName());
    QSignalSpy frames(&service, &ZNLocalServer::IncomingData);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(5000));

    QList<CallbackEvent> replies;
    process.SendMessage(QStringLiteral("plugin.Gearlink.progress"), {1}, [&replies](const CallbackEvent& e) {
        replies << e;
    });
    process.SendMessage(QStringLiteral("plugin.Gearlink.fire"), {}, CallbackFunc());
    QTRY_COMPARE(frames.count(), 2);
    IPCPacket first, second;
    QVERIFY(first.Parse(frames.at(0).at(0).toByteArray()));
    QVERIFY(second.Parse(frames.at(1).at(0).toByteArray()));
    const int id = first.HeaderRequestId();
    // Ids are consecutive across every supervisor of the process.
    QCOMPARE(second.HeaderRequestId(), id + 1);

    // The same id answered twice reaches the same call-back twice; other ids reach nothing.
    service.SendBytes(Reply(id, 1, QStringLiteral("half")));
    service.SendBytes(Reply(id + 1, 0, QStringLiteral("no call-back filed")));
    service.SendBytes(Reply(9999, 0, QStringLiteral("stale")));
    service.SendBytes(Reply(id, 0, QVariantList{QStringLiteral("done"), 2}));
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0).code, 1);
    QCOMPARE(replies.at(0).response, QVariant(QStringLiteral("half")));
    QCOMPARE(replies.at(1).code, 0);
    QCOMPARE(replies.at(1).response, QVariant(QVariantList{QStringLiteral("done"), 2}));
    QCOMPARE(replies.at(1).funcName, std::string("cb"));

    // A request from the service; an empty name arrives as "unknown".
    QSignalSpy requests(&process, &ZNProcess::OnProcessMessageNotify);
    ZNProcessMessagePtr open = ZNProcessMessage::Create("OpenUrl", [](const CallbackEvent&) {});
    open->AddArgument(QStringLiteral("{\"url\":\"korvanta://home\"}"));
    service.SendMessage(std::move(open), -1);
    ZNProcessMessagePtr nameless = ZNProcessMessage::Create("", CallbackFunc());
    QByteArray frame = IPCTransmit::EncodeMessage(nameless.get(), -1);
    // Blank the name on the wire: "unknown" -> "".
    frame.replace(QByteArray("\x09\x04\x07\x00\x00\x00unknown", 13), QByteArray("\x09\x04\x00\x00\x00\x00", 6));
    const qint32 total = frame.size();
    frame.replace(4, 4, QByteArray(reinterpret_cast<const char*>(&total), 4));
    service.SendBytes(frame);
    QTRY_COMPARE(requests.count(), 2);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("OpenUrl"));
    QCOMPARE(requests.at(0).at(1).toList(), QVariantList{QStringLiteral("{\"url\":\"korvanta://home\"}")});
    QCOMPARE(requests.at(1).at(0).toString(), QStringLiteral("unknown"));
    // Requests are never answered with a reply frame.
    QTest::qWait(100);
    QCOMPARE(frames.count(), 2);
    process.Terminate(false);
}

QTEST_GUILESS_MAIN(TestSupervisorRouting)
#include "tst_supervisorrouting.moc"
