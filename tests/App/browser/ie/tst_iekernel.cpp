// Pages switching between the Chrome and the IE kernel with real pages from a local server: the
// white list, the META entries and the user's switch move a page, the address and the cookies go
// with it both ways (HttpOnly kept), IE pages send the IE user agent and have no scripting bridge,
// white-listed IE pages read local files through "fd://", in-private pages stay off the record,
// and a persistent IE cookie outlives its process.

#include "IeTestSupport.h"

#include "CCefCookie.h"
#include "CCefManager.h"
#include "IEWhiteManager.h"
#include "IeProfile.h"
#include "PageServices.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "WinInetCookieStore.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QtTest>

using namespace ietest;

// Runs real pages through both kernels and checks each step from three sides: what the page
// reports to its window, which requests the local server got, and what the cookie stores hold. The
// test object keeps one server, one recording window and one tab; cleanup() closes the tab and
// empties the record after each test, while the routes, the white list and the persistent profiles
// carry over. Started with a cookie argument, the same executable instead runs cookieChild() as a
// separate process, which main() decides before any test object is made.
QStackedWidget* findChildStack(Page* p);

namespace {
// The pieces go in unescaped, so |head| can carry a META tag or a whole script.
QByteArray html(const QByteArray& title, const QByteArray& head = QByteArray(), const QByteArray& body = QByteArray())
{
    return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body + "</body></html>";
}

kvtest::HttpResponse page(const QByteArray& title, const QByteArray& head = QByteArray(),
                          const QByteArray& body = QByteArray())
{
    return kvtest::HttpResponse::text(html(title, head, body), 200, "text/html");
}

// The Set-Cookie header is sent just as the route gives it, so attributes such as HttpOnly reach
// the engine unchanged.
kvtest::HttpResponse cookiePage(const QByteArray& title, const QByteArray& setCookie)
{
    kvtest::HttpResponse r = page(title);
    r.headers.append(qMakePair(QByteArray("Set-Cookie"), setCookie));
    return r;
}

// A root window of an in-private window: its pages use its off-the-record profile.
class InprivateRoot : public FakeRootWindow {
public:
    explicit InprivateRoot(QWebEngineProfile* profile) : context_(new CefRequestContext(profile)) {}
    bool IsInprivate() const override { return true; }
    CefRefPtr<CefRequestContext> GetRequestContext() override { return context_; }

private:
    CefRefPtr<CefRequestContext> context_;
};

// Takes the first cookie with this name, whatever its domain or path; |found| is left as it was
// when there is none.
bool hasCookie(const QList<ZNCookie>& cookies, const QString& name, ZNCookie* found = nullptr)
{
    for (const ZNCookie& c : cookies) {
        if (c.name == name) {
            if (found)
                *found = c;
            return true;
        }
    }
    return false;
}

const char kFdScript[] =
    "<script>function fdCallback(d){document.title='fd:'+d;}"
    "function go(u){window.open(u);}</script>";
} // namespace

// Qt Test runs the slots in the order they are declared, and persistentCookieOutlivesItsProcess()
// has to stay the first test. initTestCase() runs once before them, cleanup() after each one.
class TestIeKernel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void persistentCookieOutlivesItsProcess();
    void whiteListedAddressMovesToIe();
    void cookiesCrossBothWays();
    void metaEntriesChooseTheKernel();
    void userSwitchWins();
    void fdReadsFilesForWhiteListedPagesOnly();
    void inPrivateStaysOffTheRecord();

private:
    int runChild(const QStringList& args, QByteArray* out);
    // A request to |path| from the IE kernel (or from the Chrome kernel), once there is one.
    bool kernelRequest(const QByteArray& path, bool ie, kvtest::HttpRequest* found) const;
    // Members go in reverse order, so the tab closes its page while the window it reports to and
    // the server still exist. Keep tab_ last.
    kvtest::TestHttpServer server_;
    FakeWindow window_;
    PageHolder tab_;
};

