// The download pane of a real main window, fed by the page engine downloading from the local test
// server: one download in each state (running, paused through the pane, complete, canceled through
// the pane, complete and then deleted), their rows, and a grab of the pane.
#include "Config.h"
#include "DownloadItemListDelegate.h"
#include "DownloadListModel.h"
#include "DownloadManager.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_Download.h"
#include "Kv_Widget_TabWidget.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "Page.h"
#include "RootWindowManagerImpl.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QListView>
#include <QtTest>

using kvtest::HttpResponse;

// The one test starts each download by loading a server address in a real window's page, then
// polls the records of the shared DownloadManager until the engine's reports bring them to the
// wanted state. Pausing and canceling go through clicks on the pane's list, not through the
// manager. initTestCase has to set the routes, the download folder and the context before a window
// exists; cleanupTestCase has to see the windows gone before the context shuts down.
class tst_DownloadPanePages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneRowInEachState();

private:
    RootWindowManagerImpl* manager() const { return context_->rootWindowManager(); }
    QString at(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path); }
    // The record of the download whose address ends with |path|, once the engine announced it.
    DownLoadItemInfo* recordOf(const char* path) const;
    bool startDownload(MainWindow* w, const char* path);
    void clickRowPart(Kv_Widget_Download* pane, DownLoadItemInfo* record,
                      const QStyleOptionButton DownloadItemLayout::* button);

    // Guarded: it turns null if the page is destroyed elsewhere, and the delete in cleanupTestCase
    // then does nothing.
    QPointer<Kv_Widget_AppSettings> settings_;
    MainContextImpl* context_ = nullptr;
    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
};

static HttpResponse attachment(HttpResponse response, const char* name)
{
    // The attachment header makes the engine download the answer instead of showing it. The
    // assignment replaces the whole header list of the response.
    response.headers = {{"Content-Disposition", QByteArray("attachment; filename=\"") + name + "\""}};
    return response;
}

static HttpResponse slowBody()
{
    // Far longer than the test: it stays running until canceled at the end.
    HttpResponse slow = HttpResponse::generated(64 * 1024 * 1024);
    // 64 MiB in chunks of 32 KiB are 2048 chunks; at one every 100 ms the body takes about 205
    // seconds.
    slow.chunkBytes = 32 * 1024;
    slow.chunkIntervalMs = 100;
    return slow;
}

void tst_DownloadPanePages::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/a", HttpResponse::text("<html><head><title>Start</title></head><body>start</body></html>", 200,
                                           "text/html"));
    // The file name differs from the address on purpose of the lookup: recordOf() goes by the end
    // of the address, so the name on disk does not matter to it.
    server_.route("/gone.pdf", attachment(HttpResponse::text("%PDF-1.4 gone", 200, "application/pdf"), "removed-later.pdf"));
    server_.route("/report.pdf", attachment(HttpResponse::text("%PDF-1.4 report", 200, "application/pdf"), "report.pdf"));
    server_.route("/installer.run", attachment(slowBody(), "installer.run"));
    server_.route("/dataset.zip", attachment(slowBody(), "dataset.zip"));
    server_.route("/video.mp4", attachment(slowBody(), "video.mp4"));
    Config::setGeometry(QByteArray());
    // Nothing in the test answers a question about where to save, so loading an address has to be
    // enough to start a download.
    Config::setAskPath(false);
    Config::setDownloadFolder(QDir::home().filePath(QStringLiteral("Downloads")));
    context_ = new MainContextImpl(false);
    // argv needs writable characters, which a string literal does not give; the null entry ends
    // the list as it does for main().
    QByteArray arg0("tst_downloadpanepages");
    char* argv[] = {arg0.data(), nullptr};
    QCOMPARE(context_->Initialize(1, argv), -1);
    QVERIFY(manager());
    settings_ = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings_.data());
}

void tst_DownloadPanePages::cleanupTestCase()
{
    // The paused and the running download are still open here and would go on for minutes.
    DownloadManager::instance()->cancelAll();
    manager()->CloseAllWindows(true);
    // Windows close asynchronously, so the event loop has to run until the last one is gone; only
    // then may the context be shut down and deleted.
    QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 30000);
    delete settings_.data();
    context_->Shutdown();
    delete context_;
}

DownLoadItemInfo* tst_DownloadPanePages::recordOf(const char* path) const
{
    // Compares the end of the address only, so no route may end with another one's path. Null
    // means that the engine has not announced the download yet.
    for (DownLoadItemInfo* record : DownloadManager::instance()->items()) {
        if (record->url.endsWith(QLatin1String(path)))
            return record;
    }
    return nullptr;
}

bool tst_DownloadPanePages::startDownload(MainWindow* w, const char* path)
{
    w->page()->load(at(path));
    // Looks the record up anew on each poll because it does not exist at first. Waiting for
    // received bytes means that the transfer has really begun; a short file may already be
    // complete on return. False after 20 seconds.
    return QTest::qWaitFor([&] { return recordOf(path) && recordOf(path)->rb > 0; }, 20000);
}

