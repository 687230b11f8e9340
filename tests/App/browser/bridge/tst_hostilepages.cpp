// Real pages that try to get at what is not theirs: frames of other sites listening for the top
// page's answers, documents without a site of their own asking for files, a page that hooks the
// functions the bridge uses, a page that navigates away from a slow call, and two pages where one
// blocks. The browser side is the real bridge; the test answers the calls it forwards.

#include "BrowserInvokeBridge.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "PageTestSupport.h"
#include "QCefView.h"
#include "QCefViewDefaultRenderDelegate.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

namespace {
// An upper bound in milliseconds; the waits end as soon as their condition holds.
const int kWaitMs = 30000;

// One call that the bridge has passed on, held until the case answers it. For a "plugin." method
// the first argument is the page's root-window id, then come the page's own arguments, and the
// last is the name of its call-back.
struct Forwarded {
    QString method;
    QVariantList args;
    CallbackFunc callback;
};
} // namespace

// Pages come from two local servers, and the test stands in for the service behind the bridge.
// init() installs a forwarder, so an invokeMethod call of a page lands in forwarded_; the case
// finds it with calls() and sends a result back with answer(), at a moment of its choosing.
// Synchronous calls take another way, through the render delegate, where holdSyncCalls() can block
// them. What a page has seen is read back with js(), mostly by polling, since answers reach the
// page later. cleanup() lets held calls go, destroys the pages and removes both hooks.
class TestHostilePages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void framesOfOtherSitesHearNothingOfTheTopPage();
    void eachCallRunsItsFunctionOnce();
    void theNextDocumentGetsNothingOfTheLast();
    void documentsWithoutASiteGetNoFiles();
    void aFrameOfAnotherSiteHasItsOwnFolder();
    void hookingThePageGainsNothing();
    void bridgeObjectsCannotBeRedefined();
    void thePagesOwnPromptStillAsks();
    void aBlockedPageDoesNotHoldUpAnother();
    void aCallBackThatWaitsDoesNotHoldTheBrowser();
    void memoryStaysFlatOverManyCalls();

private:
    Page* open(const QString& url);
    QVariant js(Page* page, const QString& script);
    QList<Forwarded> calls(const QString& method) const;
    void answer(const Forwarded& call, const QString& data);
    // From now on synchronous calls into the service block until the test releases unblock_; the
    // flag tells that one has come.
    std::shared_ptr<QAtomicInt> holdSyncCalls();

    kvtest::TestHttpServer a_, b_;
    // Declared before holders_, so it is destroyed after the pages that use it as their delegate.
    LoadWatchingWindow window_;
    std::vector<std::unique_ptr<QWidget>> holders_;
    QList<Forwarded> forwarded_;
    // While set, calls are answered inside the forwarder and not recorded, so forwarded_ does not
    // grow.
    bool answerAtOnce_ = false;
    // Shared, because a held call keeps its own reference and may still be waiting when the next
    // case gets a new semaphore.
    std::shared_ptr<QSemaphore> unblock_;
};

