// The local HTTP server under real clients (Qt's network manager on loopback) and the blocking post
// against the tests' recording server.
#include "JQHttpServer.h"
#include "JQNet.h"
#include "OtherUser.h"
#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

// What a client saw of one request. The status stays 0 when no HTTP status line arrived, because
// the reply then has no such attribute and an invalid variant converts to 0.
struct Fetched {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Makes Qt's asynchronous request blocking by running a nested event loop until the reply finishes
// or timeoutMs passes. Other objects on the calling thread go on getting their events meanwhile.
// Each call builds its own manager, so no connection is carried over from one call to the next.
Fetched fetch(const QByteArray& method, const QString& url, const QByteArray& body = QByteArray(),
              int timeoutMs = 10000)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    request.setRawHeader("X-Sent-Name", "Value 1");
    // A custom request puts the method on the wire as given, which lets requestAsSent check that a
    // lower-case "post" arrives unchanged.
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's receiver, so when the reply comes first and the loop is destroyed,
    // the pending shot is dropped instead of calling into a dead object.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    // A reply that is still running reports NoError, so the time-out has to be written in here;
    // otherwise a stalled request would look like a success with status 0.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    delete reply;
    return result;
}

// A request's head as a local program sends it, naming this server.
QByteArray rawGet(const char* path, quint16 port)
{
    // The port belongs in the Host line: callerChecks expects 403 for a loopback name without it
    // or with another one. No Content-Length is sent, so the request ends at the blank line.
    return QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
}

// Sends raw bytes and returns all that comes back until the server closes (or the bound passes).
QByteArray exchange(quint16 port, const QByteArray& request, int boundMs = 10000)
{
    // This client runs on blocking waits without an event loop, which works because the server
    // does its network work on a thread of its own. A failed connect gives the same empty result
    // as a connection closed without a byte.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(boundMs))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The end of the answer is told by the server's close, not by Content-Length, so bytes missing
    // from the body or following it show up in what the caller gets.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < boundMs) {
        // The clock can pass the bound between the loop's test and this line. With a bound of
        // 10000 and 10001 ms gone the difference is -1, which Qt takes as "wait without limit";
        // the floor of 1 keeps the wait finite.
        socket.waitForReadyRead(int(qMax<qint64>(1, boundMs - clock.elapsed())));
        answer += socket.readAll();
    }
    // Input that was buffered before the close stays readable afterwards, so a last read takes
    // what the loop has not yet collected.
    return answer + socket.readAll();
}

}  // namespace

// QtTest runs each private slot as a test, calling initTestCase once before the others and the
// slot with the _data suffix before its namesake to supply the rows. The tests build their own
// servers on free ports and share nothing but the files in dir_, so they can be run singly.
class TestJQHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replyKinds_data();
    void replyKinds();
    void requestAsSent();
    void largeFileStreamed();
    void unansweredSessionsHoldNoHandler();
    void lateReplyFromAnotherThread();
    void replyHandleOutlivesSession_data();
    void replyHandleOutlivesSession();
    void replyFromHandlerThreadArrivesWhole_data();
    void replyFromHandlerThreadArrivesWhole();
    void blockedHandlerLeavesOthers();
    void callerChecks_data();
    void callerChecks();
    void peersToldByUser_data();
    void peersToldByUser();
    void idleConnectionsEndWithinSeconds();
    void connectionsAreCapped();
    void postTimesOut();
    void postKeepsConnection();
    void postNamesLanguage_data();
    void postNamesLanguage();
    void postReplies_data();
    void postReplies();
    void postStreamsMultipart();
    void multipartReplies_data();
    void multipartReplies();

private:
    // Holds the small files from initTestCase as well as large.bin and part.bin, which their tests
    // write themselves; the directory is removed together with this object.
    QTemporaryDir dir_;
};

