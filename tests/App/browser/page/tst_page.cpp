// Real pages in the page engine, served from a local HTTP server: navigation and history, title
// and favicon, the zoom table, find, print to PDF, downloads, a pop-up window with its read-only
// address line, and a tab that is closed only after the engine reported its browser closing.

#include "BrowserInvokeBridge.h"
#include "FakeRootWindow.h"
#include "Page.h"
#include "PageServices.h"
#include "PageWidgets.h"
#include "QCefView.h"
#include "RenderHost.h"
#include "RootPopupWindow.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QFile>
#include <QBuffer>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebEngineSettings>
#include <QtTest>

#include <memory>

namespace {
// Upper limit in milliseconds for one wait. The QTRY macros poll and go on as soon as their
// condition holds, so the full time is spent only when a test fails.
const int kWaitMs = 20000;

// The window side of a page: records what the page tells it and, like the main window, makes a
// pop-up window when the page asks for one.
class FakeWindow : public RootPage::Delegate {
public:
    void OnPageClosed(RootPage*) override { ++closed; }
    void ClosePage(RootPage*) override { ++closePage; }
    void OnPageDestroyed(RootPage*) override { ++destroyed; }
    void OnPageCreated(RootPage*) override {}
    void SetCurrentPage(RootPage*) override {}
    void OnPageClosing(RootPage*) override { ++closing; }
    void OnPageTitleChanged(RootPage*, const QString& title) override { titles << title; }
    void OnPageStatusMessage(const QString&) override {}
    void OnPageCreateNewTab(const std::string& url, bool) override { newTabs << QString::fromStdString(url); }
    void OnNotifyCreatePage(CefWindowInfo& info, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                            bool* handled) override
    {
        // Takes the engine's window info, client and settings by reference and passes them on to
        // the new pop-up. The pop-up gets a raw pointer to popupRoot, which this object keeps
        // alive; an earlier pop-up is destroyed by the reset.
        popup.reset(new RootPopupWindow(info, client, settings, popupRoot.get()));
        popup->resize(500, 400);
        popup->show();
        *handled = true;
    }
    void OnPageLoadEnd(RootPage*) override { ++loadEnds; }
    void OnPageBeforeDownload(DownLoadItemInfo info, const std::string& name,
                              CefRefPtr<CefBeforeDownloadCallback>& callback) override
    {
        downloads << QString::fromStdString(name);
        // With an empty downloadPath the name is recorded but the download is not continued from
        // here. Passing false tells CEF to save to the given path without a file dialog.
        if (callback && !downloadPath.isEmpty())
            callback->Continue(downloadPath.toStdString(), false);
        Q_UNUSED(info);
    }
    void OnPageDownloadUpdated(DownLoadItemInfo info, CefRefPtr<CefDownloadItemCallback>&) override
    {
        // Updates can come many times for one download, so only those marked complete are counted.
        if (info.isComplete)
            ++downloadsComplete;
    }

    int closed = 0, closePage = 0, destroyed = 0, closing = 0, loadEnds = 0, downloadsComplete = 0;
    QStringList titles, newTabs, downloads;
    QString downloadPath;
    // Declared before popup so that on destruction, which runs in reverse order, the pop-up goes
    // before the root window it points to.
    std::shared_ptr<FakeRootWindow> popupRoot = std::make_shared<FakeRootWindow>();
    std::unique_ptr<RootPopupWindow> popup;
};

// Builds the icon in memory, a solid blue 16 by 16 square, so the test needs no image file on
// disk.
QByteArray pngBytes()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// Each test opens one page through openPage and watches window_ for what the page reports. Qt Test
// runs initTestCase once before the tests and cleanup after each of them. Members are destroyed in
// reverse order, so holder_ and the page inside it go while window_ and server_ still exist.
class TestPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void navigationAndHistory();
    void titleAndFavicon();
    void zoomFollowsTheTable();
    void findReportsMatches();
    void printsToPdf();
    void downloadReachesTheWindowAndKeepsTheTab();
    void popupShowsItsAddressReadOnly();
    void tabClosesOnlyAfterTheBrowserClosed();
    void closeWaitsForTheDownload();
    void devToolsDockAndUndock();
    void externalSchemeGoesToTheConfirmation();

private:
    Page* openPage(const QString& url);
    kvtest::TestHttpServer server_;
    FakeWindow window_;
    std::unique_ptr<QWidget> holder_;
    // Guarded pointer: it turns null when the page is deleted, whether by its parent holder_ or by
    // a test, and cleanup relies on that.
    QPointer<Page> page_;
};

