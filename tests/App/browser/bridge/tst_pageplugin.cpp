// End to end with a real page: the page's QClient calls reach the helper service's echo plugin
// through the page's bridge and the process manager, and the answers come back to the page's
// call-backs and listeners as "callbackEvent" with "data" and "code".

#include "PageTestSupport.h"
#include "Page.h"
#include "ProcessManager.h"
#include "QCefEvent.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using pagetest::copyExecutable;
using pagetest::kWaitMs;
} // namespace

// All tests share one service, one web server and one open page, set up once in initTestCase().
// Because the page is never reloaded, each test keeps its results in its own window variables.
class TestPagePlugin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCallGetsDataAndCode();
    void missingPluginGetsTheNegativeCode();
    void broadcastsReachOtherPagesOnly();

private:
    QVariant js(const QString& script) { return host_.js(script); }
    QTemporaryDir dir_;
    kvtest::TestHttpServer server_;
    pagetest::HostedPage host_;
    // Comes from host_.open() and is not deleted here; host_.close() ends its use.
    Page* page_ = nullptr;
};

void TestPagePlugin::initTestCase()
{
    // The service program and its "plugins" folder are laid out side by side in a temporary
    // directory, with the echo plugin inside.
    QVERIFY(QDir(dir_.path()).mkpath("plugins"));
    const QString program = dir_.filePath("KorvantaHelperService");
    QVERIFY(copyExecutable(KV_SERVICE_PROGRAM, program));
    QVERIFY(copyExecutable(KV_ECHO_PLUGIN, dir_.filePath("plugins/libtestecho.so")));
    // The path has to be set before process() is called, since that is where a service is first
    // needed.
    ProcessManager::SetServiceProgramForTest(program);
    QVERIFY(ProcessManager::instance()->process());

    QVERIFY(server_.start());
    // The test pages are the administrator's own sites.
    kvtest::trustSites({server_.url("/")});
    server_.route("/app.html", kvtest::HttpResponse::text("<html><body>app</body></html>", 200, "text/html"));
    // The route and the trusted site must be in place before the page is opened.
    page_ = host_.open(server_.url("/app.html"));
    QVERIFY(host_.ready());
}

void TestPagePlugin::cleanupTestCase()
{
    // The page is closed first, so no page call is left to reach a manager that has been released.
    host_.close();
    ProcessManager::release();
}

void TestPagePlugin::pageCallGetsDataAndCode()
{
    js("window.got = null; QClient.invokeMethod('plugin.echo.echo', 'hello', function (r) {"
       " window.got = JSON.stringify([typeof r.data, r.data, r.code]); }); true");
    // The answer crosses processes and comes later, so the variable is polled until it is no
    // longer null.
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.got").isNull(), kWaitMs);
    // The echo plugin answers with its first argument: the page's root-window id (0: none).
    QCOMPARE(js("window.got").toString(), QStringLiteral("[\"string\",\"0\",0]"));
}

void TestPagePlugin::missingPluginGetsTheNegativeCode()
{
    // The service answers a missing plugin to the call's own call-back.
    js("window.missing = null; window.other = null;"
       " QClient.addEventListener('callbackFunction', function (r) { window.other = r.code; });"
       " QClient.invokeMethod('plugin.nosuchplugin.run', function (r) {"
       " window.missing = JSON.stringify([r.data, r.code]); }); true");
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.missing").isNull(), kWaitMs);
    QCOMPARE(js("window.missing").toString(), QStringLiteral("[\"Plugin is not found\",-99]"));
    // A general "callbackFunction" listener must hear nothing when the call brought its own
    // callback.
    QVERIFY(js("window.other").isNull());
}

void TestPagePlugin::broadcastsReachOtherPagesOnly()
{
    js("window.received = []; QClient.addEventListener('OnReceive', function (r) { window.received.push(r.data); });"
       " true");
    // Builds an event by hand, as if some page had sent it. An invalid QVariant leaves the
    // "pageid" property out altogether.
    auto broadcast = [this](const QString& data, const QVariant& pageId) {
        QCefEvent event(QStringLiteral("callbackEvent"));
        event.setStringProperty(QStringLiteral("data"), data);
        event.setIntProperty(QStringLiteral("code"), 0);
        if (pageId.isValid())
            event.setIntProperty(QStringLiteral("pageid"), pageId.toInt());
        page_->DispatchEvent(&event);
    };
    // Three broadcasts, one delivery: the page's own id is skipped, a missing id is skipped, and
    // only the id one higher counts as another page.
    broadcast(QStringLiteral("own"), page_->GetPageId());
    broadcast(QStringLiteral("no id"), QVariant());
    broadcast(QStringLiteral("other"), page_->GetPageId() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(js("JSON.stringify(window.received)").toString(), QStringLiteral("[\"other\"]"), kWaitMs);
    // Gives a wrongly delivered event time to arrive before the list is compared again.
    QTest::qWait(200);
    QCOMPARE(js("JSON.stringify(window.received)").toString(), QStringLiteral("[\"other\"]"));
}

// Written out instead of using QTEST_MAIN because the two settings below have to come before the
// QApplication is constructed.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestPagePlugin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageplugin.moc"
