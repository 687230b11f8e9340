// HttpEngine's synchronous calls, uploads and worker pool against a real local HTTP server.

#include "HttpEngine.h"
#include "HttpEngineThread.h"

#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kvtest;

// Checks two sides of an exchange: what the engine returned, recorded or logged, and what the
// local server received. Methods ending in _data fill a table, and the method they are named after
// runs once per row. The server and the temporary folder are shared by the whole run, so cleanup()
// drops recorded requests and test time-outs between rows, while each test sets the routes it
// needs before it calls the engine. The asynchronous tests poll the server and the worker threads,
// since those calls return before the exchange ends. HttpResponse is declared as a metatype so
// that it can be a table column.
Q_DECLARE_METATYPE(kvtest::HttpResponse)

// Records what the upload reports to its receiver.
class UploadReceiver : public QObject {
    Q_OBJECT
public:
    // Stays -1 until a report with a positive total arrives, so "no report" can be told from
    // "nothing sent yet".
    qint64 lastSent = -1;
    qint64 lastTotal = -1;
public slots:
    void uploadProgress(qint64 sent, qint64 total)
    {
        if (total > 0) { // Qt ends with a (0, 0) report
            lastSent = sent;
            lastTotal = total;
        }
    }
};

class TestHttpEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void get_data();
    void get();
    void getTimeoutIsNotAnEmptyAnswer();
    void post_data();
    void post();
    void postLogsAddressWithoutQuery();
    void uploadSendsDataAndFilesInOrder();
    void uploadFileNames_data();
    void uploadFileNames();
    void poolReusesTheLastFinishedWorker();
    void uploadFilesAsyncRunsOnAWorker();
    void postAsyncTimeoutEndsTheWorker();
    void destroyingEngineDoesNotWaitForAStalledPost();

private:
    TestHttpServer server;
    QTemporaryDir dir;
};

// Qt Test runs no test function if a check fails here, so the others can rely on a listening
// server and a usable folder.
void TestHttpEngine::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(dir.isValid());
}

// Qt Test calls this after each data row as well as after each plain test. Request counts
// therefore start from zero in a row, and the 200 ms limit of one asynchronous test cannot shorten
// the 7 s one that the next test relies on.
void TestHttpEngine::cleanup()
{
    HttpEngine::setTimeoutsForTesting(0, 0);
    server.clearRequests();
}

void TestHttpEngine::get_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<QByteArray>("expected");
    // Needed beside expected because QByteArray() and QByteArray("") compare equal: this column
    // tells a failure from an empty success.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("sentTarget");

    // The query is handed over already percent-encoded and must reach the server unchanged: %20 is
    // neither decoded nor encoded again to %2520.
    QTest::newRow("json with query") << QByteArray("/api/info") << QByteArray("id=7&name=a%20b")
        << HttpResponse::json("{\"code\":0}") << QByteArray("{\"code\":0}") << true << 200
        << QByteArray("/api/info?id=7&name=a%20b");
    QTest::newRow("empty query adds no ?") << QByteArray("/plain") << QByteArray()
        << HttpResponse::text("hello") << QByteArray("hello") << true << 200 << QByteArray("/plain");
    QTest::newRow("empty answer is a success") << QByteArray("/empty") << QByteArray()
        << HttpResponse::text("") << QByteArray("") << true << 200 << QByteArray("/empty");
    // The body and status come from the final answer (hello, 200), but sentTarget is the first
    // address asked for, /moved.
    QTest::newRow("redirect followed") << QByteArray("/moved") << QByteArray()
        << HttpResponse::redirect("/plain") << QByteArray("hello") << true << 200 << QByteArray("/moved");
    // Following is given up at some point, and the status left over is that of the redirect
    // itself, 302.
    QTest::newRow("redirect loop fails") << QByteArray("/loop") << QByteArray()
        << HttpResponse::redirect("/loop") << QByteArray() << false << 302 << QByteArray("/loop");
    QTest::newRow("401") << QByteArray("/e401") << QByteArray()
        << HttpResponse::error(401) << QByteArray() << false << 401 << QByteArray("/e401");
    QTest::newRow("404 body discarded") << QByteArray("/e404") << QByteArray()
        << HttpResponse::text("missing page", 404) << QByteArray() << false << 404 << QByteArray("/e404");
    QTest::newRow("500") << QByteArray("/e500") << QByteArray()
        << HttpResponse::error(500) << QByteArray() << false << 500 << QByteArray("/e500");
    HttpResponse cut = HttpResponse::truncated(100000, 1000);
    // The status line arrives before the connection drops, so the status is 200 although the call
    // failed. A status alone does not prove success.
    QTest::newRow("connection cut mid-body") << QByteArray("/cut") << QByteArray()
        << cut << QByteArray() << false << 200 << QByteArray("/cut");
}

