// The IE view and an IE-kernel page with real pages from a local server: title, loading and
// history, the view set up ahead for the next IE tab, hovered-link status, new windows never
// opened, a document closing its window, full screen, zoom steps, printing to PDF, the tab's
// picture, the renderer META entries read from the main frame only, extra request headers, local
// paths, the engine's error pages kept off, the find box, the IE dialog page, and the kernel slots
// without a view.

#include "IeTestSupport.h"

#include "PageServices.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

using namespace ietest;

namespace {
kvtest::HttpResponse html(const QByteArray& text)
{
    return kvtest::HttpResponse::text(text, 200, "text/html");
}
} // namespace

class TestIeView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void titleLoadingAndHistory();
    void laterViewsTakeASpareView();
    void hoveredLinkIsTheStatus();
    void newWindowsAreNeverOpened();
    void documentClosesItsWindow();
    void fullScreenOnTheDocumentsRequest();
    void zoomSteps();
    void printsToPdf();
    void grabShowsThePage();
    void rendererMetasOfTheMainFrame();
    void headersLocalPathsAndErrors();
    void findBox();
    void kernelSlotsWithoutAView();
    void dialogPageGoesWithItsDialog();

private:
    kvtest::TestHttpServer server_;
    FakeWindow window_;
    PageHolder tab_;
    QTemporaryDir dir_;
};

void TestIeView::initTestCase()
{
    QVERIFY(server_.start());
    server_.route("/a.html", html("<html><head><title>A</title></head>"
                                  "<body style=\"margin:0;background:rgb(0,128,255)\">"
                                  "<a href=\"/b.html\" style=\"display:block;position:absolute;left:0;top:0;"
                                  "width:300px;height:200px;background:white\">to b</a></body></html>"));
    server_.route("/b.html", html("<html><head><title>B</title></head><body>b</body></html>"));
    server_.route("/opener.html", html("<html><head><title>Opener</title><script>"
                                       "function openIt(){window.open('/b.html');}"
                                       "</script></head><body>opener</body></html>"));
    server_.route("/closer.html", html("<html><head><title>Closer</title></head><body>closer</body></html>"));
    server_.route("/full.html", html("<html><head><title>Full</title><script>"
                                     "document.addEventListener('keydown', function(){"
                                     "document.documentElement.requestFullscreen();});"
                                     "</script></head><body>full</body></html>"));
    server_.route("/metas.html",
                  html("<html><head><title>Metas</title><meta name=\"renderer\" content=\"first|x\">"
                       "<meta name=\"renderer\" content=\"second|y\"></head>"
                       "<body><div name=\"renderer\" content=\"div|z\"></div><iframe src=\"/frame.html\"></iframe>"
                       "</body></html>"));
    server_.route("/frame.html", html("<html><head><meta name=\"renderer\" content=\"frame|w\"></head>"
                                      "<body>frame</body></html>"));
    server_.route("/headers.html", html("<html><body>headers</body></html>"));
    server_.route("/find.html", html("<html><head><title>Find</title></head><body>needle hay needle</body></html>"));
}

void TestIeView::cleanup()
{
    tab_.close();
    window_ = FakeWindow();
}