void TestHostilePages::initTestCase()
{
    QVERIFY(a_.start());
    QVERIFY(b_.start());
    // The test's own sites are listed; the sandboxed frames stay opaque.
    kvtest::trustSites({a_.url("/"), b_.url("/"), QStringLiteral("http://localhost:%1").arg(QUrl(b_.url("/")).port())});
    auto html = [](const QString& body) {
        return kvtest::HttpResponse::text("<html><body>" + body.toUtf8() + "</body></html>", 200, "text/html");
    };
    // A frame that listens for whatever it can and reports it through its own call when asked.
    const QString spy = QStringLiteral(
        "<script>window.got = [];"
        "for (const n of ['onCard', '1_onLambda_1_1_1', 'callbackEvent'])"
        "  QClient.addEventListener(n, function (e) { got.push(n + '=' + e.data); });"
        "addEventListener('message', function () {"
        "  parent.postMessage(self.origin + '|' + got.join(','), '*'); });"
        "</script>spy");
    a_.route("/plain.html", html("plain"));
    b_.route("/spy.html", html(spy));
    a_.route("/spy.html", html(spy));
    // Two kinds of foreign frame. The first differs by port and so by origin; the second comes
    // from the same server, but its sandbox leaves out allow-same-origin, which gives it an opaque
    // origin. The page collects what they post in reports.
    a_.route("/top.html", html(QStringLiteral("<script>window.reports = [];"
                                              "addEventListener('message', function (e) { reports.push(e.data); });</script>"
                                              "<iframe id=cross src=\"%1\"></iframe>"
                                              "<iframe id=boxed sandbox=\"allow-scripts\" src=\"/spy.html\"></iframe>")
                                   .arg(b_.url("/spy.html"))));
    // Listens for onDone, the name of the function that the previous document will have passed to
    // its unanswered call.
    a_.route("/next.html", html("<script>window.got = []; QClient.addEventListener('onDone', function (e) {"
                                " got.push(e.data); });</script>next"));
    a_.route("/framed.html", html(QStringLiteral("<iframe src=\"http://localhost:%1/spy.html\"></iframe>")
                                      .arg(QUrl(b_.url("/")).port())));
}

std::shared_ptr<QAtomicInt> TestHostilePages::holdSyncCalls()
{
    std::shared_ptr<QSemaphore> unblock = unblock_;
    auto entered = std::make_shared<QAtomicInt>(0);
    // The function captures the two shared pointers by value and not the test object, since it
    // runs while the main thread goes on and may outlast the case.
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting([unblock, entered](CefRefPtr<CefProcessMessage>) {
        // Raised before the wait, so a case that sees 1 knows that the call has arrived and has
        // not returned by itself.
        entered->storeRelease(1);
        // The limit of 30 seconds ends the wait even if no permit comes. The result is "late" in
        // both cases.
        unblock->tryAcquire(1, 30000);
        return QStringLiteral("late");
    });
    return entered;
}

void TestHostilePages::init()
{
    forwarded_.clear();
    // cleanup() releases 100 permits on the old semaphore. Those left over would let the next
    // case's held calls straight through, hence a new one for each case.
    unblock_ = std::make_shared<QSemaphore>();
    answerAtOnce_ = false;
    // Captures this, so it must not stay installed after the case; cleanup() takes it out.
    BrowserInvokeBridge::SetForwarderForTest([this](const QString& name, const QVariantList& args, CallbackFunc cb) {
        if (answerAtOnce_)
            answer({name, args, cb}, QStringLiteral("ok"));
        else
            forwarded_.append({name, args, cb});
    });
}

void TestHostilePages::cleanup()
{
    // Comes before the pages are destroyed, so that a page still waiting in a synchronous call can
    // finish. 100 is more than the number of calls a case holds at one time.
    unblock_->release(100);
    // The pages go while the forwarder is still in place, so a late call of theirs still ends in
    // this test.
    holders_.clear();
    BrowserInvokeBridge::SetForwarderForTest(nullptr);
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(nullptr);
}