// Writes the files that the replyKinds rows name. Their contents just begin like the real formats,
// which is enough because the replies are compared byte for byte and nothing decodes them.
void TestJQHttp::initTestCase()
{
    QVERIFY(dir_.isValid());
    // A QVERIFY inside the lambda returns from the lambda alone, but the failure is recorded
    // against initTestCase, and QtTest then runs none of the tests. The data reach the disk when
    // the QFile is destroyed at the end of each call.
    auto write = [this](const QString& name, const QByteArray& data) {
        QFile file(dir_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write("a.png", "\x89PNG-bytes");
    write("b.pdf", "%PDF-1.4");
    write("c.zip", QByteArray("PK\x03\x04zip", 7));
}

// The kind column picks the reply method, and argument is the text or the file name under dir_.
// The status is both handed to the reply call and expected back from the client.
void TestJQHttp::replyKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // The accented letter must leave as the two UTF-8 bytes C3 A9, so five characters become a
    // body of six bytes.
    QTest::newRow("text") << "text" << QString::fromUtf8("héllo") << 200 << QByteArray("text/plain; charset=UTF-8")
                          << QByteArray("h\xc3\xa9llo");
    QTest::newRow("text 404") << "text" << "gone" << 404 << QByteArray("text/plain; charset=UTF-8") << QByteArray("gone");
    QTest::newRow("png") << "image" << "a.png" << 200 << QByteArray("image/png") << QByteArray("\x89PNG-bytes");
    QTest::newRow("pdf") << "image" << "b.pdf" << 200 << QByteArray("application/pdf") << QByteArray("%PDF-1.4");
    QTest::newRow("file") << "file" << "c.zip" << 200 << QByteArray("application/octet-stream")
                          << QByteArray("PK\x03\x04zip", 7);
    // No such file is written, so the reply has to turn from the file's bytes into a plain-text
    // error; the content type and the body show that it did.
    QTest::newRow("missing file") << "file" << "none.bin" << 404 << QByteArray("text/plain; charset=UTF-8")
                                  << QByteArray("Not Found");
    QTest::newRow("json") << "json" << "" << 201 << QByteArray("application/json") << QByteArray("{\"a\":1}");
}

// Sends one request per row and compares status, type and body, so a second reply that got through
// would show in all three.
void TestJQHttp::replyKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    JQHttpServer::TcpServerManage server(2);
    const QString root = dir_.path() + '/';
    // The callback runs on one of the server's handler threads, so it takes copies of the row's
    // values instead of reaching into this function's locals.
    server.setHttpAcceptedCallback([=](const QPointer<JQHttpServer::Session>& session) {
        if (kind == "text")
            session->replyText(argument, status);
        else if (kind == "image")
            session->replyImage(root + argument, status);
        else if (kind == "file")
            session->replyFile(root + argument, status);
        else
            session->replyJsonObject(QJsonObject{{"a", 1}}, status);
        session->replyText("second reply", 500);  // ignored
    });
    // Port 0 lets the system pick a free port, which serverPort() then reports, so parallel runs
    // do not collide. The last argument is the session time-out in milliseconds.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 5000));
    const Fetched got = fetch("GET", QString("http://127.0.0.1:%1/x").arg(server.serverPort()));
    QCOMPARE(got.status, status);
    QCOMPARE(got.contentType, contentType);
    QCOMPARE(got.body, body);
}

// Checks that method, target, header and body reach the handler just as the client sent them, with
// no normalising on the way.
void TestJQHttp::requestAsSent()
{
    JQHttpServer::TcpServerManage server(1);
    QString method, url, sentName;
    QByteArray body;
    // These locals are written on the handler thread without a lock. The reply comes last in the
    // handler, and the test reads them after fetch has received that reply, so the writes are done
    // by then.
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        method = session->requestMethod();
        url = session->requestUrl();
        sentName = session->requestHeader().value("X-Sent-Name");
        body = session->requestBody();
        session->replyText("ok");
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 5000));
    // Three MiB do not fit one read from the socket, so the server has to gather the body over
    // many reads before it calls the handler.
    const QByteArray payload = kvtest::patternBytes(0, 3 * 1024 * 1024);
    // arg() replaces the lowest-numbered place marker, here %1, and leaves %20 alone because it
    // counts as marker 20. The escape therefore stays in the URL, and the handler must see it
    // undecoded together with the query.
    const Fetched got = fetch("post", QString("http://127.0.0.1:%1/a/b%20c.png?x=1").arg(server.serverPort()), payload);
    QCOMPARE(got.body, QByteArray("ok"));
    QCOMPARE(method, QString("post"));
    QCOMPARE(url, QString("/a/b%20c.png?x=1"));
    QCOMPARE(sentName, QString("Value 1"));
    QVERIFY(body == payload);
}

void TestJQHttp::largeFileStreamed()
{
    const QString path = dir_.filePath("large.bin");
    {
        // The inner scope closes the file, and so flushes it, before the server opens it by name.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first argument of patternBytes is an offset into one long pattern: piece 3 starts at
        // 3 << 20 = 3145728. Twenty pieces of 1 MiB written in order thus equal the single 20 MiB
        // block compared at the end.
        for (int i = 0; i < 20; ++i)
            file.write(kvtest::patternBytes(qint64(i) << 20, 1 << 20));
    }
    JQHttpServer::TcpServerManage server(1);
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) { session->replyFile(path); });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 5000));
    const Fetched got = fetch("GET", QString("http://127.0.0.1:%1/large.bin").arg(server.serverPort()));
    // 20 << 20 is 20971520 bytes. Checking the size first tells a cut transfer from one with wrong
    // contents.
    QCOMPARE(got.body.size(), 20 << 20);
    QVERIFY(got.body == kvtest::patternBytes(0, 20 << 20));
}

