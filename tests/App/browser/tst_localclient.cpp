// The browser's link client against an in-process server that speaks the service's handshake.

#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ZNLocalClient.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

namespace {
QByteArray Frame(int id, const QString& argument)
{
    ZNProcessMessagePtr m = ZNProcessMessage::Create("plugin.t.call", CallbackFunc());
    m->AddArgument(argument);
    return IPCTransmit::EncodeMessage(m.get(), id);
}

// Accepts connections and records what arrives on each.
struct FakeService {
    QLocalServer server;
    QList<QLocalSocket*> sockets;
    QHash<QLocalSocket*, QByteArray> received;

    explicit FakeService(const QString& name)
    {
        QLocalServer::removeServer(LocalLink::ServerPath(name));
        server.listen(LocalLink::ServerPath(name));
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* s = server.nextPendingConnection()) {
                sockets << s;
                QObject::connect(s, &QLocalSocket::readyRead, [this, s] { received[s] += s->readAll(); });
            }
        });
    }
    QLocalSocket* WriterSocket() const
    {
        for (QLocalSocket* s : sockets)
            if (received.value(s).startsWith(LocalLink::kWriteSocket))
                return s;
        return nullptr;
    }
    QLocalSocket* ReaderSocket() const
    {
        QLocalSocket* w = WriterSocket();
        for (QLocalSocket* s : sockets)
            if (s != w)
                return s;
        return nullptr;
    }
    static void Write(QLocalSocket* s, const QByteArray& bytes)
    {
        s->write(bytes);
        s->flush();
    }
};

QString UniqueName(const char* tag)
{
    return QStringLiteral("tst_localclient_%1_%2").arg(QCoreApplication::applicationPid()).arg(tag);
}
}  // namespace

class TestLocalClient : public QObject {
    Q_OBJECT
private slots:
    void framesWaitForAcknowledgement();
    void readSocketReassemblesFrames();
    void largeFrameArrivesWhole();
    void largeFrameIsSentWholeAndInOrder();
    void acknowledgementTakenWhenTheNextFrameIsSent();
    void writeSocketClosedByThePeer();
    void absentServerGivesUpAfterThreeAttempts();
    void emptyNameUsesDefaultServer();
};

void TestLocalClient::framesWaitForAcknowledgement()
{
    const QString name = UniqueName("ack");
    FakeService service(name);
    ZNLocalClient client(name);
    QCOMPARE(client.ConnectLocalServer(name), 0);
    QVERIFY(client.IsConnected());
    QTRY_VERIFY(service.WriterSocket());
    QLocalSocket* writer = service.WriterSocket();
    QCOMPARE(service.received[writer], LocalLink::kWriteSocket);

    const QByteArray f1 = Frame(1, "one"), f2 = Frame(2, "two"), f3 = Frame(3, "three");
    client.SendBytes(f1);
    client.SendBytes(f2);
    client.SendBytes(f3);
    // The announcement is still unacknowledged: everything waits behind it.
    QCOMPARE(client.QueuedFrames(), 4);
    service.received[writer].clear();

    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(service.received[writer], f1);
    QCOMPARE(client.QueuedFrames(), 3);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(service.received[writer], f1 + f2);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(service.received[writer], f1 + f2 + f3);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(client.QueuedFrames(), 0);
}

void TestLocalClient::readSocketReassemblesFrames()
{
    const QString name = UniqueName("read");
    FakeService service(name);
    ZNLocalClient client(name);
    QSignalSpy incoming(&client, &ZNLocalClient::IncomingData);
    client.ConnectLocalServer(name);
    QTRY_VERIFY(service.ReaderSocket() && service.WriterSocket());
    QLocalSocket* reader = service.ReaderSocket();

    const QByteArray f1 = Frame(11, QString(3000, QLatin1Char('a')));
    // Three bytes say nothing: no frame and no acknowledgement.
    FakeService::Write(reader, f1.left(3));
    QVERIFY(!incoming.wait(100));
    QVERIFY(service.received[reader].isEmpty());
    FakeService::Write(reader, f1.mid(3, 1000));
    QVERIFY(!incoming.wait(100));
    FakeService::Write(reader, f1.mid(1003));
    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(incoming.at(0).at(0).toByteArray(), f1);
    QTRY_COMPARE(service.received[reader], LocalLink::kWriteCallback);

    // Two frames in one write come out one by one, each acknowledged.
    const QByteArray f2 = Frame(12, "x"), f3 = Frame(13, "y");
    FakeService::Write(reader, f2 + f3);
    QTRY_COMPARE(incoming.count(), 3);
    QCOMPARE(incoming.at(1).at(0).toByteArray(), f2);
    QCOMPARE(incoming.at(2).at(0).toByteArray(), f3);
    QTRY_COMPARE(service.received[reader], LocalLink::kWriteCallback.repeated(3));
}

