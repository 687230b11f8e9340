// A real page and the zoom store: a factor chosen on one page of a host is applied to a page of
// another path of that host, after the store has been read again from its file.
#include "BrowserScaleMgr.h"
#include "Page.h"
#include "PageServices.h"
#include "PageTestSupport.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QFile>
#include <QWebEnginePage>
#include <QtTest>

// Ties real pages to the zoom store as the browser does: initTestCase() points the two zoom
// services at the store, so a page asks it for a factor and reports a new one to it. The case
// zooms one page, checks the file, has the store read it again and opens a second page of the same
// host.
class TestZoomPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(server_.start());
        for (const char* path : {"/ward/list.html", "/report/view.html"})
            server_.route(path, kvtest::HttpResponse::text("<html><body>page</body></html>", 200, "text/html"));
        // What the browser fills in at start-up.
        PageServices& services = PageServices::get();
        services.siteZoom = [](const QString& url) { return BrowserScaleMgr::instance()->getScale(url); };
        services.setSiteZoom = [](const QString& url, double factor) {
            BrowserScaleMgr::instance()->setScale(url, factor);
        };
        // The file goes first and the load follows, so factors from an earlier run are gone from
        // disk and from memory.
        QFile::remove(BrowserScaleMgr::instance()->filePath());
        BrowserScaleMgr::instance()->loadScales();
    }

    void zoomFollowsTheHost()
    {
        pagetest::HostedPage first;
        Page* page = first.open(server_.url("/ward/list.html"));
        QVERIFY(first.ready());
        page->zoomIn();
        const double chosen = page->zoomFactorValue();
        // Were the factor still 1.0, the second page would match it without the store.
        QVERIFY(chosen > 1.0);
        // The web view is polled, as it may take on the factor later than the page object.
        QTRY_COMPARE_WITH_TIMEOUT(page->cefViewWidget()->page()->zoomFactor(), chosen, pagetest::kWaitMs);
        first.close();

        QFile file(BrowserScaleMgr::instance()->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"127.0.0.1\":") + QByteArray::number(chosen) + '}');
        file.close();
        // Makes the second page's factor depend on what the file holds.
        BrowserScaleMgr::instance()->loadScales();

        pagetest::HostedPage second;
        page = second.open(server_.url("/report/view.html"));
        QVERIFY(second.ready());
        QCOMPARE(page->zoomFactorValue(), chosen);
        QTRY_COMPARE_WITH_TIMEOUT(page->cefViewWidget()->page()->zoomFactor(), chosen, pagetest::kWaitMs);
    }

private:
    kvtest::TestHttpServer server_;
};

int main(int argc, char** argv)
{
    // Qt takes this attribute only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestZoomPage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_zoompage.moc"