// One handler thread, three requests that the handler leaves unanswered: the next request is still
// answered at once, and each unanswered one is closed without a reply at the session time-out.
void TestJQHttp::unansweredSessionsHoldNoHandler()
{
    JQHttpServer::TcpServerManage server(1);
    server.setHttpAcceptedCallback([](const QPointer<JQHttpServer::Session>& session) {
        if (session->requestUrl() == "/answer")
            session->replyText("answered");
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 1500));
    QList<QTcpSocket*> bad;
    for (int i = 0; i < 3; ++i) {
        // The test object is the parent, so sockets left over when a check fails and returns early
        // are still freed.
        auto* socket = new QTcpSocket(this);
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket->waitForConnected(5000));
        socket->write(rawGet("/ignored", server.serverPort()));
        // No event loop runs between these steps, so the bytes have to be pushed out here; all
        // three requests are then on their way before the clock starts.
        QVERIFY(socket->waitForBytesWritten(5000));
        bad.append(socket);
    }
    QElapsedTimer clock;
    clock.start();
    const Fetched got = fetch("GET", QString("http://127.0.0.1:%1/answer").arg(server.serverPort()));
    QCOMPARE(got.body, QByteArray("answered"));
    // The limit lies below the 1500 ms session time-out, so an answer that had to wait for the
    // ignored sessions to expire would fail here.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    for (QTcpSocket* socket : bad) {
        // The retry macro runs the event loop, which lets these sockets notice the server's close;
        // a plain check would see a stale state.
        QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(socket->readAll().isEmpty());
        delete socket;
    }
    // The sessions began shortly before the clock did, so their end may show a little under 1500
    // ms. The bound of 1000 leaves room for that and still fails if they were closed right after
    // the handler returned.
    QVERIFY(clock.elapsed() >= 1000);
}

// The handler returns without answering and leaves the reply to a thread the server knows nothing
// of, so the session has to stay open after its handler is done.
void TestJQHttp::lateReplyFromAnotherThread()
{
    JQHttpServer::TcpServerManage server(1);
    QThread replier;
    replier.start();
    QObject context;
    // A queued call runs on the thread its context object lives on, so moving the object is what
    // carries the reply over to the replier thread.
    context.moveToThread(&replier);
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        // The lambda copies the guarded pointer, since the handler's own reference ends when the
        // handler returns, which may be before the queued call runs.
        QMetaObject::invokeMethod(&context, [session] {
            QThread::currentThread()->setObjectName("replier");
            session->replyText("late");
        }, Qt::QueuedConnection);
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 5000));
    QCOMPARE(fetch("GET", QString("http://127.0.0.1:%1/").arg(server.serverPort())).body, QByteArray("late"));
    // The thread has to be finished before the locals go: destroying a running QThread aborts the
    // program, and the context object may be deleted from here once its thread has ended.
    replier.quit();
    replier.wait();
}

// A session's reply handle answers from a thread of its own, and does nothing once the session and
// its connection are gone; the same with the handler on a thread of its own and on the network
// thread (no handler threads), never the caller's.
void TestJQHttp::replyHandleOutlivesSession_data()
{
    QTest::addColumn<int>("handlerThreads");
    QTest::newRow("handler thread") << 1;
    QTest::newRow("network thread") << 0;
}

// Keeps the handle of a session whose client has gone, then starts a worker that replies through
// each handle it finds. The worker meets the dead session's handle first and must still be able to
// answer the live request that follows.
void TestJQHttp::replyHandleOutlivesSession()
{
    QFETCH(int, handlerThreads);
    JQHttpServer::TcpServerManage server(handlerThreads);
    std::atomic<bool> onCallersThread{false};
    QMutex mutex;
    QList<JQHttpServer::SessionReply> handles;
    QPointer<JQHttpServer::Session> dropped;
    QThread* caller = QThread::currentThread();
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        // The flag is sticky: once a callback has run on the test's thread, later ones on other
        // threads cannot clear it.
        onCallersThread = onCallersThread || QThread::currentThread() == caller;
        // The lock covers both the append and the assignment to dropped. When held() reports 1,
        // dropped is therefore already set, and finding it null later means that the session was
        // destroyed, not that it had yet to be stored.
        QMutexLocker lock(&mutex);
        handles.append(session->replyHandle());
        if (session->requestUrl() == "/dropped")
            dropped = session;
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 5000));

    QTcpSocket gone;
    gone.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(gone.waitForConnected(5000));
    gone.write(rawGet("/dropped", server.serverPort()));
    auto held = [&] {
        QMutexLocker lock(&mutex);
        return handles.size();
    };
    // Waits for the handler to have taken the handle before the connection is cut. The retry also
    // runs the event loop, which sends the request written above.
    QTRY_COMPARE_WITH_TIMEOUT(held(), 1, 5000);
    // Drops the connection at once; the next line then waits until the server has noticed and
    // destroyed the session, so the stored handle is sure to have outlived it.
    gone.abort();
    QTRY_VERIFY_WITH_TIMEOUT(dropped.isNull(), 5000);

    std::atomic<bool> stop{false};
    QThread* worker = QThread::create([&] {
        while (!stop) {
            QList<JQHttpServer::SessionReply> taken;
            {
                // Swapping empties the shared list in one short step, so replies are sent without
                // the lock held and a handler that wants to add a handle is not kept waiting.
                QMutexLocker lock(&mutex);
                taken.swap(handles);
            }
            // The first non-empty batch holds the handle of the dropped session, on which the
            // reply has to do nothing.
            for (const JQHttpServer::SessionReply& handle : taken)
                handle.replyJsonObject(QJsonObject{{"from", "worker"}}, 201);
            QThread::yieldCurrentThread();
        }
    });
    worker->start();
    const Fetched got = fetch("GET", QString("http://127.0.0.1:%1/answered").arg(server.serverPort()));
    // The worker has to run until fetch returns, because it gives the answer. It uses this
    // function's locals by reference, so it is joined before they go out of scope.
    stop = true;
    worker->wait();
    delete worker;
    QCOMPARE(got.status, 201);
    QCOMPARE(got.contentType, QByteArray("application/json"));
    QCOMPARE(got.body, QByteArray("{\"from\":\"worker\"}"));
    QVERIFY(!onCallersThread);
}

