// The page watermark on real pages served from 127.0.0.1: a load shows the fixed layer, mouse
// events go through it, the page cannot remove or restyle it for good, module systems and
// absolutely placed content, and a page loaded after the switch went off has none.
#include "ConfigFixture.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "WatermarkManager.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

namespace {

// An upper limit for page loads and scripts; the waits end as soon as their condition holds.
const int kWaitMs = 30000;

// The background and button are white, so red on screen can only come from the watermark. The
// button covers 0 to 300 by 0 to 200 and counts its clicks in window.clicked; the box has a fixed
// place that shows any shift of the layout.
const char kPlain[] =
    "<html><body style=\"margin:20px;background:#ffffff\">"
    "<button id=\"btn\" style=\"position:absolute;left:0;top:0;width:300px;height:200px;background:#ffffff;"
    "border:0\" onclick=\"window.clicked = (window.clicked || 0) + 1\"></button>"
    "<div id=\"box\" style=\"position:absolute;left:100px;top:230px;width:40px;height:40px\"></div>"
    "</body></html>";

// A page with an AMD loader and a CommonJS module of its own.
const char kAmd[] =
    "<html><head><script>var module = {exports: {}};"
    "window.defined = [];"
    "window.define = function (f) { window.defined.push(f()); };"
    "window.define.amd = {};</script></head>"
    "<body style=\"background:#ffffff\">amd</body></html>";

// Turns the load-end callback into a counter that tests can wait on: they note the number, start a
// load and wait for it to grow.
class CountingWindow : public LoadWatchingWindow {
public:
    void OnPageLoadEnd(RootPage *page) override
    {
        ++loads;
        LoadWatchingWindow::OnPageLoadEnd(page);
    }
    int loads = 0;
};

} // namespace

// One page stays open across the tests, which run in the order they are declared, and the
// watermark is checked from two sides: scripts read the layer's element and computed style, and a
// screen grab counts its red pixels.
class TestWatermarkPage : public QObject {
    Q_OBJECT

    kvtest::TestHttpServer server_;
    // The page holds a pointer to this window, so it is declared before holder_ and thus destroyed
    // after it.
    CountingWindow window_;
    // Owns the page as its Qt parent; resetting it destroys the page as well.
    std::unique_ptr<QWidget> holder_;
    Page *page_ = nullptr;

    QWebEnginePage *web() { return page_->cefViewWidget()->page(); }

    // Makes the asynchronous script call look synchronous by running the event loop until the
    // callback comes. On a timeout it logs the script and gives an invalid QVariant, which reads
    // as 0, false or empty.
    QVariant js(const QString &script)
    {
        QVariant result;
        bool done = false;
        web()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
            qWarning() << "script did not finish" << script;
        return result;
    }

    void open(const char *path)
    {
        // Destroys the page opened before, if there is one, so page_ must not be used between here
        // and its new value.
        holder_.reset(new QWidget);
        holder_->resize(600, 400);
        // Placed in the screen's corner at 600 by 400, which leaves the 580 by 380 area grabbed by
        // redPixels() inside the window.
        holder_->move(0, 0);
        auto *layout = new QVBoxLayout(holder_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page_ = new Page(&window_, nullptr, server_.url(QLatin1String(path)), QString(), 0, holder_.get());
        // Makes the page a plain child widget, so the layout can hold it inside the holder instead
        // of it being a window of its own.
        page_->setWindowFlags(Qt::Widget);
        layout->addWidget(page_);
        holder_->show();
        QVERIFY(QTest::qWaitForWindowExposed(holder_.get()));
    }

    // Navigates (or reloads with an empty path) and waits for the load's end.
    bool load(const char *path)
    {
        // Noted before the navigation starts, so a load that ends early is not missed and an older
        // one is not taken for it.
        const int before = window_.loads;
        if (path)
            page_->cefViewWidget()->navigateToUrl(server_.url(QLatin1String(path)));
        else
            page_->cefViewWidget()->browserReload();
        return QTest::qWaitFor([&] { return window_.loads > before; }, kWaitMs);
    }

    // Polls for up to ten seconds, since the layer may come, or come back, a moment after the load
    // or the script. It reads computed style, so a layer that is present but hidden, or has lost
    // its fixed position, does not count.
    bool hasLayer()
    {
        return QTest::qWaitFor(
            [&] {
                return js(QStringLiteral("(function(){var e=document.getElementsByClassName('__wm')[0];"
                                         "return !!e && getComputedStyle(e).display !== 'none' && "
                                         "getComputedStyle(e).position === 'fixed';})()"))
                    .toBool();
            },
            10000);
    }

    // Red pixels of the watermark text on screen over the page's white.
    int redPixels()
    {
        // Grabs the screen and not the widget, so the count covers what is really drawn on top of
        // the page.
        const QPoint origin = page_->mapToGlobal(QPoint(0, 0));
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), 580, 380).toImage();
        // Takes every second pixel both ways, about 290 by 190 samples. White fails the test
        // through its high green and blue, while the limits leave room for the softened edges of
        // red letters.
        int red = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 100 && c.blue() < 100)
                    ++red;
            }
        return red;
    }

