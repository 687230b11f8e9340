// The local resources server of the real plugin, fetched with curl: reply kinds by suffix, methods,
// paths that must not be served (".." plain or percent-encoded, links out of the root), and callers
// that must not be answered (another local user, a rebound host name).
#include "FerrylaneFixture.h"
#include "OtherUser.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs curl against the plugin's loopback server and judges each reply by its status, content type
// and body. initTestCase builds a small root folder with forbidden files beside it, then passes
// port, root and session time-out through the environment before it loads the plugin.
// curlArguments() makes curl print the status after the body, and curl() splits the two again into
// a Fetched. The other-user test takes the same arguments but starts the process under a different
// account, so it reads the raw output itself.
struct Fetched {
    // Stays -1 when curl does not finish in time, so the tests that compare it with 0 fail.
    int exitCode = -1;
    QByteArray status;  // "200 image/png"
    QByteArray body;
};

}  // namespace

class TestFerrylaneResources : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void served_data();
    void served();
    void notServed_data();
    void notServed();
    void silentConnectionsDoNotStall();
    void otherUserIsRefused();

private:
    QStringList curlArguments(const QString& path, const QStringList& extra) const;
    Fetched curl(const QString& path, const QStringList& extra = {});

    QTemporaryDir dir_;
    QString root_;
    quint16 port_ = 0;
    ferrytest::Plugin plugin_;
};

void TestFerrylaneResources::initTestCase()
{
    // Without curl the whole class is skipped, as each test fetches through it.
    if (QStandardPaths::findExecutable("curl").isEmpty())
        QSKIP("curl is not installed (scripts/packages.txt)");
    // The root is a subfolder of the temporary one, so the "outside" files lie exactly one ".."
    // above it.
    root_ = dir_.filePath("Korvanta");
    QVERIFY(QDir().mkpath(root_ + "/host.example"));
    // A failed QVERIFY leaves only this lambda: the failure is recorded, but the setup goes on to
    // the next file.
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // Not a real image: the suffix alone decides the reply's type, so the contents need only be
    // recognisable.
    write(root_ + "/a.png", "\x89PNG image");
    write(root_ + "/host.example/b.pdf", "%PDF-1.4");
    write(root_ + "/c.txt", QString::fromUtf8("病历 text").toUtf8());
    write(root_ + "/d.ini", "[s]\nk=v\n");
    write(root_ + "/e.zip", "PK zip");
    write(root_ + "/F.PNG", "capital");
    write(root_ + "/sp ace.txt", "spaced");
    // Both outside files contain the word "outside", which notServed() searches for in each reply.
    write(dir_.filePath("outside.txt"), "outside secret");
    write(dir_.filePath("outside.png"), "outside image");
    // The link's own name is inside the root; only its target is not.
    QVERIFY(QFile::link(dir_.filePath("outside.png"), root_ + "/link.png"));
    port_ = ferrytest::freePort();
    qputenv("KORVANTA_FERRYLANE_PORT", QByteArray::number(port_));
    qputenv("KORVANTA_FERRYLANE_ROOT", root_.toUtf8());
    // Far above the 10 and 3 second limits used below, so a reply that came only when a session
    // expired could not pass as a prompt one.
    qputenv("KORVANTA_FERRYLANE_SESSION_TIMEOUT_MS", "60000");
    QVERIFY(plugin_.load());
    // A second Init keeps the server and listens again.
    plugin_.plugin->Init(nullptr);
}

QStringList TestFerrylaneResources::curlArguments(const QString& path, const QStringList& extra) const
{
    // The -w format puts a line break, the status and the type after the body on standard output.
    // The path is filled in after the port because arg() would otherwise search it for place
    // markers, and a path such as "/%2e%2e/outside.txt" contains "%2".
    return QStringList{"-s", "--max-time", "10", "-o", "-", "-w", "\n%{http_code} %{content_type}"} + extra
        + QStringList{QString("http://127.0.0.1:%1%2").arg(port_).arg(path)};
}

Fetched TestFerrylaneResources::curl(const QString& path, const QStringList& extra)
{
    QProcess process;
    process.start("curl", curlArguments(path, extra));
    Fetched result;
    // Twice curl's own limit of 10 seconds, so curl normally gives up first and reports its exit
    // code.
    if (!process.waitForFinished(20000))
        return result;
    result.exitCode = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    // The last line break is the one from -w, even if the body has its own. For d.ini the body is
    // 8 bytes ending in a break, the split is at index 8, and left(8) keeps that break in the
    // body.
    const int split = out.lastIndexOf('\n');
    result.body = out.left(split);
    result.status = out.mid(split + 1);
    return result;
}

