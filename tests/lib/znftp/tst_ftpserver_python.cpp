// FtpServer against Python's ftplib (ftps_client.py beside this file), a client that ends a TLS data
// connection with close_notify and waits for the server's own before it reads the final reply: every
// transfer must end at once with "226" and the file whole, passive and active, plain and TLS.

#include "FtpPeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace ftptest;

namespace {

// Holds what one run of the client script left behind. A key the script did not print reads as a
// default (empty reply, -1 seconds, no lines), so a broken run fails the checks in
// verifyPromptSuccess() instead of passing by accident.
struct ClientResult
{
    int exitCode = -1;
    QJsonObject result;
    QByteArray err;

    QString reply() const { return result.value(QLatin1String("reply")).toString(); }
    // The default of -1 makes a missing time fail the "seconds >= 0" check; a default of 0 would
    // look like a very fast transfer.
    double seconds() const { return result.value(QLatin1String("seconds")).toDouble(-1); }
    QStringList lines() const
    {
        QStringList out;
        for (const QJsonValue& v : result.value(QLatin1String("lines")).toArray())
            out.append(v.toString());
        return out;
    }
};

// The same size and seed give the same bytes in every run, so a failure can be repeated. Each byte
// is the low eight bits of one 32-bit number from the generator.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : bytes)
        c = static_cast<char>(gen.generate());
    return bytes;
}

// The reply must follow the end of the data at once, not after a client or server time-out.
constexpr double kPromptSeconds = 2.0;
// 5242883 bytes: the odd 3 at the end keeps the size from being a multiple of any power-of-two
// buffer, so the last block of a transfer is a partial one.
constexpr int kLarge = 5 * 1024 * 1024 + 3;

} // namespace

