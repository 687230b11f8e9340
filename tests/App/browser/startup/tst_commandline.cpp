// The start page from the settings and the command-line rules, as one table; and the message a
// second start sends, which keeps every argument whole.

#include "Config.h"
#include "RootWindowConfig.h"
#include "ZNApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtTest>

// Checks how settings and command words become a window's start page and options, and how a second
// start's arguments survive the trip to the running browser, all without starting a browser. The
// table rows go through ZNApplication::parseCommandLine() after the Config settings are rewritten.
// The message rows go through encodeInstanceMessage() and straight back through
// decodeInstanceMessage(). The last test joins both halves by parsing a decoded message. Config is
// shared by the whole process and keeps its values between rows, so a test that parses must first
// set what it depends on. initTestCase() has to run first, because some rows name files that must
// exist.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void instanceMessage_data();
    void instanceMessage();
    void plainMessageIsSplitAtBlanks();

private:
    // Used only while creating the files; the data functions build the same paths again from
    // QDir::current(), so a renamed file has to be changed there too.
    QString pagePath_;
    QString spacedPath_;
};

void TestCommandLine::initTestCase()
{
    // The working directory is the test's private home.
    pagePath_ = QDir::current().absoluteFilePath(QStringLiteral("page.html"));
    spacedPath_ = QDir::current().absoluteFilePath(QStringLiteral("my pages/a b.html"));
    // Opening a file for writing does not create its folder, so "my pages" has to exist before the
    // loop.
    QDir().mkpath(QFileInfo(spacedPath_).absolutePath());
    for (const QString &p : {pagePath_, spacedPath_}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
}

void TestCommandLine::rules_data()
{
    // Each row must stream its values in this column order, and the types must match the QFETCH
    // calls in rules(); QtTest checks this only at run time.
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("setting");  // the setting the method reads
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("inprivate");
    QTest::addColumn<bool>("separate");

    const QString prog = QStringLiteral("/opt/korvanta/Korvanta");
    const QString page = QUrl::fromLocalFile(QDir::current().absoluteFilePath("page.html")).toString();
    const QString spaced = QUrl::fromLocalFile(QDir::current().absoluteFilePath("my pages/a b.html")).toString();

    // Start page alone (no arguments).
    QTest::newRow("home page empty") << 1 << "" << QStringList{prog} << "korvanta://home" << false << false;
    QTest::newRow("home page kept") << 1 << "https://intra.test/start" << QStringList{prog}
                                    << "https://intra.test/start" << false << false;
    QTest::newRow("new tab page") << 0 << "http://tab.test/" << QStringList{prog} << "http://tab.test/" << false << false;
    QTest::newRow("bare host gets http") << 2 << "intranet.local" << QStringList{prog} << "http://intranet.local"
                                         << false << false;
    // Scheme and host come out in lower case while the path keeps its case.
    QTest::newRow("scheme ignoring case") << 2 << "HTTPS://Upper.test/x" << QStringList{prog}
                                          << "https://upper.test/x" << false << false;
    QTest::newRow("about kept") << 2 << "about:blank" << QStringList{prog} << "about:blank" << false << false;
    // A relative name in the setting is resolved against the working directory, where
    // initTestCase() put page.html.
    QTest::newRow("local file") << 2 << "page.html" << QStringList{prog} << page << false << false;
    // rules() stores this address as the specified URL, so the row shows that method 7 does not
    // fall through to that setting.
    QTest::newRow("unknown method") << 7 << "http://ignored.test/" << QStringList{prog} << "korvanta://home" << false
                                    << false;
    // Even the program word is absent here, so the parser may not assume a first element.
    QTest::newRow("no words at all") << 1 << "" << QStringList{} << "korvanta://home" << false << false;

    // Arguments.
    QTest::newRow("--URL= key ignores case") << 1 << "" << QStringList{prog, "--URL=http://a.test/"} << "http://a.test/"
                                             << false << false;
    QTest::newRow("url= without dashes") << 1 << "" << QStringList{prog, "url=http://b.test/"} << "http://b.test/"
                                         << false << false;
    // Only the first = separates key from value: "a=b&c=d" stays part of the address.
    QTest::newRow("url value keeps its =") << 1 << "" << QStringList{prog, "--url=http://h.test/p?a=b&c=d"}
                                           << "http://h.test/p?a=b&c=d" << false << false;
    QTest::newRow("empty url falls back") << 1 << "http://home.test/" << QStringList{prog, "--url="}
                                          << "http://home.test/" << false << false;
    QTest::newRow("other key ignored") << 1 << "" << QStringList{prog, "--lang=de"} << "korvanta://home" << false
                                       << false;
    QTest::newRow("--inprivate") << 1 << "" << QStringList{prog, "--inprivate"} << "korvanta://home" << true << false;
    // Unlike the url key above, the option words are matched with their case.
    QTest::newRow("--INPRIVATE is no option") << 1 << "" << QStringList{prog, "--INPRIVATE"} << "korvanta://home"
                                              << false << false;
    QTest::newRow("separate-window") << 1 << "" << QStringList{prog, "separate-window"} << "korvanta://home" << false
                                     << true;
    QTest::newRow("--separate-window") << 1 << "" << QStringList{prog, "--separate-window", "--inprivate"}
                                       << "korvanta://home" << true << true;
    QTest::newRow("file path with a space") << 1 << "" << QStringList{prog, QDir::current().absoluteFilePath("my pages/a b.html")}
                                            << spaced << false << false;
    // A bare word counts as a page only if the file exists; otherwise the start page stays.
    QTest::newRow("missing file is no url") << 1 << "" << QStringList{prog, "/nonexistent/x.html"} << "korvanta://home"
                                            << false << false;
    QTest::newRow("later url wins over file") << 1 << ""
                                              << QStringList{prog, QDir::current().absoluteFilePath("page.html"),
                                                             "--url=http://c.test/"}
                                              << "http://c.test/" << false << false;
}

void TestCommandLine::rules()
{
    QFETCH(int, method);
    QFETCH(QString, setting);
    QFETCH(QStringList, words);
    QFETCH(QString, url);
    QFETCH(bool, inprivate);
    QFETCH(bool, separate);

    // All four settings are written for every row, with the two that are not under test emptied. A
    // parser that reads the wrong setting then gets an empty string and misses the expected
    // address, and nothing leaks in from the row before.
    Config::setStartupMethod(method);
    Config::setNewTabPage(method == 0 ? setting : QString());
    Config::setHomePage(method == 1 ? setting : QString());
    // Methods above 2 also land here, which is what gives the unknown method row an address to
    // ignore.
    Config::setSpecifiedUrl(method == 2 || method > 2 ? setting : QString());

    RootWindowConfig config;
    ZNApplication::parseCommandLine(config, words);
    QCOMPARE(QString::fromStdString(config.url), url);
    QCOMPARE(config.inprivate, inprivate);
    QCOMPARE(config.separate_window, separate);
    // These two hold for every row: no setting or argument in the table changes them.
    QVERIFY(config.with_controls);
    QCOMPARE(config.browser_kernel, 0);
}

void TestCommandLine::instanceMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("received");

    const QString prog = QStringLiteral("/opt/korvanta/Korvanta");
    // With nothing but the program path, the message is the single word --separate-window and the
    // path is dropped. plainMessageIsSplitAtBlanks() shows how the parser reads such a one-word
    // list.
    QTest::newRow("no arguments") << QStringList{prog} << QStringList{"--separate-window"};
    QTest::newRow("blank and =") << QStringList{prog, "--url=http://h.test/?q=a b&x=y", "--inprivate"}
                                 << QStringList{prog, "--url=http://h.test/?q=a b&x=y", "--inprivate"};
    // The two processes may run in different folders, so a relative path would lose its meaning on
    // the way.
    QTest::newRow("relative file becomes absolute")
        << QStringList{prog, "my pages/a b.html"}
        << QStringList{prog, QDir::current().absoluteFilePath("my pages/a b.html")};
    // Quotes and brackets inside an argument must not be taken for part of the message's own
    // format.
    QTest::newRow("quotes and brackets") << QStringList{prog, "url=\"[x]\""} << QStringList{prog, "url=\"[x]\""};
}

void TestCommandLine::instanceMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, received);
    QCOMPARE(ZNApplication::decodeInstanceMessage(ZNApplication::encodeInstanceMessage(arguments)), received);
}

void TestCommandLine::plainMessageIsSplitAtBlanks()
{
    // A sender that joins the words with blanks still reaches the receiver.
    QCOMPARE(ZNApplication::decodeInstanceMessage(QStringLiteral("prog --inprivate ")),
             (QStringList{"prog", "--inprivate", ""}));
    // The first word is taken as the program, so a lone --separate-window sits in that place and
    // sets no option.
    RootWindowConfig config;
    Config::setStartupMethod(1);
    Config::setHomePage(QString());
    ZNApplication::parseCommandLine(config, ZNApplication::decodeInstanceMessage(QStringLiteral("--separate-window")));
    QVERIFY(!config.separate_window);  // one word: no options, the start page
    QCOMPARE(QString::fromStdString(config.url), QStringLiteral("korvanta://home"));
}

// A guiless main creates no QGuiApplication, so this test needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
