// Time from process start to the first painted page, and resident memory (the browser and all its
// engine processes) after 1 and after 10 tabs of the same local page (each extra one a second start's
// address, a tab of the running window), for Korvanta and for
// Debian's falkon in the same run. Run on a display: xvfb-run -a -s "-screen 0 1920x1080x24".
// Each browser runs with a fresh home. The baseline runs only without network: start the bench
// with bench/startup/run.sh, which gives it a network namespace with loopback only and a session
// bus (falkon hands a second start to the first over it).
//
//   bench_startup [runs]     (default 3 start-ups a browser; ends with one RESULT line a figure)

#include "../BenchResult.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <unistd.h>

namespace {

const QColor kPageColour(0xc0, 0x3a, 0x2b);

double shareOfColour(const QImage &image)
{
    qint64 hits = 0, total = 0;
    for (int y = 0; y < image.height(); y += 8) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 8) {
            const QColor c(line[x]);
            ++total;
            hits += qAbs(c.red() - kPageColour.red()) <= 8 && qAbs(c.green() - kPageColour.green()) <= 8
                    && qAbs(c.blue() - kPageColour.blue()) <= 8;
        }
    }
    return total ? double(hits) / double(total) : 0;
}

bool pageShown(double minShare)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return shareOfColour(screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32)) > minShare;
}

// Resident memory of a process and all its descendants, in KiB.
qint64 treeRssKiB(qint64 root)
{
    QMap<qint64, qint64> parent;
    QMap<qint64, qint64> rss;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const int close = s.lastIndexOf(')');
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() < 22)
            continue;
        parent[pid] = f.at(1).toLongLong();
        rss[pid] = f.at(21).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
    }
    qint64 sum = 0;
    for (auto it = rss.begin(); it != rss.end(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parent.value(p, 0)) {
            if (p == root) {
                sum += it.value();
                break;
            }
        }
    }
    return sum;
}

// No network but loopback: the only interface is "lo".
bool canIsolate()
{
    QFile dev(QStringLiteral("/proc/self/net/dev"));  // this process's network namespace
    if (!dev.open(QIODevice::ReadOnly))
        return false;
    QStringList interfaces;
    for (const QByteArray &line : dev.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            interfaces << QString::fromLatin1(line.left(colon).trimmed());
    }
    return interfaces == QStringList{QStringLiteral("lo")};
}

struct Browser {
    QString name;
    QString program;
    QStringList firstArgs;             // with the page URL
    QStringList moreArgs;              // opens one more page of the URL in the running browser
};

class Run {
public:
    Run(const Browser &b, const QString &url) : browser_(b), url_(url)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        env.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
        env.insert("XDG_CACHE_HOME", home_.path() + "/.cache");
        QDir(home_.path()).mkpath("runtime");
        QFile::setPermissions(home_.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", home_.path() + "/runtime");
        if (::getuid() == 0)
            env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!env.contains("QTWEBENGINE_CHROMIUM_FLAGS"))
            env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        env_ = env;
    }
    ~Run() { stop(); }

    // Milliseconds from the start to the page on screen; -1 when it never showed.
    qint64 start()
    {
        process_.setProcessEnvironment(env_);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        launch(process_, browser_.firstArgs);
        while (t.elapsed() < 60000) {
            if (pageShown(0.2))
                return t.elapsed();
            if (process_.state() == QProcess::NotRunning)
                return -1;
            QThread::msleep(5);
        }
        return -1;
    }
    void openMore()
    {
        QProcess more;
        more.setProcessEnvironment(env_);
        more.setStandardOutputFile(QProcess::nullDevice());
        more.setStandardErrorFile(QProcess::nullDevice());
        launch(more, browser_.moreArgs);
        more.waitForFinished(30000);
    }
    qint64 rssKiB() const { return treeRssKiB(process_.processId()); }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    void launch(QProcess &p, const QStringList &args)
    {
        QStringList words = args;
        for (QString &w : words)
            w.replace(QLatin1String("%URL%"), url_);
        p.start(browser_.program, words);
        p.waitForStarted();
    }

    Browser browser_;
    QString url_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QProcess process_;
};

