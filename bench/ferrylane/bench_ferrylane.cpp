// Uploads of one large file on 127.0.0.1 through the transfer plugin (loaded as the service loads
// it), each against a real client to the same server in the same run:
//   "ftp.uploadFile" against curl -T, both to vsftpd;
//   "sftp.uploadFile" against sftp -b, both to sshd;
//   "http.uploadFiles" against curl -F, both to a local server that reads and drops the body.
// Also prints the process's peak memory after 20 MB uploads and after the large ones, which must
// not grow with the file.
//
// bench_ferrylane [megabytes=200] [rounds=5]        ends with one RESULT line a figure

#include "../BenchResult.h"
#include "../BenchSupport.h"
#include "FerrylaneFixture.h"
#include "FtpPeers.h"
#include "SshdPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// An HTTP server on its own thread that reads each request's body, drops it and answers "ok".
class SinkServer : public QThread {
public:
    ~SinkServer() override
    {
        quit();
        wait();
    }
    quint16 begin()
    {
        start();
        ready.acquire();
        return port;
    }
    quint16 port = 0;

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, [&server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                auto remaining = std::make_shared<qint64>(-1);
                // Read in bounded pieces: what this sink would buffer is not the uploads' memory.
                socket->setReadBufferSize(256 * 1024);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, remaining] {
                    if (*remaining < 0) {
                        head->append(socket->readAll());
                        const int end = head->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        qint64 length = 0;
                        for (const QByteArray& line : head->left(end).split('\n')) {
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                            if (line.toLower().startsWith("expect: 100-continue"))
                                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                        }
                        *remaining = length - (head->size() - end - 4);
                        head->clear();
                    } else {
                        *remaining -= socket->skip(socket->bytesAvailable());
                    }
                    if (*remaining <= 0) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        ready.release();
        exec();
    }

private:
    QSemaphore ready;
};

struct Bench {
    ferrytest::Plugin plugin;
    ftptest::VsftpdPeer vsftpd;
    ferrytest::SshdPeer sshd;
    SinkServer sink;
    QString work, remote, user;
    quint16 sinkPort = 0;

    // Seconds for one plugin call answered 0, or -1.
    double pluginSeconds(const QString& method, const QVariantList& args)
    {
        QElapsedTimer t;
        t.start();
        auto answers = plugin.call(method, args);
        // The answer comes as an event of this thread: waiting for events (not polling in 10 ms
        // steps) stops the clock when it lands, as waitForFinished does for the clients.
        QDeadlineTimer deadline(600000);
        QTimer wake;
        wake.start(1000);
        while (answers->count() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (answers->count() == 0 || answers->last().code != 0) {
            fprintf(stderr, "%s failed: %d %s\n", qPrintable(method), answers->count() ? answers->last().code : 0,
                    answers->count() ? answers->last().msg.c_str() : "no answer");
            return -1;
        }
        return t.elapsed() / 1000.0;
    }

    static double processSeconds(const QString& program, const QStringList& args)
    {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
            return -1;
        }
        return t.elapsed() / 1000.0;
    }

