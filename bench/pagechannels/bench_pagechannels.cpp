// The round trip of each channel between a page and the browser process that the engine offers,
// all in one page and one run: a synchronous request to a custom scheme, a prompt answered in
// javaScriptPrompt, a web-channel call with its callback, a prompt followed by a script call back
// into the page, and a prompt followed by an event down a held asynchronous request.
//
//   bench_pagechannels [calls]     prints a table and one RESULT line a channel (baseline: the
//                                  synchronous request)

#include "../BenchResult.h"
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <deque>

namespace {

// Makes the engine's asynchronous script call look synchronous: the answer arrives through the
// event loop, so events are pumped in slices of up to 5 ms until the call-back has run. After five
// minutes it gives up and returns an invalid QVariant. A script value of null also comes back as a
// null QVariant, which the polling in main relies on.
QVariant run(QWebEnginePage *page, const QString &code)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(code, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result;
}

void reply(QWebEngineUrlRequestJob *job, const QByteArray &body)
{
    // The engine reads the device after this function has returned, so the buffer lives on the
    // heap, and as a child of the job it goes when the job goes.
    auto *b = new QBuffer(job);
    b->setData(body);
    job->reply("text/plain", b);
}

// probe://x/sync answers at once; probe://x/held is kept until the page's prompt "fire".
class Probe : public QWebEngineUrlSchemeHandler {
public:
    // Unanswered requests, oldest first. The engine owns the jobs and may delete one at any time,
    // for example when its request is aborted; the QPointer then turns null and fire() skips it.
    std::deque<QPointer<QWebEngineUrlRequestJob>> held;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString op = job->requestUrl().path();
        if (op == QLatin1String("/held")) {
            held.push_back(job);
            // The prompt got here before its request, so the fire it left behind is spent now. The
            // job has to be queued first, because fire() answers from the front of the queue.
            if (fires > 0) {
                --fires;
                fire();
            }
            return;
        }
        reply(job, "1");
    }
    void fire()
    {
        while (!held.empty() && !held.front())
            held.pop_front();
        if (!held.empty()) {
            reply(held.front(), "1");
            held.pop_front();
        } else {
            ++fires;  // the request is still on its way
        }
    }
    // Fires that found no live request to answer. The page sends the request and the prompt back
    // to back and they may arrive in either order; this count pairs them up, so neither side waits
    // for the other forever.
    int fires = 0;
};

class Echo : public QObject {
    Q_OBJECT
public slots:
    // Returns its argument, which the web channel hands to the call-back the page passed as the
    // last argument of ping.
    int ping(int v) { return v; }
};

class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    Probe *probe = nullptr;

