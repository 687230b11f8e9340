// Real pages against the real bridge and page objects: the calls that start programs, send files,
// read the clipboard and the machine's details and use plugins and devices are served only for a
// trusted origin of the calling document. An untrusted top page, a frame of another site and a
// sandboxed frame are refused with -403 and nothing runs or leaves; the same page on the
// administrator's list, or once the user allowed it, is served; a block outlives the store.
// The test answers what the bridge forwards to the service and stands in for the service's
// synchronous calls.

#include "BrowserInvokeBridge.h"
#include "LoadWatchingWindow.h"
#include "LogCapture.h"
#include "Page.h"
#include "PageTestSupport.h"
#include "QCefView.h"
#include "QCefViewDefaultRenderDelegate.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "SiteTrust.h"
#include "TestHttpServer.h"
#include "TrustedOrigins.h"
#include "UI_SchemeUrlDialog.h"

#include "Config.h"
#include "paths.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

namespace {
const int kWaitMs = 30000;

struct Forwarded {
    QString method;
    QVariantList args;
    CallbackFunc callback;
};

// Every gated call of the page, each answer kept under its name as "<code>:<data>"; "sync" is the
// synchronous call's answer, "query" the machine-address query's. When all have answered the page posts them to its parent, if it has
// one. The names below are the keys.
const char* const kCalls[] = {"exec", "upload", "clipboard", "sysinfo", "device", "plugin", "sync", "query"};

QString probeScript(const QString& marker)
{
    return QStringLiteral(
               "<script>window.r = {};"
               "function done(n) { return function (e) { r[n] = e.code + ':' + e.data; report(); }; }"
               "function report() { if (Object.keys(r).length == 8 && parent !== self)"
               "  parent.postMessage(JSON.stringify({o: self.origin, r: r}), '*'); }"
               "function probe() {"
               " r = {};"
               " QClient.exec('/bin/sh', '-c', 'echo ran >> %1', done('exec'));"
               " QClient.invokeMethod('http.uploadFiles', '/etc/hostname', 'http://127.0.0.1:9/up', done('upload'));"
               " QClient.invokeMethod('clipboard.readText', done('clipboard'));"
               " QClient.invokeMethod('DeviceSysInfo', done('sysinfo'));"
               " QClient.invokeMethod('scanner1.getpid', done('device'));"
               " QClient.invokeMethod('plugin.echo.echo', 'x', done('plugin'));"
               " ExcuteQuery({request: 'GetIP', persistent: false,"
               "   onSuccess: function () { r.query = 'answered'; report(); },"
               "   onFailure: function (c, m) { r.query = c + ':' + m; report(); }});"
               " const s = QClient.syncInvokeMethod('plugin.echo.sync', 'y');"
               " r.sync = s.code + ':' + s.data; report(); return true; }"
               "addEventListener('message', function (e) { if (e.data === 'probe') probe(); });"
               "</script>")
        .arg(marker);
}
} // namespace

class TestTrustedSites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void untrustedPageIsRefusedAndNothingRuns();
    void framesOfOtherOriginsAreRefused();
    void listedPageIsServed();
    void aListChangeCountsFromTheNextCall();
    void callsOfOneDocumentGoOnInTheOrderMade();
    void allowAnswersTheWaitingCalls();
    void blockIsRememberedAcrossARestart();
    void aSynchronousCallAloneAsksAndClosingKeepsNothing();
    void ownFolderAndOwnWindowStayOpen();

private:
    Page* open(const QString& url);
    QVariant js(Page* page, const QString& script);
    QJsonObject results(Page* page);
    static void setSecurity(const QString& key, const QVariant& value)
    {
        Config::instance()->setValue(QStringLiteral("Security"), key, value);
    }
    QString originA() const { return TrustedOrigins::normalise(a_.url("/")); }
    QStringList forwardedNames() const;
    bool markerWritten() const { return QFile::exists(marker_); }
    void verifyRefused(const QJsonObject& r);

    kvtest::TestHttpServer a_, b_;
    LoadWatchingWindow window_;
    std::vector<std::unique_ptr<QWidget>> holders_;
    QList<Forwarded> forwarded_;
    QTemporaryDir dir_;
    QString marker_;
    std::shared_ptr<QStringList> syncCalls_ = std::make_shared<QStringList>();
    std::shared_ptr<QMutex> syncLock_ = std::make_shared<QMutex>();
};