void TestIeView::titleLoadingAndHistory()
{
    Page* p = tab_.open(&window_, server_.url("/a.html"), 1);
    QSignalSpy properties(p, &Page::dispalyPropertiesChanged);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("A") && !p->loading, kWaitMs);
    QCOMPARE(p->GetTitle(), QStringLiteral("A"));
    QVERIFY(!p->cefViewWidget());

    p->load(server_.url("/b.html"));
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("B") && p->canGoBack && !p->loading, kWaitMs);
    QCOMPARE(p->GetUrl(), server_.url("/b.html"));
    QVERIFY(!p->canGoForward);

    p->goBack();
    QTRY_COMPARE_WITH_TIMEOUT(p->GetUrl(), server_.url("/a.html"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(p->canGoForward && !p->loading, kWaitMs);
    p->goForward();
    QTRY_COMPARE_WITH_TIMEOUT(p->GetUrl(), server_.url("/b.html"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!p->loading, kWaitMs);

    const int before = server_.requestCount("/b.html");
    p->reload();
    QTRY_VERIFY_WITH_TIMEOUT(server_.requestCount("/b.html") > before, kWaitMs);

    QList<int> seen;
    for (const auto& args : properties)
        seen << args.at(1).toInt();
    for (int property : {int(Page::kLoadingState), int(Page::kAddress), int(Page::kFavicon), int(Page::kZoom)})
        QVERIFY2(seen.contains(property), qPrintable(QString::number(property)));
    QCOMPARE(p->zoomText, QStringLiteral("100%"));
}

// Once an IE view has loaded a document, the next view's renderer is already running when it is
// made; its first document still has no page to go back to, and the one after that has its own.
void TestIeView::laterViewsTakeASpareView()
{
    Page* first = tab_.open(&window_, server_.url("/a.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("A") && !first->loading, kWaitMs);
    // Made ahead once the first view has drawn its document: a view of the profile in no IE view,
    // set up in a window kept off the screen, its renderer running.
    QWebEngineProfile* profile = first->ieViewWidget()->profile();
    auto spare = [profile]() -> WebAxWidget* {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* view = qobject_cast<WebAxWidget*>(w);
            if (view && !qobject_cast<QIeView*>(view->parentWidget()) && view->page()->profile() == profile
                && view->page()->renderProcessPid() > 0 && view->focusProxy())
                return view;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(spare(), kWaitMs);
    WebAxWidget* ready = spare();
    QVERIFY(ready->isVisible());
    QVERIFY(ready->window()->testAttribute(Qt::WA_DontShowOnScreen));
    QVERIFY(!ready->window()->testAttribute(Qt::WA_QuitOnClose));

    // The next IE tab takes it: its first document finds the renderer running, leaves no entry
    // before it, and shows in the tab's window.
    PageHolder second;
    FakeWindow secondWindow;
    Page* p = second.open(&secondWindow, server_.url("/a.html"), 1);
    QCOMPARE(p->ieViewWidget()->webBrowser(), ready);
    QCOMPARE(ready->window(), second.holder.get());
    QVERIFY(ready->page()->renderProcessPid() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(secondWindow.titles.contains("A") && !p->loading, kWaitMs);
    QCOMPARE(p->GetUrl(), server_.url("/a.html"));
    QVERIFY(!p->canGoBack);
    QCOMPARE(ready->page()->history()->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage image = second.holder->grab().toImage();
            return image.pixelColor(image.width() - 20, image.height() - 20) == QColor(0, 128, 255)
                   && image.pixelColor(50, 50) == QColor(Qt::white);
        }(),
        kWaitMs);
    p->load(server_.url("/b.html"));
    QTRY_VERIFY_WITH_TIMEOUT(secondWindow.titles.contains("B") && p->canGoBack && !p->loading, kWaitMs);
    // That tab's first document makes the next spare.
    QTRY_VERIFY_WITH_TIMEOUT(spare() && spare() != ready, kWaitMs);
}

void TestIeView::hoveredLinkIsTheStatus()
{
    Page* p = tab_.open(&window_, server_.url("/a.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("A") && !p->loading, kWaitMs);
    WebAxWidget* view = p->ieViewWidget()->webBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->focusProxy(), &move);
            return window_.statuses.contains(server_.url("/b.html"));
        }(),
        kWaitMs);
}

void TestIeView::newWindowsAreNeverOpened()
{
    Page* p = tab_.open(&window_, server_.url("/opener.html"), 1);
    QSignalSpy newWindows(p, &Page::ieNewWindow3);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Opener") && !p->loading, kWaitMs);
    // Windows on the screen only: the engine keeps hidden top-level widgets of its own, and the
    // spare view's holder is shown off the screen once the machine gets to it.
    auto shownWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && !w->testAttribute(Qt::WA_DontShowOnScreen) ? 1 : 0;
        return n;
    };
    const int windows = shownWindows();

    evalJs(iePage(p), "openIt()");
    QTRY_COMPARE_WITH_TIMEOUT(newWindows.size(), 1, kWaitMs);
    QCOMPARE(newWindows.first().first().toString(), server_.url("/b.html"));
    // Nothing was opened: no window, and the page stays where it was.
    QCOMPARE(shownWindows(), windows);
    QCOMPARE(p->GetUrl(), server_.url("/opener.html"));
    QCOMPARE(newWindows.size(), 1);
}

void TestIeView::documentClosesItsWindow()
{
    Page* p = tab_.open(&window_, server_.url("/closer.html"), 1);
    QSignalSpy closing(p, &Page::ieWindowClosing);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Closer") && !p->loading, kWaitMs);
    evalJs(iePage(p), "window.close()");
    QTRY_COMPARE_WITH_TIMEOUT(closing.size(), 1, kWaitMs);
    QCOMPARE(closing.first().first().value<Page*>(), p);
    // The window decides: the page is still there.
    QVERIFY(tab_.page);
}

void TestIeView::fullScreenOnTheDocumentsRequest()
{
    Page* p = tab_.open(&window_, server_.url("/full.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Full") && !p->loading, kWaitMs);
    WebAxWidget* view = p->ieViewWidget()->webBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy(), kWaitMs);
    // A key press is the user's gesture the engine asks for.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTest::keyClick(view->focusProxy(), Qt::Key_F);
            return window_.fullscreen.contains(true);
        }(),
        kWaitMs);
    p->exitFullscreen();
    QTRY_VERIFY_WITH_TIMEOUT(window_.fullscreen.contains(false), kWaitMs);
}

