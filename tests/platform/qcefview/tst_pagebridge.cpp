// End to end: real pages in the engine, the test render handler on the render side.

#include "EngineTestSupport.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TestRenderApp.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Created in main and shared by all tests; init clears its log, so entries are counted anew in
// each test.
CefRefPtr<TestRenderApp> g_app;
}

class PageBridgeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowFunctionsAreReadOnly();
    void valuesCrossIntact_data();
    void valuesCrossIntact();
    void handlerReturnsKeepTheirKinds();
    void handlerExceptionThrowsInPage();
    void lateAnswersStillReturn();
    void pageCallbackIsCalledLater();
    void iframeGetsItsOwnContext();
    void reloadReleasesBeforeCreating();
    void slowCallLeavesBrowserLoopRunning();
    void triggerEventReachesOnlyItsFrame();
    void domVisitSeesMetaAndSelection();
    void focusReportsTheFocusedNode();
    void queryIsAnsweredByTheBrowser();
    void longArgumentsArriveWhole();
    void strictContentPolicyLeavesTheBridge();

private:
    void load(const QString &url);
    TestHttpServer *serverA_ = nullptr;
    TestHttpServer *serverB_ = nullptr;
    QCefView *view_ = nullptr;
    MessageRecorder *rec_ = nullptr;
};

void PageBridgeTest::initTestCase()
{
    serverA_ = new TestHttpServer(this);
    serverB_ = new TestHttpServer(this);
    serverA_->setPage("/plain.html", "<html><head><title>plain</title></head><body><p id=p>hello world</p></body></html>");
    serverB_->setPage("/frame.html", "<html><body>inner</body></html>");
    // The inner page comes from the second server, so it has another origin than the page around
    // it.
    serverA_->setPage("/frames.html", QStringLiteral("<html><body><iframe id=f src=\"%1\"></iframe></body></html>")
                                          .arg(serverB_->url("/frame.html")).toUtf8());
    serverA_->setPage("/meta.html",
                      "<html><head>\n<meta name=\"renderer\" content=\"ie-comp\">\n<meta name=\"second\" content=\"two\">\n"
                      "<title>m</title></head><body><p id=t>pick this text</p></body></html>");
    // The policy blocks connections made by the page through default-src 'none', yet allows inline
    // script, so a failing call in this page would point to the policy.
    serverA_->setPage("/csp.html", "<html><body>strict</body></html>", "text/html",
                      "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'\r\n");
    serverA_->setPage("/form.html",
                      "<html><body><input id=u type=text><input id=pw type=password></body></html>");
}

// Qt Test calls this before each test function and each data row, so they all start with a new
// view, an empty recorder and an empty log.
void PageBridgeTest::init()
{
    rec_ = new MessageRecorder;
    view_ = new QCefView(QString(), QString(), nullptr);
    view_->AddDelegate(rec_, false);
    view_->resize(800, 600);
    view_->show();
    g_app->clearLog();
}

void PageBridgeTest::cleanup()
{
    // The view goes first because the recorder is still registered with it as a delegate.
    delete view_;
    view_ = nullptr;
    delete rec_;
    rec_ = nullptr;
}

// Reports a failure when no loadFinished comes within 30 seconds and also when the signal carries
// false. The spy is created before navigation starts so that the signal cannot be missed.
void PageBridgeTest::load(const QString &url)
{
    QSignalSpy finished(view_, &QCefView::loadFinished);
    view_->navigateToUrl(url);
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.first().first().toBool());
}

void PageBridgeTest::windowFunctionsAreReadOnly()
{
    load(serverA_->url("/plain.html"));
    QCOMPARE(evalJs(view_->page(), "typeof kvTest.echo").toString(), QString("function"));
    QCOMPARE(evalJs(view_->page(), "kvTest.echo.name").toString(), QString("echo"));
    // Outside strict mode a write to a read-only property is ignored without an exception, so the
    // script runs to its end. All three values must then be unchanged: kvVersion still reads 1514
    // and not 3.
    QCOMPARE(evalJs(view_->page(), "window.kvTest = 1; kvTest.echo = 2; kvVersion = 3;"
                                   "typeof kvTest + ',' + typeof kvTest.echo + ',' + kvVersion").toString(),
             QString("object,function,1514"));
    // The same C++ object reaches the page as the same page object.
    QCOMPARE(evalJs(view_->page(), "kvTest.echo(kvTest) === kvTest").toBool(), true);
}

