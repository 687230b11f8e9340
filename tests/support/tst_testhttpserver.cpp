// The shared test HTTP server, driven by curl (a client other than the one under test), for the
// behaviours Qt's own client does not reach: chunked and 100-continue uploads, HEAD, connection
// reuse, files, slow bodies and stalls.

#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kvtest;

// Runs curl as a separate process against one in-process server and compares both ends: what curl
// printed and what the server logged. initTestCase starts the server once, so its routes and
// request log are shared by the tests; a test that inspects the log clears it first or uses a path
// of its own. The curl() helper blocks this thread without running its event loop, so the server
// has to answer without that loop. The multipart tests use no connection and hand a built request
// straight to the parser.
class TestTestHttpServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void uploads_data();
    void uploads();
    void servesFilesAndHead();
    void reusesConnections();
    void slowBodyArrivesWhole();
    void stallNeverAnswers();
    void multipartParsing_data();
    void multipartParsing();

private:
    // Runs curl with args; returns its standard output, or a null array when it failed.
    QByteArray curl(const QStringList& args, int* exitCode = nullptr);
    // Keeps its routes and logged requests from one test to the next.
    TestHttpServer server;
    QTemporaryDir dir;
    QString curlPath;
};

// A null result means failure and an empty one means curl succeeded without output. On a time-out
// exitCode is left as the caller set it, and the QProcess destructor kills the curl that is still
// running.
QByteArray TestTestHttpServer::curl(const QStringList& args, int* exitCode)
{
    QProcess process;
    process.start(curlPath, QStringList{"-s"} + args);
    if (!process.waitForFinished(20000))
        return QByteArray();
    // Stored before the success check, so that a caller expecting a failure still learns curl's
    // code.
    if (exitCode)
        *exitCode = process.exitCode();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    // Without this, a success with no output could come back null and be taken for a failure.
    return out.isNull() ? QByteArray("") : out;
}

void TestTestHttpServer::initTestCase()
{
    curlPath = QStandardPaths::findExecutable("curl");
    // A skip in initTestCase skips every test of the class.
    if (curlPath.isEmpty())
        QSKIP("curl is not installed");
    QVERIFY(dir.isValid());
    QVERIFY(server.start());
    server.route("/echo", [](const HttpRequest& request) { return HttpResponse::text(request.body); });
}

void TestTestHttpServer::uploads_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("size");
    QTest::newRow("content-length") << QStringList() << 5000;
    QTest::newRow("chunked") << QStringList{"-H", "Transfer-Encoding: chunked"} << 300000;
    QTest::newRow("100-continue") << QStringList{"-H", "Expect: 100-continue"} << 2000000;
}

