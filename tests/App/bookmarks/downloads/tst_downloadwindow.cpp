// Real downloads through a real main window and its download pane, from a local HTTP server into
// a temporary download folder: the temporary ".ssdl" file and the target name, a second download
// of the same name, pause and go on and cancel through the pane's row, a repeated "complete"
// report, a folder in the way of the target, and "remove all downloads" with one still running.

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

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using kvtest::HttpResponse;

namespace {
class CountingCallback : public CefDownloadItemCallback {
public:
    void Cancel() override { ++cancels; }
    void Pause() override {}
    void Resume() override {}
    int cancels = 0;
    IMPLEMENT_REFCOUNTING(CountingCallback);
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

HttpResponse attachment(const char *name, qint64 size, int chunkBytes, int intervalMs)
{
    HttpResponse r = HttpResponse::generated(size);
    r.headers = {{"Content-Type", "application/octet-stream"},
                 {"Content-Disposition", QByteArray("attachment; filename=\"") + name + "\""}};
    r.chunkBytes = chunkBytes;
    r.chunkIntervalMs = intervalMs;
    return r;
}
} // namespace

class TstDownloadWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void fileArrivesUnderItsNameThroughItsTemporaryFile();
    void pauseStopsTheBytesAndGoOnCompletes();
    void cancelBeforeTheFirstReportAndAfter();
    void aFolderAtTheTargetKeepsTheTemporaryFile();
    void removeAllKeepsTheRunningOnes();

private:
    DownloadManager *store() const { return DownloadManager::instance(); }
    Kv_Widget_Download *pane() const { return window_->tabWidget()->downloadPane(); }
    QString at(const char *path) const { return server_.url(QString::fromLatin1(path)); }
    QString target(const QString &name) const { return QDir::toNativeSeparators(folder_.filePath(name)); }
    // The records of that address, newest first.
    QList<DownLoadItemInfo *> recordsOf(const QString &url) const
    {
        QList<DownLoadItemInfo *> found;
        for (DownLoadItemInfo *item : store()->items())
            if (item->url == url)
                found << item;
        return found;
    }
    DownLoadItemInfo *startDownload(const char *path);
    // The engine writes "<temporary name>.download" and renames it to the temporary name when done.
    QStringList temporaryFiles() const
    {
        return QDir(folder_.path()).entryList({"*.ssdl", "*.ssdl.download"}, QDir::Files);
    }
    QString temporaryFileOf(const DownLoadItemInfo *item) const
    {
        const QRegularExpression name(QStringLiteral("^\\d+-%1\\.ssdl(\\.download)?$").arg(item->did));
        for (const QString &f : temporaryFiles())
            if (name.match(f).hasMatch())
                return folder_.filePath(f);
        return QString();
    }
    // Presses a text button of the record's row in the pane's list, as a user would.
    bool clickRowButton(DownLoadItemInfo *item, QStyleOptionButton DownloadItemLayout::*part);
    // The records file once the store's background writes have landed.
    QJsonArray savedRecords() const
    {
        store()->waitForWrites();
        return QJsonDocument::fromJson(readFile(store()->path())).object().value("data").toArray();
    }

    QTemporaryDir folder_;
    QPointer<Kv_Widget_AppSettings> settings_;
    MainContextImpl *context_ = nullptr;
    QPointer<MainWindow> window_;
    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
};

