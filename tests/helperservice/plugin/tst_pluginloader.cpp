// The plugin loader's start-up load (folder scan or registry) and the registry file it keeps; the
// result helpers every plugin answers with.

#include "PluginInterface.h"
#include "PluginKey.h"
#include "PluginLoader.h"
#include "PluginTestSupport.h"

#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace testsupport;

// Each test that loads plugins or writes a registry makes its own Folder and PluginLoader, so no
// files carry over from one test or data row to the next.
class TstPluginLoader : public QObject {
    Q_OBJECT

private:
    // The temporary root is deleted with this object. Declare it before the loader, so that the
    // loader is destroyed while its files still exist.
    struct Folder {
        QTemporaryDir root;
        QString plugins() const { return root.path() + QStringLiteral("/plugins"); }
        // The double slash matches what RegistryPathFor builds. The directories do not exist until
        // a test or the loader makes them.
        QString registry() const { return root.path() + QStringLiteral("/data/Korvanta//config/pluginsManager.json"); }
    };

    // Keeps the order of GetLoadedPlugins. The expected lists are sorted by IID, so Devices stands
    // before Echo even where the registry names Echo first.
    static QStringList LoadedIids(PluginLoader& loader)
    {
        QStringList iids;
        for (const auto& pair : loader.GetLoadedPlugins())
            iids << pair.first;
        return iids;
    }

private slots:
    // An empty funcName selects the helper that takes no name; an empty text means that the helper
    // has no words for the code.
    void replyHelpers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("funcName");
        QTest::addColumn<QString>("text");
        QTest::newRow("no device file, named") << -2 << "Dev.Read" << "Not found device file";
        QTest::newRow("time-out") << -100 << "Dev.Read" << "Invoke method timeout";
        // Texts are compared letter for letter, so this must stay the same as the helper's own
        // string.
        QTest::newRow("unknown error") << -999 << "" << "unkonw error";
        QTest::newRow("shown, no name") << 1 << "" << "";
        QTest::newRow("plugin's own code") << -102 << "uploadFile" << "";
    }
    void replyHelpers()
    {
        QFETCH(int, code);
        QFETCH(QString, funcName);
        QFETCH(QString, text);
        QList<CallbackEvent> events;
        // Collects into a local list, which works because the helpers call back before they
        // return.
        const auto record = [&events](const CallbackEvent& event) { events << event; };
        const int returned = funcName.isEmpty() ? PluginInterface::ReplyCallbackCode(code, record)
                                                : PluginInterface::ReplyCallback(code, record, funcName);
        QCOMPARE(returned, code);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].code, code);
        QCOMPARE(QString::fromStdString(events[0].msg), text);
        QCOMPARE(QString::fromStdString(events[0].funcName), funcName);
        // The response repeats the message text. Even when that is empty it has to be a string and
        // not an invalid variant, which the type check below makes sure of.
        QCOMPARE(events[0].response.toString(), text);
        QCOMPARE(events[0].response.userType(), int(QMetaType::QString));
        // Without a callback the code still comes back.
        QCOMPARE(PluginInterface::ReplyCallback(code, nullptr, funcName), code);
    }

    void registryPath_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        // The location is cut where the product word begins, leaving "/home/u/.local/share/", and
        // the fixed tail follows. Paths are compared as plain text, so the double slash counts.
        QTest::newRow("service") << "/home/u/.local/share/KorvantaHelperService"
                                 << "/home/u/.local/share/Korvanta//config/pluginsManager.json";
        // With nothing to cut, the tail is added below the whole location.
        QTest::newRow("no product word") << "/home/u/.local/share/other"
                                         << "/home/u/.local/share/other/Korvanta//config/pluginsManager.json";
        // A slash already at the end is not doubled in front of the tail.
        QTest::newRow("trailing slash") << "/data/" << "/data/Korvanta//config/pluginsManager.json";
    }
    void registryPath()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(PluginLoader::RegistryPathFor(location), expected);
    }

    void metadataAndKey()
    {
        QPluginLoader good(BuiltPlugin(QStringLiteral("testecho")));
        PluginInfo info;
        PluginLoader::ReadMetaData(&good, &info);
        QCOMPARE(info.IID, QString::fromLatin1(kEchoIid));
        QCOMPARE(info.className, QStringLiteral("TestPlugin"));
        QCOMPARE(info.alias, QStringLiteral("echo,ftp,sftp,http"));
        QCOMPARE(info.targetName, QStringLiteral("testecho"));
        QCOMPARE(info.version, QStringLiteral("1.0.0.0"));
        QCOMPARE(info.publishTime, QStringLiteral("2021.03.01"));
        QVERIFY(info.firstUseBrowserLoad);
        // The library's own data says not in use; the scan below still writes true to the registry
        // for the plugins it loads.
        QVERIFY(!info.isUsed);
        // The key is worked out from the IID and the class name together, so changing either one
        // calls for a new key.
        QCOMPARE(info.key, ExpectedPluginKey(kEchoIid, "TestPlugin"));
        QVERIFY(PluginLoader::VerifyPlugin(info));
        QVERIFY2(!good.isLoaded(), "reading the metadata loads nothing");

        QPluginLoader bad(BuiltPlugin(QStringLiteral("testbadkey")));
        // The same info is filled again and from here on holds the other plugin's IID.
        PluginLoader::ReadMetaData(&bad, &info);
        QVERIFY(!PluginLoader::VerifyPlugin(info));
        // The key is bound to the IID: another plugin's key does not pass.
        info.key = ExpectedPluginKey(kEchoIid, "TestPlugin");
        QVERIFY(!PluginLoader::VerifyPlugin(info));
    }

    void scanWithoutRegistry()
    {
        Folder f;
        QVERIFY(CopyPlugins(f.plugins(), {"testecho", "testdevices", "testbadkey", "testlater", "testnoiface"}));
        WriteText(f.plugins() + QStringLiteral("/readme.txt"), "not a library");

        // No registry file exists yet, so Start() has only the folder to go by.
        PluginLoader loader(f.plugins(), f.registry());
        loader.Start();
        // This test looks at the loaded list after WaitLoaded(), while aliasLookup() asks right
        // after Start(), so lookups have to work from that point on.
        loader.WaitLoaded();

        // Valid key and firstUseBrowserLoad: loaded; bad key or firstUseBrowserLoad false: left out.
        const QStringList loaded = {kDevicesIid, kEchoIid, kNoInterfaceIid};
        QCOMPARE(LoadedIids(loader), loaded);
        // Five libraries and a text file lie in the folder; neither the two left out nor
        // readme.txt may be listed.
        QCOMPARE(loader.PluginFiles().size(), 3);
        // The files follow the order of the IIDs: Devices at 0, Echo at 1, NoInterface at 2.
        QVERIFY(loader.PluginFiles().at(1).endsWith(QStringLiteral("/plugins/libtestecho.so")));

        const QJsonArray registry = ReadArray(f.registry());
        // Only the number and the presence of the ids are checked, not their order in the file.
        QCOMPARE(Ids(registry).size(), 3);
        for (const QString& iid : loaded)
            QVERIFY(Ids(registry).contains(iid));
        const QJsonObject echo = ObjectWithId(registry, kEchoIid);
        // QJsonObject gives its keys sorted, so this list is alphabetical. It is also complete: a
        // field added to the registry fails here until it is named, and the key is not among the
        // fields stored.
        QCOMPARE(echo.keys(), (QStringList{"alias", "descripe", "id", "isSystemPlugin", "isUsed", "pluginName",
                                           "publishTime", "targetName", "updateTime", "version"}));
        QCOMPARE(echo.value("isUsed").toBool(), true);
        QCOMPARE(echo.value("targetName").toString(), QStringLiteral("testecho"));
        QCOMPARE(echo.value("alias").toString(), QStringLiteral("echo,ftp,sftp,http"));
        // Indented with four spaces.
        QVERIFY(ReadText(f.registry()).contains("\n        \"alias\": \"echo,ftp,sftp,http\""));
        // Not writable by others: it decides which libraries the service loads.
        QVERIFY(!(QFile::permissions(f.registry()) & QFileDevice::WriteOther));
    }

    // "loaded" lists the running plugins and "known" the files the loader reports, both by IID;
    // "idsAfter" is the order within the registry file.
    void registryDrivesLoading_data()
    {
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::addColumn<bool>("keptAside");

        // Both entries lead to real files, so the registry alone decides and its order stays as
        // written.
        const QByteArray echoOff = R"([{"id":"Korvanta.Test.EchoInterface","isUsed":false,"targetName":"testecho"},
                                       {"id":"Korvanta.Test.DevicesInterface","isUsed":true,"targetName":"testdevices"}])";
        QTest::newRow("entry not in use is known, not loaded")
            << echoOff << QStringList{kDevicesIid} << QStringList{kDevicesIid, kEchoIid}
            << QStringList{kEchoIid, kDevicesIid} << false;
        // No entry leads to a library, so the folder is scanned. The old entry stays in front and
        // the finds follow it in file-name order, libtestdevices.so before libtestecho.so.
        const QByteArray stale = R"([{"id":"Old.Gone","isUsed":true,"targetName":"gone"}])";
        QTest::newRow("stale entry: the folder is scanned and appended")
            << stale << QStringList{kDevicesIid, kEchoIid} << QStringList{kDevicesIid, kEchoIid}
            << QStringList{"Old.Gone", kDevicesIid, kEchoIid} << false;
        // The path does lead to a real library, so only the refusal keeps it out. The scan then
        // finds Echo inside the folder; its id is already listed and keeps first place, and only
        // Devices is appended.
        const QByteArray outside = R"([{"id":"Korvanta.Test.EchoInterface","isUsed":true,"targetName":"../outside/testecho"}])";
        QTest::newRow("a target name leading out of the folder is refused")
            << outside << QStringList{kDevicesIid, kEchoIid} << QStringList{kDevicesIid, kEchoIid}
            << QStringList{kEchoIid, kDevicesIid} << false;
        // Valid JSON of the wrong shape is treated like broken text: the file is moved aside and a
        // new registry is written from the scan.
        QTest::newRow("an object instead of an array is kept aside")
            << QByteArray("{}") << QStringList{kDevicesIid, kEchoIid} << QStringList{kDevicesIid, kEchoIid}
            << QStringList{kDevicesIid, kEchoIid} << true;
        QTest::newRow("broken text is kept aside")
            << QByteArray("[{\"id\": ") << QStringList{kDevicesIid, kEchoIid} << QStringList{kDevicesIid, kEchoIid}
            << QStringList{kDevicesIid, kEchoIid} << true;
    }
    void registryDrivesLoading()
    {
        QFETCH(QByteArray, registry);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, known);
        QFETCH(QStringList, idsAfter);
        QFETCH(bool, keptAside);

        Folder f;
        QVERIFY(CopyPlugins(f.plugins(), {"testecho", "testdevices"}));
        // A library outside the plugins folder, for the target name that tries to reach it.
        QVERIFY(CopyPlugins(f.root.path() + QStringLiteral("/outside"), {"testecho"}));
        // Has to be on disk before Start() reads it.
        WriteText(f.registry(), registry);

        PluginLoader loader(f.plugins(), f.registry());
        loader.Start();
        loader.WaitLoaded();

        QCOMPARE(LoadedIids(loader), loaded);
        QStringList knownIids;
        for (const QString& file : loader.PluginFiles()) {
            // A plugin taken from the neighbouring "outside" folder would show here, even though
            // its IID is the same.
            QVERIFY2(file.startsWith(f.plugins()), qPrintable(file));
            // Reads the IID from the library's metadata without loading it, so a plugin not in use
            // can be checked and stays unloaded.
            QPluginLoader probe(file);
            knownIids << probe.metaData().value("IID").toString();
        }
        QCOMPARE(knownIids, known);
        QCOMPARE(Ids(ReadArray(f.registry())), idsAfter);

        // The end of the name varies, so the file is searched for by pattern.
        const QStringList aside =
            QDir(QFileInfo(f.registry()).absolutePath()).entryList({"pluginsManager.json.invalid-*"}, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        // The copy set aside must hold the original bytes, so that a user's broken registry can
        // still be recovered.
        if (keptAside)
            QCOMPARE(ReadText(QFileInfo(f.registry()).absolutePath() + QLatin1Char('/') + aside.first()), registry);
    }

    void aliasLookup()
    {
        Folder f;
        QVERIFY(CopyPlugins(f.plugins(), {"testecho", "testdevices"}));
        WriteText(f.registry(), R"([{"id":"Korvanta.Test.EchoInterface","isUsed":false,"targetName":"testecho"},
                                    {"id":"Korvanta.Test.DevicesInterface","isUsed":true,"targetName":"testdevices"}])");
        PluginLoader loader(f.plugins(), f.registry());
        loader.Start();

        // Each ","-separated part counts, compared exactly; a plugin not in use only when asked.
        QCOMPARE(loader.GetIidByAlias("sftp", false), QString::fromLatin1(kEchoIid));
        // With true only plugins in use count. Echo is switched off, so the same alias now finds
        // nothing.
        QCOMPARE(loader.GetIidByAlias("sftp", true), QString());
        QCOMPARE(loader.GetIidByAlias("Gearlink", true), QString::fromLatin1(kDevicesIid));
        QCOMPARE(loader.GetIidByAlias("gearlink", true), QString());
        // This is a stretch of the stored text "echo,ftp,sftp,http" but not one of its parts, so a
        // plain substring search would fail here.
        QCOMPARE(loader.GetIidByAlias("ftp,sftp", false), QString());
        QVERIFY(loader.GetPluginInstance(kDevicesIid));
        // The alias search still knows the plugin, yet it has no instance because it was never
        // loaded.
        QVERIFY(!loader.GetPluginInstance(kEchoIid));
    }

    void duplicateIidLastWins()
    {
        Folder f;
        QVERIFY(CopyPlugins(f.plugins(), {"testecho"}));
        // Copied by hand, since CopyPlugins takes from the "plugins" build folder only. The twin
        // has the same IID but answers with another version, which shows whose code is running.
        QVERIFY(QFile::copy(BuiltPlugin("testechotwin", "twin"), f.plugins() + "/libtestechotwin.so"));
        PluginLoader loader(f.plugins(), f.registry());
        loader.Start();
        loader.WaitLoaded();
        // Two files lie in the folder, but plugins are held by IID, so one remains.
        QCOMPARE(loader.PluginFiles().size(), 1);
        QObject* instance = loader.GetPluginInstance(kEchoIid);
        QVERIFY(instance);
        // The one the scan met last answers; the registry names the IID once per library found.
        auto* plugin = qobject_cast<PluginInterface*>(instance);
        QVERIFY(plugin);
        // Files are met in name order: the twin comes last and replaces the first.
        QCOMPARE(plugin->Request("version"), QStringLiteral("3.0.0.0"));
        // The file list has to name the same library that answers, not the one it replaced.
        QVERIFY(loader.PluginFiles().first().endsWith("/libtestechotwin.so"));
    }

    // As the rows use them, mode 0 removes an entry, 1 adds one, 2 rewrites one but keeps its
    // isUsed, and 3 changes isUsed alone. Each row runs its modes in turn on the same info.
    void writeConfig_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::addColumn<bool>("usedAfter");
        QTest::addColumn<QString>("nameAfter");

        // The 7 at the end is not an object. Ids() reports it as an empty string, which is why ""
        // stands in the expected ids.
        const QByteArray one = R"([{"alias":"a","descripe":"d","id":"X","isSystemPlugin":false,"isUsed":true,
                                    "pluginName":"old","publishTime":"p","targetName":"x","updateTime":"u","version":"1"}, 7])";
        QTest::newRow("remove an id not in the file") << QByteArray("[7]") << QList<int>{0} << QStringList{""} << false << "";
        QTest::newRow("remove") << one << QList<int>{0} << QStringList{""} << false << "";
        // Mode 2 meets the id that mode 1 has just written and must replace that object, not
        // append a second.
        QTest::newRow("add twice leaves one object") << QByteArray("[]") << QList<int>{1, 2} << QStringList{"X"} << false
                                                     << "new";
        // The file says true and the info says false, so false shows that isUsed was taken over,
        // while "old" shows that the name was not.
        QTest::newRow("set in use changes only isUsed") << one << QList<int>{3} << QStringList{"X", ""} << false << "old";
        // The reverse of the row above: the new name is taken, but the user's true outlives the
        // false in the info.
        QTest::newRow("refresh keeps isUsed") << one << QList<int>{2} << QStringList{"X", ""} << true << "new";
        // An unknown mode also counts as success: WriteConfig returns true and the entries stay as
        // they were.
        QTest::newRow("unknown mode rewrites unchanged") << one << QList<int>{9} << QStringList{"X", ""} << true << "old";
    }
    void writeConfig()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<int>, modes);
        QFETCH(QStringList, idsAfter);
        QFETCH(bool, usedAfter);
        QFETCH(QString, nameAfter);

        Folder f;
        WriteText(f.registry(), before);
        // Start() is not called, so WriteConfig has to work from the file alone.
        PluginLoader loader(f.plugins(), f.registry());
        PluginInfo info;
        info.IID = "X";
        info.pluginName = "new";
        info.isUsed = false;
        info.targetName = "x";
        for (int mode : modes)
            QVERIFY(loader.WriteConfig(mode, info));
        const QJsonArray after = ReadArray(f.registry());
        QCOMPARE(Ids(after), idsAfter);
        const QJsonObject x = ObjectWithId(after, "X");
        // Removal rows leave no such entry; their usedAfter and nameAfter are fillers that nothing
        // compares.
        if (!x.isEmpty()) {
            QCOMPARE(x.value("isUsed").toBool(), usedAfter);
            QCOMPARE(x.value("pluginName").toString(), nameAfter);
            // The info leaves descripe empty, so a surviving "d" proves that the other fields were
            // not written over.
            if (modes == QList<int>{3})
                QCOMPARE(x.value("descripe").toString(), QStringLiteral("d"));
        }
        // Elements that are not objects stay.
        if (before.contains(", 7]"))
            QCOMPARE(after.last().toInt(), 7);
    }

    void folderScanFollowsTheRegistryRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("registry");  // empty: none
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("idsAfter");

        // The linked library is a good plugin with a valid key, so only the place it leads to
        // keeps it out.
        QTest::newRow("a link that leads out of the folder is not loaded")
            << "link" << QByteArray() << QStringList{kEchoIid} << QStringList{kEchoIid};
        // The target name leads to no file, so the folder is scanned and Echo is met there. Its
        // entry is matched by id, not by target name, and its false still holds.
        QTest::newRow("a plugin the registry marks unused stays unloaded")
            << "plain"
            << QByteArray(R"([{"id":"Korvanta.Test.EchoInterface","isUsed":false,"targetName":"elsewhere"}])")
            << QStringList{kDevicesIid} << QStringList{kEchoIid, kDevicesIid};
        // The registry stores the target name from the metadata, testecho, but no libtestecho.so
        // exists. Each start therefore has to scan again and must recognise the id it has already
        // listed.
        QTest::newRow("a file named unlike its target is listed once, however often the service starts")
            << "renamed" << QByteArray() << QStringList{kEchoIid} << QStringList{kEchoIid};
    }
    void folderScanFollowsTheRegistryRules()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, registry);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, idsAfter);

        Folder f;
        if (setup == "link") {
            QVERIFY(CopyPlugins(f.plugins(), {"testecho"}));
            QVERIFY(CopyPlugins(f.root.path() + "/outside", {"testdevices"}));
            // The link has a proper library name, so the scan does meet it.
            QVERIFY(QFile::link(f.root.path() + "/outside/libtestdevices.so", f.plugins() + "/liblinked.so"));
        } else if (setup == "renamed") {
            QDir().mkpath(f.plugins());
            QVERIFY(QFile::copy(BuiltPlugin("testecho"), f.plugins() + "/librenamed.so"));
        } else {
            QVERIFY(CopyPlugins(f.plugins(), {"testecho", "testdevices"}));
        }
        if (!registry.isEmpty())
            WriteText(f.registry(), registry);
        // Each round makes a new loader over the same files, so the second and third start read
        // the registry the first one left. Loaded plugins and ids must not change between them.
        for (int start = 0; start < 3; ++start) {
            PluginLoader loader(f.plugins(), f.registry());
            loader.Start();
            loader.WaitLoaded();
            QCOMPARE(LoadedIids(loader), loaded);
            for (const QString& file : loader.PluginFiles())
                QVERIFY2(!file.endsWith("/liblinked.so"), qPrintable(file));
            QCOMPARE(Ids(ReadArray(f.registry())), idsAfter);
        }
    }

    void fullDiskKeepsTheRegistry()
    {
        Folder f;
        // The registry's folder gets a small disk of its own, so filling it touches nothing else
        // on the machine.
        const QString disk = QFileInfo(f.registry()).absolutePath();
        QDir().mkpath(disk);
        // Mounting needs rights that an ordinary user lacks; without them the test is skipped, not
        // failed.
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP(qPrintable(QStringLiteral("no small tmpfs can be mounted here: %1").arg(std::strerror(errno))));
        // A failed check returns from the test early, and the destructor still unmounts then. It
        // is declared after f, so the disk is detached before the temporary folder is deleted.
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(disk)};

        const QByteArray before = R"([{"id":"X","isUsed":true,"targetName":"x","descripe":"kept"}])";
        WriteText(f.registry(), before);
        PluginLoader loader(f.plugins(), f.registry());
        // Fill the disk, then leave a little room: the new file starts but cannot be written whole.
        {
            QFile filler(disk + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // The flush pushes each block out of Qt's buffer, so a full disk is noticed here.
            // Without it, writes could seem to succeed while the data is only in memory.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            filler.close();
            // Frees 8192 bytes, two of the blocks written above. The entry below holds a text of
            // 65536 characters, so its file can be started but not finished.
            filler.resize(filler.size() - 8192);
        }
        PluginInfo info;
        info.IID = "Y";
        info.descripe = QString(64 * 1024, QLatin1Char('d'));
        QVERIFY(!loader.WriteConfig(1, info));
        // Byte for byte the old text: the registry may be replaced only once the new content has
        // been written whole.
        QCOMPARE(ReadText(f.registry()), before);
        // No half-written file left beside it either.
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "pluginsManager.json"}));
    }

    void unreadableRegistryIsNotOverwritten()
    {
        Folder f;
        // A folder where the file should be: it cannot be read as a file, and nothing is lost.
        QDir().mkpath(f.registry());
        // The file inside lets the test see whether the folder was emptied or replaced.
        WriteText(f.registry() + QStringLiteral("/keep"), "x");
        PluginLoader loader(f.plugins(), f.registry());
        PluginInfo info;
        info.IID = "X";
        // A registry that exists but cannot be read must make the write fail; taking it for an
        // empty one would lose its entries.
        QVERIFY(!loader.WriteConfig(1, info));
        QVERIFY(QFileInfo(f.registry()).isDir());
        QVERIFY(QFile::exists(f.registry() + QStringLiteral("/keep")));
    }
};

QTEST_MAIN(TstPluginLoader)
#include "tst_pluginloader.moc"
