// Round trip and throughput of calls through the real browser-service link, against a raw
// local-socket ping-pong between the same two kinds of process, measured in the same run.
//
//   bench_ipc [rounds] [small|1k|1m ...]
//                               runs the named measurements (all by default) and prints
//                               "name: ours X, baseline Y, ratio Z", then one RESULT line a figure
//   bench_ipc --raw-echo PATH   the baseline's other process (started by the bench itself)

#include "../BenchResult.h"
#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ZNProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {
// Builds the request body RunRaw sends, encoded by IPCTransmit so that the baseline carries a
// realistic frame. A null payload leaves the argument out, while an empty but non-null string
// would still be added.
QByteArray RequestFrame(const QString& payload)
{
    ZNProcessMessagePtr m = ZNProcessMessage::Create("plugin.bench.ping", [](const CallbackEvent&) {});
    if (!payload.isNull())
        m->AddArgument(payload);
    return IPCTransmit::EncodeMessage(m.get(), 1);
}

// Both ends of the baseline must build the reply here: RunRawEcho writes this block, and main
// passes its size to RunRaw, which counts replies by bytes alone. The two processes run the same
// executable, so the sizes agree.
QByteArray ReplyFrame()
{
    CallbackEvent e;
    e.code = -99;
    e.msg = "Plugin is not found";
    e.funcName = "callbackFunction";
    return IPCTransmit::EncodeResponse(e, 1);
}

// The baseline's far end: reads length-prefixed requests, answers each with a reply-sized block.
int RunRawEcho(const QString& path)
{
    QLocalServer server;
    // A socket file left by a process that died would make listen() fail, so it is cleared first.
    QLocalServer::removeServer(path);
    if (!server.listen(path))
        return 1;
    const QByteArray reply = ReplyFrame();
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = server.nextPendingConnection();
        // Each connection gets its own buffer, kept between readyRead signals because a large
        // request arrives in pieces. The disconnected handler frees it.
        auto* buffer = new QByteArray;
        QObject::connect(s, &QLocalSocket::readyRead, [s, buffer, reply] {
            buffer->append(s->readAll());
            // One read may hold part of a frame or several. With n = 100 a frame takes 104 bytes:
            // at 60 buffered bytes the loop breaks and waits for the next readyRead, and at 208 it
            // answers twice.
            while (buffer->size() >= 4) {
                // The length is in host byte order, as RunRaw writes it; both ends run on the same
                // machine.
                const quint32 n = *reinterpret_cast<const quint32*>(buffer->constData());
                if (quint32(buffer->size()) < 4 + n)
                    break;
                buffer->remove(0, int(4 + n));
                s->write(reply);
                s->flush();
            }
        });
        QObject::connect(s, &QLocalSocket::disconnected, [buffer] {
            // Losing the client ends the process, which is how main stops it: it disconnects and
            // then waits for the exit.
            delete buffer;
            QCoreApplication::quit();
        });
    });
    return QCoreApplication::exec();
}

struct Figures {
    double seconds = 0;
    int rounds = 0;
    // For example, 0.5 s over 5000 rounds is 100 us a call. The count must not be zero; main never
    // passes less than 100.
    double PerCallUs() const { return seconds * 1e6 / rounds; }
};

// Calls through ZNProcess one after the other, each after the previous reply.
Figures RunLink(ZNProcess& process, const QString& payload, int rounds)
{
    QEventLoop loop;
    int left = rounds;
    // Declared before onReply because the two call each other: a reply starts the next call, and
    // that call hands onReply over again. Both capture locals by reference, so they are valid only
    // while this function is in loop.exec().
    std::function<void()> next;
    CallbackFunc onReply = [&](const CallbackEvent&) {
        if (--left <= 0)
            loop.quit();
        else
            next();
    };
    next = [&] { process.SendMessage(QStringLiteral("plugin.bench.ping"), QVariantList{payload}, onReply); };
    QElapsedTimer timer;
    timer.start();
    next();
    loop.exec();
    return {timer.nsecsElapsed() / 1e9, rounds};
}

// The raw counterpart of RunLink, also with one request under way at a time. The socket must be
// connected, and replySize must be exactly what the far end writes, or the count of replies
// drifts.
Figures RunRaw(QLocalSocket& socket, const QByteArray& request, int replySize, int rounds)
{
    QEventLoop loop;
    int left = rounds;
    qint64 got = 0;
    // The four-byte length goes in front once, before the timer starts, so building the frame is
    // not part of the measured time.
    QByteArray framed(4, '\0');
    *reinterpret_cast<quint32*>(framed.data()) = quint32(request.size());
    framed += request;
    auto conn = QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        got += socket.readAll().size();
        // Replies are counted by bytes, not parsed. If replySize were 80, reads of 50 and then 30
        // bytes would complete one reply and send the next request.
        while (got >= replySize) {
            got -= replySize;
            if (--left <= 0) {
                loop.quit();
                return;
            }
            socket.write(framed);
            socket.flush();
        }
    });
    QElapsedTimer timer;
    timer.start();
    socket.write(framed);
    socket.flush();
    loop.exec();
    // The socket is used again by later runs. Left connected, this lambda would run then too and
    // touch locals that no longer exist.
    QObject::disconnect(conn);
    return {timer.nsecsElapsed() / 1e9, rounds};
}