// Adds a page beside those already open; holders_ keeps them all until cleanup(). A load that
// times out only logs a warning and still returns the page, so the case fails at its own next
// check.
Page* TestHostilePages::open(const QString& url)
{
    holders_.emplace_back(new QWidget);
    QWidget* holder = holders_.back().get();
    holder->resize(500, 400);
    auto* layout = new QVBoxLayout(holder);
    // The window is shared, so an earlier page may have left the flag set, and the wait below
    // would end too soon.
    window_.loaded = false;
    auto* page = new Page(&window_, nullptr, url, QString(), 0, holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder->show();
    // The script is tried only after the load has ended. QClient then shows that the bridge's
    // objects are in the document.
    if (!QTest::qWaitFor([&] { return window_.loaded && js(page, "typeof QClient").toString() == "object"; }, kWaitMs))
        qWarning() << "page did not load" << url;
    return page;
}

// Runs an event loop until the result is there, so forwarded calls and other pages make progress
// meanwhile. A script that does not finish gives an invalid value, which reads as an empty string
// or 0.
QVariant TestHostilePages::js(Page* page, const QString& script) { return pagetest::runScript(page, script); }

// Returns copies, so a case can go through them and answer while new calls are added to
// forwarded_. The order of arrival is kept.
QList<Forwarded> TestHostilePages::calls(const QString& method) const
{
    QList<Forwarded> out;
    for (const Forwarded& f : forwarded_)
        if (f.method == method)
            out << f;
    return out;
}

// Plays the service's successful reply. The call-back name is taken from the last argument, so the
// call must have at least one; the bridge uses it to find the page's function.
void TestHostilePages::answer(const Forwarded& call, const QString& data)
{
    CallbackEvent event;
    event.code = 0;
    event.funcName = call.args.last().toString().toStdString();
    event.response = data;
    call.callback(event);
}

void TestHostilePages::framesOfOtherSitesHearNothingOfTheTopPage()
{
    Page* page = open(a_.url("/top.html"));
    // Both frames have their own bridge (each reports once asked).
    js(page, "window.mine = []; QClient.invokeMethod('plugin.card.read', function onCard(e) { mine.push(e.data); });"
             " QClient.invokeMethod('plugin.card.read', function (e) { mine.push(e.data); }); true");
    // One call passes a named function and the other an anonymous one, as the frames listen for
    // both sorts of name: onCard and the generated form with onLambda in it.
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.card.read").size(), 2, kWaitMs);
    for (const Forwarded& f : calls("plugin.card.read"))
        answer(f, "CARD-4711");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "mine.join()").toString(), QString("CARD-4711,CARD-4711"), kWaitMs);
    // The frames are asked only after the top page has both its answers, so whatever was sent with
    // them has had its chance to reach a frame.
    js(page, "for (const f of document.querySelectorAll('iframe')) f.contentWindow.postMessage('report', '*'); true");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "reports.length").toInt(), 2, kWaitMs);
    QStringList reports = js(page, "reports").toStringList();
    // Either frame may report first. Sorted, the "http..." report comes before "null|", and
    // nothing after the bar means that the frame's list is empty.
    reports.sort();
    // The sandboxed frame's origin is opaque ("null"); neither frame heard anything.
    QCOMPARE(reports, (QStringList{QUrl(b_.url("/")).toString(QUrl::RemovePath | QUrl::StripTrailingSlash) + "|", "null|"}));
}

void TestHostilePages::eachCallRunsItsFunctionOnce()
{
    Page* page = open(a_.url("/plain.html"));
    // All 300 calls pass a function of the same name. If an answer ran whatever is registered
    // under onResult, one answer could run many functions and the count would go far beyond 300.
    js(page, "window.runs = 0; for (let i = 0; i < 300; i++)"
             " QClient.invokeMethod('plugin.echo.echo', i, function onResult(e) { runs++; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.echo").size(), 300, kWaitMs);
    for (const Forwarded& f : calls("plugin.echo.echo"))
        answer(f, "x");
    // A marker call, answered after the 300. Once its function has run, the earlier answers have
    // been delivered too, and a surplus run would show in the count read below.
    js(page, "window.last = 0; QClient.invokeMethod('plugin.echo.last', function (e) { last = 1; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.last").size(), 1, kWaitMs);
    answer(calls("plugin.echo.last").at(0), "y");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "last").toInt(), 1, kWaitMs);
    QCOMPARE(js(page, "runs").toInt(), 300);
}