// Waits until the memory figure stops growing (the pages have settled), at most |ms|.
qint64 settledRss(Run &run, int ms)
{
    qint64 last = 0;
    QElapsedTimer t;
    t.start();
    int stable = 0;
    while (t.elapsed() < ms) {
        QThread::msleep(500);
        const qint64 now = run.rssKiB();
        stable = (qAbs(now - last) < 2048) ? stable + 1 : 0;
        last = now;
        if (stable >= 4)
            break;
    }
    return last;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QTemporaryDir pageDir;
    const QString pagePath = pageDir.path() + "/bench page.html";
    {
        QFile f(pagePath);
        f.open(QIODevice::WriteOnly);
        f.write("<!DOCTYPE html><html><head><title>bench</title><style>html,body{margin:0;height:100%;"
                "background:#c03a2b}</style></head><body><p>page</p></body></html>");
    }
    const QString url = QUrl::fromLocalFile(pagePath).toString(QUrl::FullyEncoded);

    const QList<Browser> browsers = {
        // A second start's address becomes a tab of the running window, in both browsers.
        {"korvanta", QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), {"--url=%URL%"}, {"--url=%URL%"}},
        {"falkon", QStandardPaths::findExecutable("falkon"), {"%URL%"}, {"%URL%"}},
    };
    if (!canIsolate())
        std::printf("note: network interfaces besides loopback; falkon is skipped (use run.sh)\n");

    QMap<QString, qint64> startMs, rss1, rss10;
    for (const Browser &b : browsers) {
        if (b.program.isEmpty() || (b.name.startsWith("falkon") && !canIsolate())) {
            std::printf("%s: not available\n", qPrintable(b.name));
            continue;
        }
        QList<qint64> times;
        const int n = runs;
        for (int i = 0; i < n; ++i) {
            Run run(b, url);
            const qint64 ms = run.start();
            times << ms;
            if (i == n - 1 && ms >= 0) {
                rss1[b.name] = settledRss(run, 15000);
                for (int k = 0; k < 9; ++k)
                    run.openMore();
                rss10[b.name] = settledRss(run, 30000);
            }
            run.stop();
            QThread::msleep(500);
        }
        std::sort(times.begin(), times.end());
        startMs[b.name] = times.at(times.size() / 2);
        QStringList all;
        for (qint64 t : times)
            all << QString::number(t);
        std::printf("%s start-up to first paint (ms, each run): %s\n", qPrintable(b.name), qPrintable(all.join(' ')));
    }

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const bool compared = startMs.contains("korvanta") && startMs.contains("falkon");
    const double oursPer = (rss10.value("korvanta") - rss1.value("korvanta")) / 9.0;
    const double theirsPer = (rss10.value("falkon") - rss1.value("falkon")) / 9.0;
    if (compared) {
        std::printf("startup-first-paint: ours %lld ms, baseline falkon %lld ms, ratio %.2f (target <= 0.80)\n",
                    startMs["korvanta"], startMs["falkon"], ratio(startMs["korvanta"], startMs["falkon"]));
        std::printf("rss-1-page: ours %lld KiB, baseline falkon %lld KiB, ratio %.2f (target <= 1.10)\n", rss1["korvanta"],
                    rss1["falkon"], ratio(rss1["korvanta"], rss1["falkon"]));
        std::printf("rss-10-pages: ours %lld KiB, baseline falkon %lld KiB, ratio %.2f\n", rss10["korvanta"],
                    rss10["falkon"], ratio(rss10["korvanta"], rss10["falkon"]));
        std::printf("rss-per-extra-tab: ours %.0f KiB, baseline falkon %.0f KiB, ratio %.2f (target <= 1.00)\n",
                    oursPer, theirsPer, ratio(oursPer, theirsPer));
    } else {
        for (auto it = startMs.begin(); it != startMs.end(); ++it)
            std::printf("%s: start-up %lld ms, rss 1 page %lld KiB, 10 pages %lld KiB\n", qPrintable(it.key()),
                        it.value(), rss1.value(it.key()), rss10.value(it.key()));
    }
    // Without the baseline a figure has nothing to be compared with: it is printed as missed.
    PrintResult("startup-first-paint", startMs.value("korvanta"), startMs.value("falkon"), "ms", "<=", 0.8);
    PrintResult("startup-rss-1-page", rss1.value("korvanta"), rss1.value("falkon"), "KiB", "<=", 1.1);
    PrintResult("startup-rss-10-pages", rss10.value("korvanta"), rss10.value("falkon"), "KiB", "<=", 1.2);
    PrintResult("startup-rss-per-extra-tab", oursPer, theirsPer, "KiB", "<=", 1);
    return 0;
}