void TestHttpEngine::get()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(HttpResponse, response);
    QFETCH(QByteArray, expected);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, sentTarget);

    // Destination of the redirect row. The row whose own path is /plain sets the same answer again
    // on the next line.
    server.route("/plain", HttpResponse::text("hello"));
    server.route(path, response);
    const QByteArray body = HttpEngine::Get(server.url(QString::fromLatin1(path)), query, false);

    QCOMPARE(body, expected);
    // For /empty ok is true, so the body must not be null; for /e401 ok is false, so it must be.
    // The comparison above passes in both cases whichever way the array was built.
    QCOMPARE(body.isNull(), !ok); // failures give a null array, empty answers a non-null one
    const HttpEngine::Outcome outcome = HttpEngine::LastOutcome();
    QCOMPARE(outcome.ok, ok);
    QVERIFY(!outcome.timedOut);
    QCOMPARE(outcome.httpStatus, status);

    const QList<HttpRequest> requests = server.requests();
    QVERIFY(!requests.isEmpty());
    // A redirect leaves several requests in the list, so the checks look at the first, which
    // carries the caller's own address and headers.
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().target, sentTarget);
    // Even a GET without a body carries the form content type.
    QCOMPARE(requests.first().header("Content-Type"), QByteArray(HttpEngine::kFormContentType));
}

// A server that stays silent must end in a null array with timedOut set, so that a caller can tell
// it from a server that answered with nothing.
void TestHttpEngine::getTimeoutIsNotAnEmptyAnswer()
{
    server.route("/silent", HttpResponse::stall());
    HttpEngine::setTimeoutsForTesting(300, 0);
    // Has to exist before the call, as the time-out line is logged during it.
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const QByteArray body = HttpEngine::Get(server.url("/silent?key=secret-token"), QByteArray(), true);
    // Far above the 300 ms limit, so a slow machine does not fail the test, yet low enough to
    // catch a call that ignores the limit.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(body.isEmpty());
    QVERIFY(body.isNull());
    const HttpEngine::Outcome outcome = HttpEngine::LastOutcome();
    QVERIFY(outcome.timedOut);
    QVERIFY(!outcome.ok);
    // The network error is the one Qt gives to a cancelled request, so timedOut is what names the
    // reason.
    QCOMPARE(outcome.networkError, int(QNetworkReply::OperationCanceledError));
    QVERIFY(log.contains("HttpEngine::Get time-out after 300 ms"));
    // The query travels inside the address here, and its value must not appear in the log.
    QVERIFY(!log.contains("secret-token"));
}