// The buttons are areas of a row, not widgets, so the click position comes from the delegate's own
// layout computation for that row. A failed check leaves only this function; the caller goes on
// with its next line.
void tst_DownloadPanePages::clickRowPart(Kv_Widget_Download* pane, DownLoadItemInfo* record,
                                         const QStyleOptionButton DownloadItemLayout::* button)
{
    QListView* list = pane->listView();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>() != record)
            continue;
        // initFrom() sets the rectangle to that of the whole viewport, so the row's rectangle has
        // to be assigned after it.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.font = list->font();
        option.fontMetrics = list->fontMetrics();
        option.rect = list->visualRect(index);
        DownloadItemLayout layout;
        DownloadItemListDelegate::computeLayout(layout, option, *record);
        const QRect rect = (layout.*button).rect;
        QVERIFY2(!rect.isEmpty(), "the row has no such button");
        // visualRect() gives viewport coordinates, and the layout is computed from them, so the
        // click goes to the viewport and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        return;
    }
    QFAIL("the record has no row");
}

void tst_DownloadPanePages::oneRowInEachState()
{
    RootWindowConfig config;
    config.url = at("/a").toStdString();
    RootWindowRef window = manager()->CreateRootWindow(config);
    auto* w = qobject_cast<MainWindow*>(window->GetWidget());
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w, 20000));
    // The start page has to be finished before the same page object is sent to the download
    // addresses.
    QTRY_VERIFY_WITH_TIMEOUT(w->page() && !w->page()->GetTitle().isEmpty() && !w->page()->loading, 30000);
    Kv_Widget_Download* pane = w->tabWidget()->downloadPane();
    QVERIFY(pane);

    // Oldest first: the list shows the newest on top.
    QVERIFY(startDownload(w, "/gone.pdf"));
    DownLoadItemInfo* gone = recordOf("/gone.pdf");
    // The file may be removed only after completion: before that, the target need not exist yet.
    QTRY_VERIFY_WITH_TIMEOUT(gone->isComplete, 20000);
    QVERIFY(QFile::remove(gone->filepath));

    QVERIFY(startDownload(w, "/installer.run"));
    DownLoadItemInfo* canceled = recordOf("/installer.run");
    clickRowPart(pane, canceled, &DownloadItemLayout::cancel);
    QTRY_VERIFY_WITH_TIMEOUT(canceled->isCanceled && !canceled->isInProgress, 20000);

    QVERIFY(startDownload(w, "/report.pdf"));
    DownLoadItemInfo* complete = recordOf("/report.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(complete->isComplete, 20000);
    QFile file(complete->filepath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 report"));

    QVERIFY(startDownload(w, "/dataset.zip"));
    DownLoadItemInfo* paused = recordOf("/dataset.zip");
    clickRowPart(pane, paused, &DownloadItemLayout::pauseResume);
    // The flag has to be set by the click itself, without waiting; the status text is given time
    // to follow.
    QVERIFY(paused->isPaused);
    QTRY_VERIFY_WITH_TIMEOUT(DownloadItemListDelegate::statusText(*paused).endsWith(" Paused"), 20000);

    QVERIFY(startDownload(w, "/video.mp4"));
    DownLoadItemInfo* running = recordOf("/video.mp4");

    w->tabWidget()->showDownloadWindow(w->mapToGlobal(QPoint(w->width() - 40, 80)), QVariant());
    QTRY_VERIFY_WITH_TIMEOUT(pane->isVisible(), 5000);
    // Asks for a repaint and then waits for the record of the removed file to lose its validity,
    // which the "Deleted" text below needs.
    pane->listView()->viewport()->update();
    QTRY_VERIFY_WITH_TIMEOUT(!gone->isValid, 5000);

    // The reverse of the order in which the downloads were started: /video.mp4 came last and is
    // row 0, /gone.pdf came first and is row 4.
    const QList<DownLoadItemInfo*> rows{running, paused, complete, canceled, gone};
    QAbstractItemModel* list = pane->listView()->model();
    QCOMPARE(list->rowCount(), rows.size());
    for (int row = 0; row < rows.size(); ++row)
        QCOMPARE(list->index(row, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>(), rows[row]);
    // The total is in units of 1024: 64 * 1024 * 1024 bytes read as 64.0MB.
    QVERIFY(DownloadItemListDelegate::statusText(*running).contains(",Total 64.0MB"));
    QVERIFY(DownloadItemListDelegate::statusText(*paused).endsWith(" Paused"));
    QCOMPARE(DownloadItemListDelegate::statusText(*complete), QString());
    // A missing icon is accepted only where the platform's icon provider has none for this file
    // either.
    QVERIFY(!complete->icon.isEmpty() || QFileIconProvider().icon(QFileInfo(complete->filepath)).isNull());
    QCOMPARE(DownloadItemListDelegate::statusText(*canceled), QString("Canceled"));
    QCOMPARE(DownloadItemListDelegate::statusText(*gone), QString("Deleted"));

    const QString grabs = QDir::homePath() + "/grabs";
    QDir().mkpath(grabs);
    QVERIFY(pane->grab().save(grabs + "/downloadpane-engine.png"));
}

QTEST_MAIN(tst_DownloadPanePages)
#include "tst_downloadpanepages.moc"
