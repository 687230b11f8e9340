// An update package through Download (fetch, MD5 check, unpack) against curl -o, md5sum and unzip
// on the same file from the same local server in the same run; and the peak memory of Download
// with a 200 MB package against a 20 MB one (it must stay flat).
//
//   bench_upgrade [--mb N] [--rounds R]      (defaults: 200 MB, 3 rounds; best round counts)

#include "../BenchResult.h"
#include "../BenchSupport.h"
#include "BugReport.h"
#include "Download.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <algorithm>
#include <cstdio>

namespace {
using kvbench::peakRssMb;
using kvbench::resetPeakRss;

// A package of four entries of bytes that barely compress, deflated as a packer would; its MD5.
QString makePackage(const QString& path, qint64 size)
{
    QuaZip zip(path);
    zip.open(QuaZip::mdCreate);
    // The fixed seed makes the same bytes in every run, so times from different runs stay
    // comparable.
    QRandomGenerator random(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int part = 0; part < 4; ++part) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("Korvanta/part%1.bin").arg(part)), nullptr, 0,
                  Z_DEFLATED, 1);
        // Writes whole 1 MiB blocks, so each part is rounded up. For 200 MB a part has 50 blocks;
        // for 1 MB it needs a quarter of a block and still gets one, making 4 MB in all.
        for (qint64 done = 0; done < size / 4; done += block.size()) {
            // fillRange counts 32-bit words, hence the division by four.
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
        file.close();
    }
    // Closing writes the archive's directory at the end of the file, so the MD5 can only be taken
    // after it.
    zip.close();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

// Seconds for fetch, check and unpack through Download, -1 on failure.
double throughDownload(const QString& url, const QString& md5, qint64 fileSize)
{
    UpgradeInfo info;
    info.versionCode = 2;
    info.title = QStringLiteral("bench");
    info.url = url;
    info.md5 = md5;
    // An int holds at most 2147483647 bytes, so a package has to stay below 2 GiB.
    info.fileSize = static_cast<int>(fileSize);
    // Removes the package an earlier call left under the same name, so each call starts without
    // it.
    QFile::remove(Download::packageFolder() + "/" + QFileInfo(url).fileName());
    Download download;
    QEventLoop loop;
    bool done = false;
    // There are two ways out of the loop. Only this signal sets done; a message with "failed" or
    // "invalid" just quits, and the result is -1. Changing the wording of those messages in
    // Download affects this check.
    QObject::connect(&download, &Download::OnDownloadFinishedReturn, [&] { done = true; loop.quit(); });
    QObject::connect(&download, &Download::OnAppendInstallInfo, [&](const QString& text) {
        if (text.contains(QLatin1String("failed")) || text.contains(QLatin1String("invalid")))
            loop.quit();
    });
    // Download gets the address of a local, so info is declared before it and outlives it.
    download.setPackages({&info});
    QElapsedTimer clock;
    clock.start();
    download.startNext();
    // A quit() before exec() has no effect, so the signals have to arrive while the loop runs.
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return done ? seconds : -1;
}

// The same with the usual tools, one after the other.
double throughTools(const QString& url, const QString& folder)
{
    const QString target = folder + "/package.zip";
    const QString unpacked = folder + "/unpacked";
    // The old results are deleted before the clock starts, so the deletion is not timed.
    QFile::remove(target);
    QDir(unpacked).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    // Without its fail option curl also returns 0 for an HTTP error page; unzip then fails on that
    // file.
    if (QProcess::execute("curl", {"-s", "-o", target, url}) != 0)
        return -1;
    QProcess md5sum;
    // Started as an object rather than with execute(), which would pass the checksum on to the
    // console. The wait of -1 lifts the default limit of 30 seconds.
    md5sum.start("md5sum", {target});
    if (!md5sum.waitForFinished(-1) || md5sum.exitCode() != 0)
        return -1;
    if (QProcess::execute("unzip", {"-q", "-o", target, "-d", unpacked}) != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    BugReport::instance()->init(false);
    qint64 megabytes = 200;
    int rounds = 3;
    const QStringList args = app.arguments();
    // Reads options in pairs. A last option without a value is ignored: "--mb 50 --rounds" sets 50
    // MB and keeps three rounds.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb")
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
    }
    for (const char* tool : {"curl", "md5sum", "unzip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "bench_upgrade: %s not found\n", tool);
            return 1;
        }
    }
    QTemporaryDir dir;
    const QString big = dir.filePath("big.zip");
    const QString small = dir.filePath("small.zip");
    const QString bigMd5 = makePackage(big, megabytes * 1024 * 1024);
    const QString smallMd5 = makePackage(small, megabytes * 1024 * 1024 / 10);
    const qint64 bigSize = QFileInfo(big).size();

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server is a process of its own, so its memory does not enter the peak measured here.
    server.start(QCoreApplication::applicationDirPath() + "/kv_test_httpserver",
                 {"--file", "/pkg/big.zip=" + big, "--file", "/pkg/small.zip=" + small});
    // Some bytes may arrive before the whole line does, so a complete line is asked for as well.
    if (!server.waitForReadyRead(10000) || !server.canReadLine()) {
        std::fprintf(stderr, "bench_upgrade: the test server did not start\n");
        return 1;
    }
    const QByteArray line = server.readLine().trimmed();
    // Skips the first five characters of the server's line and takes the rest as the port.
    const QString base = "http://127.0.0.1:" + QString::fromLatin1(line.mid(5));

    // Warm up both paths, then the small package's peak.
    throughDownload(base + "/pkg/small.zip", smallMd5, QFileInfo(small).size());
    throughTools(base + "/pkg/small.zip", dir.path());
    // Leaves the making of the packages and the warm-up out of the small package's peak.
    resetPeakRss();
    if (throughDownload(base + "/pkg/small.zip", smallMd5, QFileInfo(small).size()) < 0) {
        std::fprintf(stderr, "bench_upgrade: the small package failed\n");
        return 1;
    }
    const double peakSmall = peakRssMb();

    double bestOurs = 1e9;
    double bestTools = 1e9;
    double peakBig = 0;
    for (int r = 0; r < rounds; ++r) {
        resetPeakRss();
        const double ours = throughDownload(base + "/pkg/big.zip", bigMd5, bigSize);
        // For memory the worst round counts, for time the best. The peak is read before the tools
        // run.
        peakBig = std::max(peakBig, peakRssMb());
        const double tools = throughTools(base + "/pkg/big.zip", dir.path());
        // A failed round ends the run, because its -1 would otherwise win as the best time.
        if (ours < 0 || tools < 0) {
            std::fprintf(stderr, "bench_upgrade: a round failed (ours %.3f s, tools %.3f s)\n", ours, tools);
            return 1;
        }
        bestOurs = std::min(bestOurs, ours);
        bestTools = std::min(bestTools, tools);
    }
    server.kill();
    server.waitForFinished(3000);

    std::printf("package %lld MB: Download %.2f s, curl -o + md5sum + unzip %.2f s\n", megabytes, bestOurs, bestTools);
    std::printf("peak memory: %.1f MB for %lld MB, %.1f MB for %lld MB\n", peakSmall, megabytes / 10, peakBig, megabytes);
    PrintResult("upgrade-package-time", bestOurs, bestTools, "s", "<=", 1.3);
    // The big package is about ten times the small one, yet its peak may be only a tenth higher:
    // 66 MB against 60 MB just passes.
    PrintResult("upgrade-package-peak-memory", peakBig, peakSmall, "MB", "<=", 1.1);
    return 0;
}