void TestHostilePages::theNextDocumentGetsNothingOfTheLast()
{
    Page* page = open(a_.url("/plain.html"));
    js(page, "QClient.invokeMethod('plugin.slow.run', function onDone(e) {}); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.slow.run").size(), 1, kWaitMs);
    window_.loaded = false;
    js(page, "location.href = '/next.html'; true");
    // Both conditions are needed: the path alone may change before the new document's script has
    // run, while got exists only once that script has started. An answer sent too early would find
    // no listener and prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(js(page, "location.pathname").toString() == "/next.html"
                                 && js(page, "typeof got").toString() == "object",
                             kWaitMs);
    // The old document's answer comes late, under the name the next document listens to; then an
    // answer of the next document's own call shows the way is clear.
    answer(calls("plugin.slow.run").at(0), "OLD");
    js(page, "window.own = null; QClient.invokeMethod('plugin.echo.own', function (e) { own = e.data; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.own").size(), 1, kWaitMs);
    answer(calls("plugin.echo.own").at(0), "NEW");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "own").toString(), QString("NEW"), kWaitMs);
    // Read only after NEW has arrived. OLD was sent before it, so a leak would already be in the
    // list.
    QCOMPARE(js(page, "got.length").toInt(), 0);
}

void TestHostilePages::documentsWithoutASiteGetNoFiles()
{
    Page* page = open(a_.url("/plain.html"));
    // Puts a file in the site's folder first; without one, the empty reads below would be no
    // evidence.
    QVERIFY(js(page, "QClient.require('fs').writeFileString('mine.txt', 'site a')").toBool());
    // The page goes to a document of its own making, which has no site.
    js(page, "location.href = URL.createObjectURL(new Blob(['<title>b</title>'], {type: 'text/html'})); true");
    // "blob:" is the protocol of the new document and "object" the type of QClient, so the bridge
    // is present there and its refusals are what gets tested.
    QTRY_VERIFY_WITH_TIMEOUT(js(page, "location.protocol + (typeof QClient)").toString() == "blob:object", kWaitMs);
    const QString probe = QStringLiteral(
        "(function () { const fs = QClient.require('fs'); return JSON.stringify([fs.applicationSandboxPath(),"
        " fs.readFileString('mine.txt'), fs.readFileString('127.0.0.1/mine.txt'), fs.getFiles(''),"
        " fs.writeFileString('planted.txt', 'x')]); })()");
    // In order: no folder, nothing read by plain name or by way of the site's folder name, an
    // empty listing, and 0 for the refused write.
    QCOMPARE(js(page, probe).toString(), QString("[\"\",\"\",\"\",\"\",0]"));
}

void TestHostilePages::aFrameOfAnotherSiteHasItsOwnFolder()
{
    Page* page = open(a_.url("/framed.html"));
    const QString top = js(page, "QClient.require('fs').applicationSandboxPath()").toString();
    // The folder is named after the host alone, without the port.
    QVERIFY2(top.endsWith("/127.0.0.1/"), qPrintable(top));
    QVERIFY(js(page, "QClient.require('fs').writeFileString('secret.txt', 'top')").toBool());
    // The frame (another host) reports its folder and what it can read of the top page's.
    const QString frameScript = QStringLiteral(
        "<script>const fs = QClient.require('fs');"
        "QClient.invokeMethod('plugin.report.fs', JSON.stringify([fs.applicationSandboxPath(),"
        " fs.readFileString('secret.txt'), fs.readFileString('../127.0.0.1/secret.txt')]), function () {});"
        "</script>");
    // Added while the page is open; the frame is sent to it afterwards, so the top page's file
    // exists before the frame's script looks for it.
    b_.route("/fs.html", kvtest::HttpResponse::text(frameScript.toUtf8(), 200, "text/html"));
    js(page, QStringLiteral("document.querySelector('iframe').src = 'http://localhost:%1/fs.html'; true")
                 .arg(QUrl(b_.url("/")).port()));
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.report.fs").size(), 1, kWaitMs);
    // Index 0 holds the root-window id, so the frame's JSON text is at index 1.
    const QJsonArray r = QJsonDocument::fromJson(calls("plugin.report.fs").at(0).args.value(1).toString().toUtf8()).array();
    // The same server machine under another name gets another folder, because the host text
    // decides.
    QVERIFY2(r.at(0).toString().endsWith("/localhost/"), qPrintable(r.at(0).toString()));
    QCOMPARE(r.at(1).toString(), QString());
    // This read tried to climb out of the frame's folder into its neighbour with "../"; like the
    // plain name, it yields an empty string.
    QCOMPARE(r.at(2).toString(), QString());
}