void TestPage::initTestCase()
{
    QVERIFY(server_.start());
    server_.route("/one.html", kvtest::HttpResponse::text(
                                   "<html><head><title>One</title><link rel=\"icon\" href=\"/icon.png\"></head>"
                                   "<body>first page</body></html>",
                                   200, "text/html"));
    server_.route("/two.html",
                  kvtest::HttpResponse::text("<html><head><title>Two</title></head><body>second</body></html>", 200,
                                             "text/html"));
    // Three paragraphs with the word once in each, which gives the total of 3 in the find test's
    // "1/3".
    server_.route("/find.html", kvtest::HttpResponse::text(
                                    "<html><body><p>needle</p><p>hay needle</p><p>needle hay</p></body></html>", 200,
                                    "text/html"));
    server_.route("/icon.png", kvtest::HttpResponse::text(pngBytes(), 200, "image/png"));
    kvtest::HttpResponse file = kvtest::HttpResponse::generated(4096);
    file.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // The attachment header makes the engine download the body instead of showing it, and its
    // filename is the name the window is later told.
    file.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"data.bin\"")));
    server_.route("/data.bin", file);
    server_.route("/untitled.html", kvtest::HttpResponse::text(
                                        "<html><body><a id=\"dl\" href=\"/data.bin\">get</a></body></html>", 200,
                                        "text/html"));
    // The script opens the pop-up while the page loads, without a click, so the page must be
    // allowed to open windows before this address is loaded.
    server_.route("/opener.html",
                  kvtest::HttpResponse::text("<html><head><title>Opener</title></head><body>"
                                             "<script>window.open('/popup.html', 'pop', 'width=300,height=200');"
                                             "</script></body></html>",
                                             200, "text/html"));
    // Slow enough to be caught in progress: 64 KiB in pieces of 4096 bytes makes 16 pieces, and at
    // 60 ms apart they take roughly a second.
    kvtest::HttpResponse slow = kvtest::HttpResponse::generated(64 * 1024);
    slow.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    slow.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"slow.bin\"")));
    slow.chunkBytes = 4096;
    slow.chunkIntervalMs = 60;
    server_.route("/slow.bin", slow);
    server_.route("/popup.html", kvtest::HttpResponse::text(
                                     "<html><head><title>Popup</title></head><body>pop</body></html>", 200, "text/html"));
}

// Replaces any earlier holder, which deletes the page in it. The new page belongs to holder_ as
// its child, so the returned pointer is good until the holder is reset or a test deletes the page
// itself.
Page* TestPage::openPage(const QString& url)
{
    holder_.reset(new QWidget);
    holder_->resize(800, 600);
    auto* layout = new QVBoxLayout(holder_.get());
    page_ = new Page(&window_, nullptr, url, QString(), 0, holder_.get());
    // As in the window's tab widget: a child, not a window of its own.
    page_->setWindowFlags(Qt::Widget);
    layout->addWidget(page_);
    holder_->show();
    return page_;
}

void TestPage::cleanup()
{
    // Null when a test has already deleted its page. For a page that a test has closed but not
    // deleted, destroyed is above zero already and the wait ends at once.
    if (page_) {
        page_->close();
        QTRY_VERIFY_WITH_TIMEOUT(window_.destroyed > 0 || !page_, kWaitMs);
    }
    // The pop-up must go before window_ is reassigned: assignment works in member order and would
    // replace popupRoot while the old pop-up still pointed to it.
    window_.popup.reset();
    holder_.reset();
    // Zeroes the counts for the next test. Left as they were, a wait such as loadEnds > 0 would
    // pass at once on the previous test's load.
    window_ = FakeWindow();
}

