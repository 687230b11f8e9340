// ZNSharedMemoryCallback against a scripted server that owns the channel: the request packet, the
// reply checks, and failing at once when no service is there.

#include "IPCPacket.h"
#include "ZNSharedMemoryCallback.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstring>
#include <functional>
#include <thread>

namespace {

// Tag and process id give every test a channel of its own: tag "req" in process 4242 makes the
// segment "DeviceShareMemoryKey.req.4242". Server and client must be given the same names to meet.
CallChannel::Names TestNames(const char* tag)
{
    CallChannel::Names n;
    const QString suffix = QStringLiteral(".%1.%2").arg(QLatin1String(tag)).arg(QCoreApplication::applicationPid());
    n.segment = QStringLiteral("DeviceShareMemoryKey") + suffix;
    n.ask = QStringLiteral("lockAsk_") + suffix;
    n.answer = QStringLiteral("lockAns_") + suffix;
    n.response = QStringLiteral("lockRespone_") + suffix;
    return n;
}

// The message name plays no part in the request; what counts is the argument list that fill
// writes.
CefRefPtr<CefProcessMessage> Message(std::function<void(CefRefPtr<CefListValue>)> fill)
{
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("ignored");
    fill(m->GetArgumentList());
    return m;
}

CefRefPtr<CefProcessMessage> Named(const char* name)
{
    return Message([name](CefRefPtr<CefListValue> l) { l->SetString(0, name); });
}

// What the scripted server saw of one request.
struct Seen {
    int requestId = 0;
    QString name;
    QVariantList arguments;
};

// Owns the channel and serves one request at a time the way the service does, writing what the
// script returns: a list of raw replies, each posted with one release of the response semaphore.
class ScriptedServer {
public:
    using Script = std::function<QList<QByteArray>(const Seen&)>;

    explicit ScriptedServer(const CallChannel::Names& names, qint64 size = 64 * 1024)
    {
        CallChannel::ServeState state;
        // channel is null when serving fails, so tests check it before Start().
        channel = CallChannel::serve(names, size, &state);
    }
    ~ScriptedServer()
    {
        // The thread uses the channel until it is joined, so it has to end before the owner mark
        // is cleared and the channel destroyed.
        Stop();
        // As the service does when it ends.
        if (channel)
            channel->segment().setOwnerPid(0);
    }

    void Start(Script script)
    {
        // Set before the thread starts, which therefore reads it without a lock.
        script_ = std::move(script);
        thread_ = std::thread([this] { Run(); });
    }
    // Returns once the thread has finished its current round; after that, seen no longer changes.
    // A second call does nothing, so a test may stop the server early and leave the rest to the
    // destructor.
    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    // Builds a well-formed reply: the id of the request it answers, then the text as first field.
    static QByteArray Reply(int requestId, const QString& text)
    {
        IPCPacket p(requestId);
        p.WriteString(text);
        return p.Finish();
    }

    std::unique_ptr<CallChannel> channel;
    QList<Seen> seen;

private:
    // One round: take the answer semaphore as the sign that a request is in the segment, read it,
    // give the semaphore back, then take it again before the first reply. Run() does not release
    // it after replying; a reply is announced through the response semaphore.
    void Run()
    {
        while (running_) {
            // The wait is bounded so that running_ is looked at again when no request comes.
            if (!channel->answer().acquire(50))
                continue;
            Seen s;
            channel->segment().lock();
            const char* data = static_cast<const char*>(channel->segment().data());
            IPCPacket::Header h;
            // The segment is larger than the packet, so the length to parse is taken from the
            // header first.
            IPCPacket::PeekHeader(data, channel->segment().size(), &h);
            IPCPacket p;
            p.Parse(data, h.totalLength);
            p.ReadString(&s.name);
            p.ReadValueList(&s.arguments);
            s.requestId = h.requestId;
            channel->segment().unlock();
            channel->answer().release();
            // Recorded before the reply is posted, so a client that has its answer is already
            // listed here.
            seen.append(s);
            bool first = true;
            for (const QByteArray& reply : script_(s)) {
                if (first)
                    channel->answer().acquire();
                first = false;
                channel->segment().lock();
                // Clears what a longer request would leave behind the end of a short reply.
                std::memset(channel->segment().data(), 0, size_t(channel->segment().size()));
                std::memcpy(channel->segment().data(), reply.constData(), size_t(reply.size()));
                channel->segment().unlock();
                // Released after the reply is complete and the segment unlocked, so the woken
                // client finds all of it.
                channel->response().release();
            }
        }
    }