void TestHostilePages::hookingThePageGainsNothing()
{
    Page* page = open(a_.url("/plain.html"));
    // Every hook a page can set on what a script usually calls; whatever reaches one is kept.
    js(page, "window.seen = [];"
             "const keep = (what, v) => { try { seen.push(what + ':' + String(v)); } catch (e) {} };"
             "const call = Function.prototype.call, apply = Function.prototype.apply;"
             "Function.prototype.call = function (...a) { keep('call', a.map(String).join('|')); return apply.apply(this, [a[0], a.slice(1)]); };"
             "Function.prototype.apply = function (t, a) { keep('apply', [].concat(a || []).map(String).join('|')); return Reflect.apply(this, t, a || []); };"
             "const open = XMLHttpRequest.prototype.open;"
             "XMLHttpRequest.prototype.open = function (m, u) { keep('open', u); return Reflect.apply(open, this, arguments); };"
             "const text = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'responseText');"
             "Object.defineProperty(XMLHttpRequest.prototype, 'responseText', { get() { keep('text', this.responseURL); return text.get.call(this); } });"
             "const ask = window.prompt; window.prompt = function (m, d) { keep('prompt', m); return ask(m, d); };"
             "for (const k of ['x', 'r', 'f', 'k', 'e', 'g', 'n'])"
             "  Object.defineProperty(Object.prototype, k, { get() { keep('proto.' + k, JSON.stringify(this)); }, configurable: true });"
             "String.prototype.slice = (s => function (...a) { keep('slice', this); return s.apply(this, a); })(String.prototype.slice);"
             "true");
    // The page's own use of the bridge still works and no hook saw any part of it.
    QCOMPARE(js(page, "QClient.versionCode()").toInt(), 1514);
    // Runs with the hooks still in place, so a bridge that leaned on the replaced functions would
    // either leave a trace in seen or break here.
    js(page, "QClient.invokeMethod('plugin.echo.hooked', 'arg', function (e) { window.back = e.data; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.hooked").size(), 1, kWaitMs);
    answer(calls("plugin.echo.hooked").at(0), "fine");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "window.back").toString(), QString("fine"), kWaitMs);
    // delete succeeds on these getters because they were defined as configurable.
    for (const QString& name : {QString("x"), QString("r"), QString("f"), QString("k"), QString("e"), QString("g"), QString("n")})
        js(page, QStringLiteral("delete Object.prototype['%1']; true").arg(name));
    const QString seen = js(page, "seen.join('\\n')").toString();
    // Neither of the two bridge markers nor the page's token may turn up in anything the hooks
    // recorded. On failure the first 2000 characters of the record are printed.
    QVERIFY2(!seen.contains("kvbridge") && !seen.contains("kvb:") && !seen.contains(page->cefViewWidget()->renderHost()->token()),
             qPrintable(seen.left(2000)));
    // A request to the bridge made by the page itself, even with the page's key, is refused.
    const QString token = page->cefViewWidget()->renderHost()->token();
    // The request is synchronous, so a refusal shows as an exception from send() and gives
    // 'refused'. A status number would mean that the request had been let through. The address
    // carries the page's real token and main frame id, so a wrong key is not the cause.
    QCOMPARE(js(page, QStringLiteral("(function () { const x = new XMLHttpRequest();"
                                     " x.open('GET', 'kvbridge://b/%1/call?f=%2&d={}', false);"
                                     " try { x.send(); return x.status; } catch (e) { return 'refused'; } })()")
                          .arg(token)
                          .arg(page->cefViewWidget()->renderHost()->mainFrameId()))
                 .toString(),
             QString("refused"));
}