void TestTrustedSites::initTestCase()
{
    QVERIFY(a_.start());
    QVERIFY(b_.start());
    marker_ = dir_.filePath("ran.txt");
    auto html = [](const QString& body) {
        return kvtest::HttpResponse::text("<html><body>" + body.toUtf8() + "</body></html>", 200, "text/html");
    };
    const QString probe = probeScript(marker_);
    a_.route("/probe.html", html(probe));
    b_.route("/probe.html", html(probe));
    a_.route("/framed.html", html(QStringLiteral("<script>window.got = [];"
                                                 "addEventListener('message', function (e) { got.push(e.data); });"
                                                 "</script><iframe id=cross src=\"%1\"></iframe>"
                                                 "<iframe id=boxed sandbox=\"allow-scripts\" src=\"/probe.html\"></iframe>")
                                      .arg(b_.url("/probe.html"))));
}

void TestTrustedSites::init()
{
    forwarded_.clear();
    QFile::remove(marker_);
    {
        QMutexLocker lock(syncLock_.get());
        syncCalls_->clear();
    }
    // Nothing of the page's origins is listed; the question is on, as shipped.
    setSecurity("trustedOrigins", QString());
    setSecurity("askUntrustedSites", true);
    setSecurity("allowedOrigins", QString());
    setSecurity("blockedOrigins", QString());
    QApplication::clipboard()->setText(QStringLiteral("CLIPBOARD-SECRET"));
    BrowserInvokeBridge::SetForwarderForTest([this](const QString& name, const QVariantList& args, CallbackFunc cb) {
        forwarded_.append({name, args, cb});
        CallbackEvent event;
        event.code = 0;
        event.funcName = args.last().toString().toStdString();
        event.response = QStringLiteral("served");
        cb(event);
    });
    auto calls = syncCalls_;
    auto lock = syncLock_;
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting([calls, lock](CefRefPtr<CefProcessMessage> m) {
        QMutexLocker locker(lock.get());
        calls->append(m->GetArgumentList()->GetString(1).toQString());
        return QStringLiteral("{\"code\":0,\"data\":\"served\"}");
    });
}

void TestTrustedSites::cleanup()
{
    holders_.clear();
    BrowserInvokeBridge::SetForwarderForTest(nullptr);
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(nullptr);
}

Page* TestTrustedSites::open(const QString& url)
{
    holders_.emplace_back(new QWidget);
    QWidget* holder = holders_.back().get();
    holder->resize(500, 400);
    auto* layout = new QVBoxLayout(holder);
    window_.loaded = false;
    auto* page = new Page(&window_, nullptr, url, QString(), 0, holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder->show();
    if (!QTest::qWaitFor([&] { return window_.loaded && js(page, "typeof QClient").toString() == "object"; },
                         kWaitMs))
        qWarning() << "page did not load" << url;
    return page;
}

QVariant TestTrustedSites::js(Page* page, const QString& script) { return pagetest::runScript(page, script); }

QJsonObject TestTrustedSites::results(Page* page)
{
    if (!QTest::qWaitFor([&] { return js(page, "Object.keys(r).length").toInt() == 8; }, kWaitMs))
        qWarning() << "not every call answered" << js(page, "JSON.stringify(r)").toString();
    return QJsonDocument::fromJson(js(page, "JSON.stringify(r)").toString().toUtf8()).object();
}

QStringList TestTrustedSites::forwardedNames() const
{
    QStringList names;
    for (const Forwarded& f : forwarded_)
        names << f.method;
    return names;
}

void TestTrustedSites::verifyRefused(const QJsonObject& r)
{
    const QString refused = QStringLiteral("-403:this site may not reach this computer");
    for (const char* call : kCalls)
        QCOMPARE(r.value(QLatin1String(call)).toString(), refused);
}

void TestTrustedSites::untrustedPageIsRefusedAndNothingRuns()
{
    // With the question off, an origin that is not listed is refused at once.
    setSecurity("askUntrustedSites", false);
    kvtest::LogCapture log;
    Page* page = open(a_.url("/probe.html"));
    QVERIFY(js(page, "probe()").toBool());
    verifyRefused(results(page));
    // The window list, the push link and the assistant's answer are refused as well; the page that
    // answered the assistant stays open.
    js(page, "window.more = {};"
             "QClient.invokeMethod('RootWindowIds', function (e) { more.ids = e.code; });"
             "QClient.KTPNSGetClientId(function (e) { more.push = e.code; });"
             "QClient.invokeMethod('WindowReturnValue', 'record'); true");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "JSON.stringify(more)").toString(), QStringLiteral("{\"ids\":-403,\"push\":-403}"),
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("\"WindowReturnValue\" for")), kWaitMs);
    QVERIFY(page->isVisible());
    QVERIFY(forwardedNames().isEmpty());
    QVERIFY(syncCalls_->isEmpty());
    QVERIFY(!markerWritten());
    QVERIFY(SiteTrust::instance()->question(originA()) == nullptr);
    // Logged with the origin and the call's name, never the arguments.
    QVERIFY(log.contains(QStringLiteral("\"exec\" for \"%1\"").arg(originA())));
    QVERIFY(log.contains(QStringLiteral("\"scanner1.getpid\" for \"%1\"").arg(originA())));
    QVERIFY(!log.contains(QStringLiteral("/etc/hostname\" for")));
}

