// End to end, browser side: page calls and messages reaching the delegates, downloads, cookies,
// profiles, pop-ups, closing, zoom, find, PDF, remote debugging and the sub-process program.

#include "CCefCookie.h"
#include "CCefManager.h"
#include "QCefPopWindow.h"
#include "EngineTestSupport.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TestRenderApp.h"

#include <QApplication>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

namespace {

// Keeps what the view reports in plain fields, so a test can wait on them with waitFor and compare
// afterwards. Two switches steer it: downloadTo decides whether a download goes ahead, and
// intoPopWindow picks the kind of view a new page gets.
struct Recorder : BrowserWindowDelegate {
    struct Call {
        QString fn, method;
        QVariantList args;
        qint64 frame;
    };
    void OnInvokeMethodNotify(int, int64_t frameId, const QString &fn, const QString &method, const QVariantList &args) override
    {
        calls << Call{fn, method, args, frameId};
    }
    void OnBeforeDownload(const DownLoadItemInfo &info, const std::string &name, CefRefPtr<CefBeforeDownloadCallback> cb) override
    {
        before = info;
        suggested = QString::fromStdString(name);
        // With an empty target the callback is left unanswered. Otherwise the false means that no
        // file dialog is shown, which would hold up an unattended run.
        if (!downloadTo.isEmpty())
            cb->Continue(downloadTo, false);
    }
    void OnDownloadUpdated(const DownLoadItemInfo &info, CefRefPtr<CefDownloadItemCallback>) override { updates << info; }
    void OnFindResult(int count, int active) override { finds << qMakePair(count, active); }
    void OnNotifyCreatePage(const std::string &url, CefWindowInfo &info, CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                            bool *handled) override
    {
        popupUrls << QString::fromStdString(url);
        // Both branches pass on the engine's info, client and settings and leave the new view in
        // popup, the field the tests wait on. In the first the view comes out of popWindow, so the
        // test takes ownership of the window and not of popup.
        if (intoPopWindow) {
            popWindow = new QCefPopWindow(QRect(10, 10, 300, 200), nullptr);
            popWindow->GetPopupConfig(true, info, client, settings);
            popup = popWindow->view();
        } else {
            popup = new QCefView(info, client, settings, nullptr);
        }
        *handled = true;
    }
    QList<Call> calls;
    DownLoadItemInfo before;
    QString suggested, downloadTo;
    QList<DownLoadItemInfo> updates;
    QList<QPair<int, int>> finds;
    QStringList popupUrls;
    QCefView *popup = nullptr;
    bool intoPopWindow = false;
    QCefPopWindow *popWindow = nullptr;
};

// Plays the window that embeds the view. Both key hooks return false, so a key is not swallowed on
// its way to the page and can come back through OnKeyEvent when the page leaves it unused.
struct Callback : BrowserWindowCallback {
    CefRefPtr<CefRequestContext> GetRequestContext() override { return context; }
    void OnBrowserWindowClosing() override { events << "closing"; }
    void OnBrowserWindowDestroyed() override { events << "destroyed"; }
    void OnOpenExternalUrl(const std::string &url) override { external << QString::fromStdString(url); }
    bool OnPreKeyEvent(const CefKeyEvent &e, bool *) override
    {
        pre << e;
        return false;
    }
    bool OnKeyEvent(const CefKeyEvent &e) override
    {
        post << e;
        return false;
    }
    // Null by default. A test that wants its own context fills it before calling open, because the
    // view gets the callback in its constructor.
    CefRefPtr<CefRequestContext> context;
    QStringList events, external;
    QList<CefKeyEvent> pre, post;
};

// Written once in main, before the engine starts, and read by the remote debugging test.
int g_debugPort = 0;

// Walks the whole tree, hidden entries included, because under a home directory profile data
// usually sits below dot directories.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

class BrowserSideTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs the slots in the order they are declared, so this one has to stay ahead of the
    // tests that open views without a context of their own.
    void inPrivateProfileKeepsNothingOnDisk();
    void pageCallsReachTheDelegate();
    void downloadIsReportedWithItsRecord();
    void cookiesCanBeReadAndSet();
    void popupBecomesAView();
    void externalSchemeGoesToTheCallback();
    void closeRunsTheCloseSequence();
    void zoomAndFind();
    void printToPdfWritesAFile();
    void keysReachTheCallback();
    void devToolsOpenForThePage();
    void remoteDebuggingListensOnLoopbackOnly();
    void subProcessesRunOurProgram();

private:
    QCefView *open(const QString &url, BrowserWindowCallback *cb = nullptr);
    TestHttpServer *server_ = nullptr;
};