void TestHostilePages::bridgeObjectsCannotBeRedefined()
{
    Page* page = open(a_.url("/plain.html"));
    // Each of the three names adds two words, the result of delete and the outcome of
    // defineProperty: "false,kept". The method on QClient adds them in the reverse order,
    // "kept,false", and its type follows the colon. delete gives false here instead of throwing
    // because the script is not in strict mode.
    QCOMPARE(js(page, "(function () { const out = [];"
                      " for (const n of ['QClient', 'QSignature', 'showModalDialog']) {"
                      "  out.push(delete window[n]);"
                      "  try { Object.defineProperty(window, n, { value: 1 }); out.push('redefined'); } catch (e) { out.push('kept'); }"
                      " }"
                      " try { Object.defineProperty(QClient, 'invokeMethod', { value: 1 }); out.push('redefined'); } catch (e) { out.push('kept'); }"
                      " out.push(delete QClient.invokeMethod);"
                      " return out.join() + ':' + typeof QClient.invokeMethod; })()")
                 .toString(),
             QString("false,kept,false,kept,false,kept,kept,false:function"));
}

void TestHostilePages::thePagesOwnPromptStillAsks()
{
    Page* page = open(a_.url("/plain.html"));
    // The dialog is answered as a user would, once it is up.
    QString label;
    QTimer typist;
    // prompt() holds the page until the dialog closes, so the answer has to come from a timer,
    // which goes on firing while the dialog is open. Ticks before the dialog appears find no
    // QInputDialog and do nothing.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            label = dialog->labelText();
            dialog->setTextValue(QStringLiteral("typed"));
            dialog->accept();
        }
    });
    typist.start(50);
    // Started without waiting for its result; the answer is polled for instead.
    page->cefViewWidget()->page()->runJavaScript("window.answer = prompt('Your name?', 'default')");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "window.answer").toString(), QString("typed"), kWaitMs);
    QCOMPARE(label, QString("Your name?"));
    // The bridge goes on working beside it.
    QCOMPARE(js(page, "QClient.versionCode()").toInt(), 1514);
}

void TestHostilePages::aBlockedPageDoesNotHoldUpAnother()
{
    // Installed before the pages open, so the first synchronous service call is already held.
    const std::shared_ptr<QAtomicInt> entered = holdSyncCalls();
    Page* blocked = open(a_.url("/plain.html"));
    Page* other = open(a_.url("/plain.html"));
    // Not through js(), which would wait for this script to end, and the script ends only after
    // the release below.
    blocked->cefViewWidget()->page()->runJavaScript("window.r = QClient.syncInvokeMethod('plugin.slow.sync', 'x')");
    // From here on the first page is known to be blocked; checks made earlier could pass just
    // because it had not started.
    QTRY_VERIFY_WITH_TIMEOUT(entered->loadAcquire() == 1, kWaitMs);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(js(other, "QClient.versionCode()").toInt(), 1514);
    js(other, "window.back = null; QClient.invokeMethod('plugin.echo.other', function (e) { back = e.data; }); true");
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.other").size(), 1, kWaitMs);
    answer(calls("plugin.echo.other").at(0), "at once");
    QTRY_COMPARE_WITH_TIMEOUT(js(other, "back").toString(), QString("at once"), kWaitMs);
    // 5 seconds is well under the 30 after which a held call ends by itself, so the second page
    // cannot have got its answer merely because the hold ran out.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // One permit for the one call held; its result must still reach the first page.
    unblock_->release(1);
    QTRY_COMPARE_WITH_TIMEOUT(js(blocked, "window.r").toString(), QString("late"), kWaitMs);
}

