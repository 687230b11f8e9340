// Synchronous page calls over real shared memory: the page's QClient.syncInvokeMethod and
// QSignature go through the render side's shared-memory client to the helper service's server
// thread (run in this process under names of its own); the test answers for the plugin.

#include "Config.h"
#include "EngineTestSupport.h"
#include "QCefViewDefaultRenderDelegate.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "SharedMemoryDeviceThread.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Lets a page make synchronous calls that cross real shared memory to a service thread in the same
// process, with a signal handler answering in place of the plugin. Client and service meet only if
// both use the names built here, so main() gives them to the client and initTestCase() to the
// service. The process id in the suffix keeps parallel runs apart. One service and one view serve
// all tests, and the last test destroys the service.
CallChannel::Names testNames()
{
    const QString suffix = QStringLiteral("_pageshm_%1").arg(QCoreApplication::applicationPid());
    CallChannel::Names n;
    n.segment += suffix;
    n.ask += suffix;
    n.answer += suffix;
    n.response += suffix;
    return n;
}
} // namespace

class PageSharedMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serviceAnswersThePage();
    void pluginThatDoesNotAnswerTimesOut();
    // Qt Test runs the slots in the order of declaration. This one takes the service away for
    // good, so it has to stay last.
    void noServiceAnswersEmptyAtOnce();

private:
    void load();
    QVariant js(const QString &code) { return evalJs(view_->page(), code); }

    TestHttpServer *server_ = nullptr;
    QCefView *view_ = nullptr;
    std::unique_ptr<SharedMemoryDeviceThread> service_;
    QList<QVariantList> pluginCalls_;
};

void PageSharedMemoryTest::initTestCase()
{
    server_ = new TestHttpServer(this);
    server_->setPage("/p.html", "<html><body>p</body></html>");
    // The page is one of the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", server_->url("/"));
    SharedMemoryDeviceThread::Options options;
    options.names = testNames();
    // One second, so that the test with the silent plugin ends quickly.
    options.callTimeoutMs = 1000;
    service_ = std::make_unique<SharedMemoryDeviceThread>(nullptr, options);
    // The test stands in for the plugin: it echoes, and leaves "plugin.test.silent" unanswered.
    connect(service_.get(), &SharedMemoryDeviceThread::CommitInvokeMethod, this,
            [this](const QString &method, const QVariantList &args, int session) {
                // The connection names this object as its context, so Qt runs the handler in the
                // test's thread even when the service thread emits the signal; the list therefore
                // needs no lock.
                pluginCalls_ << (QVariantList{method} + args);
                if (method == "plugin.test.silent")
                    return;
                CallbackEvent ev;
                ev.code = 0;
                ev.funcName = method.toStdString();
                ev.response = QString(R"({"echo":"%1"})").arg(args.value(0).toString());
                // The session number goes back unchanged, so that the service can match the answer
                // to its request.
                service_->OnCallback(ev, session);
            });
    service_->start();
    // Checked before the view is created, so that a service that failed to start is reported here
    // and not as an odd answer in a page.
    QVERIFY(service_->IsServing());
    view_ = new QCefView(QString(), QString(), nullptr);
    view_->resize(800, 600);
    view_->show();
}

void PageSharedMemoryTest::cleanupTestCase()
{
    delete view_;
    // Does nothing if the last test has already destroyed the service.
    service_.reset();
}

void PageSharedMemoryTest::load()
{
    QSignalSpy finished(view_, &QCefView::loadFinished);
    view_->navigateToUrl(server_->url("/p.html"));
    QVERIFY(finished.wait(30000));
}

void PageSharedMemoryTest::serviceAnswersThePage()
{
    load();
    QCOMPARE(js("const r = QClient.syncInvokeMethod('GetIP'); [typeof r, r.code, typeof r.data].join()").toString(),
             QString("object,0,string"));
    // The data member is itself JSON text, hence the second parse. The echo contains only the
    // first argument after the method name.
    QCOMPARE(js("const e = QClient.syncInvokeMethod('plugin.test.echo', 'hello', 2, null);"
                "[e.code, JSON.parse(e.data).echo].join()").toString(),
             QString("0,hello"));
    // The number stays a number on its way through shared memory, while the page's null reaches
    // the plugin as the text "nullptr".
    QCOMPARE(pluginCalls_.last(), (QVariantList{"plugin.test.echo", "hello", 2, "nullptr"}));
    QCOMPARE(js("const s = JSON.parse(QSignature('sign me')); [s.code, s.data].join()").toString(), QString("-1,unknown"));
}

void PageSharedMemoryTest::pluginThatDoesNotAnswerTimesOut()
{
    load();
    // The service gives up after its one second and answers with code -100, so the page still gets
    // an object, unlike the empty string it gets without a service.
    QCOMPARE(js("QClient.syncInvokeMethod('plugin.test.silent').code").toInt(), -100);
    // The protocol is usable again at once.
    QCOMPARE(js("QClient.syncInvokeMethod('plugin.test.echo', 'again').code").toInt(), 0);
}

void PageSharedMemoryTest::noServiceAnswersEmptyAtOnce()
{
    service_.reset();
    load();
    QElapsedTimer t;
    t.start();
    QCOMPARE(js("JSON.stringify(QClient.syncInvokeMethod('GetIP'))").toString(), QString("\"\""));
    // Without a service the call has to fail at once; the generous bound only rules out that it
    // sat through a long timeout.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const CallChannel::Names n = testNames();
    // The client's names are set before any page can make a call, so that it does not look for a
    // service under the usual names.
    QCefViewDefaultRenderDelegate::SetSharedMemoryNamesForTesting(n.segment, n.ask, n.answer, n.response);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    PageSharedMemoryTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pageshm.moc"
