// App-mode keys: absent and empty values, the window size and icon rules, the values read once
// per process, and the text edit of the cache-deletion key that keeps the file's comments.

#include "ConfigFixture.h"

#include <QtTest>

#include <functional>

using Getter = std::function<QVariant()>;
// QTest stores table columns in a QVariant, which can hold a std::function only once it is
// declared as a metatype.
Q_DECLARE_METATYPE(Getter)

class TestConfigAppMode : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, not just every function. Some getters keep their first value, so
    // without it a row would see what an earlier row had read.
    void init() { fixture::freshStart(); }

    void absentAndEmptyValues_data();
    void absentAndEmptyValues();
    void windowSize_data();
    void windowSize();
    void icons_data();
    void icons();
    void cachedValuesStayForTheProcess();
    void deleteCacheEditKeepsEveryOtherByte_data();
    void deleteCacheEditKeepsEveryOtherByte();
    void editIgnoresMentionsOutsideTheKeyLine();
    void editWithoutKeyLineChangesNothing();

private:
    static QString appModeFile() { return fixture::programDir() + QStringLiteral("/Config/AppMode.ini"); }
    // Returns an empty array when the resource cannot be opened; the caller's contains() check
    // then fails.
    static QByteArray defaultFile()
    {
        QFile f(QStringLiteral(":/Resources/AppMode.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Wraps the expression in a lambda so that it runs when get() is called. Evaluated directly, the
// getters would run while the table is being built, before init() has cleared anything.
#define GET(expr) Getter([] { return QVariant(expr); })

// The two columns differ in three rows: AutoStart (0 and -1), HomePage (empty and about:blank) and
// NotReceiveOfflineMessages (0 and 1). There the fallback applies only when the key line is
// absent, while an empty value counts as 0 or as empty text. Swapping the two cases would change
// behaviour just for these keys.
void TestConfigAppMode::absentAndEmptyValues_data()
{
    QTest::addColumn<Getter>("get");
    QTest::addColumn<QVariant>("whenEmpty");  // the default file: every key present, empty
    QTest::addColumn<QVariant>("whenAbsent"); // a file without the key lines

    QTest::newRow("AutoStart") << GET(Config::getAppModeAutoStart()) << QVariant(0) << QVariant(-1);
    QTest::newRow("DeleteCacheWhenQuit") << GET(Config::getAppModeDeleteCacheWhenQuit()) << QVariant(0) << QVariant(0);
    QTest::newRow("Mode") << GET(Config::getAppModeMode()) << QVariant(0) << QVariant(0);
    QTest::newRow("HomePage") << GET(Config::getAppModeHomePage()) << QVariant(QString())
                              << QVariant(QStringLiteral("about:blank"));
    QTest::newRow("WindowState") << GET(Config::getAppModeWindowState()) << QVariant(0) << QVariant(0);
    QTest::newRow("WindowSize") << GET(Config::getAppModeWindowSize()) << QVariant(QSize(0, 0)) << QVariant(QSize(0, 0));
    QTest::newRow("WindowTitle") << GET(Config::getAppModeWindowTitle()) << QVariant(QString()) << QVariant(QString());
    QTest::newRow("TitleBarColor") << GET(Config::getAppModeTitleBarColor()) << QVariant(QString()) << QVariant(QString());
    QTest::newRow("NoTitleBar") << GET(Config::getAppModeNoTitleBar()) << QVariant(0) << QVariant(0);
    QTest::newRow("NotQuitWhenClose") << GET(Config::getAppModeNotQuitWhenClose()) << QVariant(0) << QVariant(0);
    QTest::newRow("HiddenWhenCloseWindow") << GET(Config::getAppModeHiddenWhenCloseWindow()) << QVariant(0) << QVariant(0);
    QTest::newRow("NotMasterBrowserMainWindow") << GET(Config::getAppModeNotMasterBrowserMainWindow()) << QVariant(0)
                                                << QVariant(0);
    QTest::newRow("Inprivate") << GET(Config::getAppModeInprivate()) << QVariant(0) << QVariant(0);
    QTest::newRow("ChannelCode") << GET(Config::getAppModeChannelCode()) << QVariant(0) << QVariant(0);
    QTest::newRow("MsgServiceIp") << GET(Config::getAppModeMsgServiceIp()) << QVariant(QString()) << QVariant(QString());
    QTest::newRow("MsgServicePort") << GET(Config::getAppModeMsgServicePort()) << QVariant(0) << QVariant(0);
    QTest::newRow("NotReceiveOfflineMessages") << GET(Config::getAppModeNotReceiveOfflineMessages()) << QVariant(0)
                                               << QVariant(1);
    QTest::newRow("MsgUserMode") << GET(Config::getAppModeMsgUserMode()) << QVariant(false) << QVariant(false);
    QTest::newRow("PeripheralShowUpdate") << GET(Config::getAppModePeripheralShowUpdate()) << QVariant(0)
                                          << QVariant(0);
}

// The first get() finds no file, so the store creates the default one with its empty keys. The
// second half supplies a file holding only a comment, which the store leaves as it is, so every
// key is truly absent.
void TestConfigAppMode::absentAndEmptyValues()
{
    QFETCH(Getter, get);
    QFETCH(QVariant, whenEmpty);
    QFETCH(QVariant, whenAbsent);

    QCOMPARE(get(), whenEmpty);
    // Needed between the halves: a key that is read once per process would otherwise return the
    // value of the first get() again.
    fixture::freshStart();
    QVERIFY(fixture::writeAll(appModeFile(), "; no keys\r\n"));
    QCOMPARE(get(), whenAbsent);
}

// Each row gives the text after "WindowSize=" and the size it must yield. Width and height are
// judged separately as long as there is a "*".
void TestConfigAppMode::windowSize_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("both") << QByteArray("1280*720") << QSize(1280, 720);
    // A missing height becomes 0 and the width is kept.
    QTest::newRow("no height") << QByteArray("1280*") << QSize(1280, 0);
    // A negative part becomes 0 without affecting the other one: -5*300 gives 0 by 300.
    QTest::newRow("negative width") << QByteArray("-5*300") << QSize(0, 300);
    // Without a "*" the number is not taken as a width; both parts are 0.
    QTest::newRow("one number") << QByteArray("1280") << QSize(0, 0);
    QTest::newRow("not numbers") << QByteArray("wide*tall") << QSize(0, 0);
    // Parts after the second are ignored.
    QTest::newRow("three parts") << QByteArray("800*600*1") << QSize(800, 600);
}

void TestConfigAppMode::windowSize()
{
    QFETCH(QByteArray, text);
    QFETCH(QSize, size);
    // Written before the first Config call of the row, so the store already finds this file when
    // it is created.
    QVERIFY(fixture::writeAll(appModeFile(), "WindowSize=" + text + "\r\n"));
    QCOMPARE(Config::getAppModeWindowSize(), size);
}

// "@" stands for the path of the outside file, which is known only at run time; icons() replaces
// it in the inputs and in the expected values.
void TestConfigAppMode::icons_data()
{
    QTest::addColumn<QByteArray>("windowIcon");
    QTest::addColumn<QByteArray>("trayIcon");
    QTest::addColumn<bool>("createAbsoluteFile"); // an outside file at /…/outside.ico exists
    QTest::addColumn<QString>("expectedWindow");  // relative to the program folder, or "@" + outside
    QTest::addColumn<QString>("expectedTray");

    // The value is appended to "resources/" as it stands, so its leading slash gives the double
    // slash.
    QTest::newRow("relative both") << QByteArray("/icons/1.png") << QByteArray("/icons/2.png") << false
                                   << "resources//icons/1.png" << "resources//icons/2.png";
    QTest::newRow("empty tray follows window") << QByteArray("/icons/1.png") << QByteArray() << false
                                               << "resources//icons/1.png" << "resources//icons/1.png";
    // The two keys follow different rules. The window icon gets the resources prefix even when the
    // absolute file exists, while the tray icon uses an existing absolute file directly.
    QTest::newRow("absolute existing file") << QByteArray("@") << QByteArray("@") << true
                                            << "resources/@" << "@";
    // Once the file is missing, the tray icon falls back to the prefixed form as well.
    QTest::newRow("absolute missing file") << QByteArray("@") << QByteArray("@") << false
                                           << "resources/@" << "resources/@";
    // With nothing to append, both getters return the bare resources folder and not an empty
    // string.
    QTest::newRow("both empty") << QByteArray() << QByteArray() << false << "resources/" << "resources/";
}

void TestConfigAppMode::icons()
{
    QFETCH(QByteArray, windowIcon);
    QFETCH(QByteArray, trayIcon);
    QFETCH(bool, createAbsoluteFile);
    QFETCH(QString, expectedWindow);
    QFETCH(QString, expectedTray);

    const QString outside = QDir::currentPath() + QStringLiteral("/outside.ico");
    // The file lies beside the program folder, where freshStart() does not delete it, so a copy
    // from an earlier row would make the "missing file" row fail.
    QFile::remove(outside);
    if (createAbsoluteFile)
        QVERIFY(fixture::writeAll(outside, "ico"));
    windowIcon.replace("@", outside.toUtf8());
    trayIcon.replace("@", outside.toUtf8());
    expectedWindow.replace(QLatin1String("@"), outside);
    expectedTray.replace(QLatin1String("@"), outside);
    // Expected values that begin with "resources" are anchored at the program folder; the outside
    // path is already absolute and stays as it is.
    const auto resolve = [](const QString &e) {
        return e.startsWith(QLatin1String("resources")) ? fixture::programDir() + "/" + e : e;
    };

    QVERIFY(fixture::writeAll(appModeFile(), "WindowIcon=" + windowIcon + "\r\nWindowTrayIcon=" + trayIcon + "\r\n"));
    QCOMPARE(Config::getAppModeWindowIcon(), resolve(expectedWindow));
    QCOMPARE(Config::getAppModeWindowTrayIcon(), resolve(expectedTray));
    QCOMPARE(Config::getAppModeWindowTrayIcon(), resolve(expectedTray)); // stable on later calls
}

// Mode, AutoStart, WindowTitle and PeripheralShowUpdate are the keys fixed by their first read.
// ChannelCode is the counter-example that follows the file.
void TestConfigAppMode::cachedValuesStayForTheProcess()
{
    QVERIFY(fixture::writeAll(appModeFile(), "Mode=1\r\nAutoStart=1\r\nWindowTitle=A\r\nPeripheralShowUpdate=1\r\n"
                                             "ChannelCode=200\r\n"));
    // These reads matter as much as the comparisons: they are what fixes the values for the rest
    // of the test.
    QCOMPARE(Config::getAppModeMode(), 1);
    QCOMPARE(Config::getAppModeAutoStart(), 1);
    QCOMPARE(Config::getAppModeWindowTitle(), QStringLiteral("A"));
    QCOMPARE(Config::getAppModePeripheralShowUpdate(), 1);
    QCOMPARE(Config::getAppModeChannelCode(), 200);

    // Edited while running, and even a new store instance: the cached keys keep their first value.
    QVERIFY(fixture::writeAll(appModeFile(), "Mode=0\r\nAutoStart=0\r\nWindowTitle=B\r\nPeripheralShowUpdate=0\r\n"
                                             "ChannelCode=300\r\n"));
    // Held as a QObject pointer because the delete goes through that base class, whose destructor
    // is public and virtual.
    QObject *first = Config::instance();
    delete first; // what the quit handler does; the next call builds a new store
    // The old values survive the deleted store, so they do not live in the instance.
    QCOMPARE(Config::getAppModeMode(), 1);
    QCOMPARE(Config::getAppModeAutoStart(), 1);
    QCOMPARE(Config::getAppModeWindowTitle(), QStringLiteral("A"));
    QCOMPARE(Config::getAppModePeripheralShowUpdate(), 1);
    // ChannelCode goes from 200 to 300, which also proves that the edited file really was read.
    QCOMPARE(Config::getAppModeChannelCode(), 300);
}

void TestConfigAppMode::deleteCacheEditKeepsEveryOtherByte_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("CR LF (default file)") << QByteArray("\r\n");
    QTest::newRow("LF (re-saved file)") << QByteArray("\n");
}

void TestConfigAppMode::deleteCacheEditKeepsEveryOtherByte()
{
    QFETCH(QByteArray, eol);
    QByteArray original = defaultFile();
    // Guards the replacements below. If the default file lost this exact line they would match
    // nothing, and the expected text would be wrong.
    QVERIFY(original.contains("\r\nDeleteCacheWhenQuit=\r\n"));
    if (eol == "\n")
        original.replace("\r\n", "\n");
    QVERIFY(fixture::writeAll(appModeFile(), original));

    Config::setAppModeDeleteCacheWhenQuit(1);
    QByteArray expected = original;
    // The leading "\n" ties the match to the start of a line and fits both line ends, as CR LF
    // also ends in "\n". The eol after "=" limits the match to the empty value.
    expected.replace("\nDeleteCacheWhenQuit=" + eol, "\nDeleteCacheWhenQuit=1" + eol);
    QCOMPARE(fixture::readAll(appModeFile()), expected);
    QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 1);

    Config::setAppModeDeleteCacheWhenQuit(0);
    // The digit must be replaced: 1 becomes 0, not 10.
    expected.replace("\nDeleteCacheWhenQuit=1" + eol, "\nDeleteCacheWhenQuit=0" + eol);
    QCOMPARE(fixture::readAll(appModeFile()), expected);
    QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 0);

    // The number is stored as given and not reduced to 0 or 1; two digits also show that the value
    // may grow in length.
    Config::setAppModeDeleteCacheWhenQuit(12);
    QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 12);
}