// An answer given on a handler thread goes out from there; what the socket cannot take at once
// follows from the network thread, in order, and the connection closes after the last byte.
void TestJQHttp::replyFromHandlerThreadArrivesWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("small") << 20;
    // 24 MiB is meant to exceed what the socket accepts in one go, so the part left over has to be
    // sent by the network thread.
    QTest::newRow("beyond the socket's buffer") << 24 * 1024 * 1024;
}

// Reads the raw connection instead of using Qt's client, so that the head, the exact number of
// bytes and the close are all seen.
void TestJQHttp::replyFromHandlerThreadArrivesWhole()
{
    QFETCH(int, size);
    QString text(size, Qt::Uninitialized);
    // Steps of 7 through the alphabet alone repeat after 26 letters, so a lost piece of a multiple
    // of 26 would go unseen. The i / 4093 term shifts the sequence by one every 4093 characters:
    // at i = 4093 it gives (28651 + 1) % 26 = 0, an 'a', where the steps alone give 'z'.
    for (int i = 0; i < size; ++i)
        text[i] = QLatin1Char(char('a' + (i * 7 + i / 4093) % 26));
    JQHttpServer::TcpServerManage server(1);
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) { session->replyText(text); });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 20000));
    // The bound is above the server's 20000 ms session time-out, so the server's own close is what
    // normally ends the read.
    const QByteArray answer = exchange(server.serverPort(), rawGet("/", server.serverPort()), 30000);
    const int headEnd = answer.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(answer.left(headEnd).contains("Content-Length: " + QByteArray::number(size)));
    // The 4 is the blank line's CR LF CR LF. The text is plain ASCII, so its character count
    // equals its byte count and the length in the head.
    QCOMPARE(answer.size() - headEnd - 4, size);
    QVERIFY(answer.mid(headEnd + 4) == text.toLatin1());
}

// A handler that waits in a nested event loop does not keep a second request from the other thread.
void TestJQHttp::blockedHandlerLeavesOthers()
{
    JQHttpServer::TcpServerManage server(2);
    std::atomic<bool> release{false};
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        if (session->requestUrl() == "/wait") {
            // The nested loop keeps this handler thread occupied while its events go on being
            // processed; the timer looks at the flag every 10 ms because the flag is set from
            // another thread without a signal.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (release)
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
            // The session can be destroyed while the loop runs, by its time-out or by the client
            // leaving, so the guarded pointer is tested again before it is used.
            if (session)
                session->replyText("waited");
            return;
        }
        session->replyText("quick");
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 10000));
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(waiting.waitForConnected(5000));
    waiting.write(rawGet("/wait", server.serverPort()));
    QVERIFY(waiting.waitForBytesWritten(5000));
    // The flag is still false here, so this answer can come only while the first handler is
    // waiting. Setting it earlier would let the test pass with requests handled one after another.
    QCOMPARE(fetch("GET", QString("http://127.0.0.1:%1/quick").arg(server.serverPort())).body, QByteArray("quick"));
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(waiting.readAll().endsWith("waited") || waiting.state() != QAbstractSocket::ConnectedState, 5000);
}

// Another site's page reaches a loopback port through a name rebound to 127.0.0.1, and a bare CR or
// LF would smuggle a header past the next reader: both are refused at once, before any handler, and
// no answer grants another origin a read.
void TestJQHttp::callerChecks_data()
{
    // Each head is made of whole header lines with their line ends; the test adds the request line
    // before it and the closing blank line after it.
    QTest::addColumn<QByteArray>("head");  // "%PORT%" stands for the server's port
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("loopback address") << QByteArray("Host: 127.0.0.1:%PORT%\r\n") << QByteArray("200");
    // Host names are compared without regard to case.
    QTest::newRow("loopback name") << QByteArray("Host: LocalHost:%PORT%\r\n") << QByteArray("200");
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]:%PORT%\r\n") << QByteArray("200");
    QTest::newRow("no host (a local program)") << QByteArray() << QByteArray("200");
    // The request is served, since its Host names this server. What keeps the page from reading
    // the answer is the absence of any access-control header, which the test checks on every row.
    QTest::newRow("cross-origin page") << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: http://other.example\r\n")
                                       << QByteArray("200");
    QTest::newRow("rebound name") << QByteArray("Host: rebind.example:%PORT%\r\n") << QByteArray("403");
    // A loopback address is not enough: the port must be the server's own. The next row is refused
    // for the same reason, as a Host without a port means the default port of HTTP.
    QTest::newRow("other port") << QByteArray("Host: 127.0.0.1:1\r\n") << QByteArray("403");
    QTest::newRow("no port") << QByteArray("Host: localhost\r\n") << QByteArray("403");
    QTest::newRow("bare LF") << QByteArray("Host: 127.0.0.1:%PORT%\r\nX-A: 1\nX-B: 2\r\n") << QByteArray("400");
    QTest::newRow("bare CR") << QByteArray("Host: 127.0.0.1:%PORT%\r\nX-A: 1\rX-B: 2\r\n") << QByteArray("400");
}