void BrowserSideTest::initTestCase()
{
    server_ = new TestHttpServer(this);
    server_->setPage("/plain.html", "<html><head><title>plain</title></head><body><p>hello world, hello</p></body></html>");
    // Path=/ makes the cookie apply to all paths of the host, which lets the tests look it up
    // under / and /x as well.
    server_->setPage("/cookie.html", "<html><body>c</body></html>", "text/html", "Set-Cookie: a=1; Path=/\r\n");
    // The attachment header turns a visit to this address into a download, and its filename
    // becomes the suggested name. The 100000 bytes are compared with the size of the saved file.
    server_->setPage("/file.bin", QByteArray(100000, 'x'), "application/octet-stream",
                     "Content-Disposition: attachment; filename=\"report.bin\"\r\n");
    server_->setPage("/opener.html", "<html><body>opener</body></html>");
}

// Returns a visible view that the caller owns. The load is awaited for up to 30 seconds; a timeout
// prints a warning and still returns the view, so the failure then shows in the caller's own
// checks.
QCefView *BrowserSideTest::open(const QString &url, BrowserWindowCallback *cb)
{
    auto *view = new QCefView(QString(), QString(), cb);
    view->resize(800, 600);
    view->show();
    // The spy has to exist before navigation starts, or an early loadFinished would be missed.
    QSignalSpy finished(view, &QCefView::loadFinished);
    view->navigateToUrl(url);
    if (!finished.wait(30000))
        qWarning() << "no load" << url;
    return view;
}

void BrowserSideTest::inPrivateProfileKeepsNothingOnDisk()
{
    // First, before any disk profile has been used in this run.
    const QStringList before = filesUnder(QDir::homePath());
    Callback cb;
    QObject owner;
    // The empty name gives a profile that is off the record, as the next check confirms. It
    // reaches the view through cb.context, since open passes the callback to the constructor.
    QWebEngineProfile *profile = CCefManagerImpl::createProfile(QString(), &owner);
    QVERIFY(profile->isOffTheRecord());
    cb.context = new CefRequestContext(profile);
    std::unique_ptr<QCefView> view(open(server_->url("/cookie.html"), &cb));
    QCOMPARE(view->profile(), profile);
    evalJs(view->page(), "localStorage.setItem('k', 'v'); document.cookie = 'z=9'; 1");
    // Two cookies are expected: a=1 from the response header and z=9 from the script. Finding both
    // proves that this profile was really in use; without that, an untouched disk would say
    // nothing.
    QVERIFY(waitFor([&] {
        QList<ZNCookie> c;
        CCefCookie(profile).getUrlCookie(server_->url("/"), c);
        return c.size() == 2;
    }));
    // The view goes before the second listing, so that anything written while its page shuts down
    // is part of the comparison.
    view.reset();
    // Nothing is expected to appear: give a late write a moment to show itself.
    QTest::qWait(500);
    // Paths that were in the first listing do not count, so data left by earlier runs cannot fail
    // the test.
    QStringList added;
    for (const QString &f : filesUnder(QDir::homePath()))
        if (!before.contains(f) && f.contains("QtWebEngine"))  // where profiles keep their data
            added << f;
    QVERIFY2(added.isEmpty(), qPrintable(added.join('\n')));
}

void BrowserSideTest::pageCallsReachTheDelegate()
{
    Recorder rec;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    view->AddDelegate(&rec, false);
    // With invokeMethod the next value is the method name, so calls[0] holds plugin.cr.Open with
    // the arguments 1 and a. KTPNSSubscribe is itself the method and keeps topic as its argument.
    // elementFocusChanged arrives with the prefix savePassword.
    evalJs(view->page(), "kvTest.send('QCefClient#InvokeMethodNotify', 'invokeMethod', 'plugin.cr.Open', 1, 'a');"
                         "kvTest.send('QCefClient#InvokeMethodNotify', 'KTPNSSubscribe', 'topic');"
                         "kvTest.send('QCefClient#InvokeMethodNotify', 'frameContexReleased');"
                         "kvTest.send('elementFocusChanged', true, false); 1");
    // The calls are delivered from the event loop after the script has returned; the indexes below
    // rely on them arriving in the order sent.
    QVERIFY(waitFor([&] { return rec.calls.size() == 4; }));
    QCOMPARE(rec.calls[0].fn, QString("invokeMethod"));
    QCOMPARE(rec.calls[0].method, QString("plugin.cr.Open"));
    QCOMPARE(rec.calls[0].args, (QVariantList{1, "a"}));
    QCOMPARE(rec.calls[0].frame, qint64(view->renderHost()->mainFrameId()));
    QCOMPARE(rec.calls[1].method, QString("KTPNSSubscribe"));
    QCOMPARE(rec.calls[1].args, (QVariantList{"topic"}));
    QCOMPARE(rec.calls[2].method, QString("frameContexReleased"));
    QVERIFY(rec.calls[2].args.isEmpty());
    QCOMPARE(rec.calls[3].method, QString("savePassword.elementFocusChanged"));
    QCOMPARE(rec.calls[3].args, (QVariantList{true, false}));
    view->RemoveDelegate(&rec);
}

