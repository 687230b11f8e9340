// A page call's road through the service: the browser's link client sends a call by alias over the
// local socket, the service routes it to the test plugin, and its call-back events come back as reply
// frames with the call's id; the plugin's requests reach the browser as messages.

#include "AppHelperClient.h"
#include "IPCTransmit.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "PluginTestSupport.h"
#include "ZNLocalClient.h"

#include "LocalLink.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// Encodes a call as it goes over the socket. Replies are looked up in the recorded frames, so the
// call-back given here does nothing.
QByteArray Call(const std::string& name, const QVariantList& args, int id)
{
    ZNProcessMessagePtr m = ZNProcessMessage::Create(name, [](const CallbackEvent&) {});
    for (const QVariant& a : args)
        m->AddArgument(a);
    return IPCTransmit::EncodeMessage(m.get(), id);
}

// A packet that cannot be parsed leaves kind at 0, which is neither a request nor a reply, so
// Frames() passes over it.
struct Frame {
    int id = 0;
    int kind = 0;
    CallbackEvent event;          // kind 2
    std::string name;             // kind 1
    QVariantList arguments;       // kind 1
};

Frame Decode(const QByteArray& bytes)
{
    Frame f;
    IPCPacket packet;
    if (!packet.Parse(bytes))
        return f;
    f.id = packet.HeaderRequestId();
    // The kind stands ahead of the body and decides which reader takes the rest.
    packet.ReadInt32(&f.kind);
    bool wants = false;
    if (f.kind == IPCTransmit::kKindReply)
        IPCTransmit::ReadReplyBody(packet, &f.event);
    else
        IPCTransmit::ReadRequestBody(packet, &f.name, &f.arguments, &wants);
    return f;
}

}  // namespace

