// The plugin manager over real test plugins: initialisation, routing by alias, call-back events,
// the delegate, and the management operations with the registry as it reads afterwards.

#include "IPCTransmit.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "PluginTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// Stands in for the browser link: records what the manager sends.
class RecordingTransmit : public IPCTransmit {
public:
    // Values are copied out at the moment of sending, so a test can inspect them after the message
    // is gone; of the call-back only its presence is kept.
    struct Sent {
        QString name;
        QVariantList arguments;
        int requestId = 0;
        bool hasCallback = false;
        QThread* thread = nullptr;
    };
    void SendData(const char*, const int&) override {}
    void SendBytes(QByteArray) override {}
    void SendMessage(ZNProcessMessagePtr message, int requestId) override
    {
        // The lock covers this append and the walk in Named, so a send from another thread cannot
        // change the list under a reading test.
        QMutexLocker lock(&mutex_);
        sent_.append({QString::fromStdString(message->GetName()), message->GetArgumentList(), requestId,
                      bool(message->GetCallback()), QThread::currentThread()});
    }
    // Returns a copy in sending order, empty when nothing of that name was sent; callers check the
    // size before first(), which needs a non-empty list.
    QList<Sent> Named(const QString& name)
    {
        QMutexLocker lock(&mutex_);
        QList<Sent> out;
        for (const Sent& s : sent_)
            if (s.name == name)
                out << s;
        return out;
    }

private:
    QMutex mutex_;
    QList<Sent> sent_;
};

}  // namespace

// init and cleanup run around every test and every data row, so each starts with its own folder,
// plugin files, registry and manager and may change them freely.
class TstPluginManager : public QObject {
    Q_OBJECT

    QTemporaryDir* root_ = nullptr;
    std::shared_ptr<plugin::PluginManager> manager_;
    // Belongs to the test object and is not cleared between tests, so counts by name add up over
    // the run. startUp expects exactly one list of plugin files and therefore has to stay the
    // first test.
    RecordingTransmit transmit_;
    QString log_;

