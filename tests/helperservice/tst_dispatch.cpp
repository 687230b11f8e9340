// The service's request dispatch, with the browser's real link client on the other end.

#include "AppHelperClient.h"
#include "IPCTransmit.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "ZNLocalClient.h"
#include "ZNLocalServer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
QStringList g_logged;
void Record(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_logged << message;
}

// Builds an encoded frame as the browser would send it. Only the presence of a callback matters
// here: the no-op lambda marks the message as one that wants an answer, and an empty CallbackFunc
// makes it a notification. The reply never reaches the lambda, because the tests catch it as raw
// bytes with a spy.
QByteArray Request(const std::string& name, const QVariantList& args, bool wantsAnswer, int id)
{
    ZNProcessMessagePtr m =
        ZNProcessMessage::Create(name, wantsAnswer ? CallbackFunc([](const CallbackEvent&) {}) : CallbackFunc());
    for (const QVariant& a : args)
        m->AddArgument(a);
    return IPCTransmit::EncodeMessage(m.get(), id);
}

// The zeros remain when a frame does not parse, so the tests send non-zero ids (77, 6) to tell a
// real reply from a failed decode.
struct Decoded {
    int id = 0;
    int kind = 0;
    CallbackEvent event;
};

// Takes a reply apart in wire order: the id from the header, then the kind, then the body. The two
// body reads share the packet's read position, so they cannot change places.
Decoded DecodeReply(const QByteArray& frame)
{
    Decoded d;
    IPCPacket packet;
    if (!packet.Parse(frame))
        return d;
    d.id = packet.HeaderRequestId();
    packet.ReadInt32(&d.kind);
    IPCTransmit::ReadReplyBody(packet, &d.event);
    return d;
}

// The process id keeps two runs at the same time off each other's server names, and the tag keeps
// the tests of one run apart.
QString UniqueName(const char* tag)
{
    return QStringLiteral("tst_dispatch_%1_%2").arg(QCoreApplication::applicationPid()).arg(tag);
}
}  // namespace

// Checks what AppHelperClient does with a request, from received bytes to the reply or signal that
// comes out. Some tests put a ZNLocalClient on the other end and need the event loop, so they wait
// with QTRY_COMPARE. Others call ReceiveBufferIncoming or InvokeMethodThread directly and compare
// at once, which also demands that the signals are emitted before those calls return.
class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each test and each data row. The count of listen attempts outlives a single
    // server object, so without the reset earlier tests would use up the attempts of later ones.
    void init() { ZNLocalServer::ResetAttemptsForTest(); }
    void unknownPluginIsAnsweredToTheCaller_data();
    void unknownPluginIsAnsweredToTheCaller();
    void callWithoutCallbackBecomesNotification();
    void badMagicBecomesUnknown();
    void argumentValuesAreNotLogged();
    void piecesAreCollectedIntoFrames_data();
    void piecesAreCollectedIntoFrames();
    void sharedMemoryCallAnswersThroughSignal();
    void browserIdComesFromServerName_data();
    void browserIdComesFromServerName();
    void browserEndsOnlyWhenTold();
};

void TestDispatch::initTestCase()
{
    // The start-up plugin load ends with a message to the browser; let it go by before any test's
    // browser connects, so that each test sees only its own replies.
    plugin::PluginManager::instance();
    // The order matters: the load has to finish before processEvents can deliver the message it
    // leaves behind.
    PluginLoader::instance()->WaitLoaded();
    QCoreApplication::processEvents();
    plugin::PluginManager::ReleaseInstance();
}

void TestDispatch::unknownPluginIsAnsweredToTheCaller_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("plugin alias nobody has") << "plugin.NoSuch.open";
    QTest::newRow("three-part device name") << "IDCard.Reader.Read";
    QTest::newRow("plain word") << "hello";
}

void TestDispatch::unknownPluginIsAnsweredToTheCaller()
{
    QFETCH(QString, method);
    const QString name = UniqueName("answer");
    AppHelperClient service(name, true);
    ZNLocalClient browser(name);
    // Both spies exist before the connection is made, so nothing that arrives early is missed.
    QSignalSpy replies(&browser, &ZNLocalClient::IncomingData);
    QSignalSpy invoked(&service, &AppHelperClient::OnInvokeMethod);
    browser.ConnectLocalServer(name);
    QVERIFY(browser.IsConnected());
    browser.SendBytes(Request(method.toStdString(), {QStringLiteral("secret-value"), 3}, true, 77));
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(invoked.count(), 1);
    const Decoded d = DecodeReply(replies.at(0).at(0).toByteArray());
    // The id given to the request has to come back in the reply's header, since that is how the
    // caller matches an answer to its call.
    QCOMPARE(d.id, 77);
    QCOMPARE(d.kind, 2);
    QCOMPARE(d.event.code, -99);
    QCOMPARE(d.event.msg, std::string("Plugin is not found"));
    QCOMPARE(d.event.funcName, std::string("callbackFunction"));
    QCOMPARE(d.event.response, QVariant(QString()));
}