void BrowserSideTest::downloadIsReportedWithItsRecord()
{
    QTemporaryDir dir;
    Recorder rec;
    rec.downloadTo = dir.filePath("saved.bin");
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    view->AddDelegate(&rec, false);
    // The answer is an attachment, so this navigation leads to OnBeforeDownload, where the
    // recorder replies with downloadTo, and then to updates until one has isComplete set.
    view->navigateToUrl(server_->url("/file.bin"));
    QVERIFY(waitFor([&] { return !rec.updates.isEmpty() && rec.updates.last().isComplete; }, 30000));
    QVERIFY(rec.before.isValid);
    QCOMPARE(rec.before.url, server_->url("/file.bin"));
    QCOMPARE(rec.suggested, QString("report.bin"));
    const DownLoadItemInfo done = rec.updates.last();
    QCOMPARE(done.filepath, rec.downloadTo);
    QCOMPARE(done.tb, qint64(100000));
    QCOMPARE(done.rb, qint64(100000));
    QCOMPARE(done.percentComplete, 100);
    QVERIFY(!done.isCanceled);
    QCOMPARE(QFileInfo(rec.downloadTo).size(), qint64(100000));
    view->RemoveDelegate(&rec);
}

void BrowserSideTest::cookiesCanBeReadAndSet()
{
    std::unique_ptr<QCefView> view(open(server_->url("/cookie.html")));
    QList<ZNCookie> cookies;
    // Polls instead of reading once, because a finished load does not promise that the cookie
    // store has caught up. The list is cleared on each try so that only the latest answer counts.
    QVERIFY(waitFor([&] {
        cookies.clear();
        CCefCookie::Instance()->getUrlCookie(server_->url("/cookie.html"), cookies);
        return !cookies.isEmpty();
    }));
    QCOMPARE(cookies.at(0).name, QString("a"));
    QCOMPARE(cookies.at(0).value, QString("1"));
    QCOMPARE(cookies.at(0).domain, QString("127.0.0.1"));
    // Set from C++: visible at once to readers here, and to the page.
    QVERIFY(CCefCookie::Instance()->setCookie(server_->url("/"), "b", "2"));
    cookies.clear();
    // The path /x was never requested. Cookie a has Path=/ and b was set for the root address, so
    // both apply and the count is 2.
    CCefCookie::Instance()->getUrlCookie(server_->url("/x"), cookies);
    QCOMPARE(cookies.size(), 2);
    QVERIFY(waitFor([&] { return evalJs(view->page(), "document.cookie").toString().contains("b=2"); }));
    // Another host does not get them.
    cookies.clear();
    CCefCookie::Instance()->getUrlCookie("http://localhost:1/", cookies);
    QVERIFY(cookies.isEmpty());
    QVERIFY(CCefCookie::Instance()->deleteCookie(server_->url("/"), "b"));
    QVERIFY(waitFor([&] { return !evalJs(view->page(), "document.cookie").toString().contains("b=2"); }));
}

