// ftplib's explicit TLS (AUTH TLS, PBSZ/PROT P) against Debian's vsftpd on 127.0.0.1 with forced
// TLS for logins and data, and certificates made here: which certificates are accepted, and files
// moved both ways over encrypted data connections that resume the control session.

#include "FtpPeers.h"
#include "ftplib.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace ftptest;

namespace {

struct Callbacks
{
    QStringList sent;
    int certificateAnswer = -1;  // -1: no certificate callback set
    int certificateCalls = 0;
    QByteArray certificateDer;   // what the callback was shown

    static void log(char* text, void* arg, bool received)
    {
        if (!received)
            static_cast<Callbacks*>(arg)->sent.append(QString::fromLatin1(text).trimmed());
    }
    static bool certificate(void* arg, void* x509)
    {
        auto* self = static_cast<Callbacks*>(arg);
        ++self->certificateCalls;
        unsigned char* der = nullptr;
        const int len = i2d_X509(static_cast<X509*>(x509), &der);
        if (len > 0)
            self->certificateDer = QByteArray(reinterpret_cast<const char*>(der), len);
        OPENSSL_free(der);
        return self->certificateAnswer == 1;
    }
};

QByteArray derOf(const QString& pemFile)
{
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QSslCertificate> certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    return certs.isEmpty() ? QByteArray() : certs.first().toDer();
}

QByteArray randomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (char& c : b)
        c = static_cast<char>(QRandomGenerator::global()->generate());
    return b;
}

} // namespace

class TestFtplibTls : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    VsftpdPeer good;   // certificate for 127.0.0.1 and localhost
    VsftpdPeer other;  // certificate for other.example only
    QString goodRoot, bundle;

    void trust(const QString& which)
    {
        if (which == QLatin1String("system"))
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", bundle.toLocal8Bit());
    }