void TestHttpEngine::post_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("errorLine");

    // The same character is sent as raw UTF-8 bytes in the JSON row and percent-encoded in the
    // form row. Both bodies must arrive byte for byte.
    QTest::newRow("json") << "application/json" << QByteArray("{\"user\":\"\xe5\xbc\xa0\"}")
        << HttpResponse::json("{\"ok\":1}") << QByteArray("{\"ok\":1}") << QString();
    QTest::newRow("form") << HttpEngine::kFormContentType << QByteArray("a=1&b=%E5%BC%A0")
        << HttpResponse::text("done") << QByteArray("done") << QString();
    // The line ends with the HTTP status and then Qt's own error number, which differ:
    // ContentNotFoundError is 203, giving "code: 404 203".
    QTest::newRow("404") << "application/json" << QByteArray("{}")
        << HttpResponse::error(404) << QByteArray()
        << QStringLiteral("request protobufHttp found error ....code: 404 %1").arg(int(QNetworkReply::ContentNotFoundError));
    // Easy to misread, since Qt's InternalServerError is 401: the line ends "code: 500 401", where
    // 401 is not an HTTP status.
    QTest::newRow("500") << "application/json" << QByteArray("{}")
        << HttpResponse::error(500) << QByteArray()
        << QStringLiteral("request protobufHttp found error ....code: 500 %1").arg(int(QNetworkReply::InternalServerError));
}

void TestHttpEngine::post()
{
    QFETCH(QString, contentType);
    QFETCH(QByteArray, body);
    QFETCH(HttpResponse, response);
    QFETCH(QByteArray, expected);
    QFETCH(QString, errorLine);

    server.route("/submit", response);
    LogCapture log;
    const QByteArray result = HttpEngine::Post(server.url("/submit"), body, contentType, false);
    QCOMPARE(result, expected);

    const HttpRequest sent = server.lastRequest("/submit");
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.body, body);
    QCOMPARE(sent.header("Content-Type"), contentType.toUtf8());
    // An empty errorLine marks a row that should succeed. The NoError line and the error line
    // exclude each other, so a success must also lack the latter.
    if (errorLine.isEmpty()) {
        QVERIFY(log.contains("request protobufHttp NoError"));
        QVERIFY(!log.contains("request protobufHttp handle errors here"));
    } else {
        QVERIFY(log.contains("request protobufHttp handle errors here"));
        QVERIFY2(log.contains(errorLine), qPrintable(log.lines().join('\n')));
    }
}

void TestHttpEngine::postLogsAddressWithoutQuery()
{
    // A 500 makes Post log its error lines too, so the search for leaked values below covers more
    // than the line with the address.
    server.route("/report", HttpResponse::error(500));
    LogCapture log;
    HttpEngine::Post(server.url("/report?patient=4711&key=abc123"), "x", "text/plain", false);
    QVERIFY(log.contains("HttpEngine::Post " + server.url("/report")));
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains("4711") && !line.contains("abc123"), qPrintable(line));
    }
    // The query is cut from the log text alone; the server still receives it whole.
    QCOMPARE(server.lastRequest("/report").query, QByteArray("patient=4711&key=abc123"));
}

