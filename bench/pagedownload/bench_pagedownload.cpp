// A large download started by a page of a main window and carried through the window's download
// pane and records (temporary file, progress reports, the rename into place, the "download" file),
// against the same page class's download accepted straight into the folder by a window that keeps
// no records, in the same run; curl -o of the same address is printed beside.
//
//   bench_pagedownload [--mb N] [--rounds R]      (defaults: 200 MB, 5 rounds; best round counts)
//
// The server is kv_test_httpserver, a separate process, so its work does not count here.

#include "../BenchResult.h"
#include "../BenchSupport.h"
#include "BugReport.h"
#include "Config.h"
#include "DownloadManager.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_Download.h"
#include "Kv_Widget_TabWidget.h"
#include "LoadWatchingWindow.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "Page.h"
#include "RootWindowManagerImpl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {
using kvbench::waitFor;

// A window that takes every download straight into its folder, keeping nothing.
class DirectWindow : public LoadWatchingWindow {
public:
    void OnPageBeforeDownload(DownLoadItemInfo, const std::string &name,
                              CefRefPtr<CefBeforeDownloadCallback> &callback) override
    {
        if (callback)
            callback->Continue(CefString(QDir(folder).filePath(QString::fromStdString(name))), false);
    }
    void OnPageDownloadUpdated(DownLoadItemInfo info, CefRefPtr<CefDownloadItemCallback> &) override
    {
        ++reports;
        if (info.isComplete)
            completed = info.filepath;
        if (info.isCanceled)
            failed = true;
    }
    QString folder;
    QString completed;
    bool failed = false;
    int reports = 0;
};

DownLoadItemInfo *newestRecordOf(const QString &url)
{
    for (DownLoadItemInfo *item : DownloadManager::instance()->items())
        if (item->url == url)
            return item;
    return nullptr;
}

// Seconds from the page's request to the file in place under its target name, -1 on failure.
double throughTheWindow(MainWindow *window, const QString &url, qint64 expected)
{
    DownLoadItemInfo *before = newestRecordOf(url);
    QElapsedTimer clock;
    clock.start();
    window->page()->load(url);
    DownLoadItemInfo *item = nullptr;
    const bool done = waitFor([&] {
        item = newestRecordOf(url);
        return item && item != before && (item->isComplete || item->isCanceled || (!item->isValid && !item->isInProgress));
    }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!done || !item->isComplete || QFileInfo(item->filepath).size() != expected)
        return -1;
    // Taken out as the user would, so that the next round gets the same name.
    const QString file = item->filepath;
    window->tabWidget()->downloadPane()->onDownloadUiItemClose(item);
    QFile::remove(file);
    return seconds;
}

double straightToTheFolder(Page *page, DirectWindow *window, const QString &url, qint64 expected)
{
    window->completed.clear();
    window->failed = false;
    QElapsedTimer clock;
    clock.start();
    page->load(url);
    const bool done = waitFor([&] { return !window->completed.isEmpty() || window->failed; }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QString file = window->completed;
    const bool ok = done && !window->failed && QFileInfo(file).size() == expected;
    QFile::remove(file);
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    BugReport::instance()->init(false);
    qint64 megabytes = 200;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb")
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
    }
    const qint64 size = megabytes * 1024 * 1024;
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::fprintf(stderr, "bench_pagedownload: curl not found\n");
        return 1;
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationDirPath() + "/kv_test_httpserver",
                 {"--generated", QStringLiteral("/large.bin=%1").arg(size), "--generated", "/small.bin=65536"});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_pagedownload: the test server did not start\n");
        return 1;
    }
    const QByteArray line = server.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        std::fprintf(stderr, "bench_pagedownload: unexpected server output\n");
        return 1;
    }
    const QString base = "http://127.0.0.1:" + QString::fromLatin1(line.mid(5));
    const QString url = base + "/large.bin";

    QTemporaryDir ours, direct, curled;
    Config::setAskPath(false);
    Config::setDownloadFolder(ours.path());
    auto *context = new MainContextImpl(false);
    QByteArray arg0("bench_pagedownload");
    char *cargv[] = {arg0.data(), nullptr};
    if (context->Initialize(1, cargv) != -1) {
        std::fprintf(stderr, "bench_pagedownload: the engine did not start\n");
        return 1;
    }
    auto *settings = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings);
    RootWindowConfig config;
    config.url = (base + "/json").toStdString();
    RootWindowRef root = context->rootWindowManager()->CreateRootWindow(config);
    QPointer<MainWindow> window = qobject_cast<MainWindow *>(root->GetWidget());
    if (!window || !waitFor([&] { return window->isVisible() && window->page(); }, 30000)) {
        std::fprintf(stderr, "bench_pagedownload: no main window\n");
        return 1;
    }
    // The pane pinned beside the page, painting its row as the download runs.
    window->tabWidget()->showDownloadWindow(window->mapToGlobal(QPoint(window->width() - 20, 80)), QVariant());
    if (auto *pin = window->tabWidget()->downloadPane()->findChild<QToolButton *>("buttonPinOrClose"))
        pin->click();

    DirectWindow directWindow;
    directWindow.folder = direct.path();
    QWidget holder;
    holder.resize(400, 300);
    auto *layout = new QVBoxLayout(&holder);
    auto *page = new Page(&directWindow, nullptr, base + "/json", QString(), 0, &holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder.show();
    if (!waitFor([&] { return directWindow.loaded; }, 30000)) {
        std::fprintf(stderr, "bench_pagedownload: the bare page did not load\n");
        return 1;
    }

    int paneReports = 0;
    QObject::connect(window->tabWidget()->downloadPane(), &Kv_Widget_Download::updateDownloadBarDate,
                     [&](DownLoadItemInfo, bool) { ++paneReports; });
    // Warm up both roads (the engine's first download, the page cache).
    throughTheWindow(window, base + "/small.bin", 65536);
    straightToTheFolder(page, &directWindow, base + "/small.bin", 65536);

    double bestOurs = 1e9, bestDirect = 1e9, bestCurl = 1e9;
    for (int r = 0; r < rounds; ++r) {
        // Alternating which goes first, so that neither always meets a warmer cache.
        double a, b;
        paneReports = directWindow.reports = 0;
        if (r % 2 == 0) {
            a = throughTheWindow(window, url, size);
            b = straightToTheFolder(page, &directWindow, url, size);
        } else {
            b = straightToTheFolder(page, &directWindow, url, size);
            a = throughTheWindow(window, url, size);
        }
        const double c = kvbench::curlDownloadSeconds(curl, url, curled.filePath("large.bin"), size);
        std::printf("round %d: window and pane %.2f s (%d reports), straight to the folder %.2f s (%d reports), "
                    "curl -o %.2f s\n",
                    r + 1, a, paneReports, b, directWindow.reports, c);
        std::fflush(stdout);
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "bench_pagedownload: a download failed\n");
            return 1;
        }
        bestOurs = std::min(bestOurs, a);
        bestDirect = std::min(bestDirect, b);
        bestCurl = std::min(bestCurl, c);
    }
    server.kill();
    server.waitForFinished(3000);
    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("page download %lld MB: through the window and pane %.0f MB/s, straight to the folder %.0f MB/s, "
                "curl -o %.0f MB/s\n",
                megabytes, mb / bestOurs, mb / bestDirect, mb / bestCurl);
    PrintResult("pagedownload-time", bestOurs, bestDirect, "s", "<=", 1.1);
    std::fflush(stdout);
    // The engine is shut down with its windows; the process ends without waiting for more.
    std::_Exit(0);
}