void PageBridgeTest::valuesCrossIntact_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("types");
    QTest::newRow("int") << "3" << "int";
    QTest::newRow("negative int") << "-7" << "int";
    QTest::newRow("double") << "1.5" << "double";
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold, so it
    // stays a double.
    QTest::newRow("integral double beyond int32") << "4294967296" << "double";
    // 4000000000 is above the signed limit of 2147483647 but still fits 32 bits without a sign.
    QTest::newRow("uint") << "4000000000" << "uint";
    // The doubled backslashes leave the escapes for the page to decode. The last two form a
    // surrogate pair, one character that takes two UTF-16 units.
    QTest::newRow("string") << "'x\\u00e9\\ud83d\\ude00'" << "string";
    QTest::newRow("bool") << "false" << "bool";
    QTest::newRow("null") << "null" << "null";
    QTest::newRow("undefined") << "undefined" << "undefined";
    QTest::newRow("array") << "[1,[2]]" << "array";
    QTest::newRow("object") << "({a:{b:1}})" << "object";
    QTest::newRow("function") << "(function(){})" << "function";
    QTest::newRow("array buffer") << "new Uint8Array([1,2,255]).buffer" << "arraybuffer";
    QTest::newRow("date") << "new Date(5)" << "date";
}

// Checks the way in by the kind the handler sees, then the way back inside the page. JSON text
// cannot judge every kind: a function has none, and a buffer gives an empty object whatever its
// bytes are. A function is therefore compared by identity, a buffer byte by byte and a date by its
// time.
void PageBridgeTest::valuesCrossIntact()
{
    QFETCH(QString, expr);
    QFETCH(QString, types);
    load(serverA_->url("/plain.html"));
    QCOMPARE(evalJs(view_->page(), QString("kvTest.types(%1)[0]").arg(expr)).toString(), types);
    // And back: what went in comes out equal (functions and objects by identity or by value).
    const QString same = evalJs(view_->page(), QString(
        "(function(){ const v = %1; const r = kvTest.echo(v);"
        " if (typeof v === 'function') return r === v;"
        " if (v instanceof ArrayBuffer) return JSON.stringify(Array.from(new Uint8Array(r))) === JSON.stringify(Array.from(new Uint8Array(v)));"
        " if (v instanceof Date) return r instanceof Date && r.getTime() === v.getTime();"
        " return JSON.stringify(r) === JSON.stringify(v) && typeof r === typeof v; })()").arg(expr)).toString();
    QCOMPARE(same, QString("true"));
}

void PageBridgeTest::handlerReturnsKeepTheirKinds()
{
    load(serverA_->url("/plain.html"));
    // Writing n.inner must change nothing, so inner.d still reads 2.5. The array has length 3 but
    // a hole at index 1, which makes "1 in n.arr" false. join prints null and undefined as
    // nothing, hence the empty field for n.arr[2].
    const QString out = evalJs(view_->page(),
        "(function(){ const n = kvTest.nested(); n.inner = 0;"
        " return [n.inner.d, n.inner.i, n.inner.u, n.arr.length, n.arr[0], 1 in n.arr, n.arr[2], n.when.getTime(),"
        " Array.from(new Uint8Array(kvTest.buffer())).join('-')].join(','); })()").toString();
    QCOMPARE(out, QString("2.5,7,4000000000,3,x,false,,86400000,0-1-2-255"));
}

void PageBridgeTest::handlerExceptionThrowsInPage()
{
    load(serverA_->url("/plain.html"));
    // The script gives "no" if nothing was thrown and "odd" if it was not an Error, so a failing
    // comparison names the cause.
    QCOMPARE(evalJs(view_->page(), "try { kvTest.fail('boom'); 'no' } catch (e) { e instanceof Error ? e.message : 'odd' }").toString(),
             QString("boom"));
}

void PageBridgeTest::lateAnswersStillReturn()
{
    // Every answer comes too late for the prompt: the page fetches each by a request, from its
    // first call (the document's context) on.
    RenderHost::setPromptWaitForTesting(0, 0);
    load(serverA_->url("/plain.html"));
    const QString out = evalJs(view_->page(), "kvTest.echo('x') + ':' + kvTest.slow(50, 'late')").toString();
    // The waits are raised again before the comparison, because QCOMPARE leaves the function on
    // failure and zero waits would then stay in force for the following tests.
    RenderHost::setPromptWaitForTesting(10, 200000);
    QCOMPARE(out, QString("x:late"));
}

void PageBridgeTest::pageCallbackIsCalledLater()
{
    load(serverA_->url("/plain.html"));
    // The length is read in the same script that calls later, so 0 means the callback did not run
    // inside the call. It then pushes 2 + 3 and the object's k, which join to 5,v.
    QCOMPARE(evalJs(view_->page(), "window.got = []; kvTest.later(function (a, b, o) { got.push(a + b, o.k); }, 2, 3, {k:'v'});"
                                   " got.length").toInt(), 0);
    QVERIFY(waitFor([&] { return evalJs(view_->page(), "got.join(',')").toString() == "5,v"; }));
}