    // Each upload writes a new file on the server: the last one's is removed, untimed, so that no
    // round pays for truncating and dropping the 200 MB the round before left (the first round of
    // each side would else be the only one without that).
    static double fresh(const QString& stored, double seconds)
    {
        QFile::remove(stored);
        return seconds;
    }
    double ftp(const QString& file)
    {
        return fresh(work + "/ftp/up/" + QFileInfo(file).fileName(),
                     pluginSeconds("ftp.uploadFile", {file, QString("anonymous@127.0.0.1:up -p %1").arg(vsftpd.port), "guest", "cb"}));
    }
    double curlFtp(const QString& file)
    {
        return fresh(work + "/ftp/up/curl.bin",
                     processSeconds("curl", {"-sS", "--disable-epsv", "-T", file, QString("ftp://127.0.0.1:%1/up/curl.bin").arg(vsftpd.port)}));
    }
    double sftp(const QString& file)
    {
        return fresh(remote + "/" + QFileInfo(file).fileName(),
                     pluginSeconds("sftp.uploadFile", {file, QString("%1@127.0.0.1:%2 -p %3").arg(user, remote).arg(sshd.port), "", "cb"}));
    }
    double sftpClient(const QString& file)
    {
        QFile batch(work + "/batch");
        batch.open(QIODevice::WriteOnly | QIODevice::Truncate);
        batch.write(QString("put %1 %2/client.bin\n").arg(file, remote).toUtf8());
        batch.close();
        return fresh(remote + "/client.bin", processSeconds("sftp", {"-q", "-b", batch.fileName(), "-i", sshd.userKey(), "-P", QString::number(sshd.port),
                                       "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                       user + "@127.0.0.1"}));
    }
    double http(const QString& file)
    {
        return pluginSeconds("http.uploadFiles", {file, QString("http://127.0.0.1:%1/up").arg(sinkPort), "a=1", "cb"});
    }
    double curlHttp(const QString& file)
    {
        return processSeconds("curl", {"-sS", "-o", "/dev/null", "-F", "a=1", "-F", "files=@" + file,
                                       QString("http://127.0.0.1:%1/up").arg(sinkPort)});
    }
};

// Runs ours and the baseline alternately, the one that goes first changing each round (the second
// of a pair meets a warmer machine), and keeps the median time of each (a failed round is left
// out); returns MB/s. The median, not the best: the best of a few rounds is decided by whichever
// side met a quiet moment of the shared machine. The best of each is printed beside.
template <typename A, typename B>
QPair<double, double> medianPair(const char* name, int rounds, qint64 megabytes, A ours, B baseline)
{
    std::vector<double> timesOurs, timesBase;
    for (int i = 0; i < rounds; ++i) {
        double o, b;
        if (i % 2 == 0) {
            o = ours();
            b = baseline();
        } else {
            b = baseline();
            o = ours();
        }
        printf("  %s round %d: ours %.3f s, baseline %.3f s\n", name, i + 1, o, b);
        fflush(stdout);
        if (o > 0)
            timesOurs.push_back(o);
        if (b > 0)
            timesBase.push_back(b);
    }
    auto rate = [megabytes](std::vector<double> v, bool best) {
        if (v.empty())
            return -1.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        const double seconds = best ? v.front() : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return megabytes / seconds;
    };
    printf("  %s best: ours %.0f MB/s, baseline %.0f MB/s\n", name, rate(timesOurs, true), rate(timesBase, true));
    return qMakePair(rate(timesOurs, false), rate(timesBase, false));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (QStandardPaths::findExecutable("curl").isEmpty() || !ftptest::VsftpdPeer::available()
        || !ferrytest::SshdPeer::available() || QStandardPaths::findExecutable("sftp").isEmpty()) {
        fprintf(stderr, "needs curl, vsftpd, sshd and sftp (scripts/packages.txt)\n");
        return 1;
    }
    QTemporaryDir dir;
    Bench bench;
    bench.work = dir.path();
    bench.user = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    bench.remote = dir.filePath("remote");
    QDir().mkpath(bench.remote);
    QDir().mkpath(dir.filePath("ftp/up"));
    QDir().mkpath(dir.filePath("vsftpd"));
    if (!bench.vsftpd.start(dir.filePath("ftp"), dir.filePath("vsftpd")) || !bench.sshd.start(dir.filePath("sshd"), bench.remote)) {
        fprintf(stderr, "servers did not start\n");
        return 1;
    }
    qputenv("KORVANTA_FERRYLANE_SSH_KEY", bench.sshd.userKey().toUtf8());
    if (!bench.plugin.load())
        return 1;
    bench.sinkPort = bench.sink.begin();

    const QString small = dir.filePath("small.bin");
    const QString large = dir.filePath("large.bin");
    if (!kvbench::makeFile(small, 20 << 20, 7) || !kvbench::makeFile(large, megabytes << 20, 7))
        return 1;
    // Logging of each call is the shipped one; the uploads themselves are what is measured.
    bench.ftp(small);
    bench.sftp(small);
    bench.http(small);
    const long smallPeak = long(kvbench::statusKiB("VmHWM:"));
    const auto ftp = medianPair("ftp", rounds, megabytes, [&] { return bench.ftp(large); }, [&] { return bench.curlFtp(large); });
    const auto sftp = medianPair("sftp", rounds, megabytes, [&] { return bench.sftp(large); }, [&] { return bench.sftpClient(large); });
    const auto http = medianPair("http", rounds, megabytes, [&] { return bench.http(large); }, [&] { return bench.curlHttp(large); });
    const long largePeak = long(kvbench::statusKiB("VmHWM:"));

    printf("file %lld MB, median of %d\n", static_cast<long long>(megabytes), rounds);
    printf("peak memory of this process (the plugin's uploads run in it): %ld kB after 20 MB, %ld kB after %lld MB\n",
           smallPeak, largePeak, static_cast<long long>(megabytes));
    PrintResult("ferrylane-ftp-upload", ftp.first, ftp.second, "MB/s", ">=", 0.8);
    PrintResult("ferrylane-sftp-upload", sftp.first, sftp.second, "MB/s", ">=", 0.9);
    PrintResult("ferrylane-http-upload", http.first, http.second, "MB/s", ">=", 0.9);
    PrintResult("ferrylane-peak-memory", largePeak, smallPeak, "kB", "<=", 1.1);
    return 0;
}
