// The usage reporter with real main windows and real pages: the active-window report names a page
// window by its page's host, never by the page's title, and the uploaded log holds the visited
// address without its query and no page title.

#include "BugReport.h"
#include "CollectAgent.h"
#include "Config.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_TabWidget.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "Page.h"
#include "RootWindowManagerImpl.h"
#include "TestHttpServer.h"
#include "VigilSettings.h"
#include "WindowManagerFixture.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QtTest>

using kvtest::HttpResponse;

namespace {

// The title and the chart's query share some words but not all, so the checks can tell a leak from
// either source. It is plain ASCII, which lets the tests read it as Latin-1.
const char kTitle[] = "Patient: Jane Doe (MRN 4711)";

} // namespace

class TstUsageReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs the slots in this order, and the second test relies on it: the first one opens
    // the chart and so puts the visit into the log.
    void activeWindowReport();
    void uploadedLogHoldsNoQueryNorTitle();

private:
    RootWindowManagerImpl *manager() const { return context_->rootWindowManager(); }
    MainWindow *openChart();
    bool activate(QWidget *w);
    QList<kvtest::HttpRequest> reports(const QByteArray &action) const;

    // A guarded pointer: it turns null if the settings page is destroyed elsewhere, and the delete
    // during cleanup then does nothing.
    QPointer<Kv_Widget_AppSettings> settings_;
    MainContextImpl *context_ = nullptr;
    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
    QString chartUrl_;
};

void TstUsageReport::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/chart", HttpResponse::text(QByteArray("<html><head><title>") + kTitle
                                                   + "</title></head><body><p>chart</p></body></html>",
                                               200, "text/html"));
    server_.route("/brisvale/report", HttpResponse::text("ok"));
    server_.route("/brisvale/reportLogFile", HttpResponse::text("ok"));
    // The query repeats sensitive words from the title, so a logged address that kept its query
    // would be caught.
    chartUrl_ = server_.url("/chart?mrn=4711&name=Jane%20Doe");
    // Points the collecting service at the local test server before anything is reported, so both
    // report routes above receive the traffic.
    Config::setCollectServiceUrl(server_.url(QString()));
    // The program's own log, as the browser writes it.
    BugReport::instance()->init(false);
    context_ = new MainContextImpl(false);
    QByteArray arg0("tst_usagereport");
    char *argv[] = {arg0.data(), nullptr};
    QCOMPARE(context_->Initialize(1, argv), -1);
    QVERIFY(manager());
    settings_ = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings_.data());
}

void TstUsageReport::cleanupTestCase()
{
    // Windows go first, then the settings page, then the context that owns the manager. Closing
    // finishes through the event loop, so the wait has to see an empty window list before the
    // objects beneath are torn down.
    manager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 30000);
    delete settings_.data();
    context_->Shutdown();
    delete context_;
}

// Returns null if the widget isn't a main window, isn't exposed within 20 seconds or doesn't
// finish loading within 30. It reports failure this way because QVERIFY needs a function returning
// void; the caller checks the result.
MainWindow *TstUsageReport::openChart()
{
    RootWindowConfig config;
    config.url = chartUrl_.toStdString();
    RootWindowRef window = manager()->CreateRootWindow(config);
    auto *w = qobject_cast<MainWindow *>(window->GetWidget());
    if (!w || !QTest::qWaitForWindowExposed(w, 20000))
        return nullptr;
    // The page is fetched anew on each poll, as it may not exist yet. The loading flag alone isn't
    // enough, since it says nothing about which document is there; the title proves that the chart
    // has arrived.
    const bool loaded = QTest::qWaitFor([w] {
        Page *p = w->page();
        return p && !p->loading && p->GetTitle() == QLatin1String(kTitle);
    }, 30000);
    return loaded ? w : nullptr;
}

bool TstUsageReport::activate(QWidget *w)
{
    // Asks the window manager for activation from outside, which is why one is started in
    // initTestCase. Qt learns of the change through events, so the wait below keeps the event loop
    // running until it agrees.
    if (!w->isActiveWindow())
        kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", QString::number(w->winId())});
    return QTest::qWaitFor([w] { return w->isActiveWindow(); }, 10000);
}

QList<kvtest::HttpRequest> TstUsageReport::reports(const QByteArray &action) const
{
    QList<kvtest::HttpRequest> found;
    for (const kvtest::HttpRequest &r : server_.requests()) {
        // The ampersands on both sides make the match exact: action 5 isn't found in 15 or 50.
        // Requests are never cleared here, so counts add up over the run.
        if (r.path == "/brisvale/report" && r.body.contains("&action=" + action + "&"))
            found << r;
    }
    return found;
}

void TstUsageReport::activeWindowReport()
{
    MainWindow *w = openChart();
    QVERIFY(w);
    // Makes sure the title really is on the window; otherwise its absence from the report would
    // prove nothing.
    QCOMPARE(w->windowTitle(), QString::fromLatin1(kTitle));
    QVERIFY(activate(w));
    CollectAgent::instance()->reportLoop();
    QTRY_COMPARE_WITH_TIMEOUT(reports("5").size(), 1, 10000);
    const QByteArray body = reports("5").first().body;
    // The title field ends directly at the kernel field, so it must be exactly the host, with no
    // port, path or page title attached.
    QVERIFY2(body.contains("&title=127.0.0.1&kernel="), body.constData());
    for (const char *secret : {"Jane", "4711", "Patient", "MRN"})
        QVERIFY2(!body.contains(secret), secret);

    // A window that shows no page keeps its title.
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Ward & beds"));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QVERIFY(activate(&plain));
    CollectAgent::instance()->reportLoop();
    // The count goes from 1 to 2 because the chart's report is still in the list; the new one is
    // the last.
    QTRY_COMPARE_WITH_TIMEOUT(reports("5").size(), 2, 10000);
    // The space and the ampersand must arrive percent-encoded. A raw ampersand would end the field
    // after "Ward " and start a bogus one.
    QVERIFY(reports("5").last().body.contains("&title=Ward%20%26%20beds&kernel="));
}

void TstUsageReport::uploadedLogHoldsNoQueryNorTitle()
{
    // The chart was visited by the test before; the day's log goes up as its copy.
    VigilSettings::instance()->setLastRunCheckTime(QString());
    CollectAgent::instance()->runLogReport();
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/brisvale/reportLogFile"), 1, 15000);
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(server_.lastRequest("/brisvale/reportLogFile"));
    // The uploaded copy is named after the day's log: a log called x.log is expected as
    // x_report.log.
    const QString today = QFileInfo(BugReport::instance()->logFileName(0)).baseName() + QStringLiteral("_report.log");
    QByteArray log;
    for (const kvtest::MultipartPart &part : parts) {
        if (part.name == "files" && part.fileName == today.toUtf8())
            log = part.body;
    }
    // An empty log would pass every check for absent words below, so the upload has to be proved
    // first.
    QVERIFY2(!log.isEmpty(), "the day's log was not uploaded");
    // The visit is in it, by its address without query.
    QVERIFY(log.contains(server_.url("/chart").toUtf8()));
    // The search is case-sensitive, so "mrn=" catches the query and "MRN" the title.
    for (const char *secret : {"mrn=", "4711", "Jane", "Patient", "MRN"})
        QVERIFY2(!log.contains(secret), secret);
}

QTEST_MAIN(TstUsageReport)
#include "tst_usagereport.moc"
