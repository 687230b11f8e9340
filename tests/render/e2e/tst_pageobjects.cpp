// The page objects in real pages: QClient, QSignature, showModalDialog, the query functions, fs
// and codec, their messages to the browser and the events back. The test stands in for the
// browser's side where a case needs an answer (call-back events, queries, synchronous calls).

#include "Config.h"
#include "EngineTestSupport.h"
#include "QCefViewDefaultRenderDelegate.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include "common/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

// Loads pages from two local HTTP servers into a real view and checks the objects that scripts
// find there, by evaluating script in the page and by reading the messages a recorder collects on
// the browser's side. Each test gets a new view and recorder from init(), so message counts start
// at zero. Replies travel the other way, as events triggered on a frame or as query responses.
// Synchronous calls are answered by a function installed through static test hooks, which
// cleanup() has to reset. Page, messages and events run asynchronously, so most checks wait for a
// condition first.
class PageObjectsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void engineRunsTheHelperProgram();
    void pageCannotOverwriteThePageObjects();
    void invokeCallbackRunsWithTheReply();
    void framesHaveThreeIndependentClients();
    void reloadEndsTheOldContext();
    void queryGetsItsAnswer();
    void synchronousCallsReturnTheServiceAnswer();
    void arrayLongerThanItsRequestIsRefused();
    void synchronousCallGivesUpWhenNotAnswered();
    void fsWorksInsideItsSandboxOnly();
    void focusOnPasswordFieldIsReported();

private:
    void load(const QString &url);
    // Messages whose first argument is |first|, the kind of call, in the order they were recorded.
    QList<SentMessage> invokes(const QString &first) const;
    QVariant js(const QString &code) { return evalJs(view_->page(), code); }

    TestHttpServer *serverA_ = nullptr;
    TestHttpServer *serverB_ = nullptr;
    QCefView *view_ = nullptr;
    MessageRecorder *rec_ = nullptr;
    // Holds up the call function of the test for unanswered calls; cleanup() releases it. It is
    // shared so that a call still blocked keeps it alive after init() has put a new one here.
    std::shared_ptr<QSemaphore> unblock_;
};

void PageObjectsTest::initTestCase()
{
    serverA_ = new TestHttpServer(this);
    // The second server has an origin of its own, since the port is part of an origin. That makes
    // its inner page a cross-origin frame in frames.html.
    serverB_ = new TestHttpServer(this);
    // The pages are the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", serverA_->url("/") + ";" + serverB_->url("/"));
    serverA_->setPage("/plain.html", "<html><head><title>p</title></head><body>plain</body></html>");
    serverA_->setPage("/inner.html", "<html><body>inner a</body></html>");
    serverB_->setPage("/inner.html", "<html><body>inner b</body></html>");
    serverA_->setPage("/frames.html", QStringLiteral("<html><body><iframe id=same src=\"/inner.html\"></iframe>"
                                                     "<iframe id=cross src=\"%1\"></iframe></body></html>")
                                          .arg(serverB_->url("/inner.html")).toUtf8());
    serverA_->setPage("/form.html", "<html><body><form><input id=u type=text>\n<input id=pw type=password>"
                                    "</form></body></html>");
}

void PageObjectsTest::init()
{
    rec_ = new MessageRecorder;
    view_ = new QCefView(QString(), QString(), nullptr);
    // The recorder is attached before anything is loaded, so that no message of a page is missed.
    view_->AddDelegate(rec_, false);
    unblock_ = std::make_shared<QSemaphore>();
    view_->resize(800, 600);
    view_->show();
}

void PageObjectsTest::cleanup()
{
    // Both hooks are static and outlive the view, so a function or a short timeout left in place
    // would reach into the next test.
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(nullptr);
    QCefViewDefaultRenderDelegate::SetCallTimeoutForTesting(35000);
    // Frees a call function that may still be waiting on the semaphore; in the other tests nobody
    // waits and the permit goes unused.
    unblock_->release(1);
    // The view goes first because the recorder is registered with it as a delegate and must exist
    // as long as the view can report to it.
    delete view_;
    view_ = nullptr;
    delete rec_;
    rec_ = nullptr;
}

// Navigates and waits up to 30 seconds for a successful load. A failed check marks the test as
// failed but returns from this function only, so the caller's next lines still run.
void PageObjectsTest::load(const QString &url)
{
    // The spy has to exist before the navigation starts, or an early loadFinished would be lost.
    QSignalSpy finished(view_, &QCefView::loadFinished);
    view_->navigateToUrl(url);
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.first().first().toBool());
}