void TestTrustedSites::framesOfOtherOriginsAreRefused()
{
    // The top page is listed; its frames are of another site and opaque, and are not asked about.
    setSecurity("trustedOrigins", originA());
    int asked = 0;
    QMetaObject::Connection c =
        connect(SiteTrust::instance(), &SiteTrust::questionOpened, this, [&asked](const QString&) { ++asked; });
    Page* page = open(a_.url("/framed.html"));
    js(page, "for (const f of document.querySelectorAll('iframe')) f.contentWindow.postMessage('probe', '*'); true");
    // The cross-origin frame's calls wait for the question about its own origin; the sandboxed
    // frame's are refused at once.
    const QString originB = TrustedOrigins::normalise(b_.url("/"));
    QTRY_VERIFY_WITH_TIMEOUT(SiteTrust::instance()->question(originB) != nullptr, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.length").toInt(), 1, kWaitMs);
    QCOMPARE(asked, 1);
    QTest::mouseClick(SiteTrust::instance()->question(originB)->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.length").toInt(), 2, kWaitMs);
    disconnect(c);
    QStringList origins;
    for (const QVariant& v : js(page, "got").toList()) {
        const QJsonObject report = QJsonDocument::fromJson(v.toString().toUtf8()).object();
        origins << report.value("o").toString();
        verifyRefused(report.value("r").toObject());
    }
    origins.sort();
    QCOMPARE(origins, (QStringList{originB, "null"}));
    QVERIFY(forwardedNames().isEmpty());
    QVERIFY(syncCalls_->isEmpty());
    QVERIFY(!markerWritten());
    QCOMPARE(TrustedOrigins::blockedOrigins(), QStringList{originB});
}

void TestTrustedSites::listedPageIsServed()
{
    setSecurity("trustedOrigins", QStringLiteral("https://other.test;") + a_.url("/x"));
    Page* page = open(a_.url("/probe.html"));
    QVERIFY(js(page, "probe()").toBool());
    const QJsonObject r = results(page);
    QCOMPARE(r.value("clipboard").toString(), QStringLiteral("0:CLIPBOARD-SECRET"));
    QCOMPARE(r.value("sysinfo").toString().left(2), QStringLiteral("0:"));
    QCOMPARE(r.value("device").toString(), QStringLiteral("0:served"));
    QCOMPARE(r.value("plugin").toString(), QStringLiteral("0:served"));
    QCOMPARE(r.value("upload").toString(), QStringLiteral("0:served"));
    QCOMPARE(r.value("sync").toString(), QStringLiteral("0:served"));
    QCOMPARE(r.value("query").toString(), QStringLiteral("answered"));
    QCOMPARE(r.value("exec").toString().left(2), QStringLiteral("0:"));
    QTRY_VERIFY_WITH_TIMEOUT(markerWritten(), kWaitMs);
    QCOMPARE(forwardedNames(), (QStringList{"http.uploadFiles", "scanner1.getpid", "plugin.echo.echo"}));
    // A trusted origin's existing file is sent as the page named it.
    QCOMPARE(forwarded_.at(0).args.at(0).toString(), QStringLiteral("/etc/hostname"));
    QCOMPARE(*syncCalls_, QStringList{"plugin.echo.sync"});
}

void TestTrustedSites::aListChangeCountsFromTheNextCall()
{
    // The same document calls before and after the administrator's list changes.
    setSecurity("askUntrustedSites", false);
    setSecurity("trustedOrigins", a_.url("/x"));
    Page* page = open(a_.url("/probe.html"));
    js(page, "window.got = []; window.call = function () {"
             " QClient.invokeMethod('plugin.echo.echo', 'x', function (e) { got.push(e.code + ':' + e.data); });"
             " return true; }; true");
    QVERIFY(js(page, "call()").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.join()").toString(), QStringLiteral("0:served"), kWaitMs);

    setSecurity("trustedOrigins", QStringLiteral("https://other.test"));
    QVERIFY(js(page, "call()").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.join()").toString(),
                              QStringLiteral("0:served,-403:this site may not reach this computer"), kWaitMs);

    setSecurity("trustedOrigins", a_.url("/x"));
    QVERIFY(js(page, "call()").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.join()").toString(),
                              QStringLiteral("0:served,-403:this site may not reach this computer,0:served"), kWaitMs);
    QCOMPARE(forwardedNames(), (QStringList{"plugin.echo.echo", "plugin.echo.echo"}));
}

// A let-through document's plugin call is handed on while the page still waits for it to return;
// one made right after a call that goes the posted way must not overtake it.
void TestTrustedSites::callsOfOneDocumentGoOnInTheOrderMade()
{
    setSecurity("askUntrustedSites", false);
    setSecurity("trustedOrigins", a_.url("/x"));
    Page* page = open(a_.url("/probe.html"));
    js(page, "window.got = []; window.note = function (e) { got.push(e.code); }; true");
    QVERIFY(js(page, "QClient.invokeMethod('plugin.echo.echo', 'x', note)").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.length").toInt(), 1, kWaitMs);
    QVERIFY(js(page, "QClient.invokeMethod('device.lookup', note);"
                     "QClient.invokeMethod('plugin.echo.first', 'x', note);"
                     "QClient.invokeMethod('plugin.echo.second', 'x', note)").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "got.length").toInt(), 4, kWaitMs);
    QCOMPARE(forwardedNames(),
             (QStringList{"plugin.echo.echo", "device.lookup", "plugin.echo.first", "plugin.echo.second"}));
    // Each call-back reached the page, none twice.
    QCOMPARE(js(page, "got.join()").toString(), QStringLiteral("0,0,0,0"));
}

void TestTrustedSites::allowAnswersTheWaitingCalls()
{
    Page* page = open(a_.url("/probe.html"));
    QVERIFY(js(page, "probe()").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(SiteTrust::instance()->question(originA()) != nullptr, kWaitMs);
    UI_SchemeUrlDialog* question = SiteTrust::instance()->question(originA());
    QVERIFY(question->isVisible());
    QCOMPARE(question->windowModality(), Qt::WindowModal);
    QCOMPARE(question->acceptButton()->text(), QStringLiteral("Allow"));
    QCOMPARE(question->cancelButton()->text(), QStringLiteral("Block"));
    // The synchronous call could not wait: refused at once; the others wait for the answer.
    QCOMPARE(js(page, "JSON.stringify(r)").toString(),
             QStringLiteral("{\"sync\":\"-403:this site may not reach this computer\"}"));
    QVERIFY(forwardedNames().isEmpty());
    // A second call while the question is open asks nothing more.
    js(page, "QClient.invokeMethod('plugin.echo.more', function (e) { r.more = e.code; }); true");
    QTest::mouseClick(question->acceptButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "Object.keys(r).length").toInt(), 9, kWaitMs);
    QCOMPARE(js(page, "r.query").toString(), QStringLiteral("answered"));
    QCOMPARE(js(page, "r.clipboard").toString(), QStringLiteral("0:CLIPBOARD-SECRET"));
    QCOMPARE(js(page, "r.device").toString(), QStringLiteral("0:served"));
    QTRY_VERIFY_WITH_TIMEOUT(markerWritten(), kWaitMs);
    QCOMPARE(forwardedNames(), (QStringList{"http.uploadFiles", "scanner1.getpid", "plugin.echo.echo", "plugin.echo.more"}));
    QCOMPARE(TrustedOrigins::allowedOrigins(), QStringList{originA()});
    // Now the synchronous call goes out too.
    QCOMPARE(js(page, "QClient.syncInvokeMethod('plugin.echo.again').code").toInt(), 0);
    QCOMPARE(*syncCalls_, QStringList{"plugin.echo.again"});
}

void TestTrustedSites::blockIsRememberedAcrossARestart()
{
    Page* page = open(a_.url("/probe.html"));
    QVERIFY(js(page, "probe()").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(SiteTrust::instance()->question(originA()) != nullptr, kWaitMs);
    QTest::mouseClick(SiteTrust::instance()->question(originA())->cancelButton(), Qt::LeftButton);
    verifyRefused(results(page));
    QVERIFY(!markerWritten());
    holders_.clear();

    // The store is read again from its file, as after a restart: the page is refused unasked.
    Config::resetForTesting();
    QCOMPARE(TrustedOrigins::blockedOrigins(), QStringList{originA()});
    int asked = 0;
    QMetaObject::Connection c =
        connect(SiteTrust::instance(), &SiteTrust::questionOpened, this, [&asked](const QString&) { ++asked; });
    page = open(a_.url("/probe.html"));
    QVERIFY(js(page, "probe()").toBool());
    verifyRefused(results(page));
    disconnect(c);
    QCOMPARE(asked, 0);
    QVERIFY(forwardedNames().isEmpty());
    QVERIFY(syncCalls_->isEmpty());
    QVERIFY(!markerWritten());
}

void TestTrustedSites::aSynchronousCallAloneAsksAndClosingKeepsNothing()
{
    Page* page = open(a_.url("/probe.html"));
    QCOMPARE(js(page, "QClient.syncInvokeMethod('plugin.echo.sync').code").toInt(), -403);
    QTRY_VERIFY_WITH_TIMEOUT(SiteTrust::instance()->question(originA()) != nullptr, kWaitMs);
    QCOMPARE(SiteTrust::instance()->question(originA())->findChild<QLabel*>("contentLabel")->text(),
             originA() + " wants to reach this computer: start programs, send your files, use devices and the clipboard.");
    js(page, "window.c = null; QClient.invokeMethod('plugin.echo.echo', function (e) { c = e.code; }); true");
    // Closed without an answer: the waiting call is refused, nothing is kept, the next call asks again.
    QTest::keyClick(SiteTrust::instance()->question(originA()), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "c").toInt(), -403, kWaitMs);
    QVERIFY(TrustedOrigins::allowedOrigins().isEmpty() && TrustedOrigins::blockedOrigins().isEmpty());
    QVERIFY(forwardedNames().isEmpty() && syncCalls_->isEmpty());
    js(page, "QClient.invokeMethod('plugin.echo.echo', function (e) {}); true");
    QTRY_VERIFY_WITH_TIMEOUT(SiteTrust::instance()->question(originA()) != nullptr, kWaitMs);
    QTest::mouseClick(SiteTrust::instance()->question(originA())->cancelButton(), Qt::LeftButton);
}

void TestTrustedSites::ownFolderAndOwnWindowStayOpen()
{
    setSecurity("askUntrustedSites", false);
    Page* page = open(a_.url("/probe.html"));
    // The page's own folder: written through fs, sent by its name or by its full path.
    QVERIFY(js(page, "QClient.require('fs').writeFileString('mine.txt', 'own')").toBool());
    const QString own = js(page, "QClient.require('fs').applicationSandboxPath()").toString() + "mine.txt";
    js(page, QStringLiteral("window.w = null; QClient.invokeMethod('http.uploadFiles', 'mine.txt,%1,../x/mine.txt',"
                            " 'http://127.0.0.1:9/up', function (e) { w = e.code; }); true")
                 .arg(own));
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "w").toInt(), 0, kWaitMs);
    QCOMPARE(forwardedNames(), QStringList{"http.uploadFiles"});
    const QString local = QString::fromStdString(GetHostFilePath(a_.url("/"), QStringLiteral("mine.txt")));
    QCOMPARE(forwarded_.at(0).args.at(0).toString(), local + QLatin1Char(',') + own);
    // Its own window and the codec need no trust.
    js(page, "window.g = null; QClient.invokeMethod('getBrowserVersion', function (e) { g = e.code; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "g").toInt(), 0, kWaitMs);
    QCOMPARE(js(page, "typeof QClient.require('codec')").toString(), QStringLiteral("object"));
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestTrustedSites t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_trustedsites.moc"