void TstDownloadWindow::initTestCase()
{
    QVERIFY(folder_.isValid());
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/page", HttpResponse::text("<html><head><title>Downloads</title></head><body>d</body></html>", 200,
                                              "text/html"));
    // Each about a second long, so that a test sees them run.
    server_.route("/report", attachment("report.pdf", 256 * 1024, 4 * 1024, 30));
    server_.route("/slow", attachment("slow.bin", 3 * 1024 * 1024, 16 * 1024, 20));
    server_.route("/early", attachment("early.bin", 1024 * 1024, 8 * 1024, 30));
    server_.route("/late", attachment("late.bin", 1024 * 1024, 8 * 1024, 30));
    server_.route("/folder", attachment("folder.bin", 256 * 1024, 8 * 1024, 30));
    server_.route("/small", attachment("small.txt", 2000, 0, 0));
    server_.route("/warmup", attachment("warmup.txt", 10, 0, 0));
    Config::setAskPath(false);
    Config::setDownloadFolder(folder_.path());
    context_ = new MainContextImpl(false);
    QByteArray arg0("tst_downloadwindow");
    char *argv[] = {arg0.data(), nullptr};
    QCOMPARE(context_->Initialize(1, argv), -1);
    settings_ = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings_.data());

    RootWindowConfig config;
    config.url = at("/page").toStdString();
    RootWindowRef root = context_->rootWindowManager()->CreateRootWindow(config);
    window_ = qobject_cast<MainWindow *>(root->GetWidget());
    QVERIFY(window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(window_->page() && window_->page()->GetTitle() == "Downloads", 30000);
    // The pane pinned beside the pages, where its rows can be clicked.
    Kv_Widget_TabWidget *tabs = window_->tabWidget();
    tabs->showDownloadWindow(window_->mapToGlobal(QPoint(window_->width() - 20, 80)), QVariant());
    auto *pin = pane()->findChild<QToolButton *>("buttonPinOrClose");
    QVERIFY(pin);
    pin->click();
    QTRY_VERIFY_WITH_TIMEOUT(pane()->isVisible() && pane()->window() == window_.data(), 10000);
    // The engine's first download of a run takes a while to be announced; the tests watch later ones.
    DownLoadItemInfo *warmup = startDownload("/warmup");
    QVERIFY(warmup);
    QTRY_VERIFY_WITH_TIMEOUT(warmup->isComplete, 20000);
}

void TstDownloadWindow::cleanupTestCase()
{
    store()->cancelAll();
    context_->rootWindowManager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(context_->rootWindowManager()->GetRootWindows().empty(), 30000);
    delete settings_.data();
    context_->Shutdown();
    delete context_;
}

void TstDownloadWindow::cleanup()
{
    // Nothing of one test runs on into the next.
    for (DownLoadItemInfo *item : store()->items())
        if (item->isInProgress && !item->isCanceled)
            if (CefRefPtr<CefDownloadItemCallback> cb = store()->getCallback(item->id))
                cb->Cancel();
    QTRY_COMPARE_WITH_TIMEOUT(store()->downloadingCount(), 0, 20000);
}

DownLoadItemInfo *TstDownloadWindow::startDownload(const char *path)
{
    const QString url = at(path);
    const int before = recordsOf(url).size();
    window_->page()->load(url);
    if (!QTest::qWaitFor([&] { return recordsOf(url).size() > before; }, 20000))
        return nullptr;
    return recordsOf(url).first();
}

bool TstDownloadWindow::clickRowButton(DownLoadItemInfo *item, QStyleOptionButton DownloadItemLayout::*part)
{
    QListView *view = pane()->listView();
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo *>() != item)
            continue;
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        DownloadItemLayout layout;
        DownloadItemListDelegate::computeLayout(layout, option, *item);
        const QRect button = (layout.*part).rect;
        if (button.isEmpty()) {
            qWarning() << "the row has no such button now";
            return false;
        }
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
        return true;
    }
    qWarning() << "the record is not listed";
    return false;
}