QList<SentMessage> PageObjectsTest::invokes(const QString &first) const
{
    QList<SentMessage> out;
    for (const auto &m : rec_->named("QCefClient#InvokeMethodNotify"))
        if (m.args.value(0).toString() == first)
            out << m;
    return out;
}

void PageObjectsTest::engineRunsTheHelperProgram()
{
    load(serverA_->url("/plain.html"));
    // The exe links under /proc hold resolved paths, so the configured path has to be made
    // canonical before the two can be equal.
    const QString helper = QFileInfo(KV_HELPER_PATH).canonicalFilePath();
    int helpers = 0;
    QByteArray zygote;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        char exe[4096];
        // readlink() writes no terminating zero, so the text is built from the returned length.
        // Entries without a readable exe link give -1 and are skipped.
        const ssize_t n = ::readlink(QString("/proc/" + pid + "/exe").toLocal8Bit().constData(), exe, sizeof(exe) - 1);
        if (n <= 0 || QString::fromLocal8Bit(exe, int(n)) != helper)
            continue;
        ++helpers;
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly)) {
            // The arguments in cmdline are separated by zero bytes; QByteArray searches past them,
            // where a C string search would stop after the program name.
            const QByteArray text = cmdline.readAll();
            if (text.contains("--type=zygote"))
                zygote = text;
        }
    }
    // The renderers are forked from the helper's zygote and carry its command line.
    QVERIFY2(helpers >= 2, qPrintable(QString::number(helpers)));
    QVERIFY(!zygote.isEmpty());
    QVERIFY(zygote.contains("korvanta:") && zygote.contains("macappstores:"));
}

void PageObjectsTest::pageCannotOverwriteThePageObjects()
{
    load(serverA_->url("/plain.html"));
    // Outside strict mode, assigning to a read-only property is ignored without an error, so the
    // script runs on to the typeof checks. Had one of the assignments worked, its entry would read
    // "number".
    QCOMPARE(js("QClient = 1; window.QClient = 2; QClient.invokeMethod = 3; QSignature = 4; showModalDialog = 5;"
                "[typeof QClient, typeof QClient.invokeMethod, typeof QSignature, typeof showModalDialog,"
                " typeof ExcuteQuery, typeof ExcuteQueryCancel].join()").toString(),
             QString("object,function,function,function,function,function"));
    QCOMPARE(js("QClient.versionCode()").toInt(), 1514);
    // Counts the enumerable members, so adding a method to QClient or removing one means changing
    // this number.
    QCOMPARE(js("Object.keys(QClient).length").toInt(), 19);
    // Three outcomes are told apart: the call goes through, it throws a TypeError as expected, or
    // it throws something else.
    QCOMPARE(js("try { QClient.getWindowRect(); 'called' } catch (e) { e instanceof TypeError ? 'error' : 'odd' }").toString(),
             QString("error"));
    QCOMPARE(js("try { QClient.addEventListener('x'); 'no' } catch (e) { e.message }").toString(),
             QString("Invalid parameters; expecting 2 parameters"));
    QCOMPARE(js("QClient.removeEventListener('x', function () {})").toBool(), false);
    // Asking twice for a module gives the same object, and an unknown name gives the text
    // 'undefined', not the undefined value.
    QCOMPARE(js("QClient.require('fs') === QClient.require('fs') && QClient.require('xyz') === 'undefined'").toBool(),
             true);
}