void Print(const char* name, double ours, double baseline, const char* unit)
{
    std::printf("%s: ours %.2f %s, baseline %.2f %s, ratio %.2f\n", name, ours, unit, baseline, unit,
                baseline > 0 ? ours / baseline : 0.0);
    std::fflush(stdout);
}

// Figures are kept until every measurement is done, so the RESULT lines come out together at the
// end. The pointers are not owned; they all point to string literals.
struct Result {
    const char* name;
    double ours;
    double base;
    const char* unit;
    const char* op;
    double target;
};
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--raw-echo"))
        return RunRawEcho(args.at(2));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    // The round count has to come before the measurement names. Text that is not a number converts
    // to 0 and is raised to 100, and with no names after it every measurement runs.
    const int rounds = args.size() >= 2 ? qMax(100, args.at(1).toInt()) : 5000;
    const QStringList only = args.mid(2);
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    const QString service = QCoreApplication::applicationDirPath() + QStringLiteral("/KorvantaHelperService");
    const QString servicePath = QFile::exists(service) ? service : QStringLiteral(KORVANTA_BIN_DIR "/KorvantaHelperService");
    ZNProcess process(servicePath, {}, 240);
    {
        QEventLoop wait;
        QObject::connect(&process, &ZNProcess::LinkConnected, &wait, &QEventLoop::quit);
        // Caps the wait at 15 s. The signal is connected before IsLinkUp() is asked, so a link
        // that is already up skips the loop, and one that comes up later ends it.
        QTimer::singleShot(15000, &wait, &QEventLoop::quit);
        if (!process.IsLinkUp())
            wait.exec();
    }
    if (!process.IsLinkUp()) {
        std::fprintf(stderr, "no link to %s\n", qPrintable(servicePath));
        return 1;
    }

    // The process id in the name keeps two benches running at once off each other's socket.
    const QString echoPath = LocalLink::ServerPath(QStringLiteral("bench_ipc_raw_%1").arg(QCoreApplication::applicationPid()));
    QProcess echo;
    echo.setProcessChannelMode(QProcess::ForwardedChannels);
    echo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--raw-echo"), echoPath});
    echo.waitForStarted();
    QLocalSocket raw;
    // The child may not be listening yet, so refused attempts are repeated, with a 20 ms pause
    // after each, up to 200 times.
    for (int i = 0; i < 200 && raw.state() != QLocalSocket::ConnectedState; ++i) {
        raw.connectToServer(echoPath);
        if (!raw.waitForConnected(100))
            QThread::msleep(20);
    }
    if (raw.state() != QLocalSocket::ConnectedState) {
        std::fprintf(stderr, "no raw echo process\n");
        return 1;
    }
    const int replySize = ReplyFrame().size();

    // Warm both up.
    RunLink(process, QString(), 200);
    RunRaw(raw, RequestFrame(QString()), replySize, 200);

    std::vector<Result> results;
    if (wanted("small")) {
        const Figures linkSmall = RunLink(process, QString(), rounds);
        const Figures rawSmall = RunRaw(raw, RequestFrame(QString()), replySize, rounds);
        Print("round trip, small call", linkSmall.PerCallUs(), rawSmall.PerCallUs(), "us");
        results.push_back({"ipc-roundtrip", linkSmall.PerCallUs(), rawSmall.PerCallUs(), "us", "<=", 2});
    }

    struct Size {
        const char* key;
        const char* name;
        const char* result;
        int bytes;
        int rounds;
        double target;
    };
    // Only the 1 KiB case follows the round count from the command line; the 1 MiB case stays at
    // 100 calls.
    for (const Size& size : {Size{"1k", "throughput, 1 KiB calls", "ipc-throughput-1k", 1024, rounds, 0.5},
                             Size{"1m", "throughput, 1 MiB calls", "ipc-throughput-1m", 1 << 20, 100, 1.0}}) {
        if (!wanted(size.key))
            continue;
        const QString payload(size.bytes, QLatin1Char('x'));
        const QByteArray request = RequestFrame(payload);
        const Figures ours = RunLink(process, payload, size.rounds);
        const Figures base = RunRaw(raw, request, replySize, size.rounds);
        // Counts payload only, without frame overhead or replies: 5000 calls of 1 KiB make about
        // 4.88 MiB, 100 calls of 1 MiB make 100 MiB. Converting to double first keeps a large
        // product from overflowing int.
        const double mib = double(size.bytes) * size.rounds / (1024.0 * 1024.0);
        // Higher is better here; the ratio is ours over the baseline.
        Print(size.name, mib / ours.seconds, mib / base.seconds, "MiB/s");
        results.push_back({size.result, mib / ours.seconds, mib / base.seconds, "MiB/s", ">=", size.target});
    }

    // This must come before the wait, since the echo process quits only once its client has gone.
    raw.disconnectFromServer();
    echo.waitForFinished(3000);
    process.Terminate(true);
    for (const Result& r : results)
        PrintResult(r.name, r.ours, r.base, r.unit, r.op, r.target);
    return 0;
}