private slots:
    void initTestCase()
    {
        if (!VsftpdPeer::available())
            QSKIP("vsftpd is not installed (scripts/packages.txt)");
        QVERIFY(dir.isValid());
        const QString d = dir.path();
        QVERIFY(makeCertificate(d + "/good.pem", d + "/good.key", "localhost", "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(makeCertificate(d + "/other.pem", d + "/other.key", "other.example", "DNS:other.example"));
        // The trusted set: both certificates, as a system's bundle would hold them.
        bundle = d + "/bundle.pem";
        QFile out(bundle);
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (const char* name : {"/good.pem", "/other.pem"}) {
            QFile in(d + name);
            QVERIFY(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
        out.close();
        goodRoot = d + "/good-root";
        for (const QString& sub : {goodRoot, d + "/good-work", d + "/other-root", d + "/other-work"})
            QVERIFY(QDir().mkpath(sub));
        good.tlsCertificate = d + "/good.pem";
        good.tlsKey = d + "/good.key";
        other.tlsCertificate = d + "/other.pem";
        other.tlsKey = d + "/other.key";
        QVERIFY2(good.start(goodRoot, d + "/good-work"), good.process.readAll().constData());
        QVERIFY2(other.start(d + "/other-root", d + "/other-work"), other.process.readAll().constData());
    }

    void cleanupTestCase()
    {
        good.stop();
        other.stop();
        qunsetenv("SSL_CERT_FILE");
    }

    // The server refuses a login in clear, and data in clear after a TLS login.
    void serverForcesTls()
    {
        trust("bundle");
        Callbacks cb;
        ftplib ftp;
        ftp.SetCallbackArg(&cb);
        ftp.SetCallbackLogFunction(&Callbacks::log);
        const QByteArray address = "127.0.0.1:" + QByteArray::number(good.port);
        QVERIFY(ftp.Connect(address.constData()));
        QVERIFY(!ftp.Login("anonymous", "guest@example.org"));
        QVERIFY2(QByteArray(ftp.LastResponse()).startsWith("530"), ftp.LastResponse());
        ftp.Quit();

        QVERIFY(ftp.Connect(address.constData()));
        QVERIFY2(ftp.NegotiateEncryption(), ftp.LastResponse());
        QVERIFY2(ftp.Login("anonymous", "guest@example.org"), ftp.LastResponse());
        const QString local = dir.path() + "/clear.bin";
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
        f.close();
        QVERIFY(!ftp.Put(local.toLocal8Bit().constData(), "clear.bin"));
        QVERIFY2(QByteArray(ftp.LastResponse()).startsWith("5"), ftp.LastResponse());
        QVERIFY(!QFile::exists(goodRoot + "/clear.bin"));
        ftp.Quit();
    }

    // Which certificates are accepted. A refused one ends the connection: nothing more is sent, the
    // login least of all.
    void certificateChecks_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("trusted");   // "bundle": the made certificates are trusted; "system": Debian's store
        QTest::addColumn<int>("answer");        // the certificate callback's answer; -1: none set
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");    // part of the refusal
        QTest::newRow("trusted, for the address") << "good" << "bundle" << -1 << "127.0.0.1" << true << "";
        QTest::newRow("trusted, for the name") << "good" << "bundle" << -1 << "localhost" << true << "";
        QTest::newRow("trusted, callback not asked") << "good" << "bundle" << 0 << "127.0.0.1" << true << "";
        QTest::newRow("not trusted by the system") << "good" << "system" << -1 << "127.0.0.1" << false << "self";
        QTest::newRow("not trusted, callback refuses") << "good" << "system" << 0 << "127.0.0.1" << false << "self";
        QTest::newRow("not trusted, callback accepts") << "good" << "system" << 1 << "127.0.0.1" << true << "";
        QTest::newRow("trusted, for another address") << "other" << "bundle" << -1 << "127.0.0.1" << false
                                                       << "IP address mismatch";
        QTest::newRow("trusted, for another name") << "other" << "bundle" << -1 << "localhost" << false
                                                    << "hostname mismatch";
    }

    void certificateChecks()
    {
        QFETCH(QString, server);
        QFETCH(QString, trusted);
        QFETCH(int, answer);
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        trust(trusted);
        VsftpdPeer& peer = server == QLatin1String("good") ? good : other;
        Callbacks cb;
        cb.certificateAnswer = answer;
        ftplib ftp;
        ftp.SetCallbackArg(&cb);
        ftp.SetCallbackLogFunction(&Callbacks::log);
        if (answer >= 0)
            ftp.SetCallbackCertFunction(&Callbacks::certificate);
        QVERIFY(ftp.Connect((host + ':' + QString::number(peer.port)).toLatin1().constData()));
        const int rc = ftp.NegotiateEncryption();
        QCOMPARE(rc == 1, accepted);
        const bool trustedBySystem = trusted == QLatin1String("bundle");
        QCOMPARE(cb.certificateCalls, answer >= 0 && !trustedBySystem ? 1 : 0);
        if (cb.certificateCalls)
            QCOMPARE(cb.certificateDer, derOf(peer.tlsCertificate));
        if (!accepted) {
            QVERIFY2(QString::fromLatin1(ftp.LastResponse()).startsWith("certificate refused"), ftp.LastResponse());
            QVERIFY2(QString::fromLatin1(ftp.LastResponse()).contains(reason), ftp.LastResponse());
            cb.sent.clear();
            QVERIFY(!ftp.Login("anonymous", "guest@example.org"));
            QVERIFY2(cb.sent.isEmpty(), qPrintable(cb.sent.join('|')));
            return;
        }
        QVERIFY2(ftp.SetDataEncryption(ftplib::secure), ftp.LastResponse());
        QVERIFY2(ftp.Login("anonymous", "guest@example.org"), ftp.LastResponse());
        char pwd[256];
        QVERIFY2(ftp.Pwd(pwd, sizeof pwd), ftp.LastResponse());
        QVERIFY(ftp.Quit());
        QCOMPARE(cb.sent.mid(0, 3), QStringList({"AUTH TLS", "PBSZ 0", "PROT P"}));
    }

    // Files both ways, a listing, in both data connection modes: each data connection runs TLS and
    // resumes the control connection's session (the server refuses it otherwise).
    void encryptedTransfers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("size");
        QTest::newRow("passive, 3 MB") << int(ftplib::passive) << 3 * 1024 * 1024 + 17;
        QTest::newRow("active, 3 MB") << int(ftplib::active) << 3 * 1024 * 1024 + 17;
        QTest::newRow("passive, empty") << int(ftplib::passive) << 0;
    }

    void encryptedTransfers()
    {
        QFETCH(int, mode);
        QFETCH(int, size);
        trust("bundle");
        ftplib ftp;
        ftp.SetConnmode(static_cast<ftplib::connmode>(mode));
        QVERIFY(ftp.Connect(("127.0.0.1:" + QByteArray::number(good.port)).constData()));
        QVERIFY2(ftp.NegotiateEncryption(), ftp.LastResponse());
        QVERIFY2(ftp.SetDataEncryption(ftplib::secure), ftp.LastResponse());
        QVERIFY2(ftp.Login("anonymous", "guest@example.org"), ftp.LastResponse());

        const QByteArray payload = randomBytes(size);
        const QString local = dir.path() + QStringLiteral("/up-%1-%2.bin").arg(mode).arg(size);
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(payload);
        f.close();
        ftp.Mkdir("tls");  // there already after the first row
        const QByteArray remote = "tls/" + QFileInfo(local).fileName().toLatin1();
        QVERIFY2(ftp.Put(local.toLocal8Bit().constData(), remote.constData()), ftp.LastResponse());
        QFile stored(goodRoot + '/' + QString::fromLatin1(remote));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll() == payload);

        const QString back = local + ".back";
        QVERIFY2(ftp.Get(back.toLocal8Bit().constData(), remote.constData()), ftp.LastResponse());
        QFile got(back);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QVERIFY(got.readAll() == payload);

        const QString listing = local + ".list";
        QVERIFY2(ftp.Nlst(listing.toLocal8Bit().constData(), "tls"), ftp.LastResponse());
        QFile list(listing);
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains(QFileInfo(local).fileName().toLatin1()));
        QVERIFY2(ftp.Quit(), ftp.LastResponse());
    }

    // Without TLS on the control connection there is no encrypted data.
    void dataEncryptionNeedsTls()
    {
        ftplib ftp;
        QVERIFY(!ftp.SetDataEncryption(ftplib::secure));
        QVERIFY(ftp.Connect(("127.0.0.1:" + QByteArray::number(good.port)).constData()));
        QVERIFY(!ftp.SetDataEncryption(ftplib::secure));
        QVERIFY(ftp.SetDataEncryption(ftplib::unencrypted));
        ftp.Quit();
    }
};

QTEST_GUILESS_MAIN(TestFtplibTls)
#include "tst_ftplib_tls.moc"