void PageObjectsTest::invokeCallbackRunsWithTheReply()
{
    load(serverA_->url("/plain.html"));
    // The array and the object leave no slot in the message, while null keeps one. The eight
    // arguments after the kind of call become six: the method, 'a', 2, 1.5, the null at index 5
    // and the call-back id at index 6.
    QCOMPARE(js("window.got = []; QClient.invokeMethod('plugin.test.echo', 'a', 2, 1.5, [1], {k: 1}, null,"
                " function (e) { got.push(e.data + ':' + e.code); })").toBool(), true);
    QVERIFY(waitFor([&] { return invokes("invokeMethod").size() == 1; }));
    const SentMessage m = invokes("invokeMethod").at(0);
    QCOMPARE(m.frameId, view_->renderHost()->mainFrameId());
    QCOMPARE(m.args.mid(0, 5), (QVariantList{"invokeMethod", "plugin.test.echo", "a", 2, 1.5}));
    QVERIFY(!m.args.at(5).isValid() || m.args.at(5).isNull());
    const QString id = m.args.at(6).toString();
    // An unnamed function is sent as a generated id that contains the browser id and the frame id.
    // The rest of the id is left unchecked.
    QVERIFY2(id.startsWith(QStringLiteral("1_onLambda_%1_%2_").arg(view_->browserId()).arg(m.frameId)), qPrintable(id));

    // The browser's answer to a page call: an event under the call-back id.
    QCefEvent reply("callbackEvent");
    reply.setStringProperty("data", "pong");
    reply.setIntProperty("code", 0);
    // The id serves as the event name, and the event goes to the frame that made the call.
    QVERIFY(view_->triggerEvent(id, reply, m.frameId));
    QVERIFY(waitFor([&] { return js("got.join()").toString() == "pong:0"; }));
    // One-shot: a second answer finds no listener. Events of a frame arrive in order, so once
    // the probe after it ran, the second answer has been dealt with.
    js("QClient.addEventListener('probe', function () { got.push('probe'); }); 1");
    QVERIFY(view_->triggerEvent(id, reply, m.frameId));
    QVERIFY(view_->triggerEvent("probe", QCefEvent("probe"), m.frameId));
    // If the call-back had run twice, the list would start with pong:0,pong:0 and the comparison
    // below would fail, whether or not the probe has arrived.
    QVERIFY(waitFor([&] { return js("got.length").toInt() >= 2; }));
    QCOMPARE(js("got.join()").toString(), QString("pong:0,probe"));

    // Only a name written in the source names a call-back: an inferred one does not.
    js("const cb = () => {}; QClient.invokeMethod('inferred', cb); function done() {} QClient.exec('named', done); 1");
    // The exec call was made after the invokeMethod call, so once it is here the earlier message
    // is taken to be recorded too.
    QVERIFY(waitFor([&] { return invokes("exec").size() == 1; }));
    // Index 1, because index 0 is still the echo call from the start of this test.
    QVERIFY(invokes("invokeMethod").at(1).args.at(2).toString().startsWith("1_onLambda_"));
    QCOMPARE(invokes("exec").at(0).args, (QVariantList{"exec", "named", "done"}));

    // Other call kinds reach the browser as their own messages.
    js("QClient.print('doc', function () {}); QClient.focus(); showModalDialog('http://x/d'); 1");
    // showModalDialog is the last of the three calls, so waiting for it covers print as well.
    QVERIFY(waitFor([&] { return rec_->named("showModalDialog").size() == 1; }));
    QCOMPARE(rec_->named("print").at(0).args.value(0).toString(), QString("doc"));
    QCOMPARE(rec_->named("showModalDialog").at(0).args, QVariantList{"http://x/d"});
}

void PageObjectsTest::framesHaveThreeIndependentClients()
{
    load(serverA_->url("/frames.html"));
    QVERIFY(waitFor([&] { return view_->renderHost()->frameIds().size() == 3; }));
    const int64_t main = view_->renderHost()->mainFrameId();
    int64_t same = 0, cross = 0;
    // Tells the two inner frames apart by their server, as both have the same path. An id left at
    // 0 means that the frame was not found.
    for (int64_t id : view_->renderHost()->frameIds()) {
        const QString url = view_->renderHost()->frameUrl(id);
        if (id != main && url == serverA_->url("/inner.html"))
            same = id;
        else if (id != main && url == serverB_->url("/inner.html"))
            cross = id;
    }
    QVERIFY(same && cross);
    // Each listener reports its own marker together with the number carried by the event, so a
    // message shows which frame heard which event.
    const QString listen = "QClient.addEventListener('who', function (e) { QClient.invokeMethod('seen', '%1', e.n); })";
    js(listen.arg("main"));
    view_->executeJavascript(same, listen.arg("same"));
    view_->executeJavascript(cross, listen.arg("cross"));
    // Each frame its own object.
    QVERIFY(waitFor([&] { return js("frames[0].QClient !== undefined").toBool(); }));
    // Only the first frame is looked into, because the browser keeps a page from reading the
    // properties of a cross-origin frame's window.
    QCOMPARE(js("frames[0].QClient !== QClient").toBool(), true);
    // The scripts sent to the inner frames give nothing back to wait for, so this leaves time for
    // their listeners to be registered.
    QTest::qWait(300);

    QCefEvent ev("who");
    ev.setIntProperty("n", 1);
    QVERIFY(view_->triggerEvent("who", ev, cross));
    QVERIFY(waitFor([&] { return invokes("invokeMethod").size() == 1; }));
    // The expected message is already here; the pause gives a wrongly addressed frame time to
    // answer before the count is checked.
    QTest::qWait(300);
    QCOMPARE(invokes("invokeMethod").size(), 1);
    QCOMPARE(invokes("invokeMethod").at(0).args, (QVariantList{"invokeMethod", "seen", "cross", 1}));
    QCOMPARE(invokes("invokeMethod").at(0).frameId, cross);

    ev.setIntProperty("n", 2);
    // Frame id -1 reaches all three frames, which brings the total to 4: one message from the
    // first event and three from this one.
    QVERIFY(view_->triggerEvent("who", ev, -1));
    QVERIFY(waitFor([&] { return invokes("invokeMethod").size() == 4; }));
    QStringList who;
    for (const auto &m : invokes("invokeMethod"))
        who << m.args.at(2).toString();
    // The order in which separate frames answer is not fixed, so the names are sorted. "cross"
    // appears twice because it also answered the first event.
    who.sort();
    QCOMPARE(who, QStringList({"cross", "cross", "main", "same"}));
}

