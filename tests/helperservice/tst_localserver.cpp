// The service's local server against raw local sockets playing the browser.

#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ZNLocalServer.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Makes a frame whose id and payload length tell it from others. In these tests negative ids go
// from the server to a reader and positive ones from a writer to the server.
QByteArray Frame(int id, int payload = 10)
{
    ZNProcessMessagePtr m = ZNProcessMessage::Create("plugin.t.call", CallbackFunc());
    m->AddArgument(QString(payload, QLatin1Char('p')));
    return IPCTransmit::EncodeMessage(m.get(), id);
}

QString UniqueName(const char* tag)
{
    return QStringLiteral("tst_localserver_%1_%2").arg(QCoreApplication::applicationPid()).arg(tag);
}

// One end of the browser: a socket that keeps what it receives.
struct Peer {
    QLocalSocket socket;
    // Everything received since the connection, in order and never trimmed by Peer itself, so
    // tests compare against the whole sum, such as f1 + f2. It grows only while events are
    // processed.
    QByteArray received;
    explicit Peer(const QString& name)
    {
        // Connected before the socket is, so that no early data is missed. The lambda holds this,
        // so a Peer has to stay at its address.
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToServer(LocalLink::ServerPath(name));
        // This waits for the client side only. The server takes the connection up in its own event
        // handling, which is why tests then wait for ConnectionCount or ReaderCount.
        socket.waitForConnected(1000);
    }
    void Write(const QByteArray& bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop, so that
        // separate writes can reach the server as separate pieces.
        socket.flush();
    }
};
}  // namespace

// Plays the browser with raw sockets to pin down the link's rules. A socket counts as a reader
// until it announces itself with kWriteSocket; from then on it is a writer, and the server
// acknowledges the announcement and its frames with kWriteCallback. A reader sends the same bytes
// back for a frame before it is given the next. Server and peers share one thread here, so nothing
// moves unless a test waits with QTRY_COMPARE or qWait.
class TestLocalServer : public QObject {
    Q_OBJECT
private slots:
    // The attempt count is shared by all servers in the process. Without the reset, the tests
    // would run into the limit that attemptsAreLimited checks.
    void init() { ZNLocalServer::ResetAttemptsForTest(); }
    void writerIsAnnouncedAndAcknowledged();
    void readerGetsOneFrameAtATime();
    void beforeAnnouncementEverySocketIsReader();
    void framesAreCutByLength_data();
    void framesAreCutByLength();
    void noReaderDropsFrame();
    void disconnectedReaderTakesItsQueue();
    void replyGoesOnlyToAskingPeer();
    void sendFromWorkerThread();
    void secondServerOnNameDoesNotListen();
    void staleNameIsReplaced();
    void attemptsAreLimited();
    void socketIsOwnerOnly();
    void handlerWithItsOwnLoopGetsTheFramesBehind();
};

void TestLocalServer::writerIsAnnouncedAndAcknowledged()
{
    const QString name = UniqueName("announce");
    ZNLocalServer server(name);
    QVERIFY(server.IsListening());
    Peer writer(name);
    QTRY_COMPARE(server.ConnectionCount(), 1);
    // Three bytes are not enough to look at.
    writer.Write("wri");
    // Gives the server time to answer too early; without the wait the emptiness check would pass
    // before the bytes had even been read.
    QTest::qWait(50);
    QVERIFY(writer.received.isEmpty());
    writer.Write("te_socket");
    QTRY_COMPARE(writer.received, LocalLink::kWriteCallback);
    QCOMPARE(server.ReaderCount(), 0);
}

void TestLocalServer::readerGetsOneFrameAtATime()
{
    const QString name = UniqueName("queue");
    ZNLocalServer server(name);
    Peer writer(name);
    Peer reader(name);
    writer.Write(LocalLink::kWriteSocket);
    // Both sockets start out as readers. Waiting for one to remain makes sure the writer has been
    // recognised before a frame is sent, or it would get the frame too.
    QTRY_COMPARE(server.ReaderCount(), 1);
    const QByteArray f1 = Frame(-1), f2 = Frame(-2), f3 = Frame(-3);
    // All three are handed over at once, but only f1 may go out; f2 and f3 wait in the reader's
    // queue for one acknowledgement each.
    server.SendBytes(f1);
    server.SendBytes(f2);
    server.SendBytes(f3);
    QTRY_COMPARE(reader.received, f1);
    reader.Write(LocalLink::kWriteCallback);
    QTRY_COMPARE(reader.received, f1 + f2);
    reader.Write(LocalLink::kWriteCallback);
    QTRY_COMPARE(reader.received, f1 + f2 + f3);
    // The writer saw the answer to its announcement and none of the three frames.
    QCOMPARE(writer.received, LocalLink::kWriteCallback);
}