// Sends each head as raw bytes, because a regular client would not let the malformed ones out.
void TestJQHttp::callerChecks()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, status);
    JQHttpServer::TcpServerManage server(1);
    std::atomic<int> handled{0};
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        ++handled;
        session->replyText("served");
    });
    // A long session time-out: a refusal must not wait for it.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 60000));
    // The port is known only after listen(), so the placeholder is filled in here. The row without
    // a Host has an empty head and becomes a request line followed by the blank line.
    head.replace("%PORT%", QByteArray::number(server.serverPort()));
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = exchange(server.serverPort(), "GET /x HTTP/1.1\r\n" + head + "\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.constData());
    // With a 60000 ms session time-out, a refusal that merely waited for the session to expire
    // would miss this limit by far.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The exchange has ended with the server's close, so the count is final: one call for a served
    // request, none for a refused one.
    QCOMPARE(handled.load(), status == "200" ? 1 : 0);
    // Header names are case-insensitive, so the answer is lowered before the search.
    QVERIFY(!answer.toLower().contains("access-control-"));
}

// The kernel names the user behind each loopback connection, on either family and through a
// dual-stack listener (an IPv4 client seen as a mapped address): this user's program is served,
// another user's is refused before any handler, and the refusal names that user, not an unknown one.
void TestJQHttp::peersToldByUser_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("host");
    // The listen column is the address the server binds, and host is how the URL writes the
    // client's target; an IPv6 address needs brackets there to set it apart from the port.
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("IPv6 loopback") << "::1" << "[::1]";
    QTest::newRow("dual stack, IPv4 client") << "any" << "127.0.0.1";
}

// Runs the same curl command as this user and then as another one. The two differ in nothing but
// the user that owns the connection, so the change from 200 to 403 can come from that alone.
void TestJQHttp::peersToldByUser()
{
    QFETCH(QString, listen);
    QFETCH(QString, host);
    // A non-empty text says why no second user can be had here, and the test is then skipped with
    // that reason instead of failing.
    const QString why = kvtest::OtherUser::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    kvtest::OtherUser other;
    QVERIFY(other.isValid());
    JQHttpServer::TcpServerManage server(1);
    std::atomic<int> handled{0};
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        ++handled;
        session->replyText("served");
    });
    const QHostAddress address = listen == "any" ? QHostAddress(QHostAddress::Any) : QHostAddress(listen);
    // A machine without IPv6 cannot bind ::1, which is a matter of its set-up, so that row is
    // skipped.
    if (!server.listen(address, 0, 60000))
        QSKIP("no such loopback address here");
    const QString url = QStringLiteral("http://%1:%2/x").arg(host).arg(server.serverPort());
    // The body is discarded and curl prints just the status code, so its whole output is three
    // digits. Its own limit of 20 s is below the 30 s that the test waits for the process.
    const QStringList arguments{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url};
    const QString curl = QStandardPaths::findExecutable("curl");
    QProcess own;
    own.start(curl, arguments);
    QVERIFY(own.waitForFinished(30000));
    QCOMPARE(own.readAllStandardOutput(), QByteArray("200"));
    QCOMPARE(handled.load(), 1);

    // Has to be registered before the refused request. QtTest fails the test if the message does
    // not turn up, so this also proves that the warning names the other user's number.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("JQHttpServer: refused a connection of another user %1").arg(other.uid())));
    QProcess refused;
    other.start(&refused, curl, arguments);
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.readAllStandardOutput(), QByteArray("403"));
    QCOMPARE(handled.load(), 1);
}

// A connection that sends nothing, or stops inside its request, is closed within seconds even when
// the session time-out is long; a request that is in waits for its handler as long as that allows.
void TestJQHttp::idleConnectionsEndWithinSeconds()
{
    JQHttpServer::TcpServerManage server(1);
    server.setHttpAcceptedCallback([](const QPointer<JQHttpServer::Session>& session) {
        if (session->requestUrl() == "/answer")
            session->replyText("answered");
    });
    // Ten minutes: if the session time-out also governed connections without a full request, the
    // two idle ones would still be open when the test gives up.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 600000));
    QTcpSocket silent;
    QTcpSocket partial;
    QTcpSocket waiting;
    for (QTcpSocket* socket : {&silent, &partial, &waiting}) {
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket->waitForConnected(5000));
    }
    // Stops within the Host line, so the blank line that ends the head is missing and no handler
    // can be called.
    partial.write("GET /answer HTTP/1.1\r\nHost: 127.0.0.1");
    waiting.write(rawGet("/unanswered", server.serverPort()));
    QVERIFY(partial.waitForBytesWritten(5000) && waiting.waitForBytesWritten(5000));
    QElapsedTimer clock;
    clock.start();
    // Both sockets must be seen closed. The retry runs the event loop through which they learn of
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::UnconnectedState &&
                                 partial.state() == QAbstractSocket::UnconnectedState,
                             20000);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    // This request was complete and its handler returned without a reply, so it is bound by the
    // long session time-out and must outlast the two idle ones.
    QCOMPARE(waiting.state(), QAbstractSocket::ConnectedState);
    // "answered" has eight letters, so the last eight bytes are the body. The exchange shows that
    // the server and its single handler thread still serve others.
    QCOMPARE(exchange(server.serverPort(), rawGet("/answer", server.serverPort())).right(8), QByteArray("answered"));
}

