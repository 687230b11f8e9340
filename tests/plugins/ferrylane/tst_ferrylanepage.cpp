// End to end: a real page under Xvfb calls the transfer plugin inside the real helper service
// ("plugin.ftp.uploadFile" to vsftpd, in clear and with forced TLS, "http.uploadFiles" to a local
// server) on a file in its host folder, and shows an image from the plugin's resources server.

#include "FtpPeers.h"
#include "PageTestSupport.h"
#include "Page.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using pagetest::copyExecutable;
using pagetest::kWaitMs;
}  // namespace

// Drives uploads and an image load from JavaScript in a hosted page and checks the outcome at the
// far end: the file on the FTP server, the parts the HTTP server received, the size of the decoded
// image. initTestCase lays out a private copy of the service with its plugin, sets the
// environment, starts the service and servers, and opens the page last. Each test puts a file in
// the page's host folder, runs a script that stores its result in a window variable, and polls
// that variable until it is no longer null.
class TestFerrylanePage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void ftpUploadFromPage_data();
    void ftpUploadFromPage();
    void httpUploadFromPage();
    void imageFromResourcesServer();

private:
    QVariant js(const QString& script) { return host_.js(script); }
    QString hostFile(const QString& name, const QByteArray& data);

    // Members are destroyed in reverse order, so the FTP servers declared below go before the
    // folders they were started on are removed.
    QTemporaryDir dir_, ftpRoot_, ftpWork_, tlsRoot_, tlsWork_;
    ftptest::VsftpdPeer vsftpd_, tlsVsftpd_;
    kvtest::TestHttpServer server_;
    quint16 resourcesPort_ = 0;
    pagetest::HostedPage host_;
    Page* page_ = nullptr;
};