void TestLocalServer::beforeAnnouncementEverySocketIsReader()
{
    const QString name = UniqueName("both");
    ZNLocalServer server(name);
    Peer a(name);
    Peer b(name);
    QTRY_COMPARE(server.ReaderCount(), 2);
    const QByteArray f = Frame(-1);
    server.SendBytes(f);
    QTRY_COMPARE(a.received, f);
    QTRY_COMPARE(b.received, f);
}

void TestLocalServer::framesAreCutByLength_data()
{
    QTest::addColumn<QList<int>>("pieces");  // sizes of the writes; the rest in the last
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("payload");
    // The payload brings the frame to the size named: 4939 + 61 = 5000, and in the next row 1439 +
    // 61 = 1500.
    QTest::newRow("5000 bytes as 4096 + 904") << QList<int>{4096} << 1 << 4939;
    QTest::newRow("1500 bytes as 1000 + 500") << QList<int>{1000} << 1 << 1439;
    QTest::newRow("whole frame in one write") << QList<int>{} << 1 << 100;
    QTest::newRow("two frames in one write") << QList<int>{} << 2 << 100;
    // With 61 bytes around 60 characters a frame is 121 bytes, so the first write of 150 ends 29
    // bytes into the second frame.
    QTest::newRow("three frames, cut inside the second") << QList<int>{150} << 3 << 60;
}

void TestLocalServer::framesAreCutByLength()
{
    QFETCH(QList<int>, pieces);
    QFETCH(int, frames);
    QFETCH(int, payload);
    const QString name = UniqueName("cut");
    ZNLocalServer server(name);
    QSignalSpy incoming(&server, &ZNLocalServer::IncomingData);
    Peer writer(name);
    writer.Write(LocalLink::kWriteSocket);
    QTRY_COMPARE(writer.received, LocalLink::kWriteCallback);
    QByteArray stream;
    QList<QByteArray> sent;
    for (int i = 0; i < frames; ++i) {
        sent << Frame(i + 1, payload);
        stream += sent.last();
    }
    if (frames == 1 && payload > 1000)
        QVERIFY(stream.size() == 5000 || stream.size() == 1500);
    int offset = 0;
    for (int size : pieces) {
        writer.Write(stream.mid(offset, size));
        offset += size;
        // Lets the server read this piece by itself, so that the next one does not simply join it
        // in the socket's buffer.
        QTest::qWait(30);
    }
    // Sends what the listed sizes leave over, which is the whole stream when there are none.
    writer.Write(stream.mid(offset));
    QTRY_COMPARE(incoming.count(), frames);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(incoming.at(i).at(0).toByteArray(), sent.at(i));
        // The second argument is the process id of the sender. The raw sockets live in this
        // process, so it is the test's own.
        QCOMPARE(incoming.at(i).at(1).toLongLong(), qint64(::getpid()));
    }
    // One acknowledgement for the announcement and one per frame.
    QTRY_COMPARE(writer.received, LocalLink::kWriteCallback.repeated(frames + 1));
}

void TestLocalServer::noReaderDropsFrame()
{
    const QString name = UniqueName("noreader");
    ZNLocalServer server(name);
    // No reader is connected, so this frame must be dropped and not kept. If it were kept, the
    // reader below would receive it ahead of f.
    server.SendBytes(Frame(-1));
    Peer reader(name);
    QTRY_COMPARE(server.ReaderCount(), 1);
    const QByteArray f = Frame(-2);
    server.SendBytes(f);
    QTRY_COMPARE(reader.received, f);
}

void TestLocalServer::disconnectedReaderTakesItsQueue()
{
    const QString name = UniqueName("reconnect");
    ZNLocalServer server(name);
    // Held by pointer so that the peer can be destroyed in the middle of the test.
    auto first = std::make_unique<Peer>(name);
    QTRY_COMPARE(server.ReaderCount(), 1);
    const QByteArray f1 = Frame(-1);
    server.SendBytes(f1);
    QTRY_COMPARE(first->received, f1);
    first.reset();  // gone without acknowledging
    // The server has to notice the loss first. f1 was never acknowledged, and if its queue
    // outlived the connection, the second reader would get f1 or wait behind it.
    QTRY_COMPARE(server.ConnectionCount(), 0);
    Peer second(name);
    QTRY_COMPARE(server.ReaderCount(), 1);
    const QByteArray f2 = Frame(-2);
    server.SendBytes(f2);
    QTRY_COMPARE(second.received, f2);
}

void TestLocalServer::replyGoesOnlyToAskingPeer()
{
    const QString name = UniqueName("peer");
    ZNLocalServer server(name);
    Peer reader(name);
    QTRY_COMPARE(server.ReaderCount(), 1);
    // No peer here belongs to process 1, so the frame goes nowhere; sent to the reader by mistake,
    // it would arrive before the right one.
    server.SendDataToPeer(Frame(-1), 1);  // some other process
    const QByteArray mine = Frame(-2);
    server.SendDataToPeer(mine, ::getpid());
    QTRY_COMPARE(reader.received, mine);
}