// The same bytes are checked twice, as the echo curl received and as the body the server logged,
// so a fault in one direction can be told from one in the other.
void TestTestHttpServer::uploads()
{
    QFETCH(QStringList, headers);
    QFETCH(int, size);
    const QString path = dir.filePath("upload.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray body = patternBytes(7, size);
    file.write(body);
    // Closing flushes the buffered bytes; curl reads the file by its path and would otherwise see
    // it cut short.
    file.close();

    server.clearRequests();
    const QByteArray echoed = curl(headers + QStringList{"--data-binary", "@" + path, server.url("/echo?x=1")});
    // The sizes come first, so a cut body is reported as two numbers.
    QCOMPARE(echoed.size(), body.size());
    QVERIFY(echoed == body);
    const HttpRequest request = server.lastRequest("/echo");
    QCOMPARE(request.method, QByteArray("POST"));
    // The route was registered as /echo, so the query takes no part in the match and is logged
    // without its question mark.
    QCOMPARE(request.query, QByteArray("x=1"));
    QVERIFY(request.body == body);
}

void TestTestHttpServer::servesFilesAndHead()
{
    const QString path = dir.filePath("served.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("served from disk\n");
    file.close();
    server.route("/files/served.txt", HttpResponse::file(path, "text/plain"));

    QCOMPARE(curl({server.url("/files/served.txt")}), QByteArray("served from disk\n"));
    // With -I curl sends HEAD and prints the answer's headers. The length must still be that of
    // the file, 17 bytes with the newline.
    const QByteArray head = curl({"-I", server.url("/files/served.txt")});
    QVERIFY(head.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(head.contains("Content-Length: 17\r\n"));
    QVERIFY(head.endsWith("\r\n\r\n")); // no body after a HEAD answer

    int code = 0;
    // Without -f curl would exit with 0 on a 404.
    curl({"-f", server.url("/nowhere")}, &code);
    QCOMPARE(code, 22); // curl's exit code for an HTTP error (404)
}

void TestTestHttpServer::reusesConnections()
{
    server.route("/a", HttpResponse::text("A"));
    server.route("/b", HttpResponse::text("B"));
    server.clearRequests();
    // Both URLs go to one curl process, since a connection can be reused only within it.
    QCOMPARE(curl({server.url("/a"), server.url("/b")}), QByteArray("AB"));
    const QList<HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].connection, requests[1].connection);
}

void TestTestHttpServer::slowBodyArrivesWhole()
{
    HttpResponse slow = HttpResponse::generated(10000);
    // 10000 bytes in pieces of 1000 make ten pieces with nine gaps, about 90 ms, which leaves some
    // room above the 80 demanded below.
    slow.chunkBytes = 1000;
    slow.chunkIntervalMs = 10;
    server.route("/slow", slow);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(curl({server.url("/slow")}), patternBytes(0, 10000));
    QVERIFY(clock.elapsed() >= 80); // ten pieces, ten milliseconds apart
}

void TestTestHttpServer::stallNeverAnswers()
{
    server.route("/stall", HttpResponse::stall());
    int code = 0;
    // Half a second is far below the helper's own 20 seconds, so it is curl that gives up and an
    // exit code exists.
    QVERIFY(curl({"--max-time", "0.5", server.url("/stall")}, &code).isNull());
    QCOMPARE(code, 28); // curl's time-out
    QCOMPARE(server.requestCount("/stall"), 1);
}

void TestTestHttpServer::multipartParsing_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("parts");

    const QByteArray good = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"q\\\"x.txt\"\r\n"
                            "Content-Type: text/plain\r\n\r\ntwo\r\nlines\r\n--XyZ--\r\n";
    QTest::newRow("two parts") << QByteArray("multipart/form-data; boundary=XyZ") << good << 2;
    QTest::newRow("quoted boundary") << QByteArray("multipart/form-data; boundary=\"XyZ\"") << good << 2;
    QTest::newRow("not multipart") << QByteArray("text/plain") << good << 0;
    // The last nine bytes are the closing delimiter and its line end. The first part is still
    // complete, yet the expected count is 0: a cut body yields no parts at all.
    QTest::newRow("no closing delimiter") << QByteArray("multipart/form-data; boundary=XyZ")
                                          << good.left(good.size() - 9) << 0;
}

void TestTestHttpServer::multipartParsing()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, parts);
    HttpRequest request;
    request.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    request.body = body;
    const QList<MultipartPart> parsed = parseMultipart(request);
    // A mismatch returns here, so the indexing below stays within the list.
    QCOMPARE(parsed.size(), parts);
    if (parts == 2) {
        QCOMPARE(parsed[0].name, QByteArray("a"));
        QCOMPARE(parsed[0].body, QByteArray("one"));
        QVERIFY(!parsed[0].hasFileName);
        QCOMPARE(parsed[1].fileName, QByteArray("q\"x.txt"));
        // Asked for in lower case although the body spells it Content-Type: the lookup must ignore
        // case.
        QCOMPARE(parsed[1].header("content-type"), QByteArray("text/plain"));
        // The line break inside the part belongs to its body; the one before the next delimiter
        // does not.
        QCOMPARE(parsed[1].body, QByteArray("two\r\nlines"));
    }
}

QTEST_GUILESS_MAIN(TestTestHttpServer)
#include "tst_testhttpserver.moc"