void TestIeKernel::initTestCase()
{
    QVERIFY(server_.start());
    server_.route("/start.html", page("Start"));
    server_.route("/echo.html", page("Echo"));
    server_.route("/ie/ua.html", page("IE agent"));
    server_.route("/setc", cookiePage("Chrome cookie", "fromchrome=c1; Path=/; HttpOnly"));
    // The value ends in "==", so a copy that cut the pair at the wrong "=" would lose part of it
    // and be noticed.
    server_.route("/ie/setc", cookiePage("IE cookie", "fromie=YWJjZA==; Path=/; HttpOnly"));
    server_.route("/privsetc", cookiePage("Private cookie", "privonly=p1; Path=/"));
    server_.route("/ie/meta-webkit.html", page("To Chrome", "<meta name=\"renderer\" content=\"x|webkit\">"));
    server_.route("/ie/meta-iecomp.html", page("Stays IE", "<meta name=\"renderer\" content=\"x|ie-comp\">"));
    server_.route("/meta-webkit.html", page("To Chrome", "<meta name=\"renderer\" content=\"x|webkit\">"));
    server_.route("/ie/fd.html", page("listed", kFdScript));
    server_.route("/other/fd.html", page("unlisted", kFdScript));

    IEWhiteManager::instance()->list = QStringList{server_.url("/ie/")};
    // The answer comes from the real manager and its list, so the tests also cover how an address
    // is matched, not just what a page does with the answer.
    PageServices::get().isInIeWhiteList = [](const QString& url) {
        return IEWhiteManager::instance()->isInWhiteList(url);
    };
}

void TestIeKernel::cleanup()
{
    // Close first, reset second: whatever the closing page still reports goes into the old record.
    // A title left over from one test would end the next test's wait at once.
    tab_.close();
    window_ = FakeWindow();
}

bool TestIeKernel::kernelRequest(const QByteArray& path, bool ie, kvtest::HttpRequest* found) const
{
    // Gives the earliest match on record, so callers clear the requests just before they switch
    // kernels.
    for (const kvtest::HttpRequest& r : server_.requests()) {
        // The user agent tells the kernels apart. The test is an equality, so with |ie| false it
        // is the request without "Trident" that matches.
        if (r.path == path && r.header("User-Agent").contains("Trident") == ie) {
            *found = r;
            return true;
        }
    }
    return false;
}

// Runs this same executable again and gives its exit code, or -1 if it did not start, crashed or
// took over a minute. cookieChild() itself returns 0, 2, 3 or 4, so -1 cannot be mistaken for one
// of its results. |out| is filled only when the child ended in time.
int TestIeKernel::runChild(const QStringList& args, QByteArray* out)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(60000)) {
        child.kill();
        // A QProcess must not be destroyed while its process runs, so wait until the kill has
        // taken effect.
        child.waitForFinished();
        return -1;
    }
    *out = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

void TestIeKernel::persistentCookieOutlivesItsProcess()
{
    // First, before this process opens the IE profile itself: one process writes, another reads.
    const QString url = server_.url("/echo.html");
    QByteArray out;
    QCOMPARE(runChild({"--write-ie-cookie", url}, &out), 0);
    QCOMPARE(runChild({"--read-ie-cookie", url}, &out), 0);
    // Exit code 0 only says the reader found some cookie for the address; this checks that it is
    // the one written, with its "==" intact.
    QVERIFY2(out.contains("kept=YWJjZA=="), out.constData());
}

