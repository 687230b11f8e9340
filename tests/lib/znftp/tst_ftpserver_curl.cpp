// FtpServer against curl as the client, on 127.0.0.1: plain and explicit TLS, passive and active
// data connections, the write commands, a read-only server, a wrong password and paths leading out.

#include "FtpPeers.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ftptest;

namespace {
struct CurlResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
} // namespace

class TestFtpServerCurl : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString root;
    QString certificate;
    QString curl;

    CurlResult run(const QStringList& args)
    {
        QProcess p;
        p.start(curl, QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30")} + args);
        CurlResult r;
        if (!p.waitForFinished(40000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QStringList modeArgs(bool tls, bool active)
    {
        QStringList a;
        if (tls)
            a << QStringLiteral("--ssl-reqd") << QStringLiteral("--cacert") << certificate;
        if (active)
            a << QStringLiteral("-P") << QStringLiteral("127.0.0.1") << QStringLiteral("--disable-eprt");
        else
            a << QStringLiteral("--disable-epsv");
        return a;
    }

    static QString url(quint16 port, const QString& path, const QString& credentials = QStringLiteral("user:pw"))
    {
        return QStringLiteral("ftp://%1@127.0.0.1:%2/%3").arg(credentials).arg(port).arg(path);
    }

private slots:
    void initTestCase()
    {
        curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (curl.isEmpty())
            QSKIP("curl is not installed");
        QVERIFY(dir.isValid());
        root = dir.path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/outside")));
        QVERIFY(writeFile(dir.path() + QStringLiteral("/outside/secret.txt"), "top secret"));
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/outside"), root + QStringLiteral("/escape")));
        // curl checks the server against the certificate the library ships.
        certificate = dir.path() + QStringLiteral("/cacert.pem");
        QVERIFY(writeFile(certificate, readFile(FtpServerSettings::certificateFile())));
        QVERIFY(readFile(certificate).startsWith("-----BEGIN CERTIFICATE-----"));
    }

    void transfers_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("active");
        QTest::newRow("plain PASV") << false << false;
        QTest::newRow("plain PORT") << false << true;
        QTest::newRow("TLS PASV") << true << false;
        QTest::newRow("TLS PORT") << true << true;
    }
    void transfers()
    {
        QFETCH(bool, tls);
        QFETCH(bool, active);
        if (tls && active)
            QSKIP("curl 7.88 opens the active-mode data connection without TLS after PROT P, so the "
                  "server rightly refuses it; active TLS is checked in tst_ftpserver_protocol");
        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"));
        QVERIFY(server.begin());
        const QStringList mode = modeArgs(tls, active);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));

        // More random bytes than a loopback socket's send buffer holds: the download waits for room
        // several times.
        QByteArray content(16 * 1024 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator gen(42);
        for (char& c : content)
            c = static_cast<char>(gen.generate());
        const QString local = dir.path() + QStringLiteral("/%1.bin").arg(tag);
        QVERIFY(writeFile(local, content));

        CurlResult r = run(mode + QStringList{QStringLiteral("-T"), local, url(server.port, tag + QStringLiteral(".bin"))});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(readFile(root + QLatin1Char('/') + tag + QStringLiteral(".bin")), content);

        r = run(mode + QStringList{url(server.port, tag + QStringLiteral(".bin"))});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.out == content);

        // REST before RETR: curl resumes at byte 1000.
        r = run(mode + QStringList{QStringLiteral("-C"), QStringLiteral("1000"), url(server.port, tag + QStringLiteral(".bin"))});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.out == content.mid(1000));

        r = run(mode + QStringList{url(server.port, QString())});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Listings come in ASCII mode, so curl hands them over with LF line ends.
        QVERIFY2(r.out.contains(" " + tag.toUtf8() + ".bin\n"), r.out.constData());
        QVERIFY(r.out.contains(" escape\n"));

        r = run(mode + QStringList{QStringLiteral("-l"), url(server.port, QString())});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.out.split('\n').contains(tag.toUtf8() + ".bin"));

        // MKD, RNFR/RNTO, then DELE and RMD, as quote commands before a listing.
        const QString folder = tag + QStringLiteral("_dir");
        r = run(mode + QStringList{QStringLiteral("-Q"), QStringLiteral("MKD ") + folder, QStringLiteral("-Q"),
                                   QStringLiteral("RNFR ") + tag + QStringLiteral(".bin"), QStringLiteral("-Q"),
                                   QStringLiteral("RNTO ") + folder + QStringLiteral("/moved.bin"),
                                   url(server.port, folder + QLatin1Char('/'))});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.out.contains(" moved.bin\n"));
        QCOMPARE(readFile(root + QLatin1Char('/') + folder + QStringLiteral("/moved.bin")), content);

        r = run(mode + QStringList{QStringLiteral("-Q"), QStringLiteral("DELE ") + folder + QStringLiteral("/moved.bin"),
                                   QStringLiteral("-Q"), QStringLiteral("RMD ") + folder, QStringLiteral("-I"),
                                   url(server.port, QString())});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + folder));
    }

    void tlsIsRequiredWhenAsked()
    {
        // With a certificate curl does not trust, an explicit-TLS session must fail, not fall back.
        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"));
        QVERIFY(server.begin());
        const CurlResult r = run({QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                                  url(server.port, QString())});
        QCOMPARE(r.exitCode, 60);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("wrong password") << false << QStringList{"ftp://user:wrong@127.0.0.1:%1/"} << 67;
        QTest::newRow("read-only STOR") << true << QStringList{"-T", "%2", "ftp://user:pw@127.0.0.1:%1/new.txt"} << 25;
        QTest::newRow("read-only MKD") << true << QStringList{"-Q", "MKD newdir", "ftp://user:pw@127.0.0.1:%1/"} << 21;
        QTest::newRow("read-only DELE") << true << QStringList{"-Q", "DELE keep.txt", "ftp://user:pw@127.0.0.1:%1/"} << 21;
        QTest::newRow("climbing out, CWD") << false << QStringList{"--path-as-is", "ftp://user:pw@127.0.0.1:%1/../outside/secret.txt"} << 9;
        QTest::newRow("climbing out, no CWD") << false << QStringList{"--path-as-is", "--ftp-method", "nocwd", "ftp://user:pw@127.0.0.1:%1/../outside/secret.txt"} << 78;
        QTest::newRow("link leading out, CWD") << false << QStringList{"ftp://user:pw@127.0.0.1:%1/escape/secret.txt"} << 9;
        QTest::newRow("link leading out, no CWD") << false << QStringList{"--ftp-method", "nocwd", "ftp://user:pw@127.0.0.1:%1/escape/secret.txt"} << 78;
        QTest::newRow("upload through link") << false << QStringList{"--ftp-method", "nocwd", "-T", "%2", "ftp://user:pw@127.0.0.1:%1/escape/planted.txt"} << 25;
    }
    void refusals()
    {
        QFETCH(bool, readOnly);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QVERIFY(writeFile(root + QStringLiteral("/keep.txt"), "keep"));
        const QString upload = dir.path() + QStringLiteral("/upload.txt");
        QVERIFY(writeFile(upload, "upload"));
        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"), readOnly);
        QVERIFY(server.begin());
        for (QString& a : args)
            a = a.replace(QLatin1String("%1"), QString::number(server.port)).replace(QLatin1String("%2"), upload);
        const CurlResult r = run(QStringList{QStringLiteral("--disable-epsv")} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!r.out.contains("secret"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/new.txt")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/newdir")));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/outside/planted.txt")));
        QCOMPARE(readFile(root + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TestFtpServerCurl)
#include "tst_ftpserver_curl.moc"
