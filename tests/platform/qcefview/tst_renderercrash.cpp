// A page whose render process dies: the end is logged with its status and exit code, the page is
// shown again by one automatic reload, and once it is not (a second end soon after), reload keys
// pressed in the window still reach the browser and bring the page back. Real pages, real render
// processes (the engine's sub-process program) killed with SIGKILL, on the test's display.

#include "CCefManager.h"
#include "EngineTestSupport.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TestRenderApp.h"

#include <QApplication>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

QMutex g_logLock;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_logLock);
        g_log << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QStringList logLines(const QString &part)
{
    QMutexLocker lock(&g_logLock);
    return g_log.filter(part);
}

// The browser's reload shortcuts, as the window that owns a view handles them.
struct ReloadingCallback : BrowserWindowCallback {
    bool OnKeyEvent(const CefKeyEvent &e) override
    {
        if (e.type != KEYEVENT_RAWKEYDOWN || !view)
            return false;
        const bool f5 = e.windows_key_code == 116;
        const bool ctrlR = e.windows_key_code == 82 && e.modifiers == EVENTFLAG_CONTROL_DOWN;
        if (!f5 && !ctrlR)
            return false;
        ++reloads;
        view->browserReload();
        return true;
    }
    QCefView *view = nullptr;
    int reloads = 0;
};

// The page's render process: a process of the engine's program, started by this test.
bool killRenderProcess(QWebEnginePage *page)
{
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0)
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("cefview_subprocess"))
        return false;
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

bool paintsRed(QWidget *w)
{
    const QImage image = w->grab().toImage();
    return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(Qt::red);
}

} // namespace

class RendererCrashTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void deadRenderProcessIsLoggedAndReloaded();

private:
    TestHttpServer *server_ = nullptr;
};

void RendererCrashTest::initTestCase()
{
    qRegisterMetaType<QWebEnginePage::RenderProcessTerminationStatus>("RenderProcessTerminationStatus");
    g_previousHandler = qInstallMessageHandler(recordMessage);
    server_ = new TestHttpServer(this);
    server_->setPage("/red.html", "<html><body style='margin:0;background:#ff0000'>red</body></html>");
}

void RendererCrashTest::deadRenderProcessIsLoggedAndReloaded()
{
    // The view inside a window of its own, as the browser's windows hold it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    ReloadingCallback callback;
    auto *view = new QCefView(QString(), QString(), &callback);
    callback.view = view;
    layout->addWidget(view);
    window.resize(640, 480);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy loaded(view, &QCefView::loadFinished);
    QSignalSpy ended(view->page(), &QWebEnginePage::renderProcessTerminated);
    view->navigateToUrl(server_->url("/red.html"));
    QVERIFY(loaded.wait(30000));
    view->webView()->setFocus();
    QVERIFY(waitFor([&] { return view->webView()->focusProxy() && evalJs(view->page(), "document.hasFocus()").toBool(); }));
    QVERIFY(waitFor([&] { return paintsRed(view); }));

    // Killed: logged with the engine's status and exit code, and shown again at once.
    loaded.clear();
    QVERIFY(killRenderProcess(view->page()));
    QVERIFY(ended.wait(30000));
    const int status = int(ended.at(0).at(0).value<QWebEnginePage::RenderProcessTerminationStatus>());
    const int exitCode = ended.at(0).at(1).toInt();
    const QStringList lines = logLines(QStringLiteral("render process"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("status %1, exit code %2").arg(status).arg(exitCode)),
             qPrintable(lines.first()));
    QVERIFY(lines.first().contains(server_->url("/red.html")));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 30000);
    QVERIFY(waitFor([&] { return paintsRed(view); }));
    QCOMPARE(callback.reloads, 0);

    // Killed again soon after: left as it is, and each reload key brings the page back.
    for (const auto &key : {qMakePair(Qt::Key_F5, Qt::NoModifier), qMakePair(Qt::Key_R, Qt::ControlModifier)}) {
        ended.clear();
        QVERIFY(killRenderProcess(view->page()));
        QVERIFY(ended.wait(30000));
        QVERIFY(!logLines(QStringLiteral("is not reloaded again by itself")).isEmpty());
        // The keys stay with the view while it has no render process.
        QTRY_VERIFY_WITH_TIMEOUT(view->isAncestorOf(QApplication::focusWidget()), 10000);
        loaded.clear();
        const int before = callback.reloads;
        QTest::keyClick(window.windowHandle(), key.first, key.second);
        QCOMPARE(callback.reloads, before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 30000);
        QVERIFY(waitFor([&] { return paintsRed(view); }));
    }
    delete view;
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::install(new TestRenderApp);
    CCefManagerSettings settings;
    CCefManagerImpl manager(settings);
    if (manager.initializeCef(argc, argv) >= 0)
        return 1;
    QApplication app(argc, argv);
    RendererCrashTest t;
    const int r = QTest::qExec(&t, argc, argv);
    manager.shutdownCef();
    return r;
}

#include "tst_renderercrash.moc"