void TestHostilePages::aCallBackThatWaitsDoesNotHoldTheBrowser()
{
    // The page hands its synchronous call as the call-back of a forwarded one: the answer runs
    // it, and it waits for the service until the test lets it go.
    const std::shared_ptr<QAtomicInt> entered = holdSyncCalls();
    Page* page = open(a_.url("/plain.html"));
    // true tells that the call was accepted; it says nothing about an answer.
    QVERIFY(js(page, "QClient.invokeMethod('plugin.echo.slow', QClient.syncInvokeMethod)").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.slow").size(), 1, kWaitMs);
    QElapsedTimer timer;
    timer.start();
    // Measured from just before this line, so a bridge that ran the call-back on the browser's own
    // thread and waited for it would use up the time allowed below.
    answer(calls("plugin.echo.slow").at(0), "now");
    QTRY_VERIFY_WITH_TIMEOUT(entered->loadAcquire() == 1, kWaitMs);
    // Meanwhile the browser goes on, and so does the page's own script.
    QCOMPARE(js(page, "6 * 7").toInt(), 42);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // What the page calls meanwhile waits its turn behind the call that waits (and the page's
    // script with it).
    page->cefViewWidget()->page()->runJavaScript(
        "window.back = null; QClient.invokeMethod('plugin.echo.after', function (e) { back = e.data; })");
    QVERIFY(calls("plugin.echo.after").isEmpty());
    unblock_->release(1);
    // The queued call gets through only once the held one has returned.
    QTRY_COMPARE_WITH_TIMEOUT(calls("plugin.echo.after").size(), 1, kWaitMs);
    answer(calls("plugin.echo.after").at(0), "after");
    QTRY_COMPARE_WITH_TIMEOUT(js(page, "back").toString(), QString("after"), kWaitMs);
}

// Takes the number from a line such as "VmRSS:   123456 kB": six characters of label are cut off,
// the blanks trimmed, and the part before the next blank gives 123456. Counts this process alone,
// and is 0 if the line cannot be read.
static qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void TestHostilePages::memoryStaysFlatOverManyCalls()
{
    Page* page = open(a_.url("/plain.html"));
    // Recorded calls would themselves take memory and hide what the bridge keeps.
    answerAtOnce_ = true;
    // The bridge's lines a call would flood the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    // Batches of calls, each with a function of its own, all answered.
    js(page, "window.batch = function (n) { window.left = n; for (let i = 0; i < n; i++)"
             " QClient.invokeMethod('plugin.echo.many', i, function (e) { left--; }); return true; }; true");
    // Sends the calls in batches of 1000 and waits for the page's counter to reach 0 before the
    // next batch, so no more than 1000 are open at once. Gives false if a batch is not fully
    // answered in time.
    auto run = [&](int total) {
        for (int done = 0; done < total; done += 1000) {
            js(page, "batch(1000)");
            if (!QTest::qWaitFor([&] { return js(page, "left").toInt() == 0; }, kWaitMs))
                return false;
        }
        return true;
    };
    // A first round of 10 000 calls lets caches and pools fill up, so that the starting figure
    // does not count them as growth.
    QVERIFY(run(10000));
    const qint64 before = residentKiB();
    QVERIFY(run(100000));
    // The limit below is 16 * 1024 = 16384 KiB; spread over 100 000 calls that is about 168 bytes
    // a call.
    const qint64 grown = residentKiB() - before;
    QLoggingCategory::setFilterRules(QString());
    qInfo() << "resident memory grew by" << grown << "KiB over 100 000 calls";
    // What a call would leave behind if its table entries stayed shows as tens of MB here.
    QVERIFY2(grown < 16 * 1024, qPrintable(QString::number(grown)));
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Set up before the application and the first page, so that pages opened later get a render
    // side of their own, made by this function.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestHostilePages t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_hostilepages.moc"
