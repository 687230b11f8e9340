// Main settings keys: defaults, round trips through the file, the change signal, hand-edited
// values and the protected lock password.

#include "ConfigFixture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using Getter = std::function<QVariant()>;
using Setter = std::function<void(const QVariant &)>;
// Needed so that a std::function can be a test table column: addColumn() and QFETCH find the type
// through Qt's meta-type system.
Q_DECLARE_METATYPE(Getter)
Q_DECLARE_METATYPE(Setter)

class TestConfigKeys : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before each test function and again before each data row, so
    // freshStart() also runs between two rows of everyKey.
    void init() { fixture::freshStart(); }

    void everyKey_data();
    void everyKey();
    void handEditedValues_data();
    void handEditedValues();
    void lockPasswordIsStoredProtected();
    void lockPasswordFromEarlierVersionInClear();
    void lockPasswordTamperedFallsBackToDefault();

private:
    // A function rather than a constant, so the path follows whatever productConfigDir() returns
    // at the moment of the call.
    static QString mainFile() { return fixture::productConfigDir() + QStringLiteral("/Korvanta.ini"); }
};

// The preprocessor pastes Name into the accessor names, and the sample is the negated default, so
// setting it is bound to change the value. BOOL_KEY(AskPath, "", "askPath", true) calls
// getAskPath() and setAskPath() with default true and sample false.
#define BOOL_KEY(Name, group, key, def)                                                            \
    QTest::newRow(key) << Getter([] { return QVariant(Config::get##Name()); })                     \
                       << Setter([](const QVariant &v) { Config::set##Name(v.toBool()); })         \
                       << QString(group) << QString(key) << QVariant(def) << QVariant(!(def))
// A string literal given as def or sample becomes a QString inside the QVariant, the type that
// toString() hands to the setter.
#define STRING_KEY(Name, group, key, def, sample)                                                  \
    QTest::newRow(key) << Getter([] { return QVariant(Config::get##Name()); })                     \
                       << Setter([](const QVariant &v) { Config::set##Name(v.toString()); })       \
                       << QString(group) << QString(key) << QVariant(def) << QVariant(sample)
// The QByteArray wrapper is needed around both values: a bare literal in a QVariant would be held
// as a QString, not as bytes.
#define BYTES_KEY(Name, group, key, def, sample)                                                   \
    QTest::newRow(key) << Getter([] { return QVariant(Config::get##Name()); })                     \
                       << Setter([](const QVariant &v) { Config::set##Name(v.toByteArray()); })    \
                       << QString(group) << QString(key) << QVariant(QByteArray(def))              \
                       << QVariant(QByteArray(sample))
// The group is fixed to devTools and the default is a null QRect, so only the accessor name and
// the key vary.
#define RECT_KEY(Name, key)                                                                        \
    QTest::newRow(key) << Getter([] { return QVariant(Config::get##Name()); })                     \
                       << Setter([](const QVariant &v) { Config::set##Name(v.toRect()); })         \
                       << QString("devTools") << QString(key) << QVariant(QRect())                 \
                       << QVariant(QRect(10, 20, 300, 400))

void TestConfigKeys::everyKey_data()
{
    // Getters are stored and not called here. QtTest builds the whole table before the init() of
    // the first row, so a value read now would not come from the store that the row tests.
    QTest::addColumn<Getter>("get");
    QTest::addColumn<Setter>("set"); // empty: the key has no setter, the test writes the file
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("sample");

    BOOL_KEY(AskPath, "", "askPath", true);
    // The empty Setter sends this row down the else branch of everyKey, which writes the sample
    // false into the file from outside.
    QTest::newRow("CheckUpgrade") << Getter([] { return QVariant(Config::getCheckUpgrade()); }) << Setter()
                                  << QString() << QString("CheckUpgrade") << QVariant(true) << QVariant(false);
    BOOL_KEY(ClearChromeCacheOnBrowserQuit, "", "clearChromeCacheOnBrowserQuit", false);
    // Quotes and commas are in the sample on purpose: in INI text a bare comma splits a value into
    // a list, so the bytes survive only if they are quoted and escaped.
    BYTES_KEY(ClosingPagesUrl, "", "closingPagesUrl", "", "[\"https://a.example/\",\"b\"]");
    // This default is worked out while the table is built, so the row expects the Documents
    // location to be the same when the getter runs.
    STRING_KEY(DialogPath, "", "dialog_path",
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), "/srv/bookmarks");
    BOOL_KEY(DontMoveAbout, "", "dont_move_about", true);
    STRING_KEY(DownloadFolder, "", "downloadFolder", QString(), "/home/u/下载");
    // The length 7 must be given: the sample contains zero bytes, and without a length the array
    // would end before the first of them, after 4 bytes.
    BYTES_KEY(Geometry, "", "Geometry", "", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00", 7));
    STRING_KEY(HomePage, "", "homePage", QString(), "https://his.example/index");
    BOOL_KEY(MsgWindowTop, "", "MsgWindowTop", false);
    STRING_KEY(NewTabPage, "", "newTabPage", QString(), "about:blank");
    BOOL_KEY(ShowBookmark, "", "showBookmark", true);
    BOOL_KEY(ShowBookmarkButton, "", "showBookmarkButton", true);
    BOOL_KEY(ShowCaptureButton, "", "showCaptureButton", true);
    BOOL_KEY(ShowDownloadButton, "", "showDownloadButton", true);
    BOOL_KEY(ShowHistoryButton, "", "showHistoryButton", true);
    BOOL_KEY(ShowHomePage, "", "showHomePage", true);
    BOOL_KEY(ShowNotificationButton, "", "showNotificationButton", false);
    BOOL_KEY(ShowPasswordSavePop, "", "showPasswordSavePop", true);
    BOOL_KEY(ShowPeripheralManagement, "", "showPeripheralManagement", false);
    BOOL_KEY(ShowPluginManagement, "", "showPluginManagement", false);
    BOOL_KEY(ShowSearchBar, "", "showSearchBar", true);
    BOOL_KEY(ShowStatusbar, "", "showStatusbar", false);
    STRING_KEY(SpecifiedUrl, "", "SpecifiedUrl", QString(), "https://his.example/start");
    // Written out in full because the macros cover only bools, strings, bytes and rectangles.
    QTest::newRow("StartupMethod") << Getter([] { return QVariant(Config::getStartupMethod()); })
                                   << Setter([](const QVariant &v) { Config::setStartupMethod(v.toInt()); })
                                   << QString() << QString("StartupMethod") << QVariant(1) << QVariant(3);
    QTest::newRow("treatInsecureOriginAsSecureList")
        << Getter([] { return QVariant(Config::getTreatInsecureOriginAsSecureList()); })
        << Setter([](const QVariant &v) { Config::setTreatInsecureOriginAsSecureList(v.toStringList()); })
        << QString() << QString("treatInsecureOriginAsSecureList") << QVariant(QStringList())
        << QVariant(QStringList{"http://10.0.0.5:8080", "http://his.local"});
    // Like CheckUpgrade, this key is tested by writing the file: 120 is read while the key is
    // absent, then 30 once it is there.
    QTest::newRow("timeout") << Getter([] { return QVariant(Config::getTimeout()); }) << Setter() << QString()
                             << QString("timeout") << QVariant(120) << QVariant(30);
    BOOL_KEY(AutoUpdatePeripheral, "", "autoUpdatePeripheral", false);
    // The text stored for this key is not the sample itself. The row still fits everyKey, which
    // looks in the file only for the key's presence and checks the value through the getter.
    STRING_KEY(LockAppPassword, "", "lock_app_password", "908172", "246813");
    BOOL_KEY(EnableWatermark, "Watermark", "EnableWatermark", false);
    // The default is the four bytes "true", not a bool.
    BYTES_KEY(WatermarkInfo, "Watermark", "WatermarkInfo", "true", "{\"text\":\"水印\"}");
    QTest::newRow("devToolsArea") << Getter([] { return QVariant(Config::getDevToolsArea()); })
                                  << Setter([](const QVariant &v) { Config::setDevToolsArea(v.toInt()); })
                                  << QString("devTools") << QString("devToolsArea") << QVariant(2) << QVariant(1);
    RECT_KEY(DevToolsGeometry, "devToolsGeometry");
    RECT_KEY(DevToolsFloatingGeometry, "devToolsFloatingGeometry");
    BOOL_KEY(DevToolsFloatingIsMaximized, "devTools", "devToolsFloatingIsMaximized", false);
    QTest::newRow("searchSameAsAddress") << Getter([] { return QVariant(Config::getSearchSameAsAddress()); })
                                         << Setter([](const QVariant &v) { Config::setSearchSameAsAddress(v.toBool()); })
                                         << QString("SearchEngine") << QString("searchSameAsAddress")
                                         << QVariant(false) << QVariant(true);
}

void TestConfigKeys::everyKey()
{
    QFETCH(Getter, get);
    QFETCH(Setter, set);
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, sample);

    // Has to come before any write, because the default shows only while the key is absent.
    QCOMPARE(get(), defaultValue);
    // Reading a default writes nothing.
    Config::resetForTesting();
    if (group != QLatin1String("SearchEngine")) { // that group is written at the first start
        QSettings file(mainFile(), QSettings::IniFormat);
        // An empty group adds no prefix, so root keys and grouped keys go through the same lines.
        file.beginGroup(group);
        QVERIFY(!file.contains(key));
    }

    // A std::function tests false when it holds nothing, which marks the keys without a setter.
    if (set) {
        // Taken after the reset, so the spy watches the instance whose setters run next.
        QSignalSpy changed(Config::instance(), &Config::systemSettingsChanged);
        set(sample);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(get(), sample);
        set(sample); // the signal comes also when nothing changed
        QCOMPARE(changed.count(), 2);
    } else {
        Config::resetForTesting();
        QSettings file(mainFile(), QSettings::IniFormat);
        file.beginGroup(group);
        // QSettings writes its pending changes when it is destroyed at the end of this branch, so
        // the sample is on disk before the store is reset and read again.
        file.setValue(key, sample);
    }

    // The value lives in the file under its group and key, and a new store reads it back.
    Config::resetForTesting();
    {
        QSettings file(mainFile(), QSettings::IniFormat);
        file.beginGroup(group);
        QVERIFY2(file.contains(key), qPrintable(key));
    }
    // Plain INI text keeps no number or bool type, so this also covers the getter's conversion,
    // such as the text 30 back to the number 30.
    QCOMPARE(get(), sample);
}

void TestConfigKeys::handEditedValues_data()
{
    QTest::addColumn<QByteArray>("line"); // written into [General] or [devTools]
    QTest::addColumn<Getter>("get");
    QTest::addColumn<QVariant>("expected");

    // Declared as Getter and not auto: a row's << checks the type against the column, and a bare
    // lambda has a type of its own.
    const Getter askPath = [] { return QVariant(Config::getAskPath()); };
    const Getter statusbar = [] { return QVariant(Config::getShowStatusbar()); };
    const Getter area = [] { return QVariant(Config::getDevToolsArea()); };
    // The default of askPath is true, so false proves that the file's text was used.
    QTest::newRow("bool 0") << QByteArray("[General]\naskPath=0\n") << askPath << QVariant(false);
    QTest::newRow("bool false") << QByteArray("[General]\naskPath=false\n") << askPath << QVariant(false);
    // A key with nothing after the = still counts as present, so the default true does not step
    // in.
    QTest::newRow("bool empty") << QByteArray("[General]\naskPath=\n") << askPath << QVariant(false);
    // The default here is false. Text other than 0, false or nothing counts as true, so yes gives
    // true.
    QTest::newRow("bool yes") << QByteArray("[General]\nshowStatusbar=yes\n") << statusbar << QVariant(true);
    // A negative area is replaced by the default 2, while the 8 in the next row comes through
    // unchanged.
    QTest::newRow("devToolsArea -5") << QByteArray("[devTools]\ndevToolsArea=-5\n") << area << QVariant(2);
    QTest::newRow("devToolsArea 8") << QByteArray("[devTools]\ndevToolsArea=8\n") << area << QVariant(8);
    QTest::newRow("rect as text") << QByteArray("[devTools]\ndevToolsGeometry=not a rect\n")
                                  << Getter([] { return QVariant(Config::getDevToolsGeometry()); })
                                  << QVariant(QRect());
}

void TestConfigKeys::handEditedValues()
{
    QFETCH(QByteArray, line);
    QFETCH(Getter, get);
    QFETCH(QVariant, expected);
    // The file is in place before the getter, the first Config call in this function.
    QVERIFY(fixture::writeAll(mainFile(), line));
    QCOMPARE(get(), expected);
}

void TestConfigKeys::lockPasswordIsStoredProtected()
{
    Config::setLockAppPassword(QStringLiteral("135790"));
    Config::resetForTesting();
    const QByteArray file = fixture::readAll(mainFile());
    // Guards the next check: a file without the key would also lack the clear password and let it
    // pass.
    QVERIFY(file.contains("lock_app_password"));
    QVERIFY(!file.contains("135790"));
    QCOMPARE(Config::getLockAppPassword(), QStringLiteral("135790"));
    // The key file is private to the user.
    const QString keyFile = fixture::productConfigDir() + QStringLiteral("/userkey.bin");
    // The mask 0x0077 keeps the group bits (0x0070) and the others' bits (0x0007). No bit may
    // remain, while the owner's rights are left out of the check.
    QCOMPARE(QFile::permissions(keyFile) & 0x0077, QFileDevice::Permissions());
}

void TestConfigKeys::lockPasswordFromEarlierVersionInClear()
{
    // The value has no dp1: marker, so the getter has to take it as clear text.
    QVERIFY(fixture::writeAll(mainFile(), "[General]\nlock_app_password=112233\n"));
    QCOMPARE(Config::getLockAppPassword(), QStringLiteral("112233"));
    // Setting the same password again is enough to replace the clear text with the protected form,
    // so the setter must write even when the value is equal.
    Config::setLockAppPassword(QStringLiteral("112233"));
    Config::resetForTesting();
    QVERIFY(!fixture::readAll(mainFile()).contains("112233"));
    QCOMPARE(Config::getLockAppPassword(), QStringLiteral("112233"));
}

void TestConfigKeys::lockPasswordTamperedFallsBackToDefault()
{
    Config::setLockAppPassword(QStringLiteral("135790"));
    Config::resetForTesting();
    QByteArray file = fixture::readAll(mainFile());
    // Points at the 21st character after the dp1: marker, inside the protected text, so the marker
    // stays whole and the value is still taken as protected.
    const int at = file.indexOf("lock_app_password=dp1:") + int(strlen("lock_app_password=dp1:")) + 20;
    // Picks a letter that differs from the present one, so the byte is sure to change: A becomes
    // B, anything else becomes A.
    file[at] = file.at(at) == 'A' ? 'B' : 'A';
    QVERIFY(fixture::writeAll(mainFile(), file));
    // A damaged value gives the default password, neither an empty string nor the raw text.
    QCOMPARE(Config::getLockAppPassword(), Config::defaultLockAppPassword());
    QCOMPARE(Config::defaultLockAppPassword(), QStringLiteral("908172"));
}

QTEST_GUILESS_MAIN(TestConfigKeys)
#include "tst_config_keys.moc"