// A peer holding many connections gets the surplus closed at once, without a handler or a reply;
// once it lets go, it is served again.
void TestJQHttp::connectionsAreCapped()
{
    JQHttpServer::TcpServerManage server(1);
    std::atomic<int> handled{0};
    server.setHttpAcceptedCallback([&](const QPointer<JQHttpServer::Session>& session) {
        ++handled;
        session->replyText("answered");
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, 600000));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Eight of these 40 are expected to be closed, so 32 may stay open for one peer. Connecting
    // succeeds for the surplus too, because the kernel completes the handshake before the server
    // gets to refuse.
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(held.back()->waitForConnected(5000));
    }
    // The surplus is closed by the server at once, long before any idle time-out (5 s).
    QTRY_COMPARE_WITH_TIMEOUT(int(std::count_if(held.begin(), held.end(),
                                                [](const std::unique_ptr<QTcpSocket>& socket) {
                                                    return socket->state() == QAbstractSocket::UnconnectedState;
                                                })),
                              8, 4000);
    // With the 32 places still taken, even a complete request gets no byte back. The bound is
    // short so that the test does not sit out the idle time-out of the held connections.
    QCOMPARE(exchange(server.serverPort(), rawGet("/x", server.serverPort()), 2000), QByteArray());
    QCOMPARE(handled.load(), 0);
    // Destroying the sockets closes their connections and frees the places. The server learns of
    // that a little later, so the check below opens a new connection on each try until one is
    // served.
    held.clear();
    QTRY_COMPARE_WITH_TIMEOUT(exchange(server.serverPort(), rawGet("/x", server.serverPort())).right(8),
                              QByteArray("answered"), 10000);
}

// The post returns a success flag and the body. An error status clears the flag but keeps the
// body, and a peer that does not answer ends the call at the given time-out.
void TestJQHttp::postTimesOut()
{
    kvtest::TestHttpServer peer;
    QVERIFY(peer.start());
    peer.route("/stall", kvtest::HttpResponse::stall());
    peer.route("/ok", kvtest::HttpResponse::text("fine"));
    peer.route("/fail", kvtest::HttpResponse::text("broken", 500));
    QCOMPARE(JQNet::HTTP::post(QNetworkRequest(QUrl(peer.url("/ok"))), QByteArray("x=1"), 5000),
             qMakePair(true, QByteArray("fine")));
    QCOMPARE(JQNet::HTTP::post(QNetworkRequest(QUrl(peer.url("/fail"))), QByteArray("x=1"), 5000),
             qMakePair(false, QByteArray("broken")));
    QElapsedTimer clock;
    clock.start();
    const auto stalled = JQNet::HTTP::post(QNetworkRequest(QUrl(peer.url("/stall"))), QByteArray("x=1"), 300);
    QVERIFY(!stalled.first);
    // The 10 ms below the limit allow for a timer that fires slightly early; the upper bound shows
    // that the 300 ms given by the caller were used and not some longer default.
    QVERIFY(clock.elapsed() >= 290);
    QVERIFY(clock.elapsed() < 3000);
}

// Posts from one thread share one connection, each request in one piece: a head and body sent apart
// would wait for the peer's delayed acknowledgement on every post after the first (40 ms each).
void TestJQHttp::postKeepsConnection()
{
    kvtest::TestHttpServer peer;
    QVERIFY(peer.start());
    peer.route("/ok", kvtest::HttpResponse::json("{\"code\":0}"));
    QNetworkRequest request(QUrl(peer.url("/ok?x=1")));
    request.setRawHeader("client_id", "machine");
    // At 40 ms for each post after the first, 100 posts would take about 99 * 40 = 3960 ms, well
    // past the 2000 ms limit checked below.
    constexpr int kPosts = 100;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kPosts; ++i)
        QCOMPARE(JQNet::HTTP::post(request, QByteArray("n=") + QByteArray::number(i), 5000),
                 qMakePair(true, QByteArray("{\"code\":0}")));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed()) + " ms"));
    QCOMPARE(peer.connectionCount(), 1);
    // Requests are counted by path, without the query, while the recorded target keeps it.
    QCOMPARE(peer.requestCount("/ok"), kPosts);
    const kvtest::HttpRequest last = peer.lastRequest("/ok");
    QCOMPARE(last.target, QByteArray("/ok?x=1"));
    QCOMPARE(last.body, QByteArray("n=99"));
    QCOMPARE(last.header("client_id"), QByteArray("machine"));
    // The request sets neither of these two headers, so both values are the post's defaults;
    // postReplies shows that a Content-Type set by the caller is kept.
    QCOMPARE(last.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(last.header("User-Agent"), QByteArray("Mozilla/5.0"));
}