void TestConfigAppMode::editIgnoresMentionsOutsideTheKeyLine()
{
    // The comment line and the longer key contain the same text but are not the key line. Only the
    // third line may change, and the spaces around its "=" must survive. The last line has no line
    // end, and none may be added.
    const QByteArray before = "; set DeleteCacheWhenQuit=1 to clear the cache\r\n"
                              "XDeleteCacheWhenQuit=7\r\n"
                              "DeleteCacheWhenQuit = 0\r\n"
                              "Mode=1";
    QVERIFY(fixture::writeAll(appModeFile(), before));
    Config::setAppModeDeleteCacheWhenQuit(1);
    QCOMPARE(fixture::readAll(appModeFile()),
             QByteArray("; set DeleteCacheWhenQuit=1 to clear the cache\r\n"
                        "XDeleteCacheWhenQuit=7\r\n"
                        "DeleteCacheWhenQuit = 1\r\n"
                        "Mode=1"));
    QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 1);

    // The key on the last line, without a line end.
    QVERIFY(fixture::writeAll(appModeFile(), "Mode=1\r\nDeleteCacheWhenQuit=0"));
    // The value here runs to the end of the file, so the edit must cope without a line end and
    // must not append one.
    Config::setAppModeDeleteCacheWhenQuit(1);
    QCOMPARE(fixture::readAll(appModeFile()), QByteArray("Mode=1\r\nDeleteCacheWhenQuit=1"));
}

// The setter only edits an existing key line and never appends one. The new value is not kept in
// memory either: after setting 1, the getter still gives 0.
void TestConfigAppMode::editWithoutKeyLineChangesNothing()
{
    const QByteArray before = "; DeleteCacheWhenQuit= is documented here only\r\nMode=1\r\n";
    QVERIFY(fixture::writeAll(appModeFile(), before));
    Config::setAppModeDeleteCacheWhenQuit(1);
    QCOMPARE(fixture::readAll(appModeFile()), before);
    QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 0);
}

QTEST_GUILESS_MAIN(TestConfigAppMode)
#include "tst_config_appmode.moc"