void TstDownloadWindow::fileArrivesUnderItsNameThroughItsTemporaryFile()
{
    const QByteArray body = kvtest::patternBytes(0, 256 * 1024);
    QSignalSpy reports(pane(), &Kv_Widget_Download::updateDownloadBarDate);
    DownLoadItemInfo *first = startDownload("/report");
    QVERIFY(first);
    QCOMPARE(first->filepath, target("report.pdf"));
    QCOMPARE(first->ofilepath, target("report.pdf"));
    QVERIFY(DownloadListModel::instance()->items().contains(first));
    QTRY_VERIFY_WITH_TIMEOUT(first->isComplete, 30000);
    // Every report of the engine named the temporary file it wrote, beside the target.
    QVERIFY(!reports.isEmpty());
    const QString temporary = QStringLiteral("^%1/\\d+-%2\\.ssdl$")
                                  .arg(QRegularExpression::escape(QDir::toNativeSeparators(folder_.path())))
                                  .arg(first->did);
    for (const QList<QVariant> &r : qAsConst(reports)) {
        const auto item = r.at(0).value<DownLoadItemInfo>();
        QVERIFY2(QRegularExpression(temporary).match(item.filepath).hasMatch(), qPrintable(item.filepath));
    }
    QCOMPARE(readFile(target("report.pdf")), body);
    QVERIFY(temporaryFiles().isEmpty());
    QCOMPARE(first->fileName, QStringLiteral("report.pdf"));
    bool written = false;
    for (const QJsonValue &v : savedRecords())
        written = written || (v.toObject().value("filepath").toString() == first->filepath
                              && v.toObject().value("url").toString() == first->url);
    QVERIFY(written);

    // The same name again: the next free one.
    DownLoadItemInfo *second = startDownload("/report");
    QVERIFY(second && second != first);
    QCOMPARE(second->filepath, target("report(1).pdf"));
    QCOMPARE(second->ofilepath, target("report.pdf"));
    QTRY_VERIFY_WITH_TIMEOUT(second->isComplete, 30000);
    QCOMPARE(readFile(target("report(1).pdf")), body);
    QCOMPARE(readFile(target("report.pdf")), body);
    QCOMPARE(DownloadListModel::instance()->items().mid(0, 2), (QList<DownLoadItemInfo *>{second, first}));

    // The engine says "complete" once more, naming a file that is there: nothing is moved again.
    const QString stale = folder_.filePath("stale.ssdl");
    {
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("stale") == 5);
    }
    DownLoadItemInfo report;
    report.isValid = report.isComplete = true;
    report.did = second->did;
    report.url = second->url;
    report.filepath = stale;
    report.tb = report.rb = body.size();
    CefRefPtr<CefDownloadItemCallback> cb = new CountingCallback;
    window_->OnPageDownloadUpdated(report, cb);
    QCOMPARE(readFile(target("report(1).pdf")), body);
    QCOMPARE(readFile(stale), QByteArray("stale"));
    QVERIFY(second->isComplete && second->isValid);
    QFile::remove(stale);
}

void TstDownloadWindow::pauseStopsTheBytesAndGoOnCompletes()
{
    DownLoadItemInfo *item = startDownload("/slow");
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->rb > 0 && store()->getCallback(item->id), 20000);
    QVERIFY(clickRowButton(item, &DownloadItemLayout::pauseResume)); // "Pause"
    QVERIFY(item->isPaused && !item->isResumed);
    // What was under way when the pause went out may still arrive; after that, nothing.
    QTest::qWait(800);
    const qint64 paused = item->rb;
    QTest::qWait(1500);
    QCOMPARE(item->rb, paused);
    QVERIFY(paused < 3 * 1024 * 1024);
    QVERIFY(!item->isComplete);
    // Meanwhile the engine's bytes are in the temporary file; the target does not exist yet.
    QVERIFY2(QFileInfo(temporaryFileOf(item)).isFile(), qPrintable(temporaryFiles().join(' ')));
    QVERIFY(!QFileInfo::exists(target("slow.bin")));
    QCOMPARE(store()->downloadingCount(), 1);

    QVERIFY(clickRowButton(item, &DownloadItemLayout::pauseResume)); // "Go on"
    QVERIFY(item->isResumed && !item->isPaused);
    QTRY_VERIFY_WITH_TIMEOUT(item->isComplete, 60000);
    QCOMPARE(QFileInfo(target("slow.bin")).size(), qint64(3 * 1024 * 1024));
    QCOMPARE(readFile(target("slow.bin")), kvtest::patternBytes(0, 3 * 1024 * 1024));
    QVERIFY(temporaryFileOf(item).isEmpty());
}