    Script script_;
    std::thread thread_;
    std::atomic<bool> running_{true};
};

}  // namespace

// Most tests run a scripted server and a real client in one process, joined by the names from
// TestNames(). Qt Test runs the slots in the order of their declaration, and the request ids go on
// counting from one test to the next.
class TstShmClient : public QObject {
    Q_OBJECT

private slots:
    // Has to stay the first slot: a call made by a test above it would use up the id expected
    // here.
    void requestPacket()
    {
        // First test of the program: the first request of a process carries 61441.
        const auto names = TestNames("req");
        ScriptedServer server(names);
        QVERIFY(server.channel);
        server.Start([](const Seen& s) { return QList<QByteArray>{ScriptedServer::Reply(s.requestId, "ok")}; });
        ZNSharedMemoryCallback client(names);

        auto message = Message([](CefRefPtr<CefListValue> l) {
            l->SetString(0, "syncInvokeMethod");
            l->SetString(1, "plugin.x.y");
            l->SetNull(2);
            l->SetBool(3, true);
            l->SetInt(4, -7);
            l->SetDouble(5, 2.5);
            l->SetList(6, CefListValue::Create());
            l->SetString(7, "末尾");
        });
        QCOMPARE(client.Call(message), QStringLiteral("ok"));
        // The function object takes the same way as Call(), so the server sees a second request
        // with the next id.
        QCOMPARE(client.GetCallFunction()(Named("QSignature")), QStringLiteral("ok"));
        // Joins the server thread before its records are read.
        server.Stop();

        QCOMPARE(server.seen.size(), 2);
        QCOMPARE(server.seen.at(0).requestId, 61441);
        QCOMPARE(server.seen.at(1).requestId, 61442);
        QCOMPARE(server.seen.at(0).name, QStringLiteral("syncInvokeMethod"));
        // null becomes "nullptr"; a nested list is left out.
        QCOMPARE(server.seen.at(0).arguments,
                 (QVariantList{"plugin.x.y", "nullptr", true, -7, 2.5, QStringLiteral("末尾")}));
        QCOMPARE(server.seen.at(1).name, QStringLiteral("QSignature"));
        QVERIFY(server.seen.at(1).arguments.isEmpty());
    }

    // When the first value is not a string the name is empty, and the value is not used up: 5 is
    // still the first argument. BuildRequest needs no channel, so there is no server here.
    void nameNotFirst()
    {
        char* buffer = nullptr;
        qint32 length = 0;
        qint32 id = 0;
        QVERIFY(ZNSharedMemoryCallback::BuildRequest(Message([](CefRefPtr<CefListValue> l) { l->SetInt(0, 5); }),
                                                     &buffer, &length, &id));
        // The buffer belongs to the caller and is freed with delete[].
        std::unique_ptr<char[]> owned(buffer);
        IPCPacket p;
        QVERIFY(p.Parse(buffer, length));
        // The length in the header covers the whole packet, header included.
        QCOMPARE(p.GetHeader().totalLength, length);
        QCOMPARE(p.HeaderRequestId(), id);
        QString name;
        QVariantList args;
        QVERIFY(p.ReadString(&name));
        QVERIFY(p.ReadValueList(&args));
        QCOMPARE(name, QString());
        QCOMPARE(args, QVariantList{5});
    }