    QString Plugins() const { return root_->path() + QStringLiteral("/plugins"); }
    QString Registry() const { return root_->path() + QStringLiteral("/config/pluginsManager.json"); }
    // Reads the whole log afresh on each call. After init it holds two Init lines, so mid(2) gives
    // just the lines a test caused itself.
    QStringList LogLines() const
    {
        return QString::fromUtf8(ReadText(log_)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Runs the event loop until the first answer arrives, for up to 5 s; later answers are not
    // looked at. Silence becomes code -1000, which no test expects, so it shows as a failed
    // comparison.
    CallbackEvent CallAndWait(const QString& method, const QVariantList& args = {})
    {
        EventCollector events;
        manager_->InvokeMethod(method, args, events.Callback());
        if (!QTest::qWaitFor([&] { return events.Count() > 0; }, 5000))
            return CallbackEvent{-1000, "no answer", {}, {}};
        return events.At(0);
    }
    // The first argument picks the operation: the tests use 1 to remove, 2 to switch on or off, 3
    // to install and 5 to update. It does not wait, and callers check results on the next line, so
    // the manager must finish the work before InvokeMethod returns.
    void Status(const QVariantList& args, EventCollector* events = nullptr)
    {
        manager_->InvokeMethod(QStringLiteral("plugin-manager-status-changed"), args,
                               events ? events->Callback() : CallbackFunc());
    }
    QVariantList Files()
    {
        EventCollector events;
        manager_->InvokeMethod(QStringLiteral("plugin-manager-get-plugins"), {4}, events.Callback());
        // The reply must be there when InvokeMethod returns. Otherwise the single entry "no reply"
        // makes the size checks fail, where a bare check that a path is absent would pass.
        return events.Count() == 1 ? events.At(0).response.toList() : QVariantList{"no reply"};
    }

private slots:
    void init()
    {
        root_ = new QTemporaryDir;
        log_ = root_->path() + QStringLiteral("/plugin.log");
        // Set before the manager exists, because the plugins' start-up Init lines are already
        // expected in this file.
        qputenv("KV_TEST_PLUGIN_LOG", log_.toLocal8Bit());
        QVERIFY(CopyPlugins(Plugins(), {"testecho", "testdevices", "testnoiface"}));
        // Loading starts with the manager's creation, so both paths have to be in place first.
        PluginLoader::SetPathsForTesting(Plugins(), Registry());
        manager_ = plugin::PluginManager::instance();
        manager_->SetTransmit(&transmit_);
        // The load task runs in the background, so each test waits here until both plugins are
        // ready.
        QTRY_COMPARE(manager_->InitialisedPlugins(), (QStringList{kDevicesIid, kEchoIid}));
    }
    void cleanup()
    {
        // The order matters: the manager writes the plugins' Uninit lines on release, which needs
        // their libraries still loaded and the log's folder still there. So the loader follows it
        // and the folder goes last. After a test that released the manager itself the first two
        // calls simply run again.
        manager_.reset();
        plugin::PluginManager::ReleaseInstance();
        PluginLoader::ReleaseInstance();
        delete root_;
        root_ = nullptr;
    }

    void startUp()
    {
        // Init once for each plugin that implements the interface; the one that does not is loaded
        // but never initialised.
        QCOMPARE(LogLines(), (QStringList{"Init Korvanta.Test.DevicesInterface 1.0.0.0",
                                          "Init Korvanta.Test.EchoInterface 1.0.0.0"}));
        // The browser is told which plugin files the service holds, in IID order.
        QTRY_COMPARE(transmit_.Named("plugin-manager-get-plugins").size(), 1);
        const auto sent = transmit_.Named("plugin-manager-get-plugins").first();
        // -1 is the id on messages the manager sends without being asked; delegateFromWorkerThread
        // sees the same.
        QCOMPARE(sent.requestId, -1);
        QCOMPARE(sent.arguments, (QVariantList{Plugins() + "/libtestdevices.so", Plugins() + "/libtestecho.so",
                                               Plugins() + "/libtestnoiface.so"}));
    }

    void callDuringStartUpIsRouted()
    {
        // A fresh service: the call comes while the load task may still run and before the plugins'
        // initialisation was due; it waits for loading and reaches its plugin.
        manager_.reset();
        plugin::PluginManager::ReleaseInstance();
        PluginLoader::ReleaseInstance();
        manager_ = plugin::PluginManager::instance();
        EventCollector events;
        manager_->InvokeMethod("plugin.echo.echo", {"early"}, events.Callback());
        QTRY_COMPARE(events.Count(), 1);
        QCOMPARE(events.At(0).code, 0);
        QCOMPARE(events.At(0).response.toString(), QStringLiteral("early"));
    }

    // owner is what GetPluginIid reports and code what the call answers, and the two can differ:
    // plugin.noiface.echo has an owner yet ends in -99, and device-plugin-show-manager has none
    // yet is answered with -1.
    void routing_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("response");

        QTest::newRow("plugin.alias.method") << "plugin.echo.echo" << kEchoIid << 0 << "hello";
        QTest::newRow("one part of an alias list") << "plugin.ftp.echo" << kEchoIid << 0 << "hello";
        QTest::newRow("alias as the first part") << "sftp.echo" << kEchoIid << 0 << "hello";
        // The fall-back to the devices plugin applies to dotted names that do not start with
        // "plugin": plugin.missing.echo below finds no owner.
        QTest::newRow("no alias: the devices plugin") << "devfolder.lib.echo" << kDevicesIid << 0 << "hello";
        QTest::newRow("plugin.Gearlink alone") << "plugin.Gearlink" << kDevicesIid << -1 << "";
        QTest::newRow("aliases are case-sensitive") << "plugin.ECHO.echo" << "" << -99 << "";
        QTest::newRow("missing alias") << "plugin.missing.echo" << "" << -99 << "";
        QTest::newRow("plugin alone") << "plugin" << "" << -99 << "";
        QTest::newRow("plugin without the interface") << "plugin.noiface.echo" << kNoInterfaceIid << -99 << "";
        QTest::newRow("a failure code") << "plugin.echo.fail" << kEchoIid << -3 << "";
        QTest::newRow("named operation without a plugin") << "browser-request" << "" << -99 << "";
        QTest::newRow("device manager goes to the devices plugin") << "device-plugin-show-manager" << "" << -1 << "";
    }
    void routing()
    {
        QFETCH(QString, method);
        QFETCH(QString, owner);
        QFETCH(int, code);
        QFETCH(QString, response);

        QCOMPARE(manager_->GetPluginIid(method), owner);
        const CallbackEvent event = CallAndWait(method, {"hello", "done"});
        QCOMPARE(event.code, code);
        if (code == 0) {
            QCOMPARE(event.response.toString(), response);
            // The full name reaches the plugin; the last argument names the page's call-back.
            QCOMPARE(QString::fromStdString(event.msg), method);
            QCOMPARE(event.funcName, std::string("done"));
        }
        if (code == -99)
            QCOMPARE(event.msg, std::string("Plugin is not found"));
        if (code == -3)
            QCOMPARE(event.msg, std::string("Not found device method"));
    }

    void containsMethod()
    {
        QVERIFY(manager_->ContainsMethod("plugin.echo.x"));
        // Names that the manager handles itself count as contained, next to those whose alias
        // finds a plugin.
        QVERIFY(manager_->ContainsMethod("plugin-manager-get-plugins"));
        QVERIFY(!manager_->ContainsMethod("plugin.missing.x"));
        QVERIFY(!manager_->ContainsMethod("nodots"));
    }

    void lateAnswerFromPluginThread()
    {
        EventCollector events;
        manager_->InvokeMethod("plugin.echo.late", {30}, events.Callback());
        QCOMPARE(events.Count(), 0);
        QTRY_COMPARE(events.Count(), 1);
        QCOMPARE(events.At(0).response.toString(), QStringLiteral("late"));
        // The manager hands the answer on in the plugin's thread instead of moving it to the main
        // thread, so a call-back has to cope with being run on a foreign thread.
        QVERIFY(events.ThreadAt(0) != QThread::currentThread());
    }

    void delegateFromWorkerThread()
    {
        const CallbackEvent event = CallAndWait("plugin.echo.close");
        QCOMPARE(event.response.toInt(), 7);
        QTRY_COMPARE(transmit_.Named("CloseWindowByWindowId").size(), 1);
        const auto sent = transmit_.Named("CloseWindowByWindowId").first();
        QCOMPARE(sent.arguments, QVariantList{7});
        QCOMPARE(sent.requestId, -1);
        QVERIFY(sent.hasCallback);
        // Unlike an answer, a delegate call made on the plugin's worker thread is moved to the
        // main thread before it is sent.
        QCOMPARE(sent.thread, QThread::currentThread());
    }

    void openUrlMessage()
    {
        QCOMPARE(manager_->OpenUrl("https://a.example/x", 3, QRect(1, 2, 30, 40), 1, 8), 0);
        QTRY_COMPARE(transmit_.Named("OpenUrl").size(), 1);
        // All parameters travel as one JSON string with its keys in alphabetical order, compared
        // here character for character: QRect(1, 2, 30, 40) becomes x 1, y 2, width 30 and height
        // 40.
        QCOMPARE(transmit_.Named("OpenUrl").first().arguments,
                 QVariantList{"{\"appear_height\":40,\"appear_width\":30,\"appear_x\":1,\"appear_y\":2,"
                              "\"browser_kernel\":1,\"open_flags\":8,\"session_id\":3,\"url\":\"https://a.example/x\"}"});
        // Without a transmit the delegate's calls report -1 instead of the 0 above.
        manager_->SetTransmit(nullptr);
        QCOMPARE(manager_->OpenUrl("x", 1, QRect(), 0, 0), -1);
        QCOMPARE(manager_->HideWindowByWindowId(4), -1);
    }

    void releaseTellsUninit()
    {
        manager_.reset();
        plugin::PluginManager::ReleaseInstance();
        // Read without waiting: both lines must be written by the time ReleaseInstance returns.
        QCOMPARE(LogLines().mid(2), (QStringList{"Uninit Korvanta.Test.DevicesInterface 1.0.0.0",
                                                 "Uninit Korvanta.Test.EchoInterface 1.0.0.0"}));
    }

    void removePlugin()
    {
        const QString echoFile = Plugins() + "/libtestecho.so";
        Status({1, kEchoIid});
        // Told before its library goes; then no longer listed, routed or registered; the file stays.
        QCOMPARE(LogLines().last(), QStringLiteral("Uninit Korvanta.Test.EchoInterface 1.0.0.0"));
        QVERIFY(!Files().contains(echoFile));
        // Three files less one: the devices plugin and the one without the interface remain, here
        // and in the registry.
        QCOMPARE(Files().size(), 2);
        QVERIFY(QFile::exists(echoFile));
        QCOMPARE(CallAndWait("plugin.echo.echo").code, -99);
        QVERIFY(!Ids(ReadArray(Registry())).contains(kEchoIid));
        QCOMPARE(Ids(ReadArray(Registry())).size(), 2);
        // Wrong argument counts and unknown operations are ignored.
        Status({1});
        Status({7, kDevicesIid});
        QCOMPARE(Files().size(), 2);
    }

    void disableThenEnable()
    {
        Status({2, kEchoIid, false});
        QCOMPARE(LogLines().last(), QStringLiteral("Uninit Korvanta.Test.EchoInterface 1.0.0.0"));
        QCOMPARE(CallAndWait("plugin.echo.echo").code, -99);
        // Disabling differs from removal: the registry entry stays, marked as unused, and the file
        // is still listed.
        QCOMPARE(ObjectWithId(ReadArray(Registry()), kEchoIid).value("isUsed").toBool(), false);
        QVERIFY(Files().contains(Plugins() + "/libtestecho.so"));

        Status({2, kEchoIid, true});
        QCOMPARE(LogLines().last(), QStringLiteral("Init Korvanta.Test.EchoInterface 1.0.0.0"));
        QCOMPARE(CallAndWait("plugin.echo.echo", {"again"}).response.toString(), QStringLiteral("again"));
        const QJsonObject echo = ObjectWithId(ReadArray(Registry()), kEchoIid);
        QCOMPARE(echo.value("isUsed").toBool(), true);
        QCOMPARE(echo.value("version").toString(), QStringLiteral("1.0.0.0"));
    }

    void installFromPluginsFolder()
    {
        // Not loaded at start (firstUseBrowserLoad false); installed from where it already is.
        QVERIFY(CopyPlugins(Plugins(), {"testlater"}));
        const QString path = Plugins() + "/libtestlater.so";
        EventCollector events;
        Status({3, path}, &events);
        QCOMPARE(events.Count(), 1);
        // The code is -1 although the install succeeds; the outcome is told by the response list.
        // Its second value is false here, where the file already lay in the plugins folder, and
        // true in the tests that bring one in from outside.
        QCOMPARE(events.At(0).code, -1);
        QCOMPARE(events.At(0).response.toList(), (QVariantList{4, false, path, false}));
        QCOMPARE(LogLines().last(), QStringLiteral("Init Korvanta.Test.LaterInterface 1.0.0.0"));
        QCOMPARE(CallAndWait("plugin.later.echo", {"x"}).code, 0);
        const QJsonObject later = ObjectWithId(ReadArray(Registry()), kLaterIid);
        QCOMPARE(later.value("isUsed").toBool(), true);
        QCOMPARE(later.value("targetName").toString(), QStringLiteral("testlater"));
        QVERIFY(Files().contains(path));
    }

    void installOwnFile()
    {
        EventCollector events;
        const QString path = Plugins() + "/libtestecho.so";
        Status({3, path}, &events);
        // The file is already loaded, which is answered with 1 and not with the 4 of a completed
        // install.
        QCOMPARE(events.At(0).response.toList(), (QVariantList{1, path, true}));
        // Without a call-back nothing at all happens.
        Status({3, BuiltPlugin("testlater")});
        QVERIFY(!QFile::exists(Plugins() + "/libtestlater.so"));
    }

    void updateReplacesTheBuild()
    {
        QCOMPARE(CallAndWait("plugin.echo.version").response.toString(), QStringLiteral("1.0.0.0"));
        const QString target = Plugins() + "/libtestecho.so";
        EventCollector events;
        Status({5, BuiltPlugin("testecho", "update")}, &events);
        QCOMPARE(events.At(0).response.toList(), (QVariantList{4, true, target, true}));
        // The old build is told Uninit before it goes, the new one Init.
        QCOMPARE(LogLines().mid(2), (QStringList{"Uninit Korvanta.Test.EchoInterface 1.0.0.0",
                                                 "Init Korvanta.Test.EchoInterface 2.0.0.0"}));
        QCOMPARE(CallAndWait("plugin.echo.version").response.toString(), QStringLiteral("2.0.0.0"));
        QCOMPARE(ObjectWithId(ReadArray(Registry()), kEchoIid).value("version").toString(), QStringLiteral("2.0.0.0"));
        QCOMPARE(Ids(ReadArray(Registry())).count(kEchoIid), 1);
        QVERIFY(!QFile::exists(target + ".previous"));
    }

    void failedUpdateKeepsTheOldPlugin()
    {
        // A file with the echo plugin's metadata that cannot be loaded (made for another machine).
        const QString badDir = root_->path() + "/bad";
        QDir().mkpath(badDir);
        // Named like the installed file, so that the update aims at the echo plugin's own path.
        const QString bad = badDir + "/libtestecho.so";
        QVERIFY(QFile::copy(BuiltPlugin("testecho", "update"), bad));
        {
            // The block ends the file's life here, which closes it and writes out the change
            // before the update reads it.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The ELF header starts with 16 bytes of identification and 2 of file type, so the
            // machine field begins at offset 18. Changing only its two bytes leaves the plugin
            // metadata readable.
            f.seek(18);   // e_machine
            f.write(QByteArray::fromHex("2800"));
        }
        EventCollector events;
        Status({5, bad}, &events);
        QCOMPARE(events.Count(), 1);
        QCOMPARE(events.At(0).response.toList(), QVariantList{3});
        // The old build is back in service, from its own file; the list holds no dangling entry.
        QCOMPARE(CallAndWait("plugin.echo.version").response.toString(), QStringLiteral("1.0.0.0"));
        QVERIFY(Files().contains(Plugins() + "/libtestecho.so"));
        QCOMPARE(LogLines().last(), QStringLiteral("Init Korvanta.Test.EchoInterface 1.0.0.0"));
    }

    void loadOfInstalledIidFromAnotherFile()
    {
        EventCollector events;
        // The twin has the echo plugin's IID but another file name, so its file is added beside
        // the loaded one and does not replace it.
        Status({3, BuiltPlugin("testechotwin", "twin")}, &events);
        const QString target = Plugins() + "/libtestechotwin.so";
        QCOMPARE(events.At(0).response.toList(), (QVariantList{4, true, target, false}));
        QVERIFY(QFile::exists(target));
        // The loaded build keeps serving and can still be unloaded.
        QCOMPARE(CallAndWait("plugin.echo.version").response.toString(), QStringLiteral("1.0.0.0"));
        Status({2, kEchoIid, false});
        QCOMPARE(CallAndWait("plugin.echo.echo").code, -99);
        QCOMPARE(LogLines().last(), QStringLiteral("Uninit Korvanta.Test.EchoInterface 1.0.0.0"));
    }

    void installRefusesAnotherPluginsFile()
    {
        // A library of another IID under the devices plugin's file name would overwrite it.
        const QString otherDir = root_->path() + "/other";
        QDir().mkpath(otherDir);
        QVERIFY(QFile::copy(BuiltPlugin("testlater"), otherDir + "/libtestdevices.so"));
        EventCollector events;
        Status({3, otherDir + "/libtestdevices.so"}, &events);
        QCOMPARE(events.At(0).response.toList(), QVariantList{3});
        QCOMPARE(CallAndWait("dev.lib.echo", {"still"}).response.toString(), QStringLiteral("still"));
    }
};

QTEST_MAIN(TstPluginManager)
#include "tst_pluginmanager.moc"