protected:
    // The page's script is blocked inside prompt() until this returns, so a script started here
    // can only run afterwards. That is why the page stores window.__ev before it prompts. Any
    // other message, such as "p", gets just the answer "1", which makes it the plain prompt
    // measurement.
    bool javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *result) override
    {
        if (msg == QLatin1String("ev"))
            runJavaScript(QStringLiteral("window.__ev()"));
        else if (msg == QLatin1String("fire") && probe)
            probe->fire();
        *result = QStringLiteral("1");
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QWebEngineUrlScheme scheme("probe");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    QTextStream out(stdout);

    // Declared before the page so that it is destroyed after it; the profile does not take
    // ownership of the handler.
    Probe probe;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("probe", &probe);
    Page page(QWebEngineProfile::defaultProfile());
    page.probe = &probe;
    Echo echo;
    QWebChannel channel;
    channel.registerObject(QStringLiteral("echo"), &echo);
    page.setWebChannel(&channel);
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    js.open(QIODevice::ReadOnly);
    QWebEngineScript s;
    s.setSourceCode(QString::fromUtf8(js.readAll()));
    // Injected before any script of the document and into the main world, where run() executes its
    // code too, so that the QWebChannel constructor is defined there.
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    page.scripts().insert(s);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(400, 300);
    view.show();
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
    page.setHtml(QStringLiteral("<html><body>channels</body></html>"), QUrl(QStringLiteral("http://bench.invalid/")));
    QElapsedTimer wait;
    wait.start();
    while (!loaded && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The channel's handshake is asynchronous: window.__echo appears only once the object list has
    // come back, hence the polling below. It shares the 60 seconds that began with the page load.
    run(&page, QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) { window.__echo = c.objects.echo; }); 1"));
    while (run(&page, QStringLiteral("!!window.__echo")).toBool() == false && wait.elapsed() < 60000)
        ;

    // Each measurement leaves its time per call (ms) in window.__r.
    const QString measure = QStringLiteral(
        "window.__r = null; (function () {"
        " const n = %1; let i = 0; let t = 0;"
        " function sync() { const x = new XMLHttpRequest(); x.open('GET', 'probe://x/sync', false); x.send(); }"
        " const kinds = {"
        "  xhr: function (next) { sync(); next(); },"
        "  prompt: function (next) { prompt('p'); next(); },"
        "  channel: function (next) { window.__echo.ping(i, function () { next(); }); },"
        "  promptEvent: function (next) { window.__ev = next; prompt('ev'); },"
        "  held: function (next) { const x = new XMLHttpRequest(); x.open('GET', 'probe://x/held', true);"
        "    x.onload = function () { next(); }; x.send(); prompt('fire'); }"
        " };"
        " const k = kinds['%2'];"
        " function next() { if (i++ === n) { window.__r = (performance.now() - t) / n; return; }"
        "   if (i % 64 === 0) setTimeout(function () { k(next); }, 0); else k(next); }"
        " t = performance.now(); next();"
        "})(); 1");
    // Starts one measurement and polls for its result, as most kinds finish long after the script
    // has returned. In the script, next() counts before each call, so with a count of 100 it makes
    // 100 calls and the 101st entry stores the mean. Every 64th call goes through setTimeout,
    // since the synchronous kinds call next() from within itself and would otherwise deepen the
    // stack with each call. Milliseconds become microseconds on return.
    auto once = [&](const QString &kind, int count) {
        run(&page, measure.arg(count).arg(kind));
        QVariant r;
        QElapsedTimer t;
        t.start();
        while ((r = run(&page, QStringLiteral("window.__r"))).isNull() && t.elapsed() < 300000)
            ;
        return r.toDouble() * 1000;
    };
    // These must match the keys of the script's kinds object and keep the same order as names
    // below. The first one is the baseline.
    const QStringList kinds{"xhr", "prompt", "channel", "promptEvent", "held"};
    const QStringList names{"synchronous request to a custom scheme", "prompt answered in javaScriptPrompt",
                            "web channel call with its callback", "prompt, then a script call back into the page",
                            "prompt, then an event down a held request"};
    QMap<QString, double> us;
    for (const QString &k : kinds) {
        const double w = once(k, 100);
        if (qEnvironmentVariableIsSet("KV_BENCH_VERBOSE"))
            out << k << " warm-up " << w << " us\n" << Qt::flush;
    }
    const int rounds = 4;
    // All kinds take a turn in each round, so a slow spell of the machine is spread over them.
    // With 2000 calls each turn makes 500, and a quarter of its mean is added to the sum.
    for (int r = 0; r < rounds; ++r)
        for (const QString &k : kinds)
            us[k] += once(k, n / rounds) / rounds;
    out << QStringLiteral("channel round trips in one page (%1 calls each):\n").arg(n);
    for (int i = 0; i < kinds.size(); ++i)
        out << QStringLiteral("  %1: %2 us\n").arg(names[i], -48).arg(us[kinds[i]], 0, 'f', 1);
    const double base = us["xhr"];
    out.flush();
    // Starts at 1 because entry 0 is the baseline itself.
    for (int i = 1; i < kinds.size(); ++i)
        PrintResult(qPrintable(QStringLiteral("channel-") + kinds[i]), us[kinds[i]], base, "us", "<=", 1);
    return 0;
}

#include "bench_pagechannels.moc"