void TestPage::navigationAndHistory()
{
    Page* page = openPage(server_.url("/one.html"));
    QSignalSpy properties(page, &Page::dispalyPropertiesChanged);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("One"), kWaitMs);
    // The title can arrive while the page is still loading, so the end of loading is awaited
    // separately before the next address is loaded.
    QTRY_VERIFY_WITH_TIMEOUT(!page->loading, kWaitMs);
    page->load(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Two") && page->canGoBack && !page->loading, kWaitMs);
    QCOMPARE(page->GetUrl(), server_.url("/two.html"));
    QCOMPARE(page->GetTitle(), QStringLiteral("Two"));

    page->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(page->GetUrl(), server_.url("/one.html"), kWaitMs);
    // The address and the history flags are separate pieces of state, so the forward flag is
    // awaited before goForward is called.
    QTRY_VERIFY_WITH_TIMEOUT(page->canGoForward, kWaitMs);
    page->goForward();
    QTRY_COMPARE_WITH_TIMEOUT(page->GetUrl(), server_.url("/two.html"), kWaitMs);

    bool sawAddress = false, sawLoading = false;
    // The second signal argument says which property changed. The spy has kept every change since
    // it was made, so the loop only asks whether each kind occurred at least once.
    for (const auto& args : properties) {
        sawAddress |= args.at(1).toInt() == Page::kAddress;
        sawLoading |= args.at(1).toInt() == Page::kLoadingState;
    }
    QVERIFY(sawAddress);
    QVERIFY(sawLoading);
    // A lower bound, since going back and forward may add load ends to those of the two direct
    // loads.
    QVERIFY(window_.loadEnds >= 2);
    // 2 is the class for plain http pages, as in the site type table of tst_pagerules.cpp.
    QTRY_COMPARE_WITH_TIMEOUT(page->siteType, 2, kWaitMs);
}

void TestPage::titleAndFavicon()
{
    Page* page = openPage(server_.url("/one.html"));
    QSignalSpy properties(page, &Page::dispalyPropertiesChanged);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("One"), kWaitMs);
    QCOMPARE(page->windowTitle(), QStringLiteral("One"));
    // Runs again on each poll and rescans the spy, because the icon is fetched after the page and
    // its change may be recorded later than the title.
    auto sawFavicon = [&properties] {
        for (const auto& args : properties) {
            if (args.at(1).toInt() == Page::kFavicon)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sawFavicon() && !page->GetFavicon().isNull() && !page->GetIconUrl().isEmpty(), kWaitMs);
    QVERIFY(page->GetIconUrl().endsWith(QLatin1String(".png")));
    // The icon address is a path on the local disk, and the file itself is awaited separately from
    // the path.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(page->GetIconUrl()), kWaitMs);
}

void TestPage::zoomFollowsTheTable()
{
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    QSignalSpy properties(page, &Page::dispalyPropertiesChanged);

    // 1.33 is not in the zoom table, so the call is ignored and the page stays at 1.0, index 7.
    // Further down, 1.5 is in the table and is taken, while 0 is not and leaves 1.5 in place.
    page->setZoomLevel(1.33);
    QCOMPARE(page->zoomFactorValue(), 1.0);
    QCOMPARE(page->zoomIndexValue(), 7);
    page->setZoomLevel(1.5);
    page->setZoomLevel(0);
    QCOMPARE(page->zoomFactorValue(), 1.5);

    // From 1.0 a single step up gives 1.1. The page's own value and label change at once; the
    // engine view's factor is polled.
    page->zoomReset();
    page->zoomIn();
    QCOMPARE(page->zoomFactorValue(), 1.1);
    QCOMPARE(page->zoomText, QStringLiteral("110%"));
    QTRY_COMPARE_WITH_TIMEOUT(page->cefViewWidget()->zoomFactor(), 1.1, kWaitMs);
    QVERIFY(!properties.isEmpty());
    QCOMPARE(properties.last().at(1).toInt(), int(Page::kZoom));

    // More steps than the table has room for: from 1.1 it stops at the last entry, index 25, and
    // the 30 steps down then stop at index 0 instead of wrapping or leaving the table.
    for (int i = 0; i < 30; ++i)
        page->zoomIn();
    QCOMPARE(page->zoomFactorValue(), 5.0);
    QCOMPARE(page->zoomIndexValue(), 25);
    QCOMPARE(page->zoomText, QStringLiteral("500%"));
    for (int i = 0; i < 30; ++i)
        page->zoomOut();
    QCOMPARE(page->zoomFactorValue(), 0.3);
    QCOMPARE(page->zoomIndexValue(), 0);
    QCOMPARE(page->zoomText, QStringLiteral("30%"));
    page->zoomReset();
    QCOMPARE(page->zoomText, QStringLiteral("100%"));
}

