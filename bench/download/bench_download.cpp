// Throughput of a large download through DownloadThread, against curl -o from the same local
// server in the same run, and the peak memory of the download (it must not grow with the file).
//
//   bench_download [--mb N] [--rounds R]      (defaults: 200 MB, 3 rounds; best round counts)
//
// Ends with one RESULT line a figure.
//
// The server is kv_test_httpserver, started as a separate process so its buffers do not count
// in this process's memory.

#include "../BenchResult.h"
#include "../BenchSupport.h"
#include "BugReport.h"
#include "DownloadThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
using kvbench::peakRssMb;
using kvbench::resetPeakRss;

// Seconds for one download through DownloadThread, -1 on failure.
double downloadOurs(const QString& url, const QString& target, qint64 expected)
{
    QFile::remove(target);
    DownloadThread thread(url, QByteArray(), target);
    bool succeeded = false;
    QObject::connect(&thread, &DownloadThread::OnDownloadThreadFinished,
                     [&](const QString&, bool ok) { succeeded = ok; });
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    thread.start();
    loop.exec();
    QCoreApplication::processEvents(); // the queued finish report
    const double seconds = clock.nsecsElapsed() / 1e9;
    const bool ok = succeeded && QFileInfo(target).size() == expected;
    QFile::remove(target);
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The log writer the programs ship with, so that the download's log lines cost what they cost there.
    BugReport::instance()->init(false);
    qint64 megabytes = 200;
    int rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb")
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
    }
    const qint64 size = megabytes * 1024 * 1024;
    const qint64 smallSize = size / 10;

    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::fprintf(stderr, "bench_download: curl not found\n");
        return 1;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationDirPath() + "/kv_test_httpserver",
                 {"--generated", QStringLiteral("/big=%1").arg(size),
                  "--generated", QStringLiteral("/small=%1").arg(smallSize)});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_download: the test server did not start\n");
        return 1;
    }
    const QByteArray line = server.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        std::fprintf(stderr, "bench_download: unexpected server output\n");
        return 1;
    }
    const QString base = "http://127.0.0.1:" + QString::fromLatin1(line.mid(5));
    QTemporaryDir dir;
    const QString target = dir.filePath("download.bin");

    // Warm up both paths (page cache, first thread), then measure the small download's peak.
    downloadOurs(base + "/small", target, smallSize);
    kvbench::curlDownloadSeconds(curl, base + "/small", target, smallSize);
    resetPeakRss();
    downloadOurs(base + "/small", target, smallSize);
    const double peakSmall = peakRssMb();

    double bestOurs = 1e9;
    double bestCurl = 1e9;
    double peakBig = 0;
    for (int r = 0; r < rounds; ++r) {
        resetPeakRss();
        const double ours = downloadOurs(base + "/big", target, size);
        peakBig = std::max(peakBig, peakRssMb());
        const double theirs = kvbench::curlDownloadSeconds(curl, base + "/big", target, size);
        if (ours < 0 || theirs < 0) {
            std::fprintf(stderr, "bench_download: a download failed (ours %.3f s, curl %.3f s)\n", ours, theirs);
            return 1;
        }
        bestOurs = std::min(bestOurs, ours);
        bestCurl = std::min(bestCurl, theirs);
    }
    server.kill();
    server.waitForFinished(3000);

    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("download %lld MB: ours %.0f MB/s, baseline (curl -o) %.0f MB/s, ratio %.2f\n",
                megabytes, mb / bestOurs, mb / bestCurl, bestCurl / bestOurs);
    std::printf("peak memory: ours %.1f MB for %lld MB, %.1f MB for %lld MB (growth %.1f MB)\n",
                peakSmall, smallSize / (1024 * 1024), peakBig, megabytes, peakBig - peakSmall);
    PrintResult("download-throughput", mb / bestOurs, mb / bestCurl, "MB/s", ">=", 0.7);
    // The download streams to disk: its peak must not grow with the file.
    PrintResult("download-peak-memory", peakBig, peakSmall, "MB", "<=", 1.1);
    return 0;
}