void TestDispatch::callWithoutCallbackBecomesNotification()
{
    const QString name = UniqueName("notify");
    AppHelperClient service(name, true);
    QSignalSpy notified(&service, &AppHelperClient::OnProcessMessageNotify);
    ZNLocalClient browser(name);
    QSignalSpy replies(&browser, &ZNLocalClient::IncomingData);
    browser.ConnectLocalServer(name);
    browser.SendBytes(Request("plugin.NoSuch.fire", {1, 2}, false, 5));
    QTRY_COMPARE(notified.count(), 1);
    QCOMPARE(notified.at(0).at(0).toString(), QStringLiteral("plugin.NoSuch.fire"));
    QCOMPARE(notified.at(0).at(1).toList(), (QVariantList{1, 2}));
    // A later call that wants an answer gets the first reply: none was sent for the notification.
    browser.SendBytes(Request("plugin.NoSuch.ask", {}, true, 6));
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(DecodeReply(replies.at(0).at(0).toByteArray()).id, 6);
}

// Watches two ways out for text: the service's OnMessage signal and Qt's message handler. Both
// requests carry the marker Hunter2 in an argument, one as a call and one as a notification, so
// both dispatch paths are covered.
void TestDispatch::argumentValuesAreNotLogged()
{
    const QString name = UniqueName("secret");
    AppHelperClient service(name, true);
    QStringList lines;
    connect(&service, &AppHelperClient::OnMessage, this, [&lines](const QString& line) { lines << line; });
    ZNLocalClient browser(name);
    QSignalSpy replies(&browser, &ZNLocalClient::IncomingData);
    browser.ConnectLocalServer(name);
    g_logged.clear();
    QtMessageHandler previous = qInstallMessageHandler(Record);
    browser.SendBytes(Request("plugin.ftp.login", {QStringLiteral("pw=Hunter2-secret")}, true, 8));
    browser.SendBytes(Request("plugin.ftp.note", {QStringLiteral("patient Hunter2-secret")}, false, 9));
    QTRY_COMPARE(replies.count(), 1);
    // The reply to id 8 says nothing about the notification with id 9, which is sent after it and
    // gets no answer. This wait gives it time to be handled while Record is still installed.
    QTest::qWait(50);
    qInstallMessageHandler(previous);
    lines += g_logged;
    // With no lines at all the loop below would pass without checking anything.
    QVERIFY(!lines.isEmpty());
    for (const QString& line : qAsConst(lines))
        QVERIFY2(!line.contains(QLatin1String("Hunter2")), qPrintable(line));
}

void TestDispatch::badMagicBecomesUnknown()
{
    AppHelperClient service(UniqueName("magic"), true);
    QSignalSpy notified(&service, &AppHelperClient::OnProcessMessageNotify);
    QByteArray frame = Request("plugin.x.y", {1}, true, 3);
    // Spoils the first byte and leaves the rest, so a request that wanted an answer must now come
    // out as a notification named "unknown" with no arguments.
    frame[0] = 'X';
    service.ReceiveBufferIncoming(frame.constData(), frame.size());
    QCOMPARE(notified.count(), 1);
    QCOMPARE(notified.at(0).at(0).toString(), QStringLiteral("unknown"));
    QVERIFY(notified.at(0).at(1).toList().isEmpty());
}

void TestDispatch::piecesAreCollectedIntoFrames_data()
{
    QTest::addColumn<QList<int>>("cuts");  // byte offsets where the stream is cut into pieces
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("payload");
    // The payload is chosen to hit the size in the row's name: 4941 characters plus 59 bytes for
    // the rest of the frame make 5000, and 1441 plus 59 make 1500. A longer method name in the
    // test would shift these sums.
    QTest::newRow("5000 as 4096 + 904") << QList<int>{4096} << 1 << 4941;
    QTest::newRow("1500 as 1000 + 500") << QList<int>{1000} << 1 << 1441;
    QTest::newRow("two frames joined") << QList<int>{} << 2 << 20;
    // At the same 59 bytes of overhead a 20-character frame is 79 bytes, so the cut at 120 falls
    // 41 bytes into the second frame.
    QTest::newRow("one and a half, then the rest") << QList<int>{120} << 2 << 20;
    QTest::newRow("byte by byte") << QList<int>{1, 2, 3, 4, 5, 16, 17, 40} << 1 << 20;
}