private slots:
    void initTestCase()
    {
        fixture::freshStart();
        QVERIFY(server_.start());
        server_.route("/plain.html", kvtest::HttpResponse::text(kPlain, 200, "text/html"));
        server_.route("/amd.html", kvtest::HttpResponse::text(kAmd, 200, "text/html"));
        // Large, bold, unrotated letters in pure opaque red give redPixels() plenty to count. Text
        // and switch are set before the first page opens, so that its load already has the layer.
        WatermarkParameter p = WatermarkManager::instance()->parameter();
        p.text = QStringLiteral("WMWMWMWM");
        p.color = QColor(255, 0, 0, 255);
        p.rotation = 0;
        p.font.setPixelSize(40);
        p.font.setBold(true);
        WatermarkManager::instance()->setParameter(p);
        Config::setEnableWatermark(true);
        open("/plain.html");
        QVERIFY(QTest::qWaitFor([&] { return window_.loads > 0; }, kWaitMs));
    }
    void cleanupTestCase()
    {
        // The page goes first, so none is left open when the manager is released.
        holder_.reset();
        WatermarkManager::release();
    }

    void loadShowsLayer()
    {
        QVERIFY(hasLayer());
        QCOMPARE(js(QStringLiteral("document.getElementsByClassName('__wm').length")).toInt(), 1);
        const QString style = QStringLiteral("getComputedStyle(document.getElementsByClassName('__wm')[0])");
        QCOMPARE(js(style + QStringLiteral(".pointerEvents")).toString(), QStringLiteral("none"));
        QCOMPARE(js(style + QStringLiteral(".zIndex")).toString(), QStringLiteral("1000000"));
        QVERIFY(js(style + QStringLiteral(".backgroundImage")).toString().contains(QLatin1String("data:image/svg+xml;base64,")));
        QCOMPARE(js(QStringLiteral("document.body.firstChild.className")).toString(), QStringLiteral("__wm"));
        // Drawn over the page: its text colour is on screen above the white page.
        QTRY_VERIFY_WITH_TIMEOUT(redPixels() > 50, 10000);
    }

    void clickReachesPage()
    {
        QVERIFY(hasLayer());
        // elementFromPoint passes over elements with pointer-events none, so getting the button at
        // 50, 50 shows that the layer above it lets the mouse through.
        QCOMPARE(js(QStringLiteral("document.elementFromPoint(50, 50).id")).toString(), QStringLiteral("btn"));
        // A web view takes its input in an inner widget, which it names as its focus proxy; the
        // click is sent there.
        QWidget *input = page_->cefViewWidget()->webView()->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("window.clicked || 0")).toInt(), 1, 10000);
    }

    void absolutelyPlacedBoxStays()
    {
        QVERIFY(hasLayer());
        // The body keeps its position, so the box stays where the page put it.
        QCOMPARE(js(QStringLiteral("getComputedStyle(document.body).position")).toString(), QStringLiteral("static"));
        // With a positioned body, the box would be placed from the body's corner, which the 20
        // pixel margin moves: it would read 250 and 120 instead of 230 and 100.
        QCOMPARE(js(QStringLiteral("document.getElementById('box').getBoundingClientRect().top")).toInt(), 230);
        QCOMPARE(js(QStringLiteral("document.getElementById('box').getBoundingClientRect().left")).toInt(), 100);
    }

    void pageCannotDropIt_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("removed") << QStringLiteral("document.getElementsByClassName('__wm')[0].remove()");
        QTest::newRow("hidden by style") << QStringLiteral("document.getElementsByClassName('__wm')[0].style.display='none'");
        QTest::newRow("style replaced")
            << QStringLiteral("document.getElementsByClassName('__wm')[0].setAttribute('style','opacity:0')");
        // Takes the button and box away along with the layer, so the layer has to return to an
        // empty body.
        QTest::newRow("all children removed") << QStringLiteral("document.body.innerHTML = ''");
    }
    void pageCannotDropIt()
    {
        QFETCH(QString, attack);
        // A new load for each row, so no row starts from the damage done by the one before.
        QVERIFY(load("/plain.html"));
        QVERIFY(hasLayer());
        // The added 0 makes the script end in a plain number, so no element or function has to be
        // converted for the callback.
        js(attack + QStringLiteral("; 0"));
        QVERIFY(hasLayer());
        // Exactly one: bringing the layer back must not leave a second beside it.
        QCOMPARE(js(QStringLiteral("document.getElementsByClassName('__wm').length")).toInt(), 1);
        QCOMPARE(js(QStringLiteral("getComputedStyle(document.getElementsByClassName('__wm')[0]).pointerEvents")).toString(),
                 QStringLiteral("none"));
    }

    void amdPage()
    {
        QVERIFY(load("/amd.html"));
        QVERIFY(hasLayer());
        // The library run after the page's loaders exist (a late injection) still leaves __svgWM on
        // window, besides handing it to the loaders.
        js(QStringLiteral("delete window.__svgWM; 0"));
        const QString library = QString::fromUtf8(WatermarkManager::instance()->libraryScript());
        QVERIFY(!library.isEmpty());
        js(library + QStringLiteral("\n; 0"));
        QCOMPARE(js(QStringLiteral("typeof window.__svgWM")).toString(), QStringLiteral("function"));
        QCOMPARE(js(QStringLiteral("typeof module.exports")).toString(), QStringLiteral("function"));
        // The page's define runs the function it is given and keeps the result. The last entry is
        // read because the load itself may have added earlier ones.
        QCOMPARE(js(QStringLiteral("typeof window.defined[window.defined.length - 1]")).toString(), QStringLiteral("function"));
        js(QStringLiteral("document.getElementsByClassName('__wm')[0].remove(); 0"));
        js(QString::fromUtf8(WatermarkManager::instance()->script()) + QStringLiteral("; 0"));
        QVERIFY(hasLayer());
    }

    // A page the IE kernel shows gets the watermark too.
    void ieKernelPageHasIt()
    {
        open("/plain.html");
        QVERIFY(QTest::qWaitFor([&] { return window_.loads > 0; }, kWaitMs));
        page_->setKernelType(1, server_.url(QStringLiteral("/plain.html")));
        QTRY_COMPARE_WITH_TIMEOUT(page_->GetKernelType(), 1, kWaitMs);
        // Judged by pixels alone, since js() speaks only to the Chromium view.
        QTRY_VERIFY_WITH_TIMEOUT(redPixels() > 50, kWaitMs);
        // The cases after this one read a Chromium-kernel page.
        const int before = window_.loads;
        open("/plain.html");
        QVERIFY(QTest::qWaitFor([&] { return window_.loads > before; }, kWaitMs));
    }

    // The switch takes effect at the next load: the open page keeps its layer, and the reloaded
    // one has neither layer, library function nor red pixels.
    void disabledNextLoadHasNone()
    {
        QVERIFY(load("/plain.html"));
        QVERIFY(hasLayer());
        Config::setEnableWatermark(false);
        WatermarkManager::instance()->notifyWindows(false);
        // The open page keeps what it shows until its next load.
        QVERIFY(hasLayer());
        QVERIFY(load(nullptr));
        QCOMPARE(js(QStringLiteral("document.getElementsByClassName('__wm').length")).toInt(), 0);
        QCOMPARE(js(QStringLiteral("typeof window.__svgWM")).toString(), QStringLiteral("undefined"));
        QTRY_COMPARE_WITH_TIMEOUT(redPixels(), 0, 10000);
        // And on again: the next load has it back.
        Config::setEnableWatermark(true);
        QVERIFY(load("/plain.html"));
        QVERIFY(hasLayer());
    }
};

int main(int argc, char **argv)
{
    // This attribute has to be set before the application object exists, which is why the test has
    // its own main instead of the QtTest macro.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Installed before any page is created, since the pages opened by the test need the render
    // side to be in place.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestWatermarkPage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_watermarkpage.moc"
