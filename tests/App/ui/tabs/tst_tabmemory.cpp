// The browser program under openbox: tabs opened with Ctrl+T and closed with Ctrl+W (xdotool), a
// few rounds. Each round's tabs take a lot of the browser process's memory; once they are closed
// the process gives it back, and the rounds do not add up.

#include "App/browser/startup/BrowserRun.h"
#include "WindowManagerFixture.h"

#include <QFile>
#include <QtTest>

namespace {

const int kWaitMs = 60000;
const int kTabs = 20;
const int kRounds = 3;

// Resident and proportional size of a process in MB, from /proc/<pid>/smaps_rollup.
struct Memory {
    long rss = -1;
    long pss = -1;
};

Memory memoryOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory m;
    if (!file.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && f.at(0) == "Rss:")
            m.rss = f.at(1).toLong() / 1024;
        else if (f.size() >= 2 && f.at(0) == "Pss:")
            m.pss = f.at(1).toLong() / 1024;
    }
    return m;
}

QString figures(const QString& what, const Memory& m)
{
    return QStringLiteral("%1: RSS %2 MB, PSS %3 MB").arg(what).arg(m.rss).arg(m.pss);
}

} // namespace

class TestTabMemory : public QObject {
    Q_OBJECT
private slots:
    void closedTabsGiveTheirMemoryBack();
};

void TestTabMemory::closedTabsGiveTheirMemoryBack()
{
    QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning());
    BrowserRun browser(QProcessEnvironment::systemEnvironment());
    QVERIFY2(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd"), kWaitMs), qPrintable(browser.log()));
    const qint64 pid = browser.process.processId();

    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--pid", QString::number(pid)});
    QVERIFY(search.waitForFinished(kWaitMs));
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
    QVERIFY2(!window.isEmpty(), qPrintable(browser.log()));

    auto count = [&](const char* text) { return browser.log().count(QLatin1String(text)); };
    auto key = [&](const char* keys) {
        return kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", window})
               && kvtest::WindowManagerFixture::xdotool({"key", "--clearmodifiers", keys});
    };

    const Memory start = memoryOf(pid);
    QStringList report{figures(QStringLiteral("start"), start)};
    for (int round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kTabs; ++i) {
            const int tabs = count("MainWindow::AddWindowPage tabs:");
            const int loads = count("Page::OnBrowserLoadEnd");
            QVERIFY(key("ctrl+t"));
            QTRY_VERIFY2_WITH_TIMEOUT(count("MainWindow::AddWindowPage tabs:") > tabs
                                          && count("Page::OnBrowserLoadEnd") > loads,
                                      qPrintable(browser.log().right(3000)), kWaitMs);
        }
        const Memory open = memoryOf(pid);
        report << figures(QStringLiteral("round %1, %2 tabs open").arg(round).arg(kTabs + 1), open);
        // The tabs really took memory: else the rounds below would show nothing.
        QVERIFY2(open.rss - start.rss > kTabs * 5, qPrintable(report.join('\n')));

        for (int i = 0; i < kTabs; ++i) {
            const int gone = count("Page::~Page");
            QVERIFY(key("ctrl+w"));
            QTRY_VERIFY2_WITH_TIMEOUT(count("Page::~Page") > gone, qPrintable(browser.log().right(3000)), kWaitMs);
        }
        // Given back a moment after the last tab went: each round keeps at most a few MB more.
        const long bound = start.rss + kTabs * (2 + round);
        Memory now;
        QTRY_VERIFY2_WITH_TIMEOUT((now = memoryOf(pid)).rss < bound && now.rss > 0,
                                  qPrintable(report.join('\n') + QStringLiteral("\nround %1, closed: RSS %2 MB, bound %3 MB")
                                                                      .arg(round).arg(now.rss).arg(bound)),
                                  kWaitMs);
        report << figures(QStringLiteral("round %1, closed").arg(round), now);
    }
    qInfo().noquote() << report.join('\n');

    browser.process.terminate();
    QCOMPARE(browser.finish(kWaitMs), 0);
}

QTEST_GUILESS_MAIN(TestTabMemory)
#include "tst_tabmemory.moc"