void TstDownloadWindow::cancelBeforeTheFirstReportAndAfter()
{
    // Canceled in the row as soon as it is listed, before the engine has reported anything.
    const QString earlyUrl = at("/early");
    DownLoadItemInfo *early = nullptr;
    QMetaObject::Connection listed = connect(DownloadListModel::instance(), &QAbstractItemModel::rowsInserted, this, [&] {
        DownLoadItemInfo *row = DownloadListModel::instance()->items().value(0);
        if (!early && row && row->url == earlyUrl) {
            early = row;
            QVERIFY(!store()->getCallback(row->id));
            row->isCanceled = true; // what the row's "Cancel" does before telling the pane
            pane()->OnDownloadCanceled(row);
        }
    });
    window_->page()->load(earlyUrl);
    QTRY_VERIFY_WITH_TIMEOUT(early, 20000);
    disconnect(listed);
    // The first report cancels the engine's download: its temporary file goes, nothing arrives.
    QTRY_VERIFY_WITH_TIMEOUT(store()->getCallback(early->id), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!early->isInProgress && temporaryFileOf(early).isEmpty(), 20000);
    QVERIFY(early->isCanceled && !early->isComplete);
    QVERIFY(!QFileInfo::exists(target("early.bin")));

    // Canceled while it runs: at once.
    DownLoadItemInfo *late = startDownload("/late");
    QVERIFY(late);
    QTRY_VERIFY_WITH_TIMEOUT(late->rb > 0 && store()->getCallback(late->id), 20000);
    QVERIFY(clickRowButton(late, &DownloadItemLayout::cancel));
    QVERIFY(late->isCanceled);
    QTRY_VERIFY_WITH_TIMEOUT(!late->isInProgress && temporaryFileOf(late).isEmpty(), 20000);
    const qint64 stopped = late->rb;
    QVERIFY(stopped < 1024 * 1024);
    QVERIFY(!QFileInfo::exists(target("late.bin")));
    QCOMPARE(store()->downloadingCount(), 0);
}

void TstDownloadWindow::aFolderAtTheTargetKeepsTheTemporaryFile()
{
    DownLoadItemInfo *item = startDownload("/folder");
    QVERIFY(item);
    QCOMPARE(item->filepath, target("folder.bin"));
    // Something takes the name while the download runs.
    QVERIFY(QDir(folder_.path()).mkdir("folder.bin"));
    QTRY_VERIFY_WITH_TIMEOUT(!item->isInProgress && !item->isValid, 30000);
    QVERIFY(!item->isComplete);
    QCOMPARE(store()->downloadingCount(), 0);
    const QString temporary = temporaryFileOf(item);
    QVERIFY2(!temporary.isEmpty(), qPrintable(temporaryFiles().join(' ')));
    QCOMPARE(readFile(temporary), kvtest::patternBytes(0, 256 * 1024));
    QVERIFY(QFileInfo(target("folder.bin")).isDir());
}

void TstDownloadWindow::removeAllKeepsTheRunningOnes()
{
    DownLoadItemInfo *done = startDownload("/small");
    QVERIFY(done);
    QTRY_VERIFY_WITH_TIMEOUT(done->isComplete, 20000);
    DownLoadItemInfo *running = startDownload("/slow");
    QVERIFY(running);
    QTRY_VERIFY_WITH_TIMEOUT(running->isInProgress && running->rb > 0, 20000);
    QAction *removeAll = nullptr;
    for (QAction *a : pane()->moreMenu()->actions())
        if (a->text() == QLatin1String("remove all downloads"))
            removeAll = a;
    QVERIFY(removeAll);
    QSignalSpy removed(pane(), &Kv_Widget_Download::removeAll);
    removeAll->trigger();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(store()->items(), QList<DownLoadItemInfo *>{running});
    QCOMPARE(DownloadListModel::instance()->items(), QList<DownLoadItemInfo *>{running});
    const QJsonArray saved = savedRecords();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).toObject().value("url").toString(), at("/slow"));
    // The finished file stays on disk.
    QCOMPARE(QFileInfo(target("small.txt")).size(), qint64(2000));
}

QTEST_MAIN(TstDownloadWindow)
#include "tst_downloadwindow.moc"
