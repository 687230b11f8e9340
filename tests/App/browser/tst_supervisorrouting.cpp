// How the supervisor routes what the service sends: replies to their call-backs, requests as a
// signal. The service end here is the service's own local server driven by the test.

#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ZNLocalServer.h"
#include "ZNProcess.h"

#include <QSignalSpy>

#include <csignal>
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
    void initTestCase()
    {
        // The test plays the service and counts its frames: no heartbeats among them.
        ZNProcess::Timing timing;
        timing.heartbeatIntervalMs = 600000;
        ZNProcess::SetTimingForTest(timing);
    }
    void repliesAndRequests();
    void answeredCallsNeverCrowdOutAWaitingOne();
    void eachPageHasItsOwnBound();
    void refusalsReachTheCallsOwnCallbackAndGoneOwnersLetGo();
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

void TestSupervisorRouting::answeredCallsNeverCrowdOutAWaitingOne()
{
    ZNProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 0);
    ZNLocalServer service(process.ServerName());
    QSignalSpy frames(&service, &ZNLocalServer::IncomingData);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(5000));

    // A page's long call, then 12 000 short calls, each answered at once.
    int longAnswers = 0;
    process.SendMessage(QStringLiteral("plugin.Gearlink.long"), {}, [&longAnswers](const CallbackEvent&) {
        ++longAnswers;
    });
    QTRY_COMPARE(frames.count(), 1);
    IPCPacket first;
    QVERIFY(first.Parse(frames.takeFirst().at(0).toByteArray()));
    const int longId = first.HeaderRequestId();
    int shortAnswers = 0;
    const int shortCalls = 12000;
    for (int i = 0; i < shortCalls; ++i) {
        process.SendMessage(QStringLiteral("plugin.echo.short"), {i}, [&shortAnswers](const CallbackEvent&) {
            ++shortAnswers;
        });
        QVERIFY(frames.wait(2000) || !frames.isEmpty());
        IPCPacket call;
        QVERIFY(call.Parse(frames.takeFirst().at(0).toByteArray()));
        service.SendBytes(Reply(call.HeaderRequestId(), 0, i));
        if (i % 500 == 0)
            QTRY_COMPARE(shortAnswers, i + 1);
    }
    QTRY_COMPARE(shortAnswers, shortCalls);
    QCOMPARE(process.CallbackCount(), 1);
    service.SendBytes(Reply(longId, 0, QStringLiteral("done")));
    QTRY_COMPARE(longAnswers, 1);
    QCOMPARE(process.CallbackCount(), 0);
    process.Terminate(false);
}

void TestSupervisorRouting::eachPageHasItsOwnBound()
{
    ZNProcess::SetMaxCallsPerOwnerForTest(50);
    ZNProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 0);
    ZNLocalServer service(process.ServerName());
    QSignalSpy frames(&service, &ZNLocalServer::IncomingData);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(5000));

    // Page 1 floods; its calls past the bound are refused at once, and page 2 is not affected.
    QList<int> busyCodes;
    for (int i = 0; i < 60; ++i)
        process.SendMessage(QStringLiteral("plugin.echo.busy"), {i}, [&busyCodes](const CallbackEvent& e) {
            busyCodes << e.code;
        }, 1);
    QCOMPARE(busyCodes.size(), 10);
    QCOMPARE(busyCodes.count(ZNProcess::kCodeTooManyCalls), 10);
    QList<CallbackEvent> other;
    process.SendMessage(QStringLiteral("plugin.echo.other"), {}, [&other](const CallbackEvent& e) { other << e; }, 2);
    QCOMPARE(other.size(), 0);
    QCOMPARE(process.CallbackCount(), 51);
    // Only 51 frames went out; the last is page 2's call, answered twice (a call may be).
    QTRY_COMPARE(frames.count(), 51);
    IPCPacket last;
    QVERIFY(last.Parse(frames.last().at(0).toByteArray()));
    service.SendBytes(Reply(last.HeaderRequestId(), 1, QStringLiteral("half")));
    service.SendBytes(Reply(last.HeaderRequestId(), 0, QStringLiteral("done")));
    QTRY_COMPARE(other.size(), 2);
    QCOMPARE(other.at(1).response, QVariant(QStringLiteral("done")));
    // An answer frees room for one more call of page 1.
    IPCPacket firstBusy;
    QVERIFY(firstBusy.Parse(frames.first().at(0).toByteArray()));
    service.SendBytes(Reply(firstBusy.HeaderRequestId(), 0, 0));
    QTRY_COMPARE(busyCodes.size(), 11);
    process.SendMessage(QStringLiteral("plugin.echo.busy"), {}, [&busyCodes](const CallbackEvent& e) {
        busyCodes << e.code;
    }, 1);
    QCOMPARE(busyCodes.size(), 11);
    QCOMPARE(process.CallbackCount(), 50);
    ZNProcess::SetMaxCallsPerOwnerForTest(0);
    process.Terminate(false);
}

void TestSupervisorRouting::refusalsReachTheCallsOwnCallbackAndGoneOwnersLetGo()
{
    ZNProcess::SetMaxCallsPerOwnerForTest(5);
    ZNLocalServer::ResetAttemptsForTest();
    ZNProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 0);
    ZNLocalServer service(process.ServerName());
    QSignalSpy frames(&service, &ZNLocalServer::IncomingData);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(5000));
    const quint64 document = 0x100000001ULL;  // documents are numbered past 32 bits

    QList<CallbackEvent> answers;
    auto record = [&answers](const CallbackEvent& e) { answers << e; };
    for (int i = 0; i < 6; ++i)
        process.SendMessage(QStringLiteral("plugin.ZELKA.silent"), {i, QStringLiteral("cb_%1").arg(i)}, record, document);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).code, ZNProcess::kCodeTooManyCalls);
    QCOMPARE(answers.at(0).funcName, std::string("cb_5"));

    // The service tells that two calls take no answer: they wait no more, and hear nothing.
    QTRY_COMPARE(frames.count(), 5);
    for (int k : {0, 1}) {
        IPCPacket call;
        QVERIFY(call.Parse(frames.at(k).at(0).toByteArray()));
        service.SendBytes(Reply(call.HeaderRequestId(), LocalLink::kNoAnswerCode, QString()));
    }
    QTRY_COMPARE(process.WaitingCallsOf(document), 3);
    QCOMPARE(answers.size(), 1);

    // The document went: the rest let go without a call, and the owner has its whole bound again.
    process.ReleaseOwner(document);
    QCOMPARE(process.WaitingCallsOf(document), 0);
    QCOMPARE(process.CallbackCount(), 0);
    for (int i = 0; i < 5; ++i)
        process.SendMessage(QStringLiteral("plugin.ZELKA.silent"), {QStringLiteral("again")}, record, document);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(process.WaitingCallsOf(document), 5);

    // A service that dies answers its waiting calls, each to its own call-back.
    QTRY_COMPARE(frames.count(), 10);
    QSignalSpy stopped(&process, &ZNProcess::OnProcessStateChanged);
    ::kill(pid_t(process.ProcessId()), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 6, 10000);
    for (int i = 1; i < 6; ++i) {
        QCOMPARE(answers.at(i).code, ZNProcess::kCodeServiceLost);
        QCOMPARE(answers.at(i).funcName, std::string("again"));
    }
    ZNProcess::SetMaxCallsPerOwnerForTest(0);
    process.Terminate(true);
}

QTEST_GUILESS_MAIN(TestSupervisorRouting)
#include "tst_supervisorrouting.moc"