void TestIeView::zoomSteps()
{
    Page* p = tab_.open(&window_, server_.url("/b.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("B") && !p->loading, kWaitMs);
    QIeView* view = p->ieViewWidget();
    QCOMPARE(view->GetZoom(), 100);

    p->zoomIn();
    QCOMPARE(p->zoomText, QStringLiteral("110%"));
    QCOMPARE(view->GetZoom(), 110);
    p->zoomOut();
    p->zoomOut();
    QCOMPARE(view->GetZoom(), 90);
    for (int i = 0; i < 30; ++i)
        p->zoomIn();
    QCOMPARE(view->GetZoom(), 500);
    for (int i = 0; i < 30; ++i)
        p->zoomOut();
    QCOMPARE(view->GetZoom(), 30);
    p->zoomReset();
    QCOMPARE(view->GetZoom(), 100);

    // Outside the engine's range nothing changes; what was set is what is read back.
    view->SetZoom(5);
    view->SetZoom(600);
    QCOMPARE(view->GetZoom(), 100);
    view->SetZoom(150);
    QCOMPARE(view->GetZoom(), 150);
    QTRY_COMPARE_WITH_TIMEOUT(evalJs(iePage(p), "Math.round(window.innerWidth * 1.5 / document.documentElement.clientWidth * 100)")
                                  .toInt(),
                              150, kWaitMs);
}

void TestIeView::printsToPdf()
{
    Page* p = tab_.open(&window_, server_.url("/b.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("B") && !p->loading, kWaitMs);
    const QString path = dir_.filePath("ie.pdf");
    QSignalSpy printed(iePage(p), &QWebEnginePage::pdfPrintingFinished);
    p->printToPDF(path);
    QTRY_COMPARE_WITH_TIMEOUT(printed.size(), 1, kWaitMs);
    QCOMPARE(printed.first().at(1).toBool(), true);
    QVERIFY(QFileInfo(path).size() > 100);
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
}

void TestIeView::grabShowsThePage()
{
    Page* p = tab_.open(&window_, server_.url("/a.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("A") && !p->loading, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage image = tab_.holder->grab().toImage();
            const QColor outside = image.pixelColor(image.width() - 20, image.height() - 20);
            const QColor link = image.pixelColor(50, 50);
            return outside == QColor(0, 128, 255) && link == QColor(Qt::white);
        }(),
        kWaitMs);
}

void TestIeView::rendererMetasOfTheMainFrame()
{
    QIeView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy complete(&view, &QIeView::Ie_DocumentComplete);
    QSignalSpy metas(&view, &QIeView::Ie_DocumentMetaComplete);
    view.NavigateToUrl(server_.url("/metas.html"));
    QVERIFY(metas.wait(kWaitMs));
    QCOMPARE(metas.first().first().toStringList(), (QStringList{"first|x", "second|y"}));
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/frame.html"), 1, kWaitMs);
    // The frame's document completed too; only the page's counts.
    QCOMPARE(complete.size(), 1);
    QCOMPARE(metas.size(), 1);
    QCOMPARE(view.GetUrl(), server_.url("/metas.html"));
}

void TestIeView::headersLocalPathsAndErrors()
{
    QIeView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy complete(&view, &QIeView::Ie_DocumentComplete);

    view.NavigateToUrl(server_.url("/headers.html"), "X-Kv-One: 1\r\nX-Kv-Two: two\r\n");
    QVERIFY(complete.wait(kWaitMs));
    QCOMPARE(server_.lastRequest("/headers.html").header("X-Kv-One"), QByteArray("1"));
    QCOMPARE(server_.lastRequest("/headers.html").header("X-Kv-Two"), QByteArray("two"));

    // A local path is shown as that file.
    const QString local = dir_.filePath("local.html");
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>Local</title></head><body>local</body></html>");
    f.close();
    QSignalSpy titles(&view, &QIeView::Ie_TitleChange);
    complete.clear();
    view.NavigateToUrl(local);
    QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty() && titles.last().first().toString() == "Local", kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(view.GetUrl(), QUrl::fromLocalFile(local).toString(), kWaitMs);
    // The title comes before the document is complete: its completion must not be taken for the next.
    QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), kWaitMs);

    // A failed load shows no page of the engine's own: the document stays.
    complete.clear();
    QSignalSpy errors(view.webBrowser(), &WebAxWidget::NavigateError);
    view.NavigateToUrl(QStringLiteral("http://127.0.0.1:1/refused"));
    QVERIFY(complete.wait(kWaitMs));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("http://127.0.0.1:1/refused"));
    QCOMPARE(evalJs(view.webBrowser()->page(), "document.body.innerText").toString(), QStringLiteral("local"));
}

void TestIeView::findBox()
{
    Page* p = tab_.open(&window_, server_.url("/find.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("Find") && !p->loading, kWaitMs);
    QIeView* view = p->ieViewWidget();
    QVERIFY(!view->IsFindShown());
    p->showFindBar();
    QVERIFY(view->IsFindShown());
    auto* box = view->findChild<QLineEdit*>("findBox");
    QVERIFY(box);
    QTest::keyClicks(box, "needle");
    QTRY_VERIFY_WITH_TIMEOUT(box->property("found").isValid() && box->property("found").toBool(), kWaitMs);
    QTest::keyClicks(box, "zz");
    QTRY_VERIFY_WITH_TIMEOUT(!box->property("found").toBool(), kWaitMs);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(box->property("found").toBool(), kWaitMs);
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!view->IsFindShown());
}

void TestIeView::kernelSlotsWithoutAView()
{
    // Neither switch makes a view it does not have.
    Page* p = tab_.open(&window_, server_.url("/b.html"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("B"), kWaitMs);
    p->changeChromeKernel();
    QCOMPARE(p->GetKernelType(), 1);
    QVERIFY(!p->cefViewWidget());
    tab_.close();

    p = tab_.open(&window_, server_.url("/b.html"), 0);
    p->changeIEKernel();
    QCOMPARE(p->GetKernelType(), 0);
    QVERIFY(!p->ieViewWidget());
}

void TestIeView::dialogPageGoesWithItsDialog()
{
    Page* p = tab_.open(&window_, server_.url("/b.html"), 1);
    const QWidgetList before = QApplication::topLevelWidgets();
    p->openDialogIE(server_.url("/a.html"));
    QPointer<QDialog> dialog;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<QDialog*>(w);
        if (!before.contains(w) && candidate && candidate->findChild<Page*>())
            dialog = candidate;
    }
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QPointer<Page> inner = dialog->findChild<Page*>();
    QVERIFY(inner);
    QCOMPARE(inner->GetKernelType(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window_.titles.contains("A"), kWaitMs);

    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog && !inner, kWaitMs);
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qRegisterMetaType<const Page*>("const Page*");
    qRegisterMetaType<Page*>("Page*");
    QApplication app(argc, argv);
    TestIeView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ieview.moc"
