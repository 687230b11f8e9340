// End to end with a real page: the page's QClient calls reach the helper service's echo plugin
// through the page's bridge and the process manager, and the answers come back to the page's
// call-backs and listeners as "callbackEvent" with "data" and "code".

#include "LoadWatchingWindow.h"
#include "Page.h"
#include "ProcessManager.h"
#include "QCefEvent.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

namespace {
const int kWaitMs = 30000;

bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}
} // namespace

class TestPagePlugin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCallGetsDataAndCode();
    void missingPluginGetsTheNegativeCode();
    void broadcastsReachOtherPagesOnly();

private:
    QVariant js(const QString& script);
    QTemporaryDir dir_;
    kvtest::TestHttpServer server_;
    LoadWatchingWindow window_;
    std::unique_ptr<QWidget> holder_;
    Page* page_ = nullptr;
};

QVariant TestPagePlugin::js(const QString& script)
{
    QVariant result;
    bool done = false;
    page_->cefViewWidget()->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
        qWarning() << "script did not finish" << script;
    return result;
}

void TestPagePlugin::initTestCase()
{
    QVERIFY(QDir(dir_.path()).mkpath("plugins"));
    const QString program = dir_.filePath("KorvantaHelperService");
    QVERIFY(copyExecutable(KV_SERVICE_PROGRAM, program));
    QVERIFY(copyExecutable(KV_ECHO_PLUGIN, dir_.filePath("plugins/libtestecho.so")));
    ProcessManager::SetServiceProgramForTest(program);
    QVERIFY(ProcessManager::instance()->process());

    QVERIFY(server_.start());
    server_.route("/app.html", kvtest::HttpResponse::text("<html><body>app</body></html>", 200, "text/html"));
    holder_.reset(new QWidget);
    holder_->resize(400, 300);
    auto* layout = new QVBoxLayout(holder_.get());
    page_ = new Page(&window_, nullptr, server_.url("/app.html"), QString(), 0, holder_.get());
    page_->setWindowFlags(Qt::Widget);
    layout->addWidget(page_);
    holder_->show();
    QTRY_VERIFY_WITH_TIMEOUT(window_.loaded, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(js("typeof QClient").toString(), QStringLiteral("object"), kWaitMs);
}

void TestPagePlugin::cleanupTestCase()
{
    holder_.reset();
    ProcessManager::release();
}

void TestPagePlugin::pageCallGetsDataAndCode()
{
    js("window.got = null; QClient.invokeMethod('plugin.echo.echo', 'hello', function (r) {"
       " window.got = JSON.stringify([typeof r.data, r.data, r.code]); }); true");
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.got").isNull(), kWaitMs);
    // The echo plugin answers with its first argument: the page's root-window id (0: none).
    QCOMPARE(js("window.got").toString(), QStringLiteral("[\"string\",\"0\",0]"));
}

void TestPagePlugin::missingPluginGetsTheNegativeCode()
{
    // The service answers a missing plugin under its own call-back name.
    js("window.missing = null; QClient.addEventListener('callbackFunction', function (r) {"
       " window.missing = JSON.stringify([r.data, r.code]); });"
       " QClient.invokeMethod('plugin.nosuchplugin.run', function () {}); true");
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.missing").isNull(), kWaitMs);
    QCOMPARE(js("window.missing").toString(), QStringLiteral("[\"Plugin is not found\",-99]"));
}

void TestPagePlugin::broadcastsReachOtherPagesOnly()
{
    js("window.received = []; QClient.addEventListener('OnReceive', function (r) { window.received.push(r.data); });"
       " true");
    auto broadcast = [this](const QString& data, const QVariant& pageId) {
        QCefEvent event(QStringLiteral("callbackEvent"));
        event.setStringProperty(QStringLiteral("data"), data);
        event.setIntProperty(QStringLiteral("code"), 0);
        if (pageId.isValid())
            event.setIntProperty(QStringLiteral("pageid"), pageId.toInt());
        page_->DispatchEvent(&event);
    };
    broadcast(QStringLiteral("own"), page_->GetPageId());
    broadcast(QStringLiteral("no id"), QVariant());
    broadcast(QStringLiteral("other"), page_->GetPageId() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(js("JSON.stringify(window.received)").toString(), QStringLiteral("[\"other\"]"), kWaitMs);
    QTest::qWait(200);
    QCOMPARE(js("JSON.stringify(window.received)").toString(), QStringLiteral("[\"other\"]"));
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestPagePlugin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageplugin.moc"