void BrowserSideTest::popupBecomesAView()
{
    Recorder rec;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    view->AddDelegate(&rec, false);
    // Without this setting a page may open windows only in response to a user's action, which
    // script run by evalJs does not have.
    view->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    evalJs(view->page(), QString("window.open('%1', 'w', 'width=300,height=200'); 1").arg(server_->url("/opener.html")));
    QVERIFY(waitFor([&] { return rec.popup != nullptr; }));
    QCOMPARE(rec.popupUrls.value(0), server_->url("/opener.html"));
    // Ownership passes from the recorder's bare pointer to the test. Declared after view, the
    // pop-up is destroyed before it.
    std::unique_ptr<QCefView> popup(rec.popup);
    // The view exists before its page has loaded, so the address and the end of loading are both
    // awaited before script is run in it.
    QVERIFY(waitFor([&] { return popup->getUrl() == server_->url("/opener.html") && !popup->browserIsLoading(); }));
    // The pop-up has its own render host and handler objects.
    QVERIFY(waitFor([&] { return evalJs(popup->page(), "typeof kvTest").toString() == "object"; }));
    QVERIFY(popup->browserId() != view->browserId());

    // The same through the binding's pop-up window.
    rec.popup = nullptr;
    // popup had to be cleared first because the next wait tests it: the pointer to the first
    // pop-up would end that wait at once.
    rec.intoPopWindow = true;
    evalJs(view->page(), QString("window.open('%1', 'w2', 'width=300,height=200'); 1").arg(server_->url("/plain.html")));
    QVERIFY(waitFor([&] { return rec.popup != nullptr; }));
    std::unique_ptr<QCefPopWindow> window(rec.popWindow);
    QVERIFY(waitFor([&] { return window->view()->getUrl() == server_->url("/plain.html"); }));
    QVERIFY(window->GetBrowser());
    view->RemoveDelegate(&rec);
}

void BrowserSideTest::externalSchemeGoesToTheCallback()
{
    Callback cb;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html"), &cb));
    // The engine does not load mailto addresses itself, so the navigation leaves through
    // OnOpenExternalUrl.
    evalJs(view->page(), "location.href = 'mailto:someone@example.org'; 1");
    QVERIFY(waitFor([&] { return !cb.external.isEmpty(); }));
    QCOMPARE(cb.external.at(0), QString("mailto:someone@example.org"));
}

void BrowserSideTest::closeRunsTheCloseSequence()
{
    Callback cb;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html"), &cb));
    // The result only says that closing was accepted; the two events are then awaited and must
    // come in this order. A further call on the closed view returns false.
    QVERIFY(view->closeBrowser(false));
    QVERIFY(waitFor([&] { return cb.events.size() == 2; }));
    QCOMPARE(cb.events, (QStringList{"closing", "destroyed"}));
    QVERIFY(!view->closeBrowser(false));
}

void BrowserSideTest::zoomAndFind()
{
    Recorder rec;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    view->AddDelegate(&rec, false);
    // One zoom level is a factor of 1.2, so level 1 gives 1.2. Adding 19 makes level 20, which
    // would be a factor of about 38, but the engine stops at 5. Level and factor may therefore
    // disagree at the top. Factor 1.0 is level 0.
    view->setZoomLevel(1);
    QVERIFY(qAbs(view->zoomFactor() - 1.2) < 1e-6);
    view->ModifyZoom(19);
    QCOMPARE(view->GetZoomLevel(), 20.0);  // kept as set
    QCOMPARE(view->zoomFactor(), 5.0);     // the engine's bound
    view->setZoomFactor(1.0);
    QCOMPARE(view->GetZoomLevel(), 0.0);
    view->findText("hello", true, false, false);
    QVERIFY(waitFor([&] { return !rec.finds.isEmpty(); }));
    // The page text is "hello world, hello", which holds the word twice.
    QCOMPARE(rec.finds.last().first, 2);
    QCOMPARE(view->getHost(), QString("127.0.0.1"));
    QVERIFY(!view->hasSslInfo());
    view->RemoveDelegate(&rec);
}

void BrowserSideTest::printToPdfWritesAFile()
{
    QTemporaryDir dir;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    QSignalSpy done(view.get(), &QCefView::pdfPrintingFinished);
    view->printToPDF(dir.filePath("page.pdf"));
    QVERIFY(done.wait(30000));
    // The second argument of the signal tells whether printing succeeded.
    QVERIFY(done.first().at(1).toBool());
    QFile f(dir.filePath("page.pdf"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5) == "%PDF-");
}

