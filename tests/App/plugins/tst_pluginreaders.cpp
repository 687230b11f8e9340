// The plugin manager's readers: the data folder the service's registry lives in, the in-use flags of
// that registry, the metadata of real plugin files read without loading them, and the key test,
// which must agree with the service's own.

#include "PluginLoader.h"
#include "PluginReaders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using UsedMap = QMap<QString, bool>;
// Lets the map type be a test data column. The alias keeps the comma of QMap<QString, bool> out of
// the macro's argument.
Q_DECLARE_METATYPE(UsedMap)

namespace {

// The name "testecho" becomes "/plugins/libtestecho.so" below the KV_TEST_PLUGINS folder.
QString hostPlugin(const QString& targetName)
{
    return QStringLiteral(KV_TEST_PLUGINS "/plugins/lib") + targetName + QStringLiteral(".so");
}

} // namespace

// The _data slots fill the tables, and Qt Test runs the slot of the same name once for each row. A
// failed check leaves only the current row's run, so later rows are still tried.
class TestPluginReaders : public QObject {
    Q_OBJECT

private slots:
    // The rule the rows fix: keep everything up to the end of the first occurrence of the name and
    // add a slash; when the name is absent, append it as a folder of its own.
    void appDataFolder_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name at the end") << "/home/u/.local/share/Korvanta" << "Korvanta" << "/home/u/.local/share/Korvanta/";
        // The second "Korvanta" is dropped: the search runs from the left, not from the end of the
        // path.
        QTest::newRow("cut at the first occurrence")
            << "/home/u/.local/share/Korvanta/Korvanta" << "Korvanta" << "/home/u/.local/share/Korvanta/";
        QTest::newRow("name absent") << "/home/u/.local/share/other" << "Korvanta" << "/home/u/.local/share/other/Korvanta/";
        // The slash already there is not doubled, so the result is "/data/Korvanta/".
        QTest::newRow("absent, trailing slash") << "/data/" << "Korvanta" << "/data/Korvanta/";
        QTest::newRow("nothing before the name") << "Korvanta" << "Korvanta" << "Korvanta/";
        // An empty name hands the location back unchanged, without a closing slash.
        QTest::newRow("no name") << "/home/u/.local/share" << "" << "/home/u/.local/share";
    }
    void appDataFolder()
    {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(PluginReaders::appDataFolderFor(location, name), expected);
    }

    // The browser and the service are programs of different names; both must name one registry file.
    void registryIsTheServicesFile()
    {
        // The application name is global to the process and decides the standard data folder, so
        // it is saved here for the tests that follow.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("KorvantaHelperService"));
        const QString service = PluginLoader::DefaultRegistryPath();
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        const QString browser = PluginReaders::registryPath();
        // Put back before the checks, because a failing QVERIFY2 returns at once and would leave
        // the changed name behind.
        QCoreApplication::setApplicationName(name);
        // The raw path has a double slash where the folder, ending in one, meets "/config". That
        // spelling is expected here, and cleanPath removes it before the two paths are compared.
        QVERIFY2(browser.contains(QLatin1String("//config/pluginsManager.json")), qPrintable(browser));
        QCOMPARE(QDir::cleanPath(browser), QDir::cleanPath(service));
    }

    // Each row starts from a map that already holds "kept", so the expected maps also show that
    // reading merges into the map and does not clear it.
    void readUsedStates_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<UsedMap>("expected");
        const UsedMap before{{QStringLiteral("kept"), true}};
        QTest::newRow("flags") << QByteArray(R"([{"id":"a","isUsed":true},{"id":"b","isUsed":false,"file":"x"}])")
                               << UsedMap{{"kept", true}, {"a", true}, {"b", false}};
        // Entries are applied in file order, so the second "a" overwrites true with false.
        QTest::newRow("later id wins") << QByteArray(R"([{"id":"a","isUsed":true},{"id":"a","isUsed":false}])")
                                       << UsedMap{{"kept", true}, {"a", false}};
        // Only a JSON boolean counts. The string "true" gives false, and so does a missing flag,
        // but the id is still entered.
        QTest::newRow("text true is false") << QByteArray(R"([{"id":"a","isUsed":"true"}])")
                                            << UsedMap{{"kept", true}, {"a", false}};
        QTest::newRow("missing flag") << QByteArray(R"([{"id":"a"}])") << UsedMap{{"kept", true}, {"a", false}};
        // An array inside the array is skipped whole: the object with id "x" in it does not reach
        // the map.
        QTest::newRow("non-objects skipped") << QByteArray(R"([1,"a",null,[{"id":"x","isUsed":true}],{"id":"b","isUsed":true}])")
                                             << UsedMap{{"kept", true}, {"b", true}};
        QTest::newRow("not an array") << QByteArray(R"({"id":"a","isUsed":true})") << before;
        // The closing bracket is missing. The text is refused as a whole, so even the complete
        // entry "a" is not taken over.
        QTest::newRow("malformed") << QByteArray(R"([{"id":"a","isUsed":true})") << before;
        QTest::newRow("empty") << QByteArray() << before;
    }
    void readUsedStates()
    {
        QFETCH(QByteArray, content);
        QFETCH(UsedMap, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pluginsManager.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes; without it readUsedStates could find an empty or
        // partial file.
        file.close();
        UsedMap map{{QStringLiteral("kept"), true}};
        PluginReaders::readUsedStates(path, map);
        QCOMPARE(map, expected);
    }
    // A registry that cannot be opened must leave the caller's flags as they were, with no entry
    // lost.
    void readUsedStatesMissingFile()
    {
        UsedMap map{{QStringLiteral("kept"), true}};
        PluginReaders::readUsedStates(QStringLiteral("/nonexistent/pluginsManager.json"), map);
        QCOMPARE(map, (UsedMap{{QStringLiteral("kept"), true}}));
    }

    // The "bad key" row differs from "good" in being refused although its metadata reads well. "no
    // interface" still counts as genuine, since the key test looks at the metadata and not at what
    // the library would offer once loaded.
    void readMetaData_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("genuine");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<bool>("system");
        QTest::newRow("good") << hostPlugin("testecho") << "Korvanta.Test.EchoInterface" << "1.0.0.0" << true << false
                              << false;
        QTest::newRow("bad key") << hostPlugin("testbadkey") << "Korvanta.Test.BadKeyInterface" << "1.0.0.0" << false
                                 << false << false;
        QTest::newRow("no interface") << hostPlugin("testnoiface") << "Korvanta.Test.NoInterface" << "1.0.0.0" << true
                                      << false << false;
        QTest::newRow("system, icon") << QStringLiteral(KV_PLUGINSUI_PLUGINS "/libtesticonic.so")
                                      << "Korvanta.Test.IconicInterface" << "1.10.0.0" << true << true << true;
        // A file without plugin metadata leaves the version at the "kept" the test puts in, gives
        // an empty IID and fails the key test.
        QTest::newRow("not a plugin") << QStringLiteral(KORVANTA_SOURCE_DIR "/README.md") << "" << "kept" << false
                                      << false << false;
    }
    void readMetaData()
    {
        QFETCH(QString, file);
        QFETCH(QString, iid);
        QFETCH(QString, version);
        QFETCH(bool, genuine);
        QFETCH(bool, hasIcon);
        QFETCH(bool, system);
        // Without this check an unbuilt plugin would look the same as a file without metadata.
        QVERIFY2(QFile::exists(file), qPrintable(file));

        QPluginLoader loader(file);
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        PluginInfo info;
        // These three values are set beforehand to see what reading touches: the version is
        // replaced only when there is metadata, while the two flags must survive in every row.
        info.version = QStringLiteral("kept");
        info.isUsed = true;
        info.firstUseBrowserLoad = true;
        PluginReaders::readMetaData(&loader, info);
        QVERIFY2(!loader.isLoaded(), "reading the metadata loads nothing");

        QCOMPARE(info.IID, iid);
        QCOMPARE(info.version, version);
        QCOMPARE(!info.icon.isNull(), hasIcon);
        if (hasIcon)
            QCOMPARE(info.icon.size(), QSize(4, 4));
        QCOMPARE(info.isSystemPlugin, system);
        QCOMPARE(PluginReaders::isGenuine(info), genuine);
        // The browser refuses exactly what the service refuses.
        QCOMPARE(PluginLoader::VerifyPlugin(info), genuine);
        QVERIFY(info.isUsed);
        QVERIFY(info.firstUseBrowserLoad);
        // The remaining fields are compared only for real plugins, as README.md has no metadata to
        // fill them from.
        if (!iid.isEmpty()) {
            QCOMPARE(info.className, QStringLiteral("TestPlugin"));
            // The canonical path has symbolic links and ".." resolved, so the recorded name may
            // differ from the one given to the loader.
            QCOMPARE(info.fileName, QFileInfo(file).canonicalFilePath());
            QCOMPARE(info.publishTime, QStringLiteral("2021.03.01"));
            QCOMPARE(info.updateTime, QStringLiteral("2021.03.02"));
            QVERIFY(!info.targetName.isEmpty());
            QVERIFY(!info.alias.isEmpty());
            QVERIFY(!info.descripe.isEmpty());
        }
    }
    // A null loader is allowed: the call returns with the record untouched.
    void nullLoader()
    {
        PluginInfo info;
        info.IID = QStringLiteral("x");
        PluginReaders::readMetaData(nullptr, info);
        QCOMPARE(info.IID, QStringLiteral("x"));
    }
    // Another plugin's key does not pass: the key is bound to the IID and class name.
    void keyBoundToIid()
    {
        PluginInfo info;
        info.IID = QStringLiteral("Korvanta.Test.BadKeyInterface");
        info.className = QStringLiteral("TestPlugin");
        // The class name is the same in both, so the IID alone makes this key wrong for the
        // record.
        info.key = PluginReaders::pluginKeyDigest("Korvanta.Test.EchoInterface", "TestPlugin");
        QVERIFY(!PluginReaders::isGenuine(info));
        // An empty key must not pass for an empty IID and class name either, or a record without
        // metadata would count as genuine.
        info.key.clear();
        info.IID.clear();
        info.className.clear();
        QVERIFY(!PluginReaders::isGenuine(info));
    }

    // Parts are compared as numbers, so 10 stands above 9 where text order would say the opposite.
    // As soon as one side has a part that is not a number, both are compared as text: "10" is then
    // below "9x" because '1' sorts before '9'.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("1.10 above 1.9") << "1.10" << "1.9" << 1;
        QTest::newRow("equal") << "2.0.0.0" << "2.0.0.0" << 0;
        QTest::newRow("missing parts are 0") << "1.0" << "1.0.0.0" << 0;
        QTest::newRow("lower") << "1.0.0.0" << "2.0.0.0" << -1;
        QTest::newRow("text when not numeric") << "1.0b" << "1.0a" << 1;
        QTest::newRow("one side text") << "10" << "9x" << -1;
        QTest::newRow("empty") << "" << "1" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(PluginReaders::compareVersions(a, b), expected);
        // Swapping the sides must flip the sign, and equal versions stay 0, so each row also tests
        // the reverse order.
        QCOMPARE(PluginReaders::compareVersions(b, a), -expected);
    }
};

int main(int argc, char** argv)
{
    // The records carry pixmap icons, which need a GUI application object to exist before any test
    // runs.
    QApplication app(argc, argv);
    TestPluginReaders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginreaders.moc"