void TestDispatch::piecesAreCollectedIntoFrames()
{
    QFETCH(QList<int>, cuts);
    QFETCH(int, frames);
    QFETCH(int, payload);
    AppHelperClient service(UniqueName("pieces"), true);
    QSignalSpy notified(&service, &AppHelperClient::OnProcessMessageNotify);
    QByteArray stream;
    // The index goes into the method name, so the checks at the end can tell that the frames came
    // out in the order they went in.
    for (int i = 0; i < frames; ++i)
        stream += Request("plugin.p.n" + std::to_string(i), {QString(payload, QLatin1Char('x'))}, false, i + 1);
    // Guards the table: if the encoding changes size, the cuts no longer fall where the row names
    // say.
    if (payload > 1000)
        QVERIFY(stream.size() == 5000 || stream.size() == 1500);
    int from = 0;
    // Cuts are offsets from the start of the stream, and its end is added as the last one. For
    // {4096} and 5000 bytes the loop feeds 0 to 4096, then 4096 to 5000; with no cuts it feeds
    // everything at once.
    QList<int> ends = cuts;
    ends << stream.size();
    for (int end : ends) {
        service.ReceiveBufferIncoming(stream.constData() + from, end - from);
        from = end;
        // A single frame must not be announced before its last byte. With two frames an early
        // piece may already hold a complete one, so the check is left out there.
        if (end < stream.size() && frames == 1)
            QCOMPARE(notified.count(), 0);
    }
    QCOMPARE(notified.count(), frames);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(notified.at(i).at(0).toString(), QStringLiteral("plugin.p.n%1").arg(i));
        QCOMPARE(notified.at(i).at(1).toList().value(0).toString().size(), payload);
    }
}

void TestDispatch::sharedMemoryCallAnswersThroughSignal()
{
    // QSignalSpy can record an argument of this type only if the type is registered, so this comes
    // before the spy.
    qRegisterMetaType<CallbackEvent>();
    AppHelperClient service(UniqueName("shm"), true);
    QSignalSpy answered(&service, &AppHelperClient::OnCallbackThread);
    service.InvokeMethodThread(QStringLiteral("plugin.NoSuch.sync"), {}, 31);
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(1).toInt(), 31);
    QCOMPARE(answered.at(0).at(0).value<CallbackEvent>().code, -99);
}

void TestDispatch::browserIdComesFromServerName_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<qint64>("pid");
    // The id is the number after the last underscore, here 4242 and not 1700000000. A name without
    // such a number gives 0.
    QTest::newRow("browser pattern") << "server_number_1700000000_4242" << qint64(4242);
    QTest::newRow("no number") << "server_number_x" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestDispatch::browserIdComesFromServerName()
{
    QFETCH(QString, serverName);
    QFETCH(qint64, pid);
    QCOMPARE(AppHelperClient::ProcessIdFromServerName(serverName), pid);
}

// The watch reads the browser's end only from a check that could be made: with no descriptor
// left (a connection flood), opening /proc fails, and that is no end. A process that is gone, or
// whose id now belongs to a later process, has ended.
void TestDispatch::browserEndsOnlyWhenTold()
{
    QProcess browser;
    browser.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(browser.waitForStarted());
    const qint64 pid = browser.processId();
    // A process id can be reused, so the start time is kept with it to identify one particular
    // process.
    const quint64 started = AppHelperClient::ProcessStartTime(pid);
    QVERIFY(started != 0);
    QVERIFY(!AppHelperClient::ProcessEnded(pid, started));
    // The same id with another start time stands for a later process that was given the id, so the
    // watched one counts as ended.
    QVERIFY(AppHelperClient::ProcessEnded(pid, started + 1));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Descriptors are numbered from the lowest free one: below it all are taken, and the limit
    // forbids it and any higher one.
    const int lowestFree = ::dup(0);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit exhausted = saved;
    // The limit is one above the highest descriptor allowed. If the lowest free one is 7, then 0
    // to 6 are taken and a limit of 7 forbids 7 itself, so the next open fails.
    exhausted.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // Results are kept in variables until the limit is restored. A failing QVERIFY returns at once
    // and would leave the rest of the run unable to open files.
    const bool misread = AppHelperClient::ProcessEnded(pid, started);
    // Shows that the limit really took hold; otherwise a correct answer from ProcessEnded would
    // prove nothing.
    const bool cannotOpen = ::open("/proc/self/stat", O_RDONLY) < 0 && errno == EMFILE;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(cannotOpen);
    QVERIFY(!misread);

    browser.kill();
    // Waiting also reaps the child. Until then a killed process still has its entry under /proc.
    QVERIFY(browser.waitForFinished());
    QVERIFY(AppHelperClient::ProcessEnded(pid, started));
}

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