// All tests share one service, one browser and one spy, and recorded frames are never cleared.
// Each call therefore needs an id of its own (41 to 49 here), or a test would count the replies of
// an earlier one.
class TstPluginLink : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<AppHelperClient> service_;
    std::unique_ptr<ZNLocalClient> browser_;
    std::unique_ptr<QSignalSpy> frames_;

    // Decodes the whole record anew on each call, so QTRY_COMPARE can poll it while frames are
    // still coming in.
    QList<Frame> Frames(int kind, int id)
    {
        QList<Frame> out;
        for (const QList<QVariant>& args : qAsConst(*frames_)) {
            const Frame f = Decode(args.at(0).toByteArray());
            if (f.kind == kind && f.id == id)
                out << f;
        }
        return out;
    }
    // Messages the service sends by itself are requests with the id -1, which sets them apart from
    // replies.
    QList<Frame> Messages(const char* name)
    {
        QList<Frame> out;
        for (const Frame& f : Frames(IPCTransmit::kKindRequest, -1))
            if (f.name == name)
                out << f;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(CopyPlugins(dir_.path() + "/plugins", {"testecho"}));
        // Set before the service is created, so that its loader starts on the temporary folder.
        PluginLoader::SetPathsForTesting(dir_.path() + "/plugins", dir_.path() + "/config/pluginsManager.json");
        // The process id keeps two runs at the same time from meeting on one local socket.
        const QString name = QStringLiteral("tst_pluginlink_%1").arg(QCoreApplication::applicationPid());
        service_ = std::make_unique<AppHelperClient>(name, true);
        browser_ = std::make_unique<ZNLocalClient>(name);
        // The spy is in place before the connection is made; a frame sent on connecting would
        // otherwise be missed.
        frames_ = std::make_unique<QSignalSpy>(browser_.get(), &ZNLocalClient::IncomingData);
        browser_->ConnectLocalServer(name);
        QVERIFY(browser_->IsConnected());
    }
    void cleanupTestCase()
    {
        // Taken down from the outside in: the browser, the service it talks to, and last the
        // loader instance.
        browser_.reset();
        service_.reset();
        PluginLoader::ReleaseInstance();
    }

    void startUpListReachesTheBrowser()
    {
        QTRY_COMPARE(Messages("plugin-manager-get-plugins").size(), 1);
        QCOMPARE(Messages("plugin-manager-get-plugins").first().arguments,
                 QVariantList{dir_.path() + "/plugins/libtestecho.so"});
    }

    void lateAnswerComesBackWithTheCallsId()
    {
        // 30 is the plugin's delay in milliseconds. The last argument, "onDone", comes back as the
        // event's funcName.
        browser_->SendBytes(Call("plugin.echo.late", {30, "onDone"}, 41));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 41).size(), 1);
        const CallbackEvent e = Frames(IPCTransmit::kKindReply, 41).first().event;
        QCOMPARE(e.code, 0);
        QCOMPARE(e.response.toString(), QStringLiteral("late"));
        QCOMPARE(e.funcName, std::string("onDone"));
    }

    void everyAnswerBecomesAReply()
    {
        // "sftp" is one more alias of the same plugin. Its two answers must arrive as two frames
        // under one id, in the order they were given.
        browser_->SendBytes(Call("plugin.sftp.twice", {}, 42));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 42).size(), 2);
        QCOMPARE(Frames(IPCTransmit::kKindReply, 42).at(0).event.response.toString(), QStringLiteral("first"));
        QCOMPARE(Frames(IPCTransmit::kKindReply, 42).at(1).event.response.toString(), QStringLiteral("second"));
    }

    void missingAliasIsAnsweredNegative()
    {
        // No plugin in the folder has the alias "nosuch", so the answer comes from the host and
        // not from a plugin.
        browser_->SendBytes(Call("plugin.nosuch.open", {"x"}, 43));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 43).size(), 1);
        const CallbackEvent e = Frames(IPCTransmit::kKindReply, 43).first().event;
        QCOMPARE(e.code, -99);
        QCOMPARE(e.msg, std::string("Plugin is not found"));
        // To the call's own call-back: the page names it last.
        QCOMPARE(e.funcName, std::string("x"));
    }

    void callThatTakesNoAnswerIsLetGo()
    {
        // A plugin that keeps no call-back: the browser hears that nothing will come.
        browser_->SendBytes(Call("plugin.echo.drop", {"onDrop"}, 46));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 46).size(), 1);
        // The plugin returned 0 and sent no event, so this code is made on the service's side once
        // the call-back is gone.
        QCOMPARE(Frames(IPCTransmit::kKindReply, 46).first().event.code, LocalLink::kNoAnswerCode);
        // Answered calls and calls still held by their plugin are not let go.
        browser_->SendBytes(Call("plugin.echo.echo", {"a", "onEcho"}, 47));
        // The plugin stores this call-back until Uninit, so the call stays open and must get no
        // frame.
        browser_->SendBytes(Call("plugin.echo.never", {"onNever"}, 48));
        browser_->SendBytes(Call("plugin.echo.late", {30, "onDone"}, 49));
        // The late call goes out last and takes 30 ms more, so once its reply is here, a wrong
        // frame for 47 or 48 has had time to arrive too.
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 49).size(), 1);
        QCOMPARE(Frames(IPCTransmit::kKindReply, 47).size(), 1);
        QCOMPARE(Frames(IPCTransmit::kKindReply, 47).first().event.code, 0);
        QCOMPARE(Frames(IPCTransmit::kKindReply, 48).size(), 0);
        QCOMPARE(Frames(IPCTransmit::kKindReply, 49).first().event.code, 0);
    }

    void pluginRequestReachesTheBrowser()
    {
        browser_->SendBytes(Call("plugin.echo.close", {}, 44));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 44).size(), 1);
        // The plugin answers with whatever its delegate returned for window 7.
        QCOMPARE(Frames(IPCTransmit::kKindReply, 44).first().event.response.toInt(), 7);
        // The request travels in a frame of its own, apart from the reply, so it is waited for
        // separately.
        QTRY_COMPARE(Messages("CloseWindowByWindowId").size(), 1);
        QCOMPARE(Messages("CloseWindowByWindowId").first().arguments, QVariantList{7});
    }

    void managementOverTheLink()
    {
        // The same name as the start-up message, but this one is a call: its answer is a reply
        // with the id 45, not a message with -1.
        browser_->SendBytes(Call("plugin-manager-get-plugins", {4}, 45));
        QTRY_COMPARE(Frames(IPCTransmit::kKindReply, 45).size(), 1);
        const CallbackEvent e = Frames(IPCTransmit::kKindReply, 45).first().event;
        // The code is -1 although the response does carry the list, so callers cannot take a
        // negative code here as a missing result.
        QCOMPARE(e.code, -1);
        QCOMPARE(e.response.toList(), QVariantList{dir_.path() + "/plugins/libtestecho.so"});
    }
};

QTEST_MAIN(TstPluginLink)
#include "tst_pluginlink.moc"