void PageObjectsTest::reloadEndsTheOldContext()
{
    load(serverA_->url("/plain.html"));
    const int64_t main = view_->renderHost()->mainFrameId();
    js("QClient.addEventListener('hello', function () { QClient.invokeMethod('heard'); }); 1");
    // Created after the first load, so that it sees only the contexts released by the second.
    QSignalSpy released(view_, &QCefView::contextReleased);
    load(serverA_->url("/plain.html"));
    // The signal may already have come while load() was waiting, and wait() notices only new ones,
    // so the count is looked at first.
    QVERIFY(released.count() >= 1 || released.wait(10000));
    QVERIFY(waitFor([&] { return invokes("frameContexReleased").size() == 1; }));
    QCOMPARE(invokes("frameContexReleased").at(0).frameId, main);
    QCOMPARE(invokes("frameContexReleased").at(0).args, QVariantList{"frameContexReleased"});
    // The new document has no listener of the old one: the probe behind the event is heard alone.
    js("QClient.addEventListener('probe', function () { QClient.invokeMethod('probe'); }); 1");
    // The old event goes first. A surviving listener would send 'heard' ahead of 'probe' and so
    // fail the comparison of the first message.
    QVERIFY(view_->triggerEvent("hello", QCefEvent("hello"), main));
    QVERIFY(view_->triggerEvent("probe", QCefEvent("probe"), main));
    QVERIFY(waitFor([&] { return !invokes("invokeMethod").isEmpty(); }));
    QCOMPARE(invokes("invokeMethod").size(), 1);
    QCOMPARE(invokes("invokeMethod").at(0).args, (QVariantList{"invokeMethod", "probe"}));
}

void PageObjectsTest::queryGetsItsAnswer()
{
    load(serverA_->url("/plain.html"));
    // The call returns a number at once; the result arrives later through onSuccess or onFailure,
    // each leaving its own prefix in |answer|.
    QVERIFY(js("window.answer = null; typeof ExcuteQuery({request: 'GetIP', persistent: false,"
               " onSuccess: function (r) { answer = 'ok:' + r; }, onFailure: function (c, m) { answer = 'fail:' + c + m; }})")
                .toString() == "number");
    QVERIFY(waitFor([&] { return rec_->queries.size() == 1; }));
    QCefQuery q = rec_->queries.at(0);
    QCOMPARE(q.request(), QString("GetIP"));
    q.setResponseResult(true, "127.0.0.1", 0);
    QVERIFY(view_->responseQCefQuery(q));
    QVERIFY(waitFor([&] { return js("answer").toString() == "ok:127.0.0.1"; }));
}

