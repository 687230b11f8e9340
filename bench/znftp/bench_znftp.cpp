// Transfers of one large file on 127.0.0.1, each against a baseline measured in the same run:
//   curl RETR/STOR against FtpServer, baseline curl against vsftpd;
//   ftplib Get/Put against vsftpd, baseline curl against vsftpd.
// Also prints the process's peak memory after a small and after a large round (the FtpServer and
// ftplib both run in this process), which must not grow with the file.
//
// bench_znftp [megabytes=200] [rounds=9]        ends with one RESULT line a figure

#include "../BenchResult.h"
#include "../BenchSupport.h"
#include "FtpPeers.h"
#include "ftplib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <stdio.h>
#include <unistd.h>

using namespace ftptest;

namespace {

QString curlProgram;

// Seconds for one curl run, or -1 on failure.
double curlSeconds(const QStringList& args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(curlProgram, QStringList{QStringLiteral("-sS"), QStringLiteral("--disable-epsv")} + args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

double ftplibSeconds(quint16 port, bool upload, const QString& local, const char* remote)
{
    QElapsedTimer t;
    t.start();
    ftplib ftp;
    const QByteArray target = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(port);
    if (!ftp.Connect(target.constData()) || !ftp.Login("anonymous", "bench@example.org")) {
        fprintf(stderr, "ftplib login failed: %s\n", ftp.LastResponse());
        return -1;
    }
    const QByteArray path = local.toLocal8Bit();
    const int rc = upload ? ftp.Put(path.constData(), remote, ftplib::binaryMode)
                          : ftp.Get(path.constData(), remote, ftplib::binaryMode);
    if (!rc) {
        fprintf(stderr, "ftplib transfer failed: %s\n", ftp.LastResponse());
        return -1;
    }
    ftp.Quit();
    return t.nsecsElapsed() / 1e9;
}

// Runs ours and the baseline alternately (so both see the same machine load), the one that goes
// first changing each round (the second of a pair meets a warmer machine), and keeps the median of
// each, in MB/s. The median, not the best: at equal speed a 200 MB transfer takes 75 to 130 ms here
// from run to run, and the best of a few rounds is decided by whichever side met the one quiet
// moment (resampled from 40 measured pairs at equal medians, the best of 5 gave under 0.9 in one
// run of five, the median of 9 in one of four hundred). The best of each is printed beside.
template <typename A, typename B>
QPair<double, double> medianPair(const char* name, int rounds, qint64 bytes, A ours, B baseline)
{
    std::vector<double> timesOurs, timesBaseline;
    for (int i = 0; i < rounds; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = ours();
            b = baseline();
        } else {
            b = baseline();
            a = ours();
        }
        printf("  %s round %d: ours %.3f s, baseline %.3f s\n", name, i + 1, a, b);
        fflush(stdout);
        if (a <= 0 || b <= 0)
            return qMakePair(-1.0, -1.0);
        timesOurs.push_back(a);
        timesBaseline.push_back(b);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    const double best = *std::min_element(timesOurs.begin(), timesOurs.end());
    const double bestBaseline = *std::min_element(timesBaseline.begin(), timesBaseline.end());
    printf("  %s best: ours %.0f MB/s, baseline %.0f MB/s\n", name, bytes / 1e6 / best, bytes / 1e6 / bestBaseline);
    return qMakePair(bytes / 1e6 / median(timesOurs), bytes / 1e6 / median(timesBaseline));
}

void print(const char* name, double ours, double baseline)
{
    printf("%s: ours %.0f MB/s, baseline %.0f MB/s, ratio %.2f\n", name, ours, baseline,
           baseline > 0 ? ours / baseline : 0.0);
    fflush(stdout);
}

struct Figures
{
    QPair<double, double> serverRetr, serverStor, ftplibGet, ftplibPut;
};

Figures runRound(qint64 bytes, int rounds, const QString& work, quint16 oursPort, quint16 vsftpdPort)
{
    const QString source = work + QStringLiteral("/local.bin");
    // Downloads go to /dev/null on both sides, so the local disk does not blur the transfer.
    const QString sink = QStringLiteral("/dev/null");
    kvbench::makeFile(source, bytes, 1);
    kvbench::makeFile(work + QStringLiteral("/ours/src.bin"), bytes, 1);
    kvbench::makeFile(work + QStringLiteral("/vsftpd/src.bin"), bytes, 1);
    const QString oursUrl = QStringLiteral("ftp://user:pw@127.0.0.1:%1/").arg(oursPort);
    const QString vsUrl = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/").arg(vsftpdPort);

    auto curlRetr = [&](const QString& url) { return curlSeconds({url + "src.bin", "-o", sink}); };
    // Each upload writes a new file: the one before is removed untimed, so that no round pays for
    // truncating and dropping the last one's (the first round would else be the only one without).
    auto fresh = [&](const QString& root, double seconds) {
        QFile::remove(work + root + QStringLiteral("/up.bin"));
        return seconds;
    };
    auto curlStor = [&](const QString& url) { return curlSeconds({"-T", source, url + "up.bin"}); };

    Figures f;
    f.serverRetr = medianPair("RETR", rounds, bytes, [&] { return curlRetr(oursUrl); }, [&] { return curlRetr(vsUrl); });
    f.serverStor = medianPair("STOR", rounds, bytes, [&] { return fresh("/ours", curlStor(oursUrl)); },
                              [&] { return fresh("/vsftpd", curlStor(vsUrl)); });
    f.ftplibGet = medianPair("ftplib Get", rounds, bytes, [&] { return ftplibSeconds(vsftpdPort, false, sink, "src.bin"); },
                             [&] { return curlRetr(vsUrl); });
    f.ftplibPut = medianPair("ftplib Put", rounds, bytes,
                             [&] { return fresh("/vsftpd", ftplibSeconds(vsftpdPort, true, source, "up.bin")); },
                             [&] { return fresh("/vsftpd", curlStor(vsUrl)); });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? atoll(argv[1]) : 200;
    const int rounds = argc > 2 ? atoi(argv[2]) : 9;
    curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curlProgram.isEmpty() || !VsftpdPeer::available()) {
        fprintf(stderr, "bench_znftp needs curl and vsftpd\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString work = dir.path();
    QDir().mkpath(work + QStringLiteral("/ours"));
    QDir().mkpath(work + QStringLiteral("/vsftpd"));
    QDir().mkpath(work + QStringLiteral("/vsftpd-work"));

    ServerThread ours(work + QStringLiteral("/ours"), QStringLiteral("user"), QStringLiteral("pw"));
    VsftpdPeer vsftpd;
    if (!ours.begin() || !vsftpd.start(work + QStringLiteral("/vsftpd"), work + QStringLiteral("/vsftpd-work"))) {
        fprintf(stderr, "cannot start the servers\n");
        return 1;
    }

    // A small round first: the peak memory after it is the reference for the large one.
    runRound(20LL << 20, 1, work, ours.port, vsftpd.port);
    const long smallPeak = long(kvbench::statusKiB("VmHWM:"));

    const qint64 bytes = megabytes << 20;
    const Figures f = runRound(bytes, rounds, work, ours.port, vsftpd.port);
    const long largePeak = long(kvbench::statusKiB("VmHWM:"));

    printf("file %lld MB, median of %d\n", static_cast<long long>(megabytes), rounds);
    print("RETR, curl client, FtpServer vs vsftpd", f.serverRetr.first, f.serverRetr.second);
    print("STOR, curl client, FtpServer vs vsftpd", f.serverStor.first, f.serverStor.second);
    print("RETR from vsftpd, ftplib vs curl", f.ftplibGet.first, f.ftplibGet.second);
    print("STOR to vsftpd, ftplib vs curl", f.ftplibPut.first, f.ftplibPut.second);
    printf("peak memory (FtpServer and ftplib in this process): ours %ld kB after %lld MB, "
           "baseline %ld kB after 20 MB, ratio %.2f\n",
           largePeak, static_cast<long long>(megabytes), smallPeak,
           smallPeak > 0 ? double(largePeak) / smallPeak : 0.0);
    PrintResult("znftp-server-retr", f.serverRetr.first, f.serverRetr.second, "MB/s", ">=", 0.9);
    PrintResult("znftp-server-stor", f.serverStor.first, f.serverStor.second, "MB/s", ">=", 0.8);
    PrintResult("znftp-ftplib-get", f.ftplibGet.first, f.ftplibGet.second, "MB/s", ">=", 0.8);
    PrintResult("znftp-ftplib-put", f.ftplibPut.first, f.ftplibPut.second, "MB/s", ">=", 0.8);
    // Transfers stream: the peak after the large file must stay that of the small one.
    PrintResult("znftp-peak-memory", largePeak, smallPeak, "kB", "<=", 1.1);
    return 0;
}