void TestPage::findReportsMatches()
{
    Page* page = openPage(server_.url("/find.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->showFindBar();
    QVERIFY(page->findBarShown);
    page->onFindBarTextChanged(QStringLiteral("needle"), false);
    // The text is the current match over the total. Each step waits for its result before the next
    // request: down moves from 1 to 2, up moves back to 1.
    QTRY_COMPARE_WITH_TIMEOUT(page->floatingFindBar()->resultText(), QStringLiteral("1/3"), kWaitMs);
    page->onFindBarDown(QStringLiteral("needle"), false);
    QTRY_COMPARE_WITH_TIMEOUT(page->floatingFindBar()->resultText(), QStringLiteral("2/3"), kWaitMs);
    page->onFindBarUp(QStringLiteral("needle"), false);
    QTRY_COMPARE_WITH_TIMEOUT(page->floatingFindBar()->resultText(), QStringLiteral("1/3"), kWaitMs);
    page->onFindBarClosed();
    QVERIFY(!page->findBarShown);
}

void TestPage::printsToPdf()
{
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    QTemporaryDir dir;
    const QString path = dir.filePath("page.pdf");
    // The spy is connected before printing starts so that the finishing signal cannot be missed.
    // Its second argument tells whether the file was written.
    QSignalSpy done(page->cefViewWidget(), &QCefView::pdfPrintingFinished);
    page->printToPDF(path);
    QVERIFY(done.wait(kWaitMs));
    QVERIFY(done.at(0).at(1).toBool());
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5).startsWith("%PDF"));
}

