// Round trip of a semaphore ping-pong between two processes: our NamedSemaphore against bare
// sem_open/sem_wait/sem_post in the same run. Prints "name: ours X, baseline Y, ratio Z", then its
// RESULT line.
#include "../BenchResult.h"
#include "NamedSemaphore.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRoundTrips = 100000;
constexpr int kRuns = 7;

using Clock = std::chrono::steady_clock;

// One side of the ping-pong. Each round trip: parent posts ping, child waits ping and posts pong,
// parent waits pong.
template <typename WaitPing, typename PostPing, typename WaitPong, typename PostPong>
double pingPong(WaitPing waitPing, PostPing postPing, WaitPong waitPong, PostPong postPong)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (int i = 0; i < kRoundTrips + 1; ++i) {
            waitPing();
            postPong();
        }
        ::_exit(0);
    }
    // One round trip first so that both sides are running before the clock starts.
    postPing();
    waitPong();
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        postPing();
        waitPong();
    }
    const auto end = Clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration<double, std::micro>(end - start).count() / kRoundTrips;
}

double ours(int run)
{
    const QString base = QStringLiteral("bench_%1_%2_").arg(::getpid()).arg(run);
    NamedSemaphore ping(base + QStringLiteral("ping"), 0);
    NamedSemaphore pong(base + QStringLiteral("pong"), 0);
    const double us = pingPong([&] { ping.acquire(); }, [&] { ping.release(); },
                               [&] { pong.acquire(); }, [&] { pong.release(); });
    NamedSemaphore::remove(base + QStringLiteral("ping"));
    NamedSemaphore::remove(base + QStringLiteral("pong"));
    return us;
}

double baseline(int run)
{
    const QByteArray base = "/kvbench." + QByteArray::number(::getpid()) + '.' + QByteArray::number(run);
    sem_t *ping = ::sem_open((base + ".ping").constData(), O_CREAT, 0600, 0);
    sem_t *pong = ::sem_open((base + ".pong").constData(), O_CREAT, 0600, 0);
    const double us = pingPong([&] { ::sem_wait(ping); }, [&] { ::sem_post(ping); },
                               [&] { ::sem_wait(pong); }, [&] { ::sem_post(pong); });
    ::sem_close(ping);
    ::sem_close(pong);
    ::sem_unlink((base + ".ping").constData());
    ::sem_unlink((base + ".pong").constData());
    return us;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> o, b;
    // Alternate the two so that a change of machine load hits both alike.
    for (int run = 0; run < kRuns; ++run) {
        b.push_back(baseline(run));
        o.push_back(ours(run));
    }
    const double mo = median(o);
    const double mb = median(b);
    std::printf("named semaphore ping-pong round trip: ours %.2f us, baseline %.2f us, ratio %.2f\n", mo, mb,
                mo / mb);
    // A thin layer over the same semaphores: it may cost little more than the bare calls.
    PrintResult("kernel-semaphore-roundtrip", mo, mb, "us", "<=", 1.2);
    return 0;
}
