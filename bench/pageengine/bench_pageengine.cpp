// A page's call of a mirrored C++ function (page stub -> render-side handler -> return) against
// a bare synchronous request to the bridge's scheme from the same page (the channel such calls
// used before), and the time from making a view to its first painted frame. Run under a display.

#include "../BenchResult.h"
#include "QCefView.h"
#include "RenderHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>

namespace {

// One handler serves both page functions and tells them apart by the name they were created with.
// "ping" hands back its first argument, or undefined without one, so its cost is almost wholly the
// call's own way there and back. "painted" passes the news on to the browser side, where
// PaintWatch receives it.
class Ping : public CefV8Handler {
public:
    bool Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &args, CefRefPtr<CefV8Value> &retval,
                 CefString &) override
    {
        if (name == "ping") {
            retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
        } else if (name == "painted") {
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("painted");
            CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, m);
        }
        return true;
    }
    IMPLEMENT_REFCOUNTING(Ping);
};

class BenchApp : public CefApp, public CefRenderProcessHandler {
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    // Runs for each new script context before the page's own scripts, so the inline script in
    // kPage already finds kvBench.
    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> ctx) override
    {
        CefRefPtr<CefV8Handler> h = new Ping;
        CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
        o->SetValue("ping", CefV8Value::CreateFunction("ping", h), V8_PROPERTY_ATTRIBUTE_READONLY);
        o->SetValue("painted", CefV8Value::CreateFunction("painted", h), V8_PROPERTY_ATTRIBUTE_READONLY);
        ctx->GetGlobal()->SetValue("kvBench", o, V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    IMPLEMENT_REFCOUNTING(BenchApp);
};

class PaintWatch : public BrowserWindowDelegate {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage> m) override
    {
        // Zero means not painted yet, so only the first message sets the time.
        if (m->GetName() == "painted" && !painted) {
            painted = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
        return true;
    }
    QElapsedTimer timer;
    double painted = 0;
    QEventLoop loop;
};

// The first animation callback runs before the first frame is drawn, and the second one before the
// frame after it. By the time painted() is called, the first frame has therefore been produced.
const char kPage[] = "<html><body><p>bench</p><script>"
                     "requestAnimationFrame(function () { requestAnimationFrame(function () { kvBench.painted(); }); });"
                     "</script></body></html>";

// Makes a view and returns the milliseconds until its page reports a painted frame, or 0 if none
// does within 60 seconds. The clock starts before the constructor, so creation is included. The
// caller gets the view through keep and has to delete it.
double firstPaint(QCefView **keep)
{
    PaintWatch w;
    w.timer.start();
    auto *view = new QCefView(QString(), QString(), nullptr);
    // Added before the navigation so that the message cannot be missed. The watcher is on the
    // stack, which is why it is removed again before returning.
    view->AddDelegate(&w, false);
    view->resize(800, 600);
    view->show();
    view->navigateToString(QString::fromLatin1(kPage), QStringLiteral("http://bench.invalid/"));
    QTimer::singleShot(60000, &w.loop, &QEventLoop::quit);
    w.loop.exec();
    view->RemoveDelegate(&w);
    *keep = view;
    return w.painted;
}

// Blocks in a nested event loop until the script's result arrives; there is no time limit.
QVariant run(QWebEnginePage *page, const QString &code)
{
    QVariant result;
    QEventLoop loop;
    page->runJavaScript(code, [&](const QVariant &v) { result = v; loop.quit(); });
    loop.exec();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::install(new BenchApp);
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3000;
    QTextStream out(stdout);

    // The first view also pays for starting the engine, the second finds it running. Both are kept
    // until the end, so the warm one is made while the cold one still exists.
    QCefView *cold = nullptr, *warm = nullptr;
    const double coldMs = firstPaint(&cold);
    const double warmMs = firstPaint(&warm);
    QWebEnginePage *page = warm->page();
    // The token belongs to the warm view's own render host, the same view whose page sends the
    // requests.
    const QString base = QStringLiteral("%1://b/%2/nop?f=0")
                             .arg(QString::fromLatin1(RenderHost::bridgeScheme()), warm->renderHost()->token());
    // Both calls are synchronous, so plain loops can time them. After 200 untimed calls of each
    // kind come four alternating rounds; with n = 3000 each round makes 750 of either, and the
    // summed times are divided by n.
    const QString script = QStringLiteral(
        "(function () {"
        " const n = %1, url = '%2';"
        " function bare() { const x = new XMLHttpRequest(); x.open('GET', url, false); x.send(); return x.responseText; }"
        " for (let i = 0; i < 200; i++) { kvBench.ping(i); bare(); }"
        " let ours = 0, base = 0;"
        " for (let round = 0; round < 4; round++) {"
        "  let t = performance.now(); for (let i = 0; i < n / 4; i++) kvBench.ping(i); ours += performance.now() - t;"
        "  t = performance.now(); for (let i = 0; i < n / 4; i++) bare(); base += performance.now() - t;"
        " }"
        " return [ours / n, base / n];"
        "})()").arg(n).arg(base);
    const QVariantList r = run(page, script).toList();
    // The script returns milliseconds per call, so 0.02 becomes 20 us. If it returned no list,
    // value() yields invalid entries that read as 0, and the ratio below then avoids dividing by
    // zero.
    const double ours = r.value(0).toDouble() * 1000, bare = r.value(1).toDouble() * 1000;
    out << QStringLiteral("page call round trip: ours %1 us, baseline (bare synchronous request) %2 us, ratio %3\n")
               .arg(ours, 0, 'f', 1).arg(bare, 0, 'f', 1).arg(bare > 0 ? ours / bare : 0, 0, 'f', 2);
    out << QStringLiteral("view creation to first paint: cold (engine start) %1 ms, warm %2 ms\n")
               .arg(coldMs, 0, 'f', 1).arg(warmMs, 0, 'f', 1);
    // The mirrored function goes by the engine's prompt channel; the request it replaced is the baseline.
    out.flush();
    PrintResult("pageengine-mirrored-call", ours, bare, "us", "<=", 0.5);
    out.flush();
    // The views have no parent to delete them, and they have to go before the application object
    // does at the end of main.
    delete cold;
    delete warm;
    return 0;
}