// A post names the language Qt's network manager names, unless the caller names one of its own.
void TestJQHttp::postNamesLanguage_data()
{
    // The set column says whether the caller sets the header at all, given is its value, and
    // managers says whether the language of Qt's manager is expected on the wire.
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<bool>("managers");
    QTest::newRow("none") << false << QByteArray() << true;
    // A header that is present but empty counts as not given, so the default takes its place.
    QTest::newRow("empty") << true << QByteArray("") << true;
    QTest::newRow("the caller's") << true << QByteArray("de-CH, de;q=0.8") << false;
}

// Learns the expected value by sending a request through Qt's manager first, because that value
// depends on the machine's locale and cannot be written into the rows.
void TestJQHttp::postNamesLanguage()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, given);
    QFETCH(bool, managers);
    kvtest::TestHttpServer peer;
    QVERIFY(peer.start());
    peer.route("/ok", kvtest::HttpResponse::text("ok"));
    QCOMPARE(fetch("POST", peer.url("/ok"), "m=1").status, 200);
    const QByteArray managersLanguage = peer.lastRequest("/ok").header("Accept-Language");
    QVERIFY(!managersLanguage.isEmpty());
    QNetworkRequest request(QUrl(peer.url("/ok")));
    if (set)
        request.setRawHeader("Accept-Language", given);
    QCOMPARE(JQNet::HTTP::post(request, QByteArray("n=1"), 5000), qMakePair(true, QByteArray("ok")));
    const kvtest::HttpRequest sent = peer.lastRequest("/ok");
    QCOMPARE(sent.header("Accept-Language"), managers ? managersLanguage : given);
    // Looking a header up by name yields one value and would hide a duplicate, so the sent lines
    // are counted: the caller's language must replace the default, not join it.
    int named = 0;
    for (const auto& header : sent.headers)
        named += header.first.compare("accept-language", Qt::CaseInsensitive) == 0;
    QCOMPARE(named, 1);
}

// Reply shapes a peer may send to a post, and whether the next post goes on the same connection;
// the canned server runs on this thread, inside the post's own event loop, and answers "ok" to
// every request after the first.
void TestJQHttp::postReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    // Connections accepted after two posts: 1 means that the second post went on the first one's
    // connection, 2 that it had to open a new one.
    QTest::addColumn<int>("connections");
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << true
                            << QByteArray("hello") << 1;
    // Chunks of 3 and 2 bytes make "hello". The extension after the second size has to be skipped,
    // and the zero-size chunk marks the end, so the connection can be kept.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n")
                             << false << true << QByteArray("hello") << 1;
    // The trailer line belongs to the reply and has to be read with it; left on the connection, it
    // would be taken for the start of the next reply.
    QTest::newRow("chunked with trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n") << false << true
        << QByteArray("hello") << 1;
    // The 100 is not the answer: it is passed over, and the 201 after it decides the result.
    QTest::newRow("interim 100 first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok")
                                       << false << true << QByteArray("ok") << 1;
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") << false << false
                               << QByteArray("gone") << 1;
    // A 204 has no body and needs no length, so the reply ends at the blank line. Waiting for a
    // body or for a close would run into the time-out.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << true << QByteArray() << 1;
    QTest::newRow("peer says close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello")
                                     << true << true << QByteArray("hello") << 2;
    // The peer closes without having announced it, so the next post has to cope with a kept
    // connection that is already gone and open another.
    QTest::newRow("closed when idle") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true << true
                                      << QByteArray("hello") << 2;
    // With neither a length nor chunks, the close is what ends the body, so it counts as a
    // complete reply here and the connection cannot be used again.
    QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nto the end") << true << true << QByteArray("to the end")
                                 << 2;
    // The body stops at the 5 bytes announced. The surplus bytes make the connection unfit for
    // another post, whose reply would seem to start with them.
    QTest::newRow("more than the reply") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 200")
                                         << false << true << QByteArray("hello") << 2;
    // Just 7 of the 50 announced bytes arrive before the close. The post fails, and the partial
    // body is withheld.
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial") << true << false
                               << QByteArray() << 2;
}