// One call with a text file, a binary file and a data string, checked part by part to show that
// order and bytes survive the multipart packing.
void TestHttpEngine::uploadSendsDataAndFilesInOrder()
{
    const QString first = dir.filePath("first report.txt");
    const QString second = dir.filePath("scan.bin");
    QFile f1(first);
    QVERIFY(f1.open(QIODevice::WriteOnly));
    // The content ends in CR LF, the same pair that precedes a multipart boundary, so a line end
    // lost or doubled at the seam would show.
    f1.write("line one\r\nline two\r\n");
    f1.close();
    QFile f2(second);
    QVERIFY(f2.open(QIODevice::WriteOnly));
    const QByteArray binary = patternBytes(0, 300000);
    f2.write(binary);
    // Closing writes out what is still buffered; the upload reads the file from disk by its path.
    f2.close();

    server.route("/upload", HttpResponse::json("{\"saved\":2}"));
    UploadReceiver receiver;
    const QByteArray data = "{\"dept\":\"ICU\"}";
    const QByteArray result = HttpEngine::UploadFiles(server.url("/upload"), {first, second}, data, &receiver);
    QCOMPARE(result, QByteArray("{\"saved\":2}"));

    const HttpRequest sent = server.lastRequest("/upload");
    QCOMPARE(sent.method, QByteArray("POST"));
    QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The data string goes out twice: percent-encoded as the query of the address and again,
    // unencoded, as the first part.
    QCOMPARE(QUrl::fromPercentEncoding(sent.query).toUtf8(), data);

    const QList<MultipartPart> parts = parseMultipart(sent);
    // One data part plus one part for each of the two files.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0].contentDisposition, QByteArray("form-data; name=\"BaseCollect\""));
    // Content-Disposition is the sole header of this part; there is no Content-Type.
    QCOMPARE(parts[0].headers.size(), 1);
    QCOMPARE(parts[0].body, data);
    QCOMPARE(parts[1].name, QByteArray("files"));
    QCOMPARE(parts[1].fileName, QByteArray("first report.txt"));
    QCOMPARE(parts[1].body, QByteArray("line one\r\nline two\r\n"));
    QCOMPARE(parts[2].fileName, QByteArray("scan.bin"));
    QCOMPARE(parts[2].body, binary);
    QCOMPARE(receiver.lastSent, receiver.lastTotal);
    // The equality above would also hold at -1 and -1 with no report at all, so this check proves
    // that progress was reported. The total covers the multipart framing as well, hence "at least"
    // 300000.
    QVERIFY(receiver.lastTotal >= binary.size());
}

void TestHttpEngine::uploadFileNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("disposition"); // empty: nothing may be sent
    QTest::addColumn<QString>("logText");

    // A bare quote would end the filename value early, so it is sent as %22.
    QTest::newRow("quote is escaped") << "say \"hi\".txt" << true
        << QByteArray("form-data; name=\"files\"; filename=\"say %22hi%22.txt\"") << QString();
    QTest::newRow("utf-8 name as is") << QString::fromUtf8("\xe5\x8c\xbb\xe5\x98\xb1.pdf") << true
        << QByteArray("form-data; name=\"files\"; filename=\"\xe5\x8c\xbb\xe5\x98\xb1.pdf\"") << QString();
    // refused before the file is opened, so it need not exist
    QTest::newRow("line break refused") << "a.txt\r\nContent-Type: text-html.txt" << false << QByteArray()
        << "HttpEngine::UploadFiles refused a file name with a line break";
    // A file that cannot be opened makes the whole upload fail before any request goes out.
    QTest::newRow("unreadable file fails") << "not-there.txt" << false << QByteArray()
        << "HttpEngine::UploadFiles cannot read";
}