void TestIeKernel::whiteListedAddressMovesToIe()
{
    Page* p = tab_.open(&window_, server_.url("/start.html"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Start"), kWaitMs);
    // The counterpart of the "undefined" check at the end: the bridge is there in the Chrome
    // kernel, so its absence later is due to the IE kernel.
    QCOMPARE(evalJs(p->cefViewWidget()->page(), "typeof window.QClient").toString(), QStringLiteral("object"));

    p->load(server_.url("/ie/ua.html"));
    // Read without waiting, so load() has to choose the kernel and make the IE view before it
    // returns.
    QCOMPARE(p->GetKernelType(), 1);
    QVERIFY(p->ieViewWidget());
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("IE agent"), kWaitMs);
    // The kernel number alone does not show which view the user sees; the stack must have the IE
    // view in front.
    QCOMPARE(findChildStack(p)->currentWidget(), static_cast<QWidget*>(p->ieViewWidget()));
    QCOMPARE(p->GetUrl(), server_.url("/ie/ua.html"));
    // Checked twice because the request header and the value scripts read are separate outputs,
    // and a page may rely on either one.
    QVERIFY(server_.lastRequest("/ie/ua.html").header("User-Agent").contains("Trident/7.0"));
    QVERIFY(evalJs(iePage(p), "navigator.userAgent").toString().contains("Trident/7.0"));
    // IE-kernel pages have no scripting bridge.
    QCOMPARE(evalJs(iePage(p), "typeof window.QClient").toString(), QStringLiteral("undefined"));
}

void TestIeKernel::cookiesCrossBothWays()
{
    Page* p = tab_.open(&window_, server_.url("/setc"), 0);
    // The store learns of the cookie some time after the response. Switching earlier could find
    // nothing to copy.
    QTRY_VERIFY_WITH_TIMEOUT(hasCookie(CCefCookie::Instance()->allCookies(), "fromchrome"), kWaitMs);

    // Chrome to IE: the IE view's own request carries the cookie, and scripts still cannot read it.
    server_.clearRequests();
    p->toggleKernel();
    QCOMPARE(p->GetKernelType(), 1);
    kvtest::HttpRequest fromIe;
    QTRY_VERIFY_WITH_TIMEOUT(kernelRequest("/setc", true, &fromIe), kWaitMs);
    // The IE view loads "/setc" again, and that response sets the cookie anew. Only the request's
    // header, sent before any response, proves that the cookie was copied.
    QVERIFY(fromIe.header("Cookie").contains("fromchrome=c1"));
    ZNCookie copied;
    QVERIFY(hasCookie(WinInetCookieStore(QIeView::persistentProfile()).cookies(server_.url("/")), "fromchrome", &copied));
    QVERIFY(copied.httponly);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Chrome cookie") && !p->loading, kWaitMs);
    QVERIFY(!evalJs(iePage(p), "document.cookie").toString().contains("fromchrome"));

    // IE to Chrome: a cookie the IE page got, with "=" in its value.
    p->load(server_.url("/ie/setc"));
    const WinInetCookieStore ieStore(QIeView::persistentProfile());
    QTRY_VERIFY_WITH_TIMEOUT(ieStore.getCookieEx(server_.url("/")).contains("fromie=YWJjZA=="), kWaitMs);
    // This address is not white-listed, yet the page stays in the IE kernel because the user
    // switched to it. The echo page sets no cookie, so Chrome cannot get "fromie" from its
    // response below.
    p->load(server_.url("/echo.html"));
    QTRY_COMPARE_WITH_TIMEOUT(p->GetUrl(), server_.url("/echo.html"), kWaitMs);
    QCOMPARE(p->GetKernelType(), 1);
    server_.clearRequests();
    p->toggleKernel();
    QCOMPARE(p->GetKernelType(), 0);
    kvtest::HttpRequest fromChrome;
    QTRY_VERIFY_WITH_TIMEOUT(kernelRequest("/echo.html", false, &fromChrome), kWaitMs);
    const QByteArray cookies = fromChrome.header("Cookie");
    QVERIFY2(cookies.contains("fromie=YWJjZA=="), cookies.constData());
    QVERIFY(hasCookie(CCefCookie::Instance()->allCookies(), "fromie", &copied));
    QVERIFY(copied.httponly);
    QCOMPARE(copied.path, QStringLiteral("/"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Echo"), kWaitMs);
    QVERIFY(!evalJs(p->cefViewWidget()->page(), "document.cookie").toString().contains("fromie"));
}

void TestIeKernel::metaEntriesChooseTheKernel()
{
    // "x|webkit": the white list brings the page to IE, its META entry back to Chrome.
    Page* p = tab_.open(&window_, server_.url("/start.html"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Start"), kWaitMs);
    p->load(server_.url("/ie/meta-webkit.html"));
    // load() moves the page to IE at once because of the white list; the way back has to wait
    // until the document's META entries are read.
    QCOMPARE(p->GetKernelType(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(p->GetKernelType(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(findChildStack(p)->currentWidget(), static_cast<QWidget*>(p->cefViewWidget()), kWaitMs);
    // One request from each kernel: IE loads the page to read its META entry, then Chrome loads it
    // to show it. No other test uses this address, so the count is this test's alone.
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/ie/meta-webkit.html"), 2, kWaitMs);
    // A switch made by a META entry is not the user's choice, so later documents can still move
    // the page.
    QVERIFY(!p->IsKernelChosenByUser());
    tab_.close();

    // "x|ie-comp" keeps an IE page in the IE kernel.
    p = tab_.open(&window_, server_.url("/ie/meta-iecomp.html"), 1);
    // Attached before the event loop runs again, since a spy records only what is emitted after it
    // is made.
    QSignalSpy metas(p->ieViewWidget(), &QIeView::Ie_DocumentMetaComplete);
    QVERIFY(metas.wait(kWaitMs));
    QCOMPARE(metas.first().first().toStringList(), QStringList{"x|ie-comp"});
    QCOMPARE(p->GetKernelType(), 1);
    // The page started in the IE kernel and never left it, so no Chrome view was made for it.
    QVERIFY(!p->cefViewWidget());
}

void TestIeKernel::userSwitchWins()
{
    // The home page never switches.
    {
        // The window is declared before the holder, so it outlives the page that reports to it.
        FakeWindow window;
        PageHolder home;
        Page* p = home.open(&window, "korvanta://home", 0);
        p->toggleKernel();
        QCOMPARE(p->GetKernelType(), 0);
        // The refused switch must not be recorded as a choice either, or the page would count as
        // user-switched from then on.
        QVERIFY(!p->IsKernelChosenByUser());
        QVERIFY(!p->ieViewWidget());
    }

    // After the user's switch, a document naming "webkit" keeps the IE kernel.
    Page* p = tab_.open(&window_, server_.url("/start.html"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Start"), kWaitMs);
    p->toggleKernel();
    QVERIFY(p->IsKernelChosenByUser());
    QCOMPARE(p->GetKernelType(), 1);
    QSignalSpy metas(p->ieViewWidget(), &QIeView::Ie_DocumentMetaComplete);
    p->load(server_.url("/meta-webkit.html"));
    // The switch also loads "/start.html" in the IE view, and that document may send its own META
    // signal first. So look at the last signal, not the first.
    QTRY_VERIFY_WITH_TIMEOUT(!metas.isEmpty() && metas.last().first().toStringList() == QStringList{"x|webkit"}, kWaitMs);
    QCOMPARE(p->GetKernelType(), 1);
    p->toggleKernel();
    QCOMPARE(p->GetKernelType(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(p->cefViewWidget()->getUrl(), server_.url("/meta-webkit.html"), kWaitMs);
}

void TestIeKernel::fdReadsFilesForWhiteListedPagesOnly()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The length is given because the text holds a zero byte, where a C string would end: 5 + 1 +
    // 1 + 5 = 12 bytes. The 0xff byte is not valid UTF-8, so reading the file as text would spoil
    // it.
    const QByteArray bytes("local\x00\xff file", 12);
    file.write(bytes);
    // The page reads the file by name while it is still open here, so the bytes must have left
    // this object's buffer.
    file.flush();

    // Not white-listed: nothing is read. The second window request shows the first was handled.
    Page* p = tab_.open(&window_, server_.url("/other/fd.html"), 1);
    QSignalSpy newWindows(p, &Page::ieNewWindow3);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("unlisted") && !p->loading, kWaitMs);
    evalJs(iePage(p), QStringLiteral("go('fd://%1'); go('http://127.0.0.1:1/marker');").arg(file.fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(newWindows.size(), 1, kWaitMs);
    QCOMPARE(newWindows.first().first().toString(), QStringLiteral("http://127.0.0.1:1/marker"));
    // An unchanged title shows that fdCallback() was not called, not even with an empty text.
    QCOMPARE(evalJs(iePage(p), "document.title").toString(), QStringLiteral("unlisted"));

    // White-listed: the file's Base64, and an empty text for "fd://" alone.
    p->load(server_.url("/ie/fd.html"));
    // The list's contains() compares whole titles, so the earlier "unlisted" does not satisfy
    // "listed".
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("listed") && p->ieViewWidget()->GetUrl() == server_.url("/ie/fd.html")
                                 && !p->loading, kWaitMs);
    evalJs(iePage(p), QStringLiteral("go('fd://%1/');").arg(file.fileName()));
    // The 12 bytes give 16 Base64 characters without padding, so the title is "fd:" and those 16.
    // The "/" after the file name in the request must not stop the file from being found.
    QTRY_COMPARE_WITH_TIMEOUT(evalJs(iePage(p), "document.title").toString(), "fd:" + QString::fromLatin1(bytes.toBase64()),
                              kWaitMs);
    evalJs(iePage(p), "go('fd://');");
    QTRY_COMPARE_WITH_TIMEOUT(evalJs(iePage(p), "document.title").toString(), QStringLiteral("fd:"), kWaitMs);
    QCOMPARE(newWindows.size(), 1);
}

void TestIeKernel::inPrivateStaysOffTheRecord()
{
    // Owned by the test object, so the profile outlives the page; Qt WebEngine needs a profile to
    // live longer than its pages.
    auto* chromePrivate = CCefManagerImpl::createProfile(QString(), this);
    InprivateRoot root(chromePrivate);
    Page* p = tab_.open(&window_, server_.url("/privsetc"), 0, &root);
    QCOMPARE(p->cefViewWidget()->profile(), chromePrivate);
    QTRY_VERIFY_WITH_TIMEOUT(hasCookie(CCefCookie(chromePrivate).allCookies(), "privonly"), kWaitMs);

    server_.clearRequests();
    p->toggleKernel();
    QWebEngineProfile* iePrivate = p->ieViewWidget()->profile();
    QVERIFY(iePrivate->isOffTheRecord());
    QVERIFY(IeProfile::isIeProfile(iePrivate));
    // Asking again for the same Chrome profile gives the same IE profile, so pages that share one
    // also share the other's cookies.
    QCOMPARE(IeProfile::offTheRecord(chromePrivate), iePrivate);
    kvtest::HttpRequest fromIe;
    QTRY_VERIFY_WITH_TIMEOUT(kernelRequest("/privsetc", true, &fromIe), kWaitMs);
    QVERIFY(fromIe.header("Cookie").contains("privonly=p1"));

    // Neither persistent store ever sees it.
    QVERIFY(!WinInetCookieStore(QIeView::persistentProfile()).getCookieEx(server_.url("/")).contains("privonly"));
    QVERIFY(!hasCookie(CCefCookie::Instance()->allCookies(), "privonly"));
    // The page was given a pointer to |root|, which ends with this method. cleanup() would close
    // the tab only after that.
    tab_.close();
}

// The two halves of the persistent-cookie test, each a process of its own.
static int cookieChild(const QString& mode, const QString& url)
{
    WinInetCookieStore store(QIeView::persistentProfile());
    if (mode == QLatin1String("--write-ie-cookie")) {
        // Cookie dates need English day and month names whatever the system's language is. Without
        // an expiry this would be a session cookie, which is not kept after the process ends.
        const QString expires = QLocale(QLocale::English).toString(QDateTime::currentDateTimeUtc().addDays(30),
                                                                   "ddd, dd MMM yyyy hh:mm:ss") + " GMT";
        // The spy comes before the cookie is set, so the engine's signal cannot be missed.
        QSignalSpy added(store.profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
        if (!store.setCookieEx(url, "kept=YWJjZA==; path=/; expires=" + expires))
            return 2;
        // Once the engine has the cookie, the application's end writes it out.
        QElapsedTimer waited;
        waited.start();
        // Looks for the name because the store may report other cookies too. Each wait ends at a
        // signal or after 200 ms, and the whole loop after about 20 seconds.
        while (waited.elapsed() < 20000 && !std::any_of(added.begin(), added.end(), [](const QList<QVariant>& a) {
                   return a.first().value<QNetworkCookie>().name() == "kept";
               }))
            added.wait(200);
        return added.isEmpty() ? 4 : 0;
    }
    QElapsedTimer waited;
    waited.start();
    // The engine loads its stored cookies in the background, so the first reads may be empty.
    // qWait() keeps the event loop running meanwhile.
    while (!store.getCookieEx(url).contains("kept=") && waited.elapsed() < 20000)
        QTest::qWait(50);
    printf("%s\n", qPrintable(store.getCookieEx(url)));
    return store.getCookieEx(url).isEmpty() ? 3 : 0;
}

QStackedWidget* findChildStack(Page* p)
{
    // Searches all the page's descendants by type and gives the first match, or null. A second
    // stacked widget inside the page could make this pick the wrong one.
    return p->findChild<QStackedWidget*>();
}

int main(int argc, char** argv)
{
    // Qt reads this attribute when the application object is made, so it has to be set before
    // that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    qRegisterMetaType<const Page*>("const Page*");
    QApplication app(argc, argv);
    // Checked after the QApplication exists, since the child opens a web engine profile too. The
    // mode and the address must be the only arguments, so ordinary Qt Test options still reach
    // qExec().
    if (argc == 3 && QByteArray(argv[1]).startsWith("--") && QByteArray(argv[1]).endsWith("-ie-cookie"))
        return cookieChild(QString::fromLatin1(argv[1]), QString::fromLatin1(argv[2]));
    TestIeKernel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_iekernel.moc"
