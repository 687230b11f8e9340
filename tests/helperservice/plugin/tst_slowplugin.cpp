// A plugin that takes most of a second to load, called by the browser as soon as the link is up:
// every call waits for it and is answered by it, once, in order, and the link stays in step.

#include "AppHelperClient.h"
#include "IPCTransmit.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "PluginTestSupport.h"
#include "ZNLocalClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

class TstSlowPlugin : public QObject {
    Q_OBJECT
private slots:
    void callsDuringTheLoadAreAnsweredByThePlugin()
    {
        QTemporaryDir dir;
        const QString plugins = dir.path() + "/plugins";
        QDir().mkpath(plugins);
        QVERIFY(QFile::copy(BuiltPlugin("testslow", "slow"), plugins + "/libtestslow.so"));
        QVERIFY(CopyPlugins(plugins, {"testecho"}));
        PluginLoader::SetPathsForTesting(plugins, dir.path() + "/config/pluginsManager.json");
        const QString name = QStringLiteral("tst_slowplugin_%1").arg(QCoreApplication::applicationPid());

        QElapsedTimer started;
        started.start();
        auto service = std::make_unique<AppHelperClient>(name, true);
        ZNLocalClient browser(name);
        QSignalSpy frames(&browser, &ZNLocalClient::IncomingData);
        browser.ConnectLocalServer(name);
        QVERIFY(browser.IsConnected());
        const int calls = 30;
        for (int id = 1; id <= calls; ++id) {
            ZNProcessMessagePtr m = ZNProcessMessage::Create(id % 2 ? "plugin.slow.echo" : "plugin.echo.echo",
                                                             [](const CallbackEvent&) {});
            m->AddArgument(id);
            m->AddArgument(QStringLiteral("onEcho"));
            browser.SendBytes(IPCTransmit::EncodeMessage(m.get(), id));
        }
        // A call for no plugin is told so once the plugins are known, not before.
        ZNProcessMessagePtr none = ZNProcessMessage::Create("plugin.nosuch.call", [](const CallbackEvent&) {});
        browser.SendBytes(IPCTransmit::EncodeMessage(none.get(), calls + 1));

        QMap<int, QList<CallbackEvent>> replies;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                replies.clear();
                for (const QList<QVariant>& args : qAsConst(frames)) {
                    IPCPacket packet;
                    qint32 kind = 0;
                    if (!packet.Parse(args.at(0).toByteArray()) || !packet.ReadInt32(&kind)
                        || kind != IPCTransmit::kKindReply)
                        continue;
                    CallbackEvent e;
                    IPCTransmit::ReadReplyBody(packet, &e);
                    replies[packet.HeaderRequestId()] << e;
                }
                return replies.size() == calls + 1;
            }(),
            15000);
        QVERIFY(started.elapsed() >= 700);  // the plugin really was slow
        for (int id = 1; id <= calls; ++id) {
            QCOMPARE(replies.value(id).size(), 1);
            QCOMPARE(replies.value(id).at(0).code, 0);
            QCOMPARE(replies.value(id).at(0).response.toInt(), id);
            QCOMPARE(replies.value(id).at(0).funcName, std::string("onEcho"));
        }
        QCOMPARE(replies.value(calls + 1).size(), 1);
        QCOMPARE(replies.value(calls + 1).at(0).code, -99);
        // The link is in step: acknowledgements owed are none, nothing is left queued.
        QTRY_COMPARE(browser.QueuedFrames(), 0);

        browser.ClearQueue();
        service.reset();
        PluginLoader::ReleaseInstance();
    }
};

QTEST_MAIN(TstSlowPlugin)
#include "tst_slowplugin.moc"