    void badReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong magic") << 0;
        QTest::newRow("header size not 16") << 1;
        QTest::newRow("length past the segment") << 2;
        QTest::newRow("first field not a string") << 3;
        QTest::newRow("zero length") << 4;
    }
    void badReplies()
    {
        QFETCH(int, kind);
        const auto names = TestNames("bad");
        ScriptedServer server(names);
        QVERIFY(server.channel);
        // The request named "bad" gets a sound reply with one thing damaged; "good" gets it
        // untouched. The offsets are those of the header fields: 0 magic, 4 total length, 8 header
        // size.
        server.Start([kind](const Seen& s) {
            if (s.name == QLatin1String("good"))
                return QList<QByteArray>{ScriptedServer::Reply(s.requestId, "fine")};
            QByteArray r = ScriptedServer::Reply(s.requestId, "broken");
            auto put = [&r](int offset, qint32 v) { std::memcpy(r.data() + offset, &v, 4); };
            switch (kind) {
            case 0: put(0, 0x0C02110E); break;
            case 1: put(8, 12); break;
            // The claim is 64 MiB in a segment of 64 KiB; a client that believed it would read far
            // past the end.
            case 2: put(4, 64 * 1024 * 1024); break;
            // This packet is well formed throughout; just the type of its first field is wrong.
            case 3: {
                IPCPacket p(s.requestId);
                p.WriteInt32(5);
                r = p.Finish();
                break;
            }
            case 4: put(4, 0); break;
            }
            return QList<QByteArray>{r};
        });
        ZNSharedMemoryCallback client(names);
        QCOMPARE(client.Call(Named("bad")), QString());
        // Admission is given back and the next call works.
        QTRY_COMPARE(server.channel->ask().available(), 1);
        QCOMPARE(client.Call(Named("good")), QStringLiteral("fine"));
    }

    void leftoverTokenDoesNotReturnTheRequest()
    {
        const auto names = TestNames("token");
        ScriptedServer server(names);
        QVERIFY(server.channel);
        server.Start([](const Seen& s) { return QList<QByteArray>{ScriptedServer::Reply(s.requestId, "mine")}; });
        ZNSharedMemoryCallback client(names);
        // A "reply ready" left over from an earlier failure: the block still holds our request.
        server.channel->response().release();
        // Whichever token the call takes, it answers with the reply, and so does the next call.
        QCOMPARE(client.Call(Named("x")), QStringLiteral("mine"));
        QCOMPARE(client.Call(Named("y")), QStringLiteral("mine"));
        // Two calls, two requests: the stray token did not make the client send anything again.
        QCOMPARE(server.seen.size(), 2);
    }

    void replyWithAnotherIdIsNotTaken()
    {
        const auto names = TestNames("otherid");
        // Shortens each wait, so the client notices sooner that the service has gone. The setting
        // is static and outlives this test, hence the reset to 0 at the end.
        ZNSharedMemoryCallback::SetWaitSliceForTesting(100);
        auto server = std::make_unique<ScriptedServer>(names);
        QVERIFY(server->channel);
        server->Start([](const Seen& s) { return QList<QByteArray>{ScriptedServer::Reply(s.requestId + 1, "not mine")}; });
        ZNSharedMemoryCallback client(names);
        // A start value other than empty shows that the call really returned an empty string.
        QString result = QStringLiteral("pending");
        // Call() blocks until the server is gone, so it needs a thread of its own; result is read
        // after the join.
        std::thread caller([&] { result = client.Call(Named("x")); });
        // The call keeps waiting for its own reply while the service lives; then it gives up.
        QTRY_COMPARE(server->channel->response().available(), 0);
        QTRY_COMPARE(server->seen.size(), 1);
        // Destroying the server clears the owner mark, and the waiting call then ends with an
        // empty result.
        server.reset();
        caller.join();
        QCOMPARE(result, QString());
        ZNSharedMemoryCallback::SetWaitSliceForTesting(0);
    }

    void requestLargerThanSegment()
    {
        const auto names = TestNames("big");
        ScriptedServer server(names, 4096);
        QVERIFY(server.channel);
        server.Start([](const Seen& s) { return QList<QByteArray>{ScriptedServer::Reply(s.requestId, "ok")}; });
        ZNSharedMemoryCallback client(names);
        // 10000 characters need more than 4096 bytes in any encoding, so the request cannot fit.
        const QString big(10000, QLatin1Char('x'));
        QCOMPARE(client.Call(Message([&](CefRefPtr<CefListValue> l) {
                     l->SetString(0, "syncInvokeMethod");
                     l->SetString(1, big);
                 })),
                 QString());
        // Checked without retrying: the ask semaphore must be free by the time the failed call
        // returns.
        QCOMPARE(server.channel->ask().available(), 1);
        QCOMPARE(client.Call(Named("small")), QStringLiteral("ok"));
    }

    void noServiceFailsAtOnce()
    {
        const auto names = TestNames("none");
        ZNSharedMemoryCallback client(names);
        QElapsedTimer t;
        t.start();
        QCOMPARE(client.Call(Named("syncInvokeMethod")), QString());
        {
            // A server that has gone: its segment kept alive by the client, its owner lock dropped.
            ScriptedServer server(names);
            QVERIFY(server.channel);
            server.Start([](const Seen& s) { return QList<QByteArray>{ScriptedServer::Reply(s.requestId, "up")}; });
            // The same client, whose first call failed, finds the channel once a server is there.
            QCOMPARE(client.Call(Named("x")), QStringLiteral("up"));
        }
        QCOMPARE(client.Call(Named("x")), QString());
        // The limit covers all three calls and the server's start and end, so neither failing call
        // can have sat through a long wait.
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_MAIN(TstShmClient)
#include "tst_shmclient.moc"