void TestLocalClient::largeFrameArrivesWhole()
{
    const QString name = UniqueName("large");
    FakeService service(name);
    ZNLocalClient client(name);
    QSignalSpy incoming(&client, &ZNLocalClient::IncomingData);
    client.ConnectLocalServer(name);
    QTRY_VERIFY(service.ReaderSocket() && service.WriterSocket());
    const QByteArray big = Frame(21, QString(1 << 20, QLatin1Char('z')));
    FakeService::Write(service.ReaderSocket(), big);
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, 10000);
    QCOMPARE(incoming.at(0).at(0).toByteArray().size(), big.size());
    QVERIFY(incoming.at(0).at(0).toByteArray() == big);
    QTRY_COMPARE(service.received[service.ReaderSocket()], LocalLink::kWriteCallback);
}

void TestLocalClient::largeFrameIsSentWholeAndInOrder()
{
    // Far more than the socket buffers hold: the rest goes out as the service reads, and the exit
    // notice written meanwhile comes after it, not inside it.
    const QString name = UniqueName("largesend");
    FakeService service(name);
    ZNLocalClient client(name);
    client.ConnectLocalServer(name);
    QTRY_VERIFY(service.WriterSocket());
    QLocalSocket* writer = service.WriterSocket();
    const QByteArray big = Frame(31, QString(24 << 20, QLatin1Char('b')));
    const QByteArray notice = Frame(32, "bye");
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(client.QueuedFrames(), 0);
    client.SendBytes(big);
    client.SendImmediately(notice);
    const QByteArray expected = LocalLink::kWriteSocket + big + notice;
    QTRY_VERIFY_WITH_TIMEOUT(service.received[writer].size() >= expected.size(), 20000);
    QVERIFY(service.received[writer] == expected);
    QCOMPARE(client.QueuedFrames(), 1);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(client.QueuedFrames(), 0);
}

void TestLocalClient::acknowledgementTakenWhenTheNextFrameIsSent()
{
    // An acknowledgement that arrives while nothing waits behind the frame on the wire is not read
    // as it comes: a frame sent later still goes out at once, and one queued behind an
    // unacknowledged frame goes out when the acknowledgement comes.
    const QString name = UniqueName("lazyack");
    FakeService service(name);
    ZNLocalClient client(name);
    client.ConnectLocalServer(name);
    QTRY_VERIFY(service.WriterSocket());
    QLocalSocket* writer = service.WriterSocket();
    const QByteArray f1 = Frame(41, "one"), f2 = Frame(42, "two"), f3 = Frame(43, "three");
    // Each acknowledgement is in the client's socket once Write returns.
    FakeService::Write(writer, LocalLink::kWriteCallback);
    client.SendBytes(f1);
    QTRY_COMPARE(service.received[writer], LocalLink::kWriteSocket + f1);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    client.SendBytes(f2);
    client.SendBytes(f3);
    QTRY_COMPARE(service.received[writer], LocalLink::kWriteSocket + f1 + f2);
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(service.received[writer], LocalLink::kWriteSocket + f1 + f2 + f3);
}

void TestLocalClient::writeSocketClosedByThePeer()
{
    const QString name = UniqueName("writerclosed");
    FakeService service(name);
    ZNLocalClient client(name);
    client.ConnectLocalServer(name);
    QTRY_VERIFY(service.WriterSocket());
    QVERIFY(client.IsConnected());
    QLocalSocket* writer = service.WriterSocket();
    FakeService::Write(writer, LocalLink::kWriteCallback);
    QTRY_COMPARE(client.QueuedFrames(), 0);
    writer->abort();
    // The frame finds the connection gone: the link is down, and nothing is left queued on a
    // connection that cannot take it (nor does the process end by SIGPIPE).
    client.SendBytes(Frame(51, "lost"));
    QTRY_VERIFY(!client.IsConnected());
    client.SendBytes(Frame(52, "after"));
    QVERIFY(!client.IsConnected());
}

void TestLocalClient::absentServerGivesUpAfterThreeAttempts()
{
    ZNLocalClient::SetConnectTimingForTest(3000, 100);
    const QString name = UniqueName("absent");
    ZNLocalClient client(name);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client.ConnectLocalServer(name), 0);
    // Three attempts, each failure followed by the pause.
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!client.IsConnected());
    timer.restart();
    QCOMPARE(client.ConnectLocalServer(name), -100);
    QVERIFY(timer.elapsed() < 100);
    // Nothing is sent on a link that is not up.
    client.SendBytes(Frame(1, "x"));
    QCOMPARE(client.QueuedFrames(), 0);
    ZNLocalClient::SetConnectTimingForTest(3000, 300);
}

void TestLocalClient::emptyNameUsesDefaultServer()
{
    FakeService service(LocalLink::kDefaultServerName);
    ZNLocalClient client(QString{});
    QCOMPARE(client.ServerName(), QStringLiteral("LocalProcessServer"));
    client.ConnectLocalServer(QString());
    QVERIFY(client.IsConnected());
    QTRY_VERIFY(service.WriterSocket());
}

QTEST_GUILESS_MAIN(TestLocalClient)
#include "tst_localclient.moc"