void TestFerrylaneResources::served_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("png image") << "/a.png" << QStringList{} << QByteArray("200 image/png") << QByteArray("\x89PNG image");
    QTest::newRow("pdf in a host folder") << "/host.example/b.pdf" << QStringList{} << QByteArray("200 application/pdf")
                                          << QByteArray("%PDF-1.4");
    QTest::newRow("txt text") << "/c.txt" << QStringList{} << QByteArray("200 text/plain; charset=UTF-8")
                              << QString::fromUtf8("病历 text").toUtf8();
    QTest::newRow("ini text") << "/d.ini" << QStringList{} << QByteArray("200 text/plain; charset=UTF-8") << QByteArray("[s]\nk=v\n");
    QTest::newRow("zip file") << "/e.zip" << QStringList{} << QByteArray("200 application/octet-stream") << QByteArray("PK zip");
    // The suffix is matched with its case, so ".PNG" falls back to the general type. The request
    // method in the next row is matched without it.
    QTest::newRow("PNG in capitals is a file") << "/F.PNG" << QStringList{} << QByteArray("200 application/octet-stream")
                                               << QByteArray("capital");
    QTest::newRow("get in lower case") << "/a.png" << QStringList{"-X", "get"} << QByteArray("200 image/png")
                                       << QByteArray("\x89PNG image");
    // curl keeps the "#top" part to itself, so what the server has to strip is "?v=2".
    QTest::newRow("query stripped") << "/c.txt?v=2#top" << QStringList{} << QByteArray("200 text/plain; charset=UTF-8")
                                    << QString::fromUtf8("病历 text").toUtf8();
    QTest::newRow("percent-decoded") << "/sp%20ace.txt" << QStringList{} << QByteArray("200 text/plain; charset=UTF-8")
                                     << QByteArray("spaced");
}

void TestFerrylaneResources::served()
{
    QFETCH(QString, path);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    const Fetched got = curl(path, extra);
    QCOMPARE(got.exitCode, 0);
    QCOMPARE(got.status, status);
    QCOMPARE(got.body, body);
}

// Not served: answered at once, 404 for what is not there and 403 for what is refused, never left to
// the session time-out.
void TestFerrylaneResources::notServed_data()
{
    // initTestCase runs before the data functions, so port_ already has its value for the row that
    // builds a Host header.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("POST") << "/a.png" << QStringList{"-X", "POST", "-d", "x=1"} << QByteArray("403");
    QTest::newRow("missing") << "/nothing.png" << QStringList{} << QByteArray("404");
    // A folder is answered like a missing file, with no listing; the same holds for the root
    // itself.
    QTest::newRow("folder") << "/host.example" << QStringList{} << QByteArray("404");
    QTest::newRow("root") << "/" << QStringList{} << QByteArray("404");
    // Without --path-as-is curl would fold "/../" away before sending, and the server would never
    // see the dots.
    QTest::newRow("..") << "/../outside.txt" << QStringList{"--path-as-is"} << QByteArray("403");
    QTest::newRow("%2e%2e") << "/%2e%2e/outside.txt" << QStringList{"--path-as-is"} << QByteArray("403");
    // Decoded, this climbs twice: from host.example to the root, then to the folder above it,
    // where outside.png does exist.
    QTest::newRow("..%2f inside a folder") << "/host.example/..%2f..%2foutside.png" << QStringList{"--path-as-is"}
                                           << QByteArray("403");
    QTest::newRow("link out of the root") << "/link.png" << QStringList{} << QByteArray("403");
    // A site whose name was rebound to 127.0.0.1 reaches the port with its own name as Host.
    QTest::newRow("rebound host") << "/a.png" << QStringList{"-H", QString("Host: rebind.example:%1").arg(port_)} << QByteArray("403");
}

void TestFerrylaneResources::notServed()
{
    QFETCH(QString, path);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, status);
    QElapsedTimer clock;
    clock.start();
    const Fetched got = curl(path, extra);
    QCOMPARE(got.exitCode, 0);
    // Only the three digits are compared, because the content type follows them in the same
    // string.
    QCOMPARE(got.status.left(3), status);
    QVERIFY(!got.body.contains("outside"));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

// Connections that send nothing hold none of the three handler threads: a request is served at once.
void TestFerrylaneResources::silentConnectionsDoNotStall()
{
    // The vector keeps the sockets open until the function ends. Five is more than the number of
    // handler threads, so one thread held per connection would leave none for the request.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port_);
        // Each connection must be established before the clock starts, or the request might not
        // have to compete with it.
        QVERIFY(silent.back()->waitForConnected(5000));
    }
    QElapsedTimer clock;
    clock.start();
    const Fetched got = curl("/a.png");
    QCOMPARE(got.status, QByteArray("200 image/png"));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

// Another local user reaches the loopback port too: it is answered 403 at once and gets no file,
// while this user's request for the same file is served.
void TestFerrylaneResources::otherUserIsRefused()
{
    // An empty text means that a second account can be used; otherwise it gives the reason for the
    // skip.
    const QString why = kvtest::OtherUser::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    kvtest::OtherUser other;
    QVERIFY(other.isValid());
    QProcess process;
    other.start(&process, QStandardPaths::findExecutable("curl"), curlArguments("/c.txt", {}));
    QVERIFY(process.waitForFinished(20000));
    const QByteArray out = process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    // The tail is what -w printed: the status and the type of the refusal's own text body.
    QVERIFY2(out.endsWith("\n403 text/plain; charset=UTF-8"), out.constData());
    QVERIFY(!out.contains(QString::fromUtf8("病历").toUtf8()));
    // The same path fetched as this user gives 200, so the refusal above was due to the caller and
    // not to the file.
    QCOMPARE(curl("/c.txt").status, QByteArray("200 text/plain; charset=UTF-8"));
}

QTEST_GUILESS_MAIN(TestFerrylaneResources)
#include "tst_ferrylaneresources.moc"
