// "http.uploadFiles" through the real plugin against the tests' recording HTTP server: the multipart
// body as sent, the extra headers, the input checks and the post's time-out.
#include "FerrylaneFixture.h"
#include "TestHttpServer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Loads the real plugin, posts form uploads through it to a server that records requests, and
// compares both ends: the request that arrived and the answer the plugin gave. initTestCase fixes
// the post time-out and sets up the routes, and the later tests choose a server behaviour by
// choosing a path. upload() makes the call and waits for its first answer; the refusal test calls
// the plugin directly because its method name varies. The plugin and server are shared by all
// tests, so those that look at recorded requests clear the list first.
class TestFerrylaneHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fieldsAndFiles_data();
    void fieldsAndFiles();
    void headers_data();
    void headers();
    void refusedBeforePosting_data();
    void refusedBeforePosting();
    void stalledServerTimesOut();

private:
    std::shared_ptr<ferrytest::Answers> upload(const QVariantList& args);
    QString write(const QString& name, const QByteArray& data);

    ferrytest::Plugin plugin_;
    kvtest::TestHttpServer server_;
    QTemporaryDir dir_;
};

// Opening with WriteOnly truncates, so a test may reuse a name. The file is closed when f goes out
// of scope, so the data is on disk before the caller hands the path to the plugin.
QString TestFerrylaneHttp::write(const QString& name, const QByteArray& data)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

void TestFerrylaneHttp::initTestCase()
{
    // Set before the plugin loads, so it is in place whenever the plugin reads it.
    // stalledServerTimesOut depends on this value for its lower bound.
    qputenv("KORVANTA_FERRYLANE_POST_TIMEOUT_MS", "700");
    QVERIFY(plugin_.load());
    QVERIFY(server_.start());
    server_.route("/up", kvtest::HttpResponse::text("{\"ok\":true}"));
    server_.route("/empty", kvtest::HttpResponse::text(""));
    server_.route("/broken", kvtest::HttpResponse::text("server says no", 500));
    server_.route("/stall", kvtest::HttpResponse::stall());
}

std::shared_ptr<ferrytest::Answers> TestFerrylaneHttp::upload(const QVariantList& args)
{
    // Starts at -1 so that a call which never sets it fails the comparison with 0.
    int returned = -1;
    auto answers = plugin_.call("plugin.http.uploadFiles", args, &returned);
    // QCOMPARE leaves its function with a plain return when it fails, which does not compile in a
    // function returning a pointer. The lambda takes that return, so a failure is recorded and the
    // wait below still runs.
    [&] { QCOMPARE(returned, 0); }();
    // A time-out only warns here. The record is returned without an answer, so callers must
    // compare count() with 1 before they read last().
    if (!QTest::qWaitFor([&] { return answers->count() >= 1; }, 15000))
        qWarning() << "no answer in time";
    return answers;
}

void TestFerrylaneHttp::fieldsAndFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    // The body text becomes the message in all three rows. An empty body still counts as success,
    // and status 500 turns the code into 1 without losing the server's text.
    QTest::newRow("success") << "/up" << 0 << "{\"ok\":true}";
    QTest::newRow("empty success") << "/empty" << 0 << "";
    QTest::newRow("server error") << "/broken" << 1 << "server says no";
}

void TestFerrylaneHttp::fieldsAndFiles()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QString, msg);
    // 3 << 20 is 3,145,728 bytes, set beside a second file of a few bytes.
    const QByteArray big = kvtest::patternBytes(0, 3 << 20);
    const QString one = write("scan 1.png", big);
    const QString two = write(QString::fromUtf8("报告\"q\".pdf"), "%PDF-1.4 tiny");
    server_.clearRequests();
    // Files are joined with a comma, fields with an ampersand. "bad=x=y" holds two equals signs
    // and is dropped, so two fields and two files make the four parts expected below.
    auto answers = upload({one + ',' + two, server_.url(path), QString::fromUtf8("patient=张三&note=a b&bad=x=y"), "cbName"});
    QCOMPARE(answers->count(), 1);
    QCOMPARE(answers->last().code, code);
    QCOMPARE(QString::fromStdString(answers->last().msg), msg);
    QCOMPARE(answers->last().response.toString(), msg);
    QCOMPARE(answers->last().funcName, std::string("cbName"));

    const kvtest::HttpRequest request = server_.lastRequest(path.toLatin1());
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(request);
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0).name, QByteArray("patient"));
    QCOMPARE(parts.at(0).body, QString::fromUtf8("张三").toUtf8());
    QCOMPARE(parts.at(1).name, QByteArray("note"));
    QCOMPARE(parts.at(1).body, QByteArray("a b"));
    // Both files go under the same part name, "files", after the fields and in the order given.
    QCOMPARE(parts.at(2).name, QByteArray("files"));
    QCOMPARE(parts.at(2).fileName, QByteArray("scan 1.png"));
    QVERIFY(parts.at(2).body == big);
    // A double quote would end the quoted file name early, so it travels as %22, while the Chinese
    // characters go as plain UTF-8 bytes.
    QCOMPARE(parts.at(3).contentDisposition,
             QString::fromUtf8("form-data; name=\"files\"; filename=\"报告%22q%22.pdf\"").toUtf8());
    QCOMPARE(parts.at(3).body, QByteArray("%PDF-1.4 tiny"));
}

