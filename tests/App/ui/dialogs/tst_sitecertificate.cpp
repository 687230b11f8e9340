// The certificate view against a real TLS server (openssl s_server with a test CA): it shows the
// server certificate's subject, and "not available" when the connection fails or is not trusted.
#include "Kv_Popup_SiteInfoCertificate.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes a throwaway CA and a server certificate in a temporary directory, serves the certificate
// on a loopback port, and lets the view fetch it. The openssl steps run one after another, each
// waiting for the last, because later ones read the files of earlier ones. The server and the
// directory serve all rows, while each row gets a new view. Trust is switched through the
// process-wide default TLS configuration, which each row puts back.
bool run(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    const bool ok = p.waitForFinished(30000) && p.exitCode() == 0;
    if (!ok)
        qWarning() << args << p.readAll();
    return ok;
}

// Listening without a port number makes the system pick one. The probe closes on return, so
// s_server can bind the port, or a row can use it as one where nobody listens.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestSiteCertificate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString d = dir_.path();
        // The CA comes first, since its key and certificate sign the server's request below. With
        // -nodes the keys are stored unencrypted, so openssl doesn't stop to ask for a passphrase.
        QVERIFY(run(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Korvanta Test CA",
                        "-keyout", "ca.key", "-out", "ca.pem"}));
        // chain() looks for both parts of this subject in the view's text, so the two must change
        // together.
        QVERIFY(run(d, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/O=Ward Seven/CN=localhost", "-keyout",
                        "server.key", "-out", "server.csr"}));
        QFile ext(d + "/ext.cnf");
        QVERIFY(ext.open(QIODevice::WriteOnly));
        // TLS clients match the host name against this extension, so it has to cover the
        // "localhost" that chain() fetches. Closing the file writes it out before openssl reads
        // it.
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        QVERIFY(run(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem"}));
        port_ = freePort();
        server_.setWorkingDirectory(d);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start("openssl", {"s_server", "-accept", QString::number(port_), "-cert", "server.pem", "-key",
                                  "server.key", "-CAfile", "ca.pem", "-www", "-quiet"});
        QVERIFY(server_.waitForStarted());
        // A started process isn't yet a listening one. Each try makes a new connection and waits
        // up to 200 ms for it, for 15 seconds in all.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port_);
                return s.waitForConnected(200);
            }(),
            15000);
    }
    void cleanupTestCase()
    {
        server_.kill();
        server_.waitForFinished();
    }

    void chain_data()
    {
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("ok");
        QTest::newRow("trusted server") << true << true << true;
        QTest::newRow("untrusted server") << false << true << false;
        QTest::newRow("nothing listening") << true << false << false;
    }
    void chain()
    {
        QFETCH(bool, trustCa);
        QFETCH(bool, serverUp);
        QFETCH(bool, ok);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Copied before the CA is added. The default configuration is shared by the whole process,
        // so without putting this back the untrusted row, which runs after the trusted one, would
        // still trust the CA.
        const QSslConfiguration original = config;
        if (trustCa) {
            config.addCaCertificates(dir_.path() + "/ca.pem");
            QSslConfiguration::setDefaultConfiguration(config);
        }
        // On the heap because close() deletes it; the guard turns null when that has happened.
        auto* view = new Kv_Popup_SiteInfoCertificate;
        QPointer<Kv_Popup_SiteInfoCertificate> guard(view);
        QSignalSpy spy(view, &Kv_Popup_SiteInfoCertificate::fetched);
        // The server keeps running in every row, so "nothing listening" needs a port other than
        // port_.
        view->fetch(QStringLiteral("localhost"), serverUp ? port_ : freePort());
        // The spy's wait() counts only signals that arrive while it waits, so the result has to
        // come from the event loop and not from within fetch().
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.at(0).at(0).toBool(), ok);
        if (ok) {
            QVERIFY2(view->text().contains("CN=localhost") && view->text().contains("Ward Seven"),
                     qPrintable(view->text().left(400)));
            QVERIFY(view->findChild<QPlainTextEdit*>("certificateText")->isReadOnly());
        } else {
            QCOMPARE(view->text(), QStringLiteral("not available"));
        }
        QSslConfiguration::setDefaultConfiguration(original);
        view->close(); // deletes itself
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    quint16 port_ = 0;
};

QTEST_MAIN(TestSiteCertificate)
#include "tst_sitecertificate.moc"
