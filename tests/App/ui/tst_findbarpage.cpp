// The find bars against a real page with three matches, served from a local HTTP server: text typed
// into the floating bar counts "1/3", Down steps to "2/3", Esc ends the search (the empty search
// before the stop) and the highlight goes; the embedded bar's "Case sensitive" re-sends the text to
// the page, and Ctrl+Esc leaves it open; Find over a selection starts with the selected text.

#include "../browser/bridge/LoadWatchingWindow.h"
#include "Page.h"
#include "PageWidgets.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {
const int kWaitMs = 20000;

class FakeWindow : public LoadWatchingWindow {
public:
    void OnPageDestroyed(RootPage*) override { ++destroyed; }
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool* handled) override
    {
        *handled = false;
    }
    void OnPageLoadEnd(RootPage*) override { ++loadEnds; }
    int loadEnds = 0;
    int destroyed = 0;
};

// Pixels of the engine's match highlight (yellow, and orange for the active match) on screen where
// the page is: the page itself is black text on white.
int highlightPixels(QWidget* view)
{
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 100 && c.blue() < 120)
                ++count;
        }
    return count;
}
} // namespace

class TestFindBarPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void floatingBarCountsStepsAndStops();
    void embeddedBarResendsOnCaseChange();
    void selectedTextStartsTheBar();

private:
    Page* openPage();
    kvtest::TestHttpServer server_;
    FakeWindow window_;
    std::unique_ptr<QWidget> holder_;
    QPointer<Page> page_;
};

void TestFindBarPage::initTestCase()
{
    QVERIFY(server_.start());
    server_.route("/find.html", kvtest::HttpResponse::text(
                                    "<html><body><p>Needle</p><p>hay needle</p><p>needle hay</p><p>needle</p>"
                                    "</body></html>",
                                    200, "text/html"));
}

Page* TestFindBarPage::openPage()
{
    holder_.reset(new QWidget);
    holder_->resize(800, 600);
    auto* layout = new QVBoxLayout(holder_.get());
    page_ = new Page(&window_, nullptr, server_.url("/find.html"), QString(), 0, holder_.get());
    page_->setWindowFlags(Qt::Widget);
    layout->addWidget(page_);
    holder_->show();
    return page_;
}

void TestFindBarPage::cleanup()
{
    if (page_) {
        page_->close();
        QTRY_VERIFY_WITH_TIMEOUT(window_.destroyed > 0 || !page_, kWaitMs);
    }
    holder_.reset();
    window_ = FakeWindow();
}

void TestFindBarPage::floatingBarCountsStepsAndStops()
{
    Page* page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    page->showFindBar();
    Kv_Control_FindBar2* bar = page->floatingFindBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    bar->activateWindow();
    // The bar matches case: "Needle" is not one of the matches.
    QTest::keyClicks(bar->lineEdit(), QStringLiteral("needle"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->resultText(), QStringLiteral("1/3"), kWaitMs);
    QVERIFY(bar->counter()->isVisible());
    bar->findChild<QToolButton*>(QStringLiteral("buttonDown"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(bar->resultText(), QStringLiteral("2/3"), kWaitMs);
    QWidget* view = page->cefViewWidget();
    QTRY_VERIFY_WITH_TIMEOUT(highlightPixels(view) > 50, kWaitMs);

    QStringList order;
    connect(bar, &Kv_Control_FindBar2::search, this,
            [&order](const QString& text, bool matchCase) { order << QStringLiteral("search '%1' %2").arg(text).arg(matchCase); });
    connect(bar, &Kv_Control_FindBar2::searchStop, this, [&order] { order << QStringLiteral("stop"); });
    QTest::keyClick(bar->lineEdit(), Qt::Key_Escape);
    QCOMPARE(order, (QStringList{"search '' 1", "stop"}));
    QVERIFY(!bar->isVisible());
    QVERIFY(!page->findBarShown);
    QTRY_COMPARE_WITH_TIMEOUT(highlightPixels(view), 0, kWaitMs);
}

void TestFindBarPage::embeddedBarResendsOnCaseChange()
{
    Page* page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    auto* bar = page->findChild<Kv_Control_FindBar*>();
    QVERIFY(bar);
    bar->show();
    auto* edit = bar->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    QTest::keyClicks(edit, QStringLiteral("needle"));
    // Without case: all four.
    QTRY_COMPARE_WITH_TIMEOUT(bar->resultText(), QStringLiteral("1/4"), kWaitMs);
    QSignalSpy search(bar, &Kv_Control_FindBar::signalSearch);
    bar->findChild<QCheckBox*>(QStringLiteral("checkBox"))->click();
    QCOMPARE(search.takeFirst(), (QVariantList{"needle", true}));
    QTRY_COMPARE_WITH_TIMEOUT(bar->resultText(), QStringLiteral("1/3"), kWaitMs);

    QKeyEvent ctrlEsc(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier);
    QApplication::sendEvent(bar, &ctrlEsc);
    QVERIFY(bar->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar, &esc);
    QVERIFY(!bar->isVisible());
    QCOMPARE(search.takeFirst(), (QVariantList{"", true}));
}

// Find on a page with text selected: the bar asks the page for its selection and starts with it.
void TestFindBarPage::selectedTextStartsTheBar()
{
    Page* page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(window_.loadEnds > 0, kWaitMs);
    bool selected = false;
    page->cefViewWidget()->page()->runJavaScript(
        "window.getSelection().selectAllChildren(document.getElementsByTagName('p')[1]); "
        "window.getSelection().toString()",
        [&selected](const QVariant& v) { selected = v.toString() == QLatin1String("hay needle"); });
    QTRY_VERIFY_WITH_TIMEOUT(selected, kWaitMs);
    page->showFindBar();
    Kv_Control_FindBar2* bar = page->floatingFindBar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->lineEdit()->text(), QStringLiteral("hay needle"), kWaitMs);
    QTest::keyClick(bar->lineEdit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The page objects of the browser's render side, as the program installs them.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestFindBarPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_findbarpage.moc"