void BrowserSideTest::keysReachTheCallback()
{
    Callback cb;
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html"), &cb));
    view->activateWindow();
    view->webView()->setFocus();
    // Keys have to go to the engine's inner input widget, which focusProxy returns and which may
    // not exist at first. Testing it before evalJs also saves running script while the view is not
    // ready.
    QVERIFY(waitFor([&] { return view->webView()->focusProxy() && evalJs(view->page(), "document.hasFocus()").toBool(); }));
    QTest::keyClick(view->webView()->focusProxy(), Qt::Key_B, Qt::ControlModifier);
    // The Control key itself comes first (17), then B with the Control flag, down and up.
    auto bKeys = [](const QList<CefKeyEvent> &list) {
        QList<CefKeyEvent> out;
        for (const auto &e : list)
            if (e.windows_key_code == 0x42)
                out << e;
        return out;
    };
    // One keyClick gives a press and a release of B, hence two. The Control key's own events are
    // left out by bKeys.
    QVERIFY(waitFor([&] { return bKeys(cb.pre).size() == 2; }));
    QCOMPARE(cb.pre.at(0).windows_key_code, 17);
    QCOMPARE(bKeys(cb.pre).at(0).modifiers, 4u);
    QCOMPARE(int(bKeys(cb.pre).at(0).type), int(KEYEVENT_RAWKEYDOWN));
    QCOMPARE(int(bKeys(cb.pre).at(1).type), int(KEYEVENT_KEYUP));
    // The page did nothing with it: it comes back.
    QVERIFY(waitFor([&] { return !bKeys(cb.post).isEmpty(); }));
}

void BrowserSideTest::devToolsOpenForThePage()
{
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    view->showDevTools();
    QVERIFY(view->devToolsView());
    // The tools view is there at once, but its address changes only when its page starts to load.
    QVERIFY(waitFor([&] { return view->devToolsView()->url().scheme() == "devtools"; }));
    view->closeDevTools();
    QVERIFY(!view->devToolsView());
}

void BrowserSideTest::remoteDebuggingListensOnLoopbackOnly()
{
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    QTcpSocket s;
    QVERIFY(waitFor([&] {
        // Resets the socket after a failed try, since it must be unconnected before it can connect
        // again.
        s.abort();
        s.connectToHost(QHostAddress::LocalHost, quint16(g_debugPort));
        return s.waitForConnected(500);
    }));
    s.write("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    s.waitForBytesWritten(3000);
    QByteArray reply;
    // Ends at the first closing brace of the reply or when the connection drops. The result of the
    // wait is not needed, because the next check looks at the bytes collected.
    waitFor([&] {
        s.waitForReadyRead(100);
        reply += s.readAll();
        return reply.contains("}") || s.state() != QAbstractSocket::ConnectedState;
    }, 10000);
    QVERIFY2(reply.contains("Browser"), reply.constData());
    // The listening socket is bound to 127.0.0.1, not to every address.
    QFile tcp("/proc/net/tcp");
    QVERIFY(tcp.open(QIODevice::ReadOnly));
    // The kernel's table prints ports as four upper-case hex digits: 8080 is looked up as 1F90,
    // and 80 would be 0050.
    const QByteArray port = QByteArray::number(g_debugPort, 16).toUpper().rightJustified(4, '0');
    QStringList listeners;
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 1 is the local address with its port and field 3 the state, where 0A means
        // listening. The size test skips the empty piece after the last line break.
        if (f.size() > 3 && f[1].endsWith(":" + port) && f[3] == "0A")
            listeners << QString::fromLatin1(f[1]);
    }
    QCOMPARE(listeners, QStringList{"0100007F:" + QString::fromLatin1(port)});
}

void BrowserSideTest::subProcessesRunOurProgram()
{
    const QString program = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (program.isEmpty())
        QSKIP("run through ctest, which names the sub-process program");
    std::unique_ptr<QCefView> view(open(server_->url("/plain.html")));
    // An answered call shows that the render side is running before /proc is searched for it.
    QCOMPARE(evalJs(view->page(), "kvTest.echo(6)").toInt(), 6);
    int found = 0;
    // The exe link of a process holds a resolved path, so the program's path is made canonical
    // before the two are compared.
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs))
        if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget() == QFileInfo(program).canonicalFilePath())
            ++found;
    QVERIFY(found >= 1);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        // Port 0 lets the system choose a free port. The block ends the probe's life, which
        // releases the port for the engine.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        g_debugPort = probe.serverPort();
    }
    CefSettingManager::remote_debugging_port = g_debugPort;
    RenderHost::install(new TestRenderApp);
    CCefManagerSettings settings;
    settings.unsafely_treat_insecure_origin_as_secure = {"http://127.0.0.1:1"};
    CCefManagerImpl manager(settings);
    // A result of zero or more ends the program here; a negative one lets the tests run.
    if (manager.initializeCef(argc, argv) >= 0)
        return 1;
    QApplication app(argc, argv);
    BrowserSideTest t;
    const int r = QTest::qExec(&t, argc, argv);
    // Runs while app still exists. Being declared later, app is also destroyed before manager.
    manager.shutdownCef();
    return r;
}

#include "tst_browserside.moc"