// A file in the page's host folder, where the browser looks up the names pages give.
QString TestFerrylanePage::hostFile(const QString& name, const QByteArray& data)
{
    // The path is worked out from the address of the page that initTestCase opens. A page on
    // another host would need its own call.
    const QString path = QString::fromStdString(GetHostFilePath(server_.url("/app.html"), name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

void TestFerrylanePage::initTestCase()
{
    // A skip in initTestCase skips every test of the class, the HTTP and image ones included.
    if (!ftptest::VsftpdPeer::available())
        QSKIP("vsftpd is not installed (scripts/packages.txt)");
    // The layout the service is run from: the program and libznftp.so side by side, the plugin in
    // a plugins folder beneath them.
    QVERIFY(QDir(dir_.path()).mkpath("plugins"));
    const QString program = dir_.filePath("KorvantaHelperService");
    QVERIFY(copyExecutable(KV_SERVICE_PROGRAM, program));
    QVERIFY(copyExecutable(KV_FERRYLANE_PLUGIN, dir_.filePath("plugins/libFerrylane.so")));
    QVERIFY(copyExecutable(KV_ZNFTP_LIBRARY, dir_.filePath("libznftp.so")));
    // A server with forced TLS and a certificate made here; the service inherits a trust set that
    // holds it.
    const QString cert = tlsWork_.filePath("server.pem");
    QVERIFY(ftptest::makeCertificate(cert, tlsWork_.filePath("server.key"), "page.test", "IP:127.0.0.1"));
    qputenv("SSL_CERT_FILE", QFile::encodeName(cert));
    tlsVsftpd_.tlsCertificate = cert;
    tlsVsftpd_.tlsKey = tlsWork_.filePath("server.key");
    // The upload target in the page's call is the folder "up", so it has to exist under the root
    // of both FTP servers.
    QVERIFY(QDir(tlsRoot_.path()).mkpath("up"));
    QVERIFY(tlsVsftpd_.start(tlsRoot_.path(), tlsWork_.path()));
    resourcesPort_ = ftptest::freePort();
    qputenv("KORVANTA_FERRYLANE_PORT", QByteArray::number(resourcesPort_));
    // The environment must be complete by now: a child process gets its copy at launch, and later
    // changes here would not reach it.
    ProcessManager::SetServiceProgramForTest(program);
    QVERIFY(ProcessManager::instance()->process());

    QVERIFY(QDir(ftpRoot_.path()).mkpath("up"));
    QVERIFY(vsftpd_.start(ftpRoot_.path(), ftpWork_.path()));
    QVERIFY(server_.start());
    // The test pages are the administrator's own sites.
    kvtest::trustSites({server_.url("/")});
    server_.route("/app.html", kvtest::HttpResponse::text("<html><body>app</body></html>", 200, "text/html"));
    server_.route("/up", kvtest::HttpResponse::text("received"));
    // Opened only once the site is trusted and its route exists, since the load starts from this
    // address.
    page_ = host_.open(server_.url("/app.html"));
    QVERIFY(host_.ready());
}

void TestFerrylanePage::cleanupTestCase()
{
    // The page goes first, while the service it calls is still there.
    host_.close();
    ProcessManager::release();
}

void TestFerrylanePage::ftpUploadFromPage_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("in clear") << false;
    QTest::newRow("forced TLS") << true;
}

void TestFerrylanePage::ftpUploadFromPage()
{
    QFETCH(bool, tls);
    // The two rows run the same script with a different port. Nothing in the call itself says that
    // TLS is needed.
    const ftptest::VsftpdPeer& peer = tls ? tlsVsftpd_ : vsftpd_;
    const QString root = tls ? tlsRoot_.path() : ftpRoot_.path();
    QByteArray data = kvtest::patternBytes(0, 3 << 20);
    // Mixed line ends after the 3,145,728 pattern bytes: a transfer in text mode could rewrite
    // them, and the comparison of the whole file would show it.
    data.append("\r\n\n\r");
    const QString local = hostFile("e2e.bin", data);
    QVERIFY(QFile::exists(local));
    // The variable is reset before the call, so an earlier row's result cannot end the wait. The
    // closing "true" gives the script a plain value, as the real result comes later through the
    // callback.
    js(QString("window.ftp = null; QClient.invokeMethod('plugin.ftp.uploadFile', 'e2e.bin',"
               " 'anonymous@127.0.0.1:up -p %1', 'guest', function (r) {"
               " window.ftp = JSON.stringify([r.code, r.data]); }); true")
           .arg(peer.port));
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.ftp").isNull(), kWaitMs);
    QCOMPARE(js("window.ftp").toString(), QStringLiteral("[0,\"upload file success!\"]"));
    QFile arrived(root + "/up/e2e.bin");
    QVERIFY(arrived.open(QIODevice::ReadOnly));
    QVERIFY(arrived.readAll() == data);
}

void TestFerrylanePage::httpUploadFromPage()
{
    const QByteArray data = kvtest::patternBytes(7, 1 << 20);
    hostFile("form.bin", data);
    // The page passes a bare file name and a function, where the plugin's own test passes full
    // paths and a callback name.
    js(QString("window.http = null; QClient.invokeMethod('http.uploadFiles', 'form.bin', '%1', 'ward=3',"
               " function (r) { window.http = JSON.stringify([r.code, r.data]); }); true")
           .arg(server_.url("/up")));
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.http").isNull(), kWaitMs);
    QCOMPARE(js("window.http").toString(), QStringLiteral("[0,\"received\"]"));
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(server_.lastRequest("/up"));
    // The field ward and the file. The file part carries the bare name, not the path in the host
    // folder.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, QByteArray("ward"));
    QCOMPARE(parts.at(1).fileName, QByteArray("form.bin"));
    QVERIFY(parts.at(1).body == data);
}

void TestFerrylanePage::imageFromResourcesServer()
{
    // Unequal sides, so swapped dimensions would not pass as 7x5.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The empty file only serves to obtain the path; save() then replaces it with the PNG.
    const QString path = hostFile("pic.png", QByteArray());
    QVERIFY(image.save(path, "PNG"));
    // The served root is the product's temporary folder; the host folder lies inside it.
    const QString relative = QDir(QString::fromStdString(GetProductTempPath())).relativeFilePath(path);
    // A failed load stores "error", so the wait ends at once and the comparison shows the cause
    // instead of a time-out.
    js(QString("window.img = null; var i = new Image(); i.onload = function () { window.img = i.naturalWidth + 'x' +"
               " i.naturalHeight; }; i.onerror = function () { window.img = 'error'; };"
               " i.src = 'http://127.0.0.1:%1/%2'; document.body.appendChild(i); true")
           .arg(resourcesPort_)
           .arg(relative));
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.img").isNull(), kWaitMs);
    QCOMPARE(js("window.img").toString(), QStringLiteral("7x5"));
}

// Written out because the attribute below has to be set before the application object exists, as
// Qt WebEngine requires. The test object is declared after app and so is destroyed before it.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestFerrylanePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ferrylanepage.moc"