void PageBridgeTest::iframeGetsItsOwnContext()
{
    load(serverA_->url("/frames.html"));
    // A context reports its address and whether it belongs to the main frame. The two reports may
    // come in either order, so the sub-frame's is picked by that flag and not by position.
    QVERIFY(waitFor([&] { return rec_->named("kvContext").size() == 2; }));
    const auto ctx = rec_->named("kvContext");
    QVERIFY(ctx[0].frameId != ctx[1].frameId);
    QList<bool> mains{ctx[0].args.at(1).toBool(), ctx[1].args.at(1).toBool()};
    QVERIFY(mains.contains(true) && mains.contains(false));
    const SentMessage sub = ctx[0].args.at(1).toBool() ? ctx[1] : ctx[0];
    QCOMPARE(sub.args.at(0).toString(), serverB_->url("/frame.html"));
    QCOMPARE(view_->renderHost()->frameIds().size(), size_t(2));
    // The main frame's functions report the main frame.
    QCOMPARE(evalJs(view_->page(), "kvTest.frameInfo().main").toBool(), true);
}

void PageBridgeTest::reloadReleasesBeforeCreating()
{
    load(serverA_->url("/plain.html"));
    QVERIFY(waitFor([&] { return g_app->log().size() == 1; }));
    const QString first = g_app->log().at(0);
    QVERIFY(first.endsWith(" main"));
    // The line is split at blanks and field 1 is the id: "created 5 main" gives 5.
    const QString id = first.section(' ', 1, 1);
    // Puts a listener in place, so the reload has to cope with a page function that is still
    // registered.
    evalJs(view_->page(), "kvTest.on('x', function(){})");
    view_->browserReload();
    // The reload adds one release and one creation, taking the log from 1 line to 3. Both new
    // lines carry the first id: the frame keeps it across the reload, and the old context has to
    // go before the new one comes.
    QVERIFY(waitFor([&] { return g_app->log().size() == 3; }));
    QCOMPARE(g_app->log().at(1), "released " + id);
    QCOMPARE(g_app->log().at(2), "created " + id + " main");
    // Page-side state of the old document is gone with it.
    QCOMPARE(evalJs(view_->page(), "typeof got").toString(), QString("undefined"));
}

