// Round trip of a synchronous shared-memory call to the real helper service, against a raw
// two-semaphore ping-pong over the same segment between two processes, in the same run.
// Prints "name: ours X, baseline Y, ratio Z" (microseconds per round trip), then the RESULT lines.
#include "../BenchResult.h"
#include "IPCPacket.h"
#include "NamedSemaphore.h"
#include "SharedSegment.h"
#include "ZNSharedMemoryCallback.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRoundTrips = 20000;
constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

CefRefPtr<CefProcessMessage> Message(const char* name, const char* method)
{
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("bench");
    m->GetArgumentList()->SetString(0, name);
    if (method)
        m->GetArgumentList()->SetString(1, method);
    return m;
}

double OursOnce(ZNSharedMemoryCallback& client, CefRefPtr<CefProcessMessage> message)
{
    client.Call(message);
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i)
        client.Call(message);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRoundTrips;
}

// The same bytes a call moves (a request packet in, a reply packet out), handed over with two bare
// semaphores and plain copies through the service's segment.
double RawOnce(const QByteArray& request, const QByteArray& reply)
{
    const QString ping = QStringLiteral("bench_shm.ping.%1").arg(::getpid());
    const QString pong = QStringLiteral("bench_shm.pong.%1").arg(::getpid());
    NamedSemaphore::remove(ping);
    NamedSemaphore::remove(pong);
    NamedSemaphore a(ping, 0), b(pong, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SharedSegment segment(QStringLiteral("DeviceShareMemoryKey"));
        if (!segment.attach())
            ::_exit(1);
        NamedSemaphore ca(ping, 0, NamedSemaphore::Open), cb(pong, 0, NamedSemaphore::Open);
        std::vector<char> in(size_t(request.size()));
        char* data = static_cast<char*>(segment.data());
        for (int i = 0; i < kRoundTrips + 1; ++i) {
            ca.acquire();
            std::memcpy(in.data(), data, in.size());
            std::memcpy(data, reply.constData(), size_t(reply.size()));
            cb.release();
        }
        ::_exit(0);
    }
    SharedSegment segment(QStringLiteral("DeviceShareMemoryKey"));
    segment.attach();
    char* data = static_cast<char*>(segment.data());
    std::vector<char> out(size_t(reply.size()));
    auto once = [&] {
        std::memcpy(data, request.constData(), size_t(request.size()));
        a.release();
        b.acquire();
        std::memcpy(out.data(), data, out.size());
    };
    once();
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i)
        once();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRoundTrips;
    int status = 0;
    ::waitpid(child, &status, 0);
    NamedSemaphore::remove(ping);
    NamedSemaphore::remove(pong);
    return us;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    // A private runtime folder, so that the run meets no browser or service of the user.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    service.setProcessEnvironment(env);
    service.start(QCoreApplication::applicationDirPath() + "/KorvantaHelperService",
                  {"-a", "-s", QStringLiteral("bench_shm_%1").arg(::getpid())});
    if (!service.waitForStarted()) {
        std::fprintf(stderr, "cannot start the service\n");
        return 1;
    }
    ZNSharedMemoryCallback client;
    const auto builtin = Message("QSignature", nullptr);
    const auto dispatched = Message("syncInvokeMethod", "plugin.none.x");
    for (int i = 0; i < 200 && client.Call(builtin).isEmpty(); ++i)
        QThread::msleep(50);

    char* buffer = nullptr;
    qint32 length = 0;
    ZNSharedMemoryCallback::BuildRequest(builtin, &buffer, &length);
    const QByteArray request(buffer, length);
    delete[] buffer;
    IPCPacket replyPacket(0);
    replyPacket.WriteString(QStringLiteral("{\"code\":-1,\"data\":\"unknown\"}"));
    const QByteArray reply = replyPacket.Finish();

    std::vector<double> ours, raw, dispatch;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(OursOnce(client, builtin));
        raw.push_back(RawOnce(request, reply));
        dispatch.push_back(OursOnce(client, dispatched));
    }
    const double o = Median(ours), r = Median(raw), d = Median(dispatch);
    std::printf("shm_call_builtin: ours %.2f us, baseline %.2f us, ratio %.2f\n", o, r, o / r);
    std::printf("shm_call_via_main_thread: ours %.2f us, baseline %.2f us, ratio %.2f\n", d, r, d / r);

    service.terminate();
    if (!service.waitForFinished(10000))
        service.kill();
    // The same bytes and hand-overs as the raw ping-pong; a call dispatched on the service's main
    // thread also waits for its event loop.
    PrintResult("shm-call-builtin", o, r, "us", "<=", 1.5);
    PrintResult("shm-call-via-main-thread", d, r, "us", "<=", 2.5);
    return 0;
}