// Reads one memory figure of this process, or -1 if the file or the field is not there. |field|
// includes the colon: for a line "VmRSS:   51200 kB", cutting off the name and the blanks leaves
// "51200 kB", and the part before the space gives 51200.
static qint64 statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void PageObjectsTest::arrayLongerThanItsRequestIsRefused()
{
    load(serverA_->url("/plain.html"));
    // The render host runs in this process: its peak memory is this process's. Reset the peak.
    QFile clear("/proc/self/clear_refs");
    // Writing 5 to this file makes the kernel set the peak resident size back to the current one;
    // without it an earlier, higher peak would hide what this call uses.
    QVERIFY(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
    // QFile buffers the write, so it is the close that hands it to the kernel. It must come before
    // the first measurement.
    clear.close();
    const qint64 before = statusKiB("VmRSS:");
    // An array whose length reads 0 while the bridge copies it and 2147483647 when it records it.
    const QString outcome = js("(function () { let reads = 0;"
                               "  const p = new Proxy([], { get(t, k, r) {"
                               "    if (k === 'length') return reads++ === 0 ? 0 : 2147483647;"
                               "    return Reflect.get(t, k, r); } });"
                               "  try { QClient.versionCode(p); return 'answered'; }"
                               "  catch (e) { return 'error: ' + e.message; } })()").toString();
    // The refusal reaches the page as an exception it can catch, naming both the recorded length
    // and the number of entries that really came.
    QVERIFY2(outcome.startsWith("error: versionCode: the call was refused"), qPrintable(outcome));
    QVERIFY2(outcome.contains("2147483647") && outcome.contains("carries 0"), qPrintable(outcome));
    const qint64 peak = statusKiB("VmHWM:");
    QVERIFY(before > 0 && peak > 0);
    // The limit is 100 MiB, counted in KiB. Making room for 2147483647 entries would take about 2
    // GiB even at one byte each, so such an allocation could not stay below it if its memory were
    // touched.
    QVERIFY2(peak - before < 100 * 1024, qPrintable(QString("%1 KiB before, peak %2 KiB").arg(before).arg(peak)));
    // The page's next call is served as usual.
    QCOMPARE(js("QClient.versionCode([1, 2])").toInt(), 1514);
}

void PageObjectsTest::synchronousCallsReturnTheServiceAnswer()
{
    QList<QVariantList> handed;
    QMutex mutex;
    // The function captures locals by reference, so it may run only while this test does; both
    // calls below have returned before the test ends.
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting([&](CefRefPtr<CefProcessMessage> m) {
        QMutexLocker lock(&mutex);
        handed << cefvalues::toVariantList(m->GetArgumentList());
        const QString request = m->GetArgumentList()->GetString(0).toQString();
        if (request == "syncInvokeMethod")
            return QString(R"({"code":0,"data":{"ip":"127.0.0.1"},"list":["a","b"]})");
        return QString(R"({"code":-1,"data":"unknown"})");
    });
    load(serverA_->url("/plain.html"));
    // The outer JSON arrives as an object, but its nested "data" object arrives as text that the
    // page parses itself. The list has 512 entries although the answer holds two, with "b" still
    // at index 1.
    QCOMPARE(js("const r = QClient.syncInvokeMethod('GetIP', 1, function () {});"
                "[typeof r, r.code, JSON.parse(r.data).ip, r.list.length, r.list[1]].join()").toString(),
             QString("object,0,127.0.0.1,512,b"));
    // QSignature hands the answer over as the unparsed string.
    QCOMPARE(js("QSignature('text to sign')").toString(), QString(R"({"code":-1,"data":"unknown"})"));
    // Taken only after the page calls are done: the call function needs the same lock, and holding
    // it earlier would keep those calls from being answered.
    QMutexLocker lock(&mutex);
    QCOMPARE(handed.size(), 2);
    // Only the first three arguments are compared, as the page also passed a function whose id is
    // generated.
    QCOMPARE(handed.at(0).mid(0, 3), (QVariantList{"syncInvokeMethod", "GetIP", 1}));
    QCOMPARE(handed.at(1), (QVariantList{"QSignature", "text to sign"}));
}

void PageObjectsTest::synchronousCallGivesUpWhenNotAnswered()
{
    QCefViewDefaultRenderDelegate::SetCallTimeoutForTesting(300);
    // The lambda holds its own reference to the semaphore, since the page may give up on a call
    // while its function is still blocked.
    std::shared_ptr<QSemaphore> unblock = unblock_;
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting([unblock](CefRefPtr<CefProcessMessage>) {
        // Blocks for up to 20 seconds, far past the 300 ms limit, unless cleanup() releases it
        // sooner.
        unblock->tryAcquire(1, 20000);
        return QString("too late");
    });
    load(serverA_->url("/plain.html"));
    QElapsedTimer t;
    t.start();
    // A call that was given up returns an empty string; JSON.stringify shows it as two quotes and
    // so tells it from undefined or null.
    QCOMPARE(js("JSON.stringify(QClient.syncInvokeMethod('Hang'))").toString(), QString("\"\""));
    // The bound lies well under the 20 seconds of the blocked function, so passing it proves that
    // the page did not wait for it.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(t.elapsed() >= 300);
    // The page goes on working.
    QCOMPARE(js("QClient.versionCode()").toInt(), 1514);
}

void PageObjectsTest::fsWorksInsideItsSandboxOnly()
{
    load(serverA_->url("/plain.html"));
    // The sandbox is a folder named after the page's host, without the port, below the product's
    // temporary path.
    const QString box = QString::fromStdString(GetProductTempPath()) + "127.0.0.1/";
    const QString name = QStringLiteral("e2e-%1").arg(QCoreApplication::applicationPid());
    // Process ids are reused, so a folder left by an earlier run could carry the same name.
    QDir(box + name).removeRecursively();
    const QString out = js(QStringLiteral(
        "(function () { const fs = QClient.require('fs'); const d = '%1/';"
        " const r = [fs.applicationSandboxPath(), fs.mkPath(d + 'in'), fs.writeFileString(d + 'a.txt', 'hello'),"
        " fs.readFileString(d + 'a.txt'), fs.copyFile(d + 'a.txt', d + 'in/b.txt'),"
        " fs.getFiles(d + 'in').split('/').pop(), fs.readFileBuffer(d + 'a.txt').byteLength,"
        " fs.readFileForBase64(d + 'a.txt'), fs.writeFileForBase64(d + 'c.bin', 'QQ=='),"
        " /^\\d{14}\\.zip$/.test(fs.compressesFolder(d + 'in')),"
        " fs.readFileString('../' + d + 'a.txt'), fs.writeFileString('../../escape-%1.txt', 'x'),"
        " fs.fileExists('../../etc/passwd'), QClient.require('codec').base64Encode('hi')];"
        " return r.join('|'); })()").arg(name)).toString();
    // The two numbers 5 are the length of 'hello', and 1 is the single byte that QQ== decodes to.
    // Paths that climb out of the sandbox give harmless-looking results instead of errors: the
    // empty field is the refused read, 0 the refused write and false the existence check.
    QCOMPARE(out, QStringLiteral("%1|true|5|hello|true|b.txt|5|aGVsbG8=|1|true||0|false|aGk=").arg(box));
    QVERIFY(QFile::exists(box + name + "/in/b.txt"));
    // Two steps up from the host's folder lead to the parent of the temporary path, which is where
    // the write would have landed.
    QVERIFY(!QFile::exists(QString::fromStdString(GetProductTempPath()) + "../escape-" + name + ".txt"));
    QDir(box + name).removeRecursively();
    // The archive is created in the sandbox folder itself, not in the test's own folder, and its
    // name is a run of digits the test did not keep, so it is removed by pattern.
    for (const QString &zip : QDir(box).entryList({"*.zip"}, QDir::Files))
        QFile::remove(box + zip);
}

void PageObjectsTest::focusOnPasswordFieldIsReported()
{
    load(serverA_->url("/form.html"));
    view_->activateWindow();
    view_->webView()->setFocus();
    // Focus changes in the page count only once its document has the focus, which the window
    // system may grant late.
    QVERIFY(waitFor([&] { return js("document.hasFocus()").toBool(); }));
    js("document.getElementById('pw').focus(); 1");
    QVERIFY(waitFor([&] { return !rec_->named("elementFocusChanged").isEmpty(); }));
    // The password field sets the first flag and clears the second; moving to the text field below
    // swaps them.
    QCOMPARE(rec_->named("elementFocusChanged").last().args, (QVariantList{true, false}));
    js("document.getElementById('u').focus(); 1");
    QVERIFY(waitFor([&] { return rec_->named("elementFocusChanged").size() >= 2; }));
    QCOMPARE(rec_->named("elementFocusChanged").last().args, (QVariantList{false, true}));
}

int main(int argc, char **argv)
{
    // Qt takes this attribute into account only if it is set before the application object is
    // created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Set up before a view exists, so that every page gets a render app of its own from this
    // factory.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    PageObjectsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pageobjects.moc"