void TestLocalServer::sendFromWorkerThread()
{
    const QString name = UniqueName("thread");
    ZNLocalServer server(name);
    Peer reader(name);
    QTRY_COMPARE(server.ReaderCount(), 1);
    const QByteArray f1 = Frame(-1), f2 = Frame(-2);
    std::thread worker([&] {
        server.SendBytes(f1);
        server.SendBytes(f2);
    });
    // The join blocks the thread that runs the server's event loop, so SendBytes has to return
    // without waiting for that loop. The frames go out afterwards, still in order and one per
    // acknowledgement.
    worker.join();
    QTRY_COMPARE(reader.received, f1);
    reader.Write(LocalLink::kWriteCallback);
    QTRY_COMPARE(reader.received, f1 + f2);
}

void TestLocalServer::secondServerOnNameDoesNotListen()
{
    const QString name = UniqueName("second");
    ZNLocalServer first(name);
    QVERIFY(first.IsListening());
    ZNLocalServer second(name);
    QVERIFY(!second.IsListening());
    QVERIFY(first.IsListening());
}

void TestLocalServer::staleNameIsReplaced()
{
    // A socket file whose server died: bound, never listened on, not removed.
    const QString name = UniqueName("stale");
    const QByteArray path = QFile::encodeName(LocalLink::ServerPath(name));
    // Uses plain system calls because closing such a socket leaves its file in place, which is
    // just the state a dead server leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));
    ZNLocalServer server(name);
    QVERIFY(server.IsListening());
}

void TestLocalServer::attemptsAreLimited()
{
    const QString name = UniqueName("attempts");
    ZNLocalServer first(name);                  // attempt 1
    // The constructor already made the first attempt. Attempts two and three fail with -1 because
    // the name is in use, and the fourth gets -100, the code for too many attempts.
    QCOMPARE(first.InitLocalServer(name), -1);  // 2: served by itself now
    QCOMPARE(first.InitLocalServer(name), -1);  // 3
    QCOMPARE(first.InitLocalServer(name), -100);
}

void TestLocalServer::socketIsOwnerOnly()
{
    const QString name = UniqueName("mode");
    ZNLocalServer server(name);
    const QFileInfo info(LocalLink::ServerPath(name));
    QVERIFY(info.exists());
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // The folder counts as well: deleting or replacing a file depends on write access to its
    // directory, not on the file's own mode.
    QVERIFY(!QFileInfo(info.path()).permission(QFile::WriteOther));
}

void TestLocalServer::handlerWithItsOwnLoopGetsTheFramesBehind()
{
    // A call's handler that runs an event loop of its own (a plugin's modal window) still gets
    // the frames sent after it, the heartbeat among them, each acknowledged.
    const QString name = UniqueName("nested");
    ZNLocalServer server(name);
    Peer writer(name);
    Peer reader(name);
    writer.Write(LocalLink::kWriteSocket);
    QTRY_COMPARE(server.ReaderCount(), 1);
    QTRY_COMPARE(writer.received, LocalLink::kWriteCallback);
    // Drops the answer to the announcement, so that from here on the count of acknowledgements
    // equals the count of frames.
    writer.received.clear();
    const QByteArray f1 = Frame(1), f2 = Frame(2), f3 = Frame(3);
    QList<QByteArray> seen;
    QList<QByteArray> seenInside;
    QEventLoop* inside = nullptr;
    connect(&server, &ZNLocalServer::IncomingData, this, [&](const QByteArray& data, qint64) {
        seen << data;
        // Set while the inner loop runs, so frames arriving meanwhile are recorded as seen inside.
        // The second of them ends the loop.
        if (inside) {
            seenInside << data;
            if (seenInside.size() == 2)
                inside->quit();
            return;
        }
        if (data != f1)
            return;
        QEventLoop loop;
        inside = &loop;
        // As the browser does: each frame goes out once the one before has been acknowledged.
        int sent = 1;
        // Peer's own slot was connected first and so runs first, which means received already
        // holds the new bytes when they are counted. With the loop as context, the connection ends
        // with it and sent is not used afterwards.
        connect(&writer.socket, &QLocalSocket::readyRead, &loop, [&] {
            const int acks = writer.received.count(LocalLink::kWriteCallback);
            if (acks == 1 && sent == 1)
                writer.Write(f2), sent = 2;
            else if (acks == 2 && sent == 2)
                writer.Write(f3), sent = 3;
        });
        // Ends the inner loop if the frames never come. It is shorter than the 15 seconds waited
        // below, so a failure shows as a wrong result and not as a hang.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        inside = nullptr;
    });
    writer.Write(f1);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 15000);
    QCOMPARE(seenInside, (QList<QByteArray>{f2, f3}));
    QTRY_COMPARE(writer.received.count(LocalLink::kWriteCallback), 3);
}

QTEST_GUILESS_MAIN(TestLocalServer)
#include "tst_localserver.moc"
