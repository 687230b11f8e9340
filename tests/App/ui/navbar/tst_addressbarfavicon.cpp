// A real page with a site icon, served locally: the icon it reports lands in the favicon index
// under the page's host, and the address bar's completion row for that address paints it.
#include "../../browser/bridge/LoadWatchingWindow.h"
#include "AddressBarCompleter.h"
#include "FaviconManager.h"
#include "Kv_Control_AddressBar.h"
#include "Page.h"
#include "PageServices.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Follows one icon through the program in a single test: a local server hands out a page and its
// PNG, a Page loads them, the recordFavicon hook passes the reported path to FaviconManager, and
// the result is read back through getFavicon, from the JSON file on disk and as a painted pixel in
// the drop-down. The order matters, because the address bar half relies on the icon that the page
// half has stored. FakeWindow stands in for the browser window and notes when the page is gone.
const int kWaitMs = 30000;

class FakeWindow : public LoadWatchingWindow {
public:
    // Counted so that the end of the test can wait until the close has gone through.
    void OnPageDestroyed(RootPage*) override { ++destroyed; }
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool* handled) override
    {
        *handled = false;
    }
    int destroyed = 0;
};
} // namespace

class TestAddressBarFavicon : public QObject {
    Q_OBJECT

private slots:
    void pageIconReachesIndexAndRow()
    {
        kvtest::TestHttpServer server;
        QVERIFY(server.start());
        // One flat colour lets the painted row be checked by comparing a single pixel.
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        server.route("/red.png", kvtest::HttpResponse::text(png, 200, "image/png"));
        server.route("/site.html", kvtest::HttpResponse::text(
                                       "<html><head><link rel=\"icon\" href=\"/red.png\"></head><body>site</body></html>",
                                       200, "text/html"));
        // As the application sets it at start-up.
        PageServices::get().recordFavicon = [](const QString& url, const QString& iconPath) {
            FaviconManager::instance()->setFavicon(url, iconPath);
        };

        FakeWindow window;
        QWidget holder;
        holder.resize(800, 600);
        auto* layout = new QVBoxLayout(&holder);
        const QString address = server.url("/site.html");
        // QPointer turns null when the page object is deleted, and the last wait of the test
        // relies on that.
        QPointer<Page> page = new Page(&window, nullptr, address, QString(), 0, &holder);
        page->setWindowFlags(Qt::Widget);
        layout->addWidget(page);
        holder.show();
        // Loading, fetching the icon and calling the hook need a running event loop, so the index
        // is polled for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!FaviconManager::instance()->getFavicon(address).isEmpty(), kWaitMs);
        const QString iconFile = FaviconManager::instance()->getFavicon(address);
        QFile index(FaviconManager::instance()->filePath());
        QVERIFY(index.open(QIODevice::ReadOnly));
        // The file's keys are bare hosts, without scheme, port or path, and the value is the same
        // file path that getFavicon returned.
        QCOMPARE(QJsonDocument::fromJson(index.readAll()).object().value(QUrl(address).host()).toString(), iconFile);
        QVERIFY(!QImage(iconFile).isNull());

        QWidget barWindow;
        auto* barLayout = new QVBoxLayout(&barWindow);
        auto* bar = new Kv_Control_AddressBar(false, {address}, &barWindow);
        barLayout->addWidget(bar);
        barWindow.resize(600, 80);
        barWindow.show();
        barWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&barWindow));
        bar->lineEdit()->setFocus();
        QTest::keyClicks(bar->lineEdit(), QStringLiteral("http://"));
        QTRY_VERIFY(bar->completer()->isVisible());
        QListView* list = bar->completer()->listView();
        const QRect row = list->visualRect(bar->completer()->model()->index(0, 0));
        auto iconPixel = [&] {
            const QImage shot = list->viewport()->grab().toImage();
            // The grab is in device pixels: for a row starting at 0,0 on a screen with ratio 2,
            // the point 12,16 becomes 24,32.
            return shot.pixelColor(QPoint(row.left() + 12, row.top() + 16) * shot.devicePixelRatio());
        };
        QTRY_COMPARE(iconPixel(), QColor(Qt::red));

        page->close();
        // Either sign will do: the window was told of the destruction, or the page object no
        // longer exists.
        QTRY_VERIFY_WITH_TIMEOUT(window.destroyed > 0 || !page, kWaitMs);
    }
};

// Written out instead of QTEST_MAIN because the attribute and the scheme registration come before
// the QApplication; Qt wants context sharing set before the application object is built.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::registerBridgeScheme();
    QApplication app(argc, argv);
    TestAddressBarFavicon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addressbarfavicon.moc"