void TestHttpEngine::uploadFileNames()
{
    QFETCH(QString, fileName);
    QFETCH(bool, create);
    QFETCH(QByteArray, disposition);
    QFETCH(QString, logText);

    const QString path = dir.filePath(fileName);
    if (create) {
        // The file object ends with this block, which closes it and writes the content to disk
        // before the upload reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    const bool sent = !disposition.isEmpty();
    server.route("/upload", HttpResponse::text("ok"));
    LogCapture log;
    const QByteArray result = HttpEngine::UploadFiles(server.url("/upload"), {path}, "d=1", nullptr);
    QCOMPARE(result, sent ? QByteArray("ok") : QByteArray());
    // The count covers this row alone, because cleanup() emptied the list after the previous one.
    QCOMPARE(server.requestCount("/upload"), sent ? 1 : 0);
    if (!sent) {
        QVERIFY(result.isNull());
        QVERIFY(log.contains(logText));
        return;
    }
    const QList<MultipartPart> parts = parseMultipart(server.lastRequest("/upload"));
    // The data string makes the first part, so the file under test is part 1.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[1].contentDisposition, disposition);
    QCOMPARE(parts[1].headers.size(), 1);
    QCOMPARE(parts[1].body, QByteArray("content"));
}

// Two overlapping calls need two workers. Once both are idle, a third call must leave the pool at
// two and run on the worker at index 1.
void TestHttpEngine::poolReusesTheLastFinishedWorker()
{
    HttpResponse slow = HttpResponse::text("ok");
    slow.delayMs = 300; // keeps the first worker busy while the second call is made
    server.route("/async", slow);
    HttpEngine engine;
    engine.PostAsync(server.url("/async"), "n=1");
    engine.PostAsync(server.url("/async"), "n=2");
    QCOMPARE(engine.workerThreads().size(), 2);
    QVERIFY(engine.workerThreads().at(0) != engine.workerThreads().at(1));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/async"), 2, 5000);
    // Both workers must be idle first; a busy one could make the third call add a thread instead
    // of reusing one.
    for (HttpEngineThread* worker : engine.workerThreads())
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 5000);

    HttpEngineThread* last = engine.workerThreads().at(1);
    // Set up before the third call so that the end of that run is counted. If the other worker
    // were picked, the wait below would time out.
    QSignalSpy lastRuns(last, &QThread::finished);
    engine.PostAsync(server.url("/async"), "n=3");
    QCOMPARE(engine.workerThreads().size(), 2);
    QVERIFY(lastRuns.wait(5000));
    QCOMPARE(server.requestCount("/async"), 3);

    QStringList bodies;
    for (const HttpRequest& r : server.requests()) {
        QCOMPARE(r.header("Content-Type"), QByteArray(HttpEngine::kFormContentType));
        bodies << QString::fromLatin1(r.body);
    }
    // The first two requests come from parallel threads, so their order of arrival is not fixed.
    bodies.sort();
    QCOMPARE(bodies, QStringList({"n=1", "n=2", "n=3"}));
}

void TestHttpEngine::uploadFilesAsyncRunsOnAWorker()
{
    const QString path = dir.filePath("async.log");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("log lines");
    // Closed by hand because the object lives to the end of the method, and the worker needs the
    // content on disk now.
    file.close();
    server.route("/collect", HttpResponse::text("ok"));
    HttpEngine engine;
    engine.UploadFilesAsync(server.url("/collect"), {path}, "pc=ward-3");
    QCOMPARE(engine.workerThreads().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/collect"), 1, 5000);
    const QList<MultipartPart> parts = parseMultipart(server.lastRequest("/collect"));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].body, QByteArray("pc=ward-3"));
    QCOMPARE(parts[1].fileName, QByteArray("async.log"));
    QCOMPARE(parts[1].body, QByteArray("log lines"));
    // The server records the request before the worker has finished with the answer, so the end of
    // the thread is waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(engine.workerThreads().at(0)->isFinished(), 5000);
}

void TestHttpEngine::postAsyncTimeoutEndsTheWorker()
{
    server.route("/silent", HttpResponse::stall());
    // The second value is the limit that applies to asynchronous posts; the Get test sets the
    // first.
    HttpEngine::setTimeoutsForTesting(0, 200);
    HttpEngine engine;
    engine.PostAsync(server.url("/silent"), "x=1");
    // value(0) gives a null pointer for an empty list, which the next check reports, where at(0)
    // would assert.
    HttpEngineThread* worker = engine.workerThreads().value(0);
    QVERIFY(worker);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/silent"), 1, 5000);
    // The 3 s allowance is well above the 200 ms limit but below the usual 7 s, so a worker that
    // ignored the test limit would fail here.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 3000);
}

void TestHttpEngine::destroyingEngineDoesNotWaitForAStalledPost()
{
    server.route("/silent", HttpResponse::stall());
    auto* engine = new HttpEngine();
    engine->PostAsync(server.url("/silent"), "x=1"); // 7 s time-out
    // Ensures that the worker is already waiting for an answer when the engine is deleted;
    // otherwise the test could pass without a stalled request.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/silent"), 1, 5000);
    QElapsedTimer clock;
    clock.start();
    delete engine;
    // Waiting for the post to time out would take close to 7 s, so staying under 3 s shows that
    // the destructor does not sit it out.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestHttpEngine)
#include "tst_httpengine.moc"