void PageBridgeTest::slowCallLeavesBrowserLoopRunning()
{
    load(serverA_->url("/plain.html"));
    // evalJs waits in an event loop of this thread, so the ticker can fire meanwhile. In 500 ms a
    // 20 ms timer fires about 25 times; asking for 10 leaves room for a busy machine, while a
    // blocked loop would give hardly any.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer t;
    t.start();
    QCOMPARE(evalJs(view_->page(), "kvTest.slow(500, 42)").toInt(), 42);
    QVERIFY(t.elapsed() >= 500);
    // The main loop kept turning while the page's script waited.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

void PageBridgeTest::triggerEventReachesOnlyItsFrame()
{
    load(serverA_->url("/frames.html"));
    QVERIFY(waitFor([&] { return view_->renderHost()->frameIds().size() == 2; }));
    const int64_t main = view_->renderHost()->mainFrameId();
    // The list of ids does not say which is which, so the sub-frame is the one that differs from
    // the main frame.
    int64_t sub = 0;
    for (int64_t id : view_->renderHost()->frameIds())
        if (id != main)
            sub = id;
    // Listeners in both frames; the one in the sub-frame registers through its own window.
    evalJs(view_->page(), "kvTest.on('ping', function (e) { kvTest.send('pinged', 'main', e.x, e.s); })");
    // This call gives no result to wait for, so the script itself sends registered once its
    // listener is in place. An event triggered earlier could find no listener in the sub-frame.
    view_->executeJavascript(sub, "kvTest.on('ping', function (e) { kvTest.send('pinged', 'sub', e.x, e.s); });"
                                  "kvTest.send('registered')");
    QVERIFY(waitFor([&] { return rec_->named("registered").size() == 1; }));
    QCefEvent ev("ping");
    ev.setIntProperty("x", 7);
    ev.setStringProperty("s", "hi");
    QVERIFY(view_->triggerEvent("ping", ev, sub));
    QVERIFY(waitFor([&] { return rec_->named("pinged").size() == 1; }));
    QCOMPARE(rec_->named("pinged").at(0).args, (QVariantList{"sub", 7, "hi"}));
    QCOMPARE(rec_->named("pinged").at(0).frameId, sub);
    // All frames.
    QVERIFY(view_->triggerEvent("ping", ev, -1));
    // One answer to the first event and one from each of the two frames to the second make 3.
    QVERIFY(waitFor([&] { return rec_->named("pinged").size() == 3; }));
    // Once each: the main frame answered only the event sent to every frame.
    evalJs(view_->page(), "kvTest.echo(1)");
    int fromMain = 0;
    for (const auto &m : rec_->named("pinged"))
        fromMain += m.frameId == main;
    // If the event meant for the sub-frame had also reached the main frame, this would be 2.
    QCOMPARE(fromMain, 1);
}

void PageBridgeTest::domVisitSeesMetaAndSelection()
{
    // Set ahead of the load, so that kvVisit is already on the list when the message is sent.
    RenderHost::setSnapshotMessages({"DomVisist", "gGetSelectionText", "kvVisit"});
    load(serverA_->url("/meta.html"));
    // evalJs waits for the script, so the selection exists before the visit is requested. The
    // final 1 gives the script a plain value to return.
    evalJs(view_->page(), "const r = document.createRange(); r.selectNodeContents(document.getElementById('t'));"
                          "getSelection().removeAllRanges(); getSelection().addRange(r); 1");
    view_->sendProcessMessage(0, CefProcessMessage::Create("kvVisit"));
    QVERIFY(waitFor([&] { return rec_->named("kvVisitResult").size() == 1; }));
    const auto r = rec_->named("kvVisitResult").at(0);
    // The tags come out as name=content in document order, joined by semicolons.
    QCOMPARE(r.args.at(0).toString(), QString("renderer=ie-comp;second=two"));
    QCOMPARE(r.args.at(1).toString(), QString("pick this text"));
}

void PageBridgeTest::focusReportsTheFocusedNode()
{
    load(serverA_->url("/form.html"));
    // Focus events reach a page only while its view has the focus.
    view_->activateWindow();
    view_->webView()->setFocus();
    QVERIFY(waitFor([&] { return evalJs(view_->page(), "document.hasFocus()").toBool(); }));
    evalJs(view_->page(), "document.getElementById('pw').focus(); 1");
    QVERIFY(waitFor([&] { return !rec_->named("kvFocus").isEmpty(); }));
    // The newest report is used because others may have come before the one for the password
    // field.
    const auto f = rec_->named("kvFocus").last();
    QCOMPARE(f.args.at(0).toString(), QString("INPUT"));
    QCOMPARE(f.args.at(1).toString(), QString("password"));
    QCOMPARE(f.args.at(2).toBool(), true);
    QVERIFY(f.args.at(3).toInt() >= 1);
}

void PageBridgeTest::queryIsAnsweredByTheBrowser()
{
    load(serverA_->url("/plain.html"));
    // The callbacks run after this script has ended, so they leave their result in a global that
    // later evalJs calls can read.
    evalJs(view_->page(), "window.answer = null; ExcuteQuery({request: 'GetIP', persistent: false,"
                          " onSuccess: function (r) { answer = 'ok:' + r; }, onFailure: function (c, m) { answer = 'fail:' + c + m; }}); 1");
    QVERIFY(waitFor([&] { return rec_->queries.size() == 1; }));
    // A copy is needed: at() returns a const reference, and setting the response changes the
    // query.
    QCefQuery q = rec_->queries.at(0);
    QCOMPARE(q.request(), QString("GetIP"));
    q.setResponseResult(true, "127.0.0.1", 0);
    QVERIFY(view_->responseQCefQuery(q));
    QVERIFY(waitFor([&] { return evalJs(view_->page(), "answer").toString() == "ok:127.0.0.1"; }));
    QVERIFY(!view_->responseQCefQuery(q));  // answered once only
}

// The repeated piece has five UTF-16 units, so the text has 750000. It mixes characters of one,
// two and four UTF-8 bytes, so a part that was cut inside a character and joined wrongly would
// fail the comparison.
void PageBridgeTest::longArgumentsArriveWhole()
{
    load(serverA_->url("/plain.html"));
    // Longer than one request carries: it goes ahead in parts.
    QCOMPARE(evalJs(view_->page(), "(function(){ const s = 'ab\\u00e9\\ud83d\\ude00'.repeat(150000);"
                                   " return kvTest.echo(s) === s; })()").toBool(), true);
}

void PageBridgeTest::strictContentPolicyLeavesTheBridge()
{
    // A page that allows itself no connections still has its window objects and calls.
    load(serverA_->url("/csp.html"));
    QCOMPARE(evalJs(view_->page(), "kvTest.echo('through')").toString(), QString("through"));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The handler is created and installed before the application and the first view, so it is in
    // place when the first page gets its context. g_app keeps a reference for the whole run, as
    // the tests read its log.
    g_app = new TestRenderApp;
    RenderHost::install(g_app.get());
    QApplication app(argc, argv);
    PageBridgeTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pagebridge.moc"