void TestPage::downloadReachesTheWindowAndKeepsTheTab()
{
    QTemporaryDir dir;
    // Has to be set before the load, since the window reads it at the moment the download is
    // announced.
    window_.downloadPath = dir.filePath("data.bin");
    // A page without a title that starts a download keeps its tab.
    Page* page = openPage(server_.url("/untitled.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    QVERIFY(page->GetTitle().isEmpty() || page->GetTitle() == server_.url("/untitled.html").mid(7));
    page->load(server_.url("/data.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(window_.downloads, QStringList{"data.bin"}, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window_.downloadsComplete > 0, kWaitMs);
    // A new QFileInfo is made on each poll, so the size is read afresh. The LL suffix matches the
    // type that size() returns, which the comparison requires.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(window_.downloadPath).size(), 4096LL, kWaitMs);
    QVERIFY(!page->IsDownloading());
    QCOMPARE(window_.closePage, 0);
    QCOMPARE(window_.closed, 0);
    QVERIFY(page_);
}

void TestPage::popupShowsItsAddressReadOnly()
{
    // Starts with no address so that the setting below is in force before the opener page runs its
    // script.
    Page* page = openPage(QString());
    page->cefViewWidget()->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    page->load(server_.url("/opener.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.popup != nullptr, kWaitMs);
    RootPopupWindow* popup = window_.popup.get();
    QVERIFY(popup->addressLine()->isReadOnly());
    QTRY_COMPARE_WITH_TIMEOUT(popup->addressLine()->text(), server_.url("/popup.html"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(), QStringLiteral("Popup-Morvik Korvanta"), kWaitMs);
    QVERIFY(popup->bridge());
    // The bridge has to serve the pop-up's own view, not that of the page that opened it.
    QCOMPARE(popup->bridge()->view(), popup->view());

    // The first close only asks the engine; the window goes once it reported closing, and its
    // root window hears of it once.
    popup->close();
    QVERIFY(popup->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(window_.popupRoot->destroyed, 1, kWaitMs);
    QVERIFY(!popup->isVisible());
    QCOMPARE(window_.popupRoot->closed, 1);
    // Reports the destruction a second time by hand; the count must stay at 1.
    popup->impl()->OnBrowserWindowDestroyed();
    QCOMPARE(window_.popupRoot->destroyed, 1);
}

void TestPage::tabClosesOnlyAfterTheBrowserClosed()
{
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->close();
    // Refused until the engine reports the browser closing.
    QCOMPARE(window_.closed, 0);
    // Checked straight after close(), before the event loop has run, so the engine has had no
    // chance to report back yet.
    QCOMPARE(window_.destroyed, 0);
    QVERIFY(page->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(window_.destroyed, 1, kWaitMs);
    QCOMPARE(window_.closing, 1);
    QCOMPARE(window_.closed, 1);
    QVERIFY(page->IsClosing());
    QVERIFY(!page->isVisible());
    // Told once, whatever comes later.
    page->FinishClose();
    page->close();
    // Lets the event loop run for a moment, so that a late second notice would be counted before
    // the check.
    QTest::qWait(100);
    QCOMPARE(window_.destroyed, 1);
    // A finished close hides the page but does not delete it. Deleting it here also clears page_,
    // so cleanup skips its close step.
    delete page;
}

void TestPage::closeWaitsForTheDownload()
{
    QTemporaryDir dir;
    window_.downloadPath = dir.filePath("slow.bin");
    QList<Page*> held, dropped;
    // Records which pages are held while a download runs and which are let go afterwards.
    // Comparing whole lists later shows that each hook ran exactly once, with this page.
    PageServices::get().holdPageForDownload = [&](Page* p) { held << p; };
    PageServices::get().dropPageForDownload = [&](Page* p) { dropped << p; };
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->load(server_.url("/slow.bin"));
    // The close only tests the waiting path if the download is already running, which is why the
    // slow file is used.
    QTRY_VERIFY_WITH_TIMEOUT(page->IsDownloading(), kWaitMs);
    page->close();
    QCOMPARE(held, QList<Page*>{page});
    QCOMPARE(window_.closing, 0);
    QVERIFY(page->isVisible());
    // The download ends: the page the user asked to close goes now, told once.
    QTRY_VERIFY_WITH_TIMEOUT(window_.downloadsComplete > 0, kWaitMs);
    // No second close() is made here: the first request is remembered and carried out when the
    // download completes.
    QTRY_COMPARE_WITH_TIMEOUT(window_.destroyed, 1, kWaitMs);
    QCOMPARE(dropped, QList<Page*>{page});
    QCOMPARE(QFileInfo(window_.downloadPath).size(), 64LL * 1024);
    // The hooks capture local lists of this test, while PageServices lives on into the next one.
    PageServices::get().holdPageForDownload = nullptr;
    PageServices::get().dropPageForDownload = nullptr;
}

void TestPage::devToolsDockAndUndock()
{
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->showDevTools(QPoint());
    Kv_Widget_PageDock* dock = page->devToolsDockWidget();
    QVERIFY(dock);
    QVERIFY(dock->widget());
    // The dock and its content exist as soon as showDevTools returns, but its visibility is
    // awaited.
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), kWaitMs);
    QVERIFY(dock->windowTitle().startsWith(QLatin1String("DevTools-")));
    QVERIFY(page->cefViewWidget()->devToolsView());
    // Undocked: its own floating window, still showing the tools.
    dock->setFloating(true);
    QTRY_VERIFY_WITH_TIMEOUT(dock->isWindow() && dock->isVisible(), kWaitMs);
    dock->setFloating(false);
    // The same command closes it again.
    page->showDevTools(QPoint());
    QTRY_VERIFY_WITH_TIMEOUT(!dock->isVisible(), kWaitMs);
    // Closing by the command and closing by the dock's own button are told apart: only the latter
    // sets closedByUser. Neither starts closing the page.
    QVERIFY(!dock->closedByUser());
    QVERIFY(!page->IsClosing());
    // Shown again, then closed by its own close button (which closes the dock widget).
    QWidget* tools = dock->widget();
    page->showDevTools(QPoint());
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), kWaitMs);
    // Showing the tools again reuses the same content widget, and the engine's tools view still
    // sits inside it.
    QCOMPARE(dock->widget(), tools);
    QVERIFY(tools->isAncestorOf(page->cefViewWidget()->devToolsView()));
    dock->close();
    QVERIFY(dock->closedByUser());
    QVERIFY(!page->IsClosing());
}

void TestPage::externalSchemeGoesToTheConfirmation()
{
    QStringList asked;
    PageServices::get().openExternalUrl = [&](const QString& url, Page*) {
        asked << url;
        return true;
    };
    Page* page = openPage(server_.url("/two.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->load(QStringLiteral("kvnohandler:open?x=1"));
    // Comparing the whole list shows that the hook was asked once, with the address unchanged,
    // including its query.
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringList{"kvnohandler:open?x=1"}, kWaitMs);
    PageServices::get().openExternalUrl = nullptr;
}

// Written out instead of using QTEST_MAIN because the shared OpenGL attribute and the bridge
// scheme have to be set up before the application object exists.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::registerBridgeScheme();
    // Lets QSignalSpy store signal arguments of this pointer type.
    qRegisterMetaType<const Page*>("const Page*");
    QApplication app(argc, argv);
    // Created after the application, so it is destroyed first and its widgets never outlive the
    // QApplication.
    TestPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_page.moc"