// Posts twice to a hand-written server: the first post gets the row's reply, and the second must
// succeed whatever the first one left behind.
void TestJQHttp::postReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, peerCloses);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QFETCH(int, connections);
    QTcpServer canned;
    QVERIFY(canned.listen(QHostAddress::LocalHost, 0));
    // Both counters span all connections, so the row's reply goes to the first request overall and
    // not to the first on each connection.
    int accepted = 0;
    int answered = 0;
    QByteArray first;
    connect(&canned, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = canned.nextPendingConnection();
        ++accepted;
        // Each connection has its own buffer. The shared pointer is copied into the handler below,
        // so the buffer lives as long as that handler is connected.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket, received] {
            *received += socket->readAll();
            const int end = received->indexOf("\r\n\r\n");
            const int at = received->indexOf("Content-Length: ");
            // 16 is the length of "Content-Length: ". From there the digits up to the CR are
            // taken, so "Content-Length: 7" gives 7, and the request is complete once 4 + 7 bytes
            // follow the place where the head ends.
            const int length = received->mid(at + 16, 12).split('\r').value(0).toInt();
            if (end < 0 || received->size() < end + 4 + length)
                return;
            if (answered++ == 0) {
                first = *received;
                socket->write(reply);
                // The close is orderly: bytes already written are still sent before the connection
                // ends.
                if (peerCloses)
                    socket->disconnectFromHost();
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
            // Removes the handled request, so that the next one on a kept connection starts at the
            // front of the buffer.
            received->remove(0, end + 4 + length);
        });
    });
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/route?x=1").arg(canned.serverPort())));
    request.setRawHeader("Content-Type", "application/json");
    QCOMPARE(JQNet::HTTP::post(request, QByteArray("{\"a\":1}"), 5000), qMakePair(ok, body));
    QVERIFY(first.startsWith("POST /route?x=1 HTTP/1.1\r\n"));
    QVERIFY(first.contains("\r\nContent-Type: application/json\r\n"));
    // The body {"a":1} is seven bytes long.
    QVERIFY(first.contains("\r\nContent-Length: 7\r\n"));
    QVERIFY(first.endsWith("\r\n\r\n{\"a\":1}"));
    QCOMPARE(JQNet::HTTP::post(request, QByteArray("{\"a\":2}"), 5000), qMakePair(true, QByteArray("ok")));
    QCOMPARE(accepted, connections);
}

// Sends a form with a small field and a 5 MiB file read from a device, then parses the recorded
// request to see that both parts arrived in order and unchanged.
void TestJQHttp::postStreamsMultipart()
{
    kvtest::TestHttpServer peer;
    QVERIFY(peer.start());
    peer.route("/up", kvtest::HttpResponse::text("got"));
    const QString path = dir_.filePath("part.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kvtest::patternBytes(0, 5 << 20));
    }
    QHttpMultiPart multi(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setRawHeader("Content-Disposition", "form-data; name=\"a\"");
    field.setBody("1");
    multi.append(field);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"files\"; filename=\"part.bin\"");
    // The part does not take over the device. As a child of the multipart object, the file stays
    // open for as long as the upload can read from it.
    auto* file = new QFile(path, &multi);
    QVERIFY(file->open(QIODevice::ReadOnly));
    filePart.setBodyDevice(file);
    multi.append(filePart);
    // The call returns after the upload has ended, so a multipart object on the stack is enough.
    QCOMPARE(JQNet::HTTP::post(QNetworkRequest(QUrl(peer.url("/up"))), &multi, 10000), qMakePair(true, QByteArray("got")));
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(peer.lastRequest("/up"));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).body, QByteArray("1"));
    QCOMPARE(parts.at(1).fileName, QByteArray("part.bin"));
    QVERIFY(parts.at(1).body == kvtest::patternBytes(0, 5 << 20));
}

// Reply shapes a server may send to a streamed multipart post; the canned server runs on this thread,
// inside the post's own event loop.
void TestJQHttp::multipartReplies_data()
{
    // There are no columns for closing or for connection counts here, because the server in this
    // test closes after every reply.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true << QByteArray("hello");
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n")
                             << true << QByteArray("hello");
    QTest::newRow("interim 100 first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok")
                                       << true << QByteArray("ok");
    QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nto the end") << true << QByteArray("to the end");
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") << false << QByteArray("gone");
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial") << false << QByteArray();
}

// Checks the reply handling of the multipart post and, from the raw bytes received, how its head
// and body are written.
void TestJQHttp::multipartReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QTcpServer canned;
    QVERIFY(canned.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    connect(&canned, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = canned.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            received += socket->readAll();
            const int end = received.indexOf("\r\n\r\n");
            const int length = received.mid(received.indexOf("Content-Length: ") + 16, 12).split('\r').value(0).toInt();
            // Replies once the whole request is in, judged by the announced length as in
            // postReplies. Closing right after the reply also ends the bodies that have no length,
            // and cuts short the one that announces 50 bytes.
            if (end >= 0 && received.size() >= end + 4 + length) {
                socket->write(reply);
                socket->disconnectFromHost();
            }
        });
    });
    QHttpMultiPart multi(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setRawHeader("Content-Disposition", "form-data; name=\"a\"");
    field.setBody("1");
    multi.append(field);
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/up?x=1").arg(canned.serverPort())));
    request.setRawHeader("X-Extra", "yes");
    QCOMPARE(JQNet::HTTP::post(request, &multi, 5000), qMakePair(ok, body));
    QVERIFY(received.startsWith("POST /up?x=1 HTTP/1.1\r\n"));
    QVERIFY(received.contains("\r\nX-Extra: yes\r\n"));
    // The boundary in the head must be the one the body uses, or the receiver could not find the
    // parts.
    QVERIFY(received.contains("\r\nContent-Type: multipart/form-data; boundary=\"" + multi.boundary() + "\"\r\n"));
    // The delimiter with two more dashes after it closes the form, so this finds both the field's
    // value and the proper end of the body.
    QVERIFY(received.contains("name=\"a\"\r\n\r\n1\r\n--" + multi.boundary() + "--"));
}

// Creates a core application without a GUI, which supplies the event handling that the sockets,
// timers and nested loops need and runs on machines without a display. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJQHttp)
#include "tst_jqhttp.moc"
