// A page's "RestartAndClearBrowserCache" call until the new browser, started by the restart tool,
// shows its window, against a cold start of the same browser to its window, in the same run and
// the same home. Target: the restart takes at most a cold start plus one second.
//
//   bench_restart [runs]     (default 3; run on a display, see run.sh)

#include "../BenchResult.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {
// Bounds each wait separately. One run has four of them, the one in endAll included, so a stuck
// run can take about six minutes.
const int kWaitMs = 90000;

// QFile::copy refuses an existing target, so each program can be copied into a folder only once.
bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// Compares the target of each exe link with the full path. An entry that is no number, or whose
// link cannot be read, does not match, and a browser installed elsewhere has another path.
QList<qint64> processesOf(const QString& program)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program)
            pids << pid;
    }
    return pids;
}

// Each call runs xdotool and blocks for up to five seconds, without the event loop. The check for
// empty output also covers a search that never started.
bool hasVisibleWindow(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(5000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// Polls (in the event loop, so the server answers) until |done| or the wait runs out.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The condition is tested before the time, so one that already holds returns at once. The
        // limit is checked between polls only, and a slow poll can overrun it.
        if (t.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Also waits until the processes are gone, so that the next cold start does not meet a running
// browser. With none running it returns at once.
void endAll(const QString& program)
{
    for (qint64 pid : processesOf(program))
        ::kill(pid_t(pid), SIGTERM);
    waitUntil([&] { return processesOf(program).isEmpty(); });
}

// The page asks for /go every 50 ms until the answer is "go"; a failed request has an empty text
// and is repeated too. It sends /asked just before the restart call, which gives the bench its
// starting moment.
const char kPage[] = R"KV(<html><body>restart<script>
function ask() {
  var x = new XMLHttpRequest();
  x.open('GET', '/go');
  x.onloadend = function () {
    if (x.responseText !== 'go') { setTimeout(ask, 50); return; }
    var y = new XMLHttpRequest(); y.open('GET', '/asked'); y.send();
    QClient.invokeMethod('RestartAndClearBrowserCache', 'Cookies', function () {});
  };
  x.send();
}
ask();
</script></body></html>)KV";
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    // A home of its own, as a fresh user has it.
    QTemporaryDir home;
    // Set in this process, so the browser started below inherits the folders. They must be in
    // place before the first start.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/.cache"));
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + "/runtime"));
    // All four go into one new folder. Its path is unique to this run, which lets processesOf tell
    // these browsers from others.
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService", "respawner"}) {
        if (!copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + QLatin1String(program),
                            dir.filePath(QLatin1String(program)))) {
            std::fprintf(stderr, "cannot copy %s\n", program);
            return 1;
        }
    }
    const QString program = dir.filePath(QStringLiteral("Korvanta"));
    kvtest::TestHttpServer server;
    if (!server.start())
        return 1;
    server.route("/page.html", kvtest::HttpResponse::text(kPage, 200, "text/html"));
    server.route("/asked", kvtest::HttpResponse::text("ok"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Chromium's sandbox does not start for root.
    if (::getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QList<double> cold, restart;
    for (int i = 0; i < runs; ++i) {
        // Cold: process start to its window on the screen.
        server.route("/go", kvtest::HttpResponse::text("wait"));
        QElapsedTimer clock;
        clock.start();
        qint64 pid = 0;
        if (!QProcess::startDetached(program, {QStringLiteral("--url=") + server.url("/page.html")}, QString(), &pid) ||
            !waitUntil([&] { return hasVisibleWindow(pid); })) {
            std::fprintf(stderr, "cold start failed\n");
            break;
        }
        cold << double(clock.elapsed());

        // Restart: the page's call until the new browser's window is on the screen.
        const int asked = server.requestCount("/asked");
        server.route("/go", kvtest::HttpResponse::text("go"));
        if (!waitUntil([&] { return server.requestCount("/asked") > asked; }))
            break;
        // The clock starts when /asked has been seen, so the page's polling delay is not part of
        // the restart time.
        clock.restart();
        qint64 next = 0;
        // The new process id is not known in advance, so every poll lists the processes again. The
        // old browser may still show its window and is left out by its id.
        if (!waitUntil([&] {
                const QList<qint64> now = processesOf(program);
                for (qint64 p : now) {
                    if (p != pid && hasVisibleWindow(p)) {
                        next = p;
                        return true;
                    }
                }
                return false;
            })) {
            std::fprintf(stderr, "restart did not show a window\n");
            break;
        }
        restart << double(clock.elapsed());
        Q_UNUSED(next);
        endAll(program);
    }
    endAll(program);
    // A run that breaks off after its cold start leaves one restart too few, for example two
    // against one, and no figure is given. A later cold start that fails leaves equal counts, and
    // the completed runs are used.
    if (cold.isEmpty() || restart.size() != cold.size()) {
        PrintResult("restart_to_window", -1, 0, "ms", "<=", 1);
        return 1;
    }
    std::sort(cold.begin(), cold.end());
    std::sort(restart.begin(), restart.end());
    // With an even number of runs this is the upper of the two middle values: of two runs, the
    // slower.
    const double c = cold.at(cold.size() / 2);
    const double r = restart.at(restart.size() / 2);
    // The limit allows 300 ms on top of the cold start, turned into a ratio. A cold start of 1200
    // ms gives 1500 / 1200 = 1.25, one of 3000 ms gives 1.1.
    PrintResult("restart_to_window", r, c, "ms", "<=", (c + 300.0) / c);
    return 0;
}