// Each data row starts its own server on the shared root, runs the Python client once as a
// separate process and compares the files afterwards. Files stay in the root from row to row, so
// every row needs a file name of its own, which rowFileName() takes from the row's tag.
class TestFtpServerPython : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString root;
    QString certificate;
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString script = QStringLiteral(KORVANTA_SOURCE_DIR "/tests/lib/znftp/ftps_client.py");

    // Runs the client to its end and blocks meanwhile, which works because the server does its
    // work in a ServerThread. The options come first and the action with its file names last.
    ClientResult run(quint16 port, bool tls, bool active, const QStringList& action)
    {
        QStringList args{script, QStringLiteral("--port"), QString::number(port), QStringLiteral("--cafile"),
                         certificate, QStringLiteral("--timeout"), QStringLiteral("8")};
        if (!tls)
            args << QStringLiteral("--plain");
        if (active)
            args << QStringLiteral("--active");
        QProcess p;
        p.start(python, args + action);
        ClientResult r;
        // The wait is far longer than the 8 seconds given to the client as its own time-out, so a
        // stalled transfer is normally reported by the client itself with a message on stderr.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            // The exit code is still -1 here, so verifyPromptSuccess() fails and prints this text.
            r.err = "the client did not finish";
            return r;
        }
        // A crashed process has no meaningful exit code and is counted as -1, never as 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Output that is not a JSON object gives an empty object, and the accessors of
        // ClientResult then return their defaults.
        r.result = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        r.err = p.readAllStandardError();
        return r;
    }

    // Turns "TLS PORT LIST" into "TLS_PORT_LIST.bin". The name must be free of spaces because the
    // LIST check looks for a space followed by the whole name.
    static QString rowFileName()
    {
        return QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
               + QStringLiteral(".bin");
    }

    // A failed QVERIFY2 returns from this helper only; the caller goes on, with the test already
    // marked as failed.
    static void verifyPromptSuccess(const ClientResult& r)
    {
        // The exit code is checked first so that a client error shows its stderr and not just an
        // empty reply.
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.reply().startsWith(QLatin1String("226")), qPrintable(r.reply()));
        QVERIFY2(r.seconds() >= 0 && r.seconds() < kPromptSeconds, qPrintable(QString::number(r.seconds())));
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class.
        if (!QFileInfo(python).isExecutable())
            QSKIP("Debian's python3 is not installed");
        QVERIFY(QFileInfo::exists(script));
        QVERIFY(dir.isValid());
        root = dir.path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(root));
        certificate = dir.path() + QStringLiteral("/cacert.pem");
        // The client gets this copy of the server's certificate through --cafile.
        QVERIFY(writeFile(certificate, readFile(FtpServerSettings::certificateFile())));
    }

    // STOR, APPE and REST+STOR: what lands on disk is what was kept plus what the client sent.
    void uploads_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("existing"); // bytes in the server's file before the upload
        QTest::addColumn<int>("offset");   // REST offset

        QTest::newRow("TLS STOR 100000") << true << false << "stor" << 100000 << 0 << 0;
        QTest::newRow("TLS STOR 5 MB") << true << false << "stor" << kLarge << 0 << 0;
        // The 500 bytes already there must be gone afterwards: an empty STOR still has to truncate
        // the file.
        QTest::newRow("TLS STOR empty") << true << false << "stor" << 0 << 500 << 0;
        QTest::newRow("TLS PORT STOR 5 MB") << true << true << "stor" << kLarge << 0 << 0;
        QTest::newRow("TLS APPE") << true << false << "appe" << 2 * 1024 * 1024 << 70000 << 0;
        // The server keeps its first 1000001 bytes and the client sends the other 2145727, which
        // makes 3145728 again.
        QTest::newRow("TLS REST+STOR") << true << false << "reststor" << 3 * 1024 * 1024 << 3 * 1024 * 1024
                                       << 1000001;
        QTest::newRow("plain STOR 5 MB") << false << false << "stor" << kLarge << 0 << 0;
        QTest::newRow("plain APPE") << false << false << "appe" << 100000 << 70000 << 0;
    }
    void uploads()
    {
        QFETCH(bool, tls);
        QFETCH(bool, active);
        QFETCH(QString, command);
        QFETCH(int, size);
        QFETCH(int, existing);
        QFETCH(int, offset);

        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"));
        QVERIFY(server.begin());
        const QString name = rowFileName();
        const QString remote = root + QLatin1Char('/') + name;
        const QString local = dir.path() + QLatin1Char('/') + name;
        // Old and new content use different seeds, so bytes left from the old file cannot pass for
        // uploaded ones.
        const QByteArray before = randomBytes(existing, 7);
        QVERIFY(writeFile(remote, before));
        const QByteArray content = randomBytes(size, 11);
        QVERIFY(writeFile(local, content));

        QStringList action{command, local, name};
        QByteArray expected = content;
        if (command == QLatin1String("appe")) {
            expected = before + content;
        } else if (command == QLatin1String("reststor")) {
            // The client sends its file from the offset on; the server keeps what lies before it.
            action = QStringList{command, QString::number(offset), local, name};
            expected = before.left(offset) + content.mid(offset);
        }

        const ClientResult r = run(server.port, tls, active, action);
        verifyPromptSuccess(r);
        const QByteArray stored = readFile(remote);
        // Comparing the sizes first makes a cut-off transfer show both numbers; the QVERIFY after
        // it only says that the bytes differ.
        QCOMPARE(stored.size(), expected.size());
        QVERIFY(stored == expected);
    }

    // RETR, LIST and NLST: the server ends the data connection itself, with close_notify over TLS.
    void downloads_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("size");

        QTest::newRow("TLS RETR 5 MB") << true << false << "retr" << kLarge;
        QTest::newRow("TLS RETR empty") << true << false << "retr" << 0;
        QTest::newRow("TLS PORT RETR 5 MB") << true << true << "retr" << kLarge;
        QTest::newRow("TLS LIST") << true << false << "list" << 1000;
        QTest::newRow("TLS NLST") << true << false << "nlst" << 1000;
        QTest::newRow("TLS PORT LIST") << true << true << "list" << 1000;
        QTest::newRow("plain RETR 5 MB") << false << false << "retr" << kLarge;
        QTest::newRow("plain LIST") << false << false << "list" << 1000;
    }
    void downloads()
    {
        QFETCH(bool, tls);
        QFETCH(bool, active);
        QFETCH(QString, command);
        QFETCH(int, size);

        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"));
        QVERIFY(server.begin());
        const QString name = rowFileName();
        const QByteArray content = randomBytes(size, 13);
        QVERIFY(writeFile(root + QLatin1Char('/') + name, content));
        const QString local = dir.path() + QStringLiteral("/got-") + name;

        QStringList action{command};
        // Only retr takes arguments, the remote name and then the local path; list and nlst work
        // on the server's root.
        if (command == QLatin1String("retr"))
            action << name << local;

        const ClientResult r = run(server.port, tls, active, action);
        verifyPromptSuccess(r);
        if (command == QLatin1String("retr")) {
            const QByteArray got = readFile(local);
            QCOMPARE(got.size(), content.size());
            QVERIFY(got == content);
        } else {
            // NLST gives bare names, LIST long lines ending in the name.
            const QStringList lines = r.lines();
            // Files of earlier rows are still in the root, so the listing may hold other lines and
            // one match is enough.
            const bool listed = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
                return command == QLatin1String("nlst") ? line == name : line.endsWith(QLatin1Char(' ') + name);
            });
            QVERIFY2(listed, qPrintable(lines.join(QLatin1Char('|'))));
        }
    }
};

QTEST_GUILESS_MAIN(TestFtpServerPython)
#include "tst_ftpserver_python.moc"
