#pragma once
// A window manager and a compositing manager on the test's own display, for tests of frameless and
// translucent windows: openbox (unless one already manages the screen) and xcompmgr, each started
// here and waited for; the compositor can be stopped again to test the opaque fallback. Also runs
// xdotool steps without blocking the test's event loop, so the program under test answers the
// pointer while the step runs. Header only: the test links Qt5::X11Extras and Qt5::Test.
// Main thread.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QX11Info>

#include <memory>

namespace kvtest {

class WindowManagerFixture {
public:
    ~WindowManagerFixture()
    {
        stop(compositor_);
        stop(windowManager_);
    }

    // The screen is managed when the root window names a supporting window-manager window.
    static bool windowManagerRunning()
    {
        QProcess probe;
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (!probe.waitForFinished(5000))
            return false;
        return probe.readAllStandardOutput().contains("window id");
    }

    static bool compositorRunning() { return QX11Info::isCompositingManagerRunning(); }

    bool startWindowManager(int timeoutMs = 20000)
    {
        if (windowManagerRunning())
            return true;
        windowManager_ = start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        return waitFor([] { return windowManagerRunning(); }, timeoutMs);
    }

    bool startCompositor(int timeoutMs = 20000)
    {
        if (compositorRunning())
            return true;
        compositor_ = start(QStringLiteral("xcompmgr"), {});
        return waitFor([] { return compositorRunning(); }, timeoutMs);
    }

    // Only a compositor this fixture started is stopped.
    bool stopCompositor(int timeoutMs = 20000)
    {
        stop(compositor_);
        return waitFor([] { return !compositorRunning(); }, timeoutMs);
    }

    // One xdotool step; the event loop runs while it does.
    static bool xdotool(const QStringList& args, int timeoutMs = 10000)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        if (!tool.waitForStarted(timeoutMs))
            return false;
        if (!waitFor([&tool] { return tool.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    template <typename Condition>
    static bool waitFor(Condition condition, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }

private:
    static std::unique_ptr<QProcess> start(const QString& program, const QStringList& args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, args);
        process->waitForStarted(10000);
        return process;
    }

    static void stop(std::unique_ptr<QProcess>& process)
    {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        process.reset();
    }

    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QProcess> compositor_;
};

} // namespace kvtest