void TestFerrylaneHttp::headers_data()
{
    QTest::addColumn<QVariantList>("tail");  // what follows files, URL and fields
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");
    // With four arguments the last one is the callback name, as "cbName" is in fieldsAndFiles, so
    // text that looks like a header is not sent as one.
    QTest::newRow("4 arguments: no headers") << QVariantList{"X-Token=abc"} << QByteArrayList{}
                                             << QByteArrayList{"X-Token"};
    // "Lone" has no equals sign and is skipped alone; the entries on both sides of it are still
    // sent.
    QTest::newRow("5 arguments: headers") << QVariantList{"X-Token=abc&Lone&X-Two=2", "cb"}
                                          << QByteArrayList{"X-Token: abc", "X-Two: 2"} << QByteArrayList{"Lone"};
    QTest::newRow("two = skipped") << QVariantList{"X-A=1=2&X-B=3", "cb"} << QByteArrayList{"X-B: 3"}
                                   << QByteArrayList{"X-A"};
    // Sent as it stands, the value would begin a second header line. The whole entry is dropped,
    // not cut at the break, so neither name may arrive.
    QTest::newRow("line break skipped") << QVariantList{"X-A=1\r\nInjected: yes&X-B=3", "cb"}
                                        << QByteArrayList{"X-B: 3"} << QByteArrayList{"X-A", "Injected"};
}

void TestFerrylaneHttp::headers()
{
    QFETCH(QVariantList, tail);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);
    server_.clearRequests();
    QVariantList args{write("h.txt", "h"), server_.url("/up"), "a=1&x\r\ny=2"};
    args += tail;
    auto answers = upload(args);
    QCOMPARE(answers->count(), 1);
    QCOMPARE(answers->last().code, 0);
    const kvtest::HttpRequest request = server_.lastRequest("/up");
    for (const QByteArray& header : present) {
        // "X-Two: 2" splits into "X-Two" and " 2", hence the trim. Expected values must not hold a
        // colon, since only the second piece is compared.
        const QList<QByteArray> nv = header.split(':');
        QCOMPARE(request.header(nv.at(0)), nv.at(1).trimmed());
    }
    for (const QByteArray& name : absent)
        QVERIFY2(request.header(name).isEmpty(), name.constData());
    // A field whose name holds a line break is not sent.
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(request);
    // One part for field a and one for h.txt.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, QByteArray("a"));
}

// The input checks run in this order, and nothing reaches the server.
void TestFerrylaneHttp::refusedBeforePosting_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    const QString missing = "/nonexistent/second.bin";
    // Both the action and the URL are bad here, and -103 shows that the action is judged first.
    // The next row shows that the action's case does not matter.
    QTest::newRow("wrong action before empty url") << "http.send" << "" << "" << -103 << "Method is invaild!";
    QTest::newRow("empty url before files") << "http.UPLOADFILES" << "" << "" << -106 << "Url is invaild!";
    // The first file is good and the message names the second, so one bad entry anywhere in the
    // list stops the whole upload.
    QTest::newRow("second file missing") << "https.uploadFiles" << "OK," + missing << "URL" << -105 << missing + " is not exist!";
    QTest::newRow("folder is no file") << "http.uploadFiles" << "DIR" << "URL" << -105 << "DIR is not exist!";
    QTest::newRow("unreadable file") << "http.uploadFiles" << "OK,UNREADABLE" << "URL" << -105 << "UNREADABLE is not exist!";
}

void TestFerrylaneHttp::refusedBeforePosting()
{
    QFETCH(QString, method);
    QFETCH(QString, files);
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(QString, msg);
    QString unreadable = write("locked.bin", "secret");
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    if (geteuid() == 0)  // root reads every file: a kernel file that root cannot read stands in
        unreadable = "/proc/sys/vm/compact_memory";
    // Only the row that needs an unreadable file is skipped; the others run even where this file
    // can be opened.
    if (files.contains("UNREADABLE") && QFile(unreadable).open(QIODevice::ReadOnly))
        QSKIP("no unreadable file here");
    // Turns the placeholders of a row into real paths and the server's URL. The expected message
    // goes through it too, so it names the same path as the call.
    auto fill = [&](QString s) {
        return s.replace("UNREADABLE", unreadable).replace("OK", write("ok.txt", "ok")).replace("DIR", dir_.path())
            .replace("URL", server_.url("/up"));
    };
    server_.clearRequests();
    int returned = -1;
    auto answers = plugin_.call(method, {fill(files), fill(url), "a=1", "cb"}, &returned);
    // A refused call still returns 0; the error code comes only with the answer.
    QCOMPARE(returned, 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers->count(), 1, 10000);
    QCOMPARE(answers->last().code, code);
    QCOMPARE(QString::fromStdString(answers->last().msg), fill(msg));
    QCOMPARE(answers->last().response.toString(), fill(msg));
    QCOMPARE(server_.requestCount(), 0);
}

void TestFerrylaneHttp::stalledServerTimesOut()
{
    QElapsedTimer clock;
    clock.start();
    auto answers = upload({write("s.txt", "s"), server_.url("/stall"), "a=1", "cb"});
    QCOMPARE(answers->count(), 1);
    QCOMPARE(answers->last().code, 1);
    QCOMPARE(QString::fromStdString(answers->last().msg), QString("upload file failed!"));
    // The bound sits 50 ms under the 700 ms time-out to allow for timer slack. An answer before it
    // would mean that the post failed at once instead of waiting. The upper bound stays below the
    // 15 seconds upload() is ready to wait.
    QVERIFY(clock.elapsed() >= 650);
    QVERIFY(clock.elapsed() < 10000);
}

QTEST_GUILESS_MAIN(TestFerrylaneHttp)
#include "tst_ferrylanehttp.moc"
