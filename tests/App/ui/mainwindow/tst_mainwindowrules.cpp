// The main window's rules on their own: the address a new page loads, the shortcut table, the
// repeat filter, the close decision, the open-pages record, the history throttle and the download
// target.

#include "MainWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using A = MainWindow::ShortcutAction;
// The shortcut tests compare whole lists, because one key press can trigger two actions in a fixed
// order, and an empty list means that the key is not a shortcut.
typedef QList<MainWindow::ShortcutAction> Actions;
// Qt Test stores table cells by metatype, so this list type has to be known to the meta-object
// system for addColumn and QFETCH to carry it. The macro has to stand at global scope.
Q_DECLARE_METATYPE(Actions)

class TstMainWindowRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs each slot with the slot of the same name ending in _data: the data slot fills
    // a table, then the test slot runs once per row. A renamed test has to take its data slot with
    // it, or QFETCH finds no columns.
    void targetUrl_data();
    void targetUrl();
    void shortcuts_data();
    void shortcuts();
    void repeatFilter();
    void closeDecision_data();
    void closeDecision();
    void closeSaving();
    void openPages_data();
    void openPages();
    void historyThrottle();
    void downloadTarget_data();
    void downloadTarget();
    void virtualKeys_data();
    void virtualKeys();
};

// Each row gives the requested address, the in-private flag and the configured new-tab page, then
// the address that should load. Cells are streamed in the order of the addColumn calls.
void TstMainWindowRules::targetUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("inPrivate");
    QTest::addColumn<QString>("newTabPage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty, no new-tab page") << "" << false << "" << "korvanta://home";
    QTest::newRow("empty, in-private") << "" << true << "" << "korvanta://inprivate";
    QTest::newRow("empty, new-tab page set") << "" << false << "http://a.test/" << "http://a.test/";
    // For an empty address a configured new-tab page wins over the in-private flag. The flag only
    // matters when no new-tab page is set, as in the second row.
    QTest::newRow("empty, new-tab page set, in-private") << "" << true << "http://a.test/" << "http://a.test/";
    // The blank address is matched as a prefix without regard to case, so a trailing fragment
    // doesn't hide it. Unlike an empty address it goes to the home page even though a new-tab page
    // is set.
    QTest::newRow("ABOUT:BLANK#x") << "ABOUT:BLANK#x" << false << "http://a.test/" << "korvanta://home";
    QTest::newRow("about:blank in-private") << "about:blank" << true << "" << "korvanta://inprivate";
    QTest::newRow("plain address kept") << "http://b.test/x" << true << "" << "http://b.test/x";
    // Guards against a plain substring search: the blank address inside a path must leave the
    // requested address untouched.
    QTest::newRow("blank not at the start") << "http://c.test/about:blank" << false << "" << "http://c.test/about:blank";
}

void TstMainWindowRules::targetUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, inPrivate);
    QFETCH(QString, newTabPage);
    QFETCH(QString, expected);
    QCOMPARE(MainWindow::targetUrl(url, inPrivate, newTabPage), expected);
}

// As the row names show, m is a sum of modifier bits: 2 for Shift, 4 for Ctrl, 8 for Alt and 512
// for the keypad. Ctrl+Shift+Alt is therefore 14 and Ctrl with a keypad key 516. k is a virtual
// key code, not a Qt key; letters use their upper-case ASCII value, so T is 84.
void TstMainWindowRules::shortcuts_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("appMode");
    QTest::addColumn<Actions>("expected");
    QTest::newRow("Ctrl+T") << 4u << 84 << false << Actions{A::NewTab};
    // Modifiers have to match exactly here: the added Shift turns 4 into 6 and the new-tab action
    // must not fire.
    QTest::newRow("Ctrl+Shift+T: nothing") << 6u << 84 << false << Actions{};
    QTest::newRow("Ctrl+W") << 4u << 87 << false << Actions{A::CloseTab};
    QTest::newRow("F5") << 0u << 116 << false << Actions{A::Refresh};
    // Both actions are expected, the plain reload first. QCOMPARE on lists checks the order too,
    // so swapping them fails the row.
    QTest::newRow("Ctrl+F5: reload, then ignoring cache") << 4u << 116 << false << Actions{A::Refresh, A::RefreshIgnoreCache};
    QTest::newRow("Shift+F5") << 2u << 116 << false << Actions{A::Refresh, A::RefreshIgnoreCache};
    // Differs from Ctrl+F5 on purpose: R with Ctrl+Shift yields just the cache-ignoring reload,
    // without the plain one before it.
    QTest::newRow("Ctrl+Shift+R only ignoring cache") << 6u << 82 << false << Actions{A::RefreshIgnoreCache};
    QTest::newRow("Ctrl+R") << 4u << 82 << false << Actions{A::Refresh};
    QTest::newRow("F11") << 0u << 122 << false << Actions{A::ToggleFullScreen};
    QTest::newRow("F11 in App mode: nothing") << 0u << 122 << true << Actions{};
    QTest::newRow("Ctrl+Shift+L") << 6u << 76 << false << Actions{A::LockApp};
    QTest::newRow("Ctrl+Shift+L in App mode") << 6u << 76 << true << Actions{};
    // This combination still works in App mode, where F11 and Ctrl+Shift+L give nothing; it is
    // what toggles that mode.
    QTest::newRow("Ctrl+Shift+Alt+F12 in App mode") << 14u << 123 << true << Actions{A::ToggleAppMode};
    QTest::newRow("Ctrl+Shift+Alt+F11") << 14u << 122 << false << Actions{A::ShowTetris};
    QTest::newRow("Ctrl+Shift+Alt+F1") << 14u << 112 << false << Actions{A::LoadSearchSite};
    // The reverse of the usual restriction: this key acts in App mode and is ignored outside it,
    // as the next row checks.
    QTest::newRow("Alt+P only in App mode") << 8u << 80 << true << Actions{A::ShowSavePassword};
    QTest::newRow("Alt+P outside App mode") << 8u << 80 << false << Actions{};
    QTest::newRow("Ctrl+= zoom") << 4u << 187 << true << Actions{A::ZoomIn};
    // The keypad plus has its own code, 107, and arrives with the keypad bit set: 512 + 4 = 516.
    // The main-row key in the row above is 187 with plain Ctrl.
    QTest::newRow("Ctrl+keypad +") << 516u << 107 << false << Actions{A::ZoomIn};
    QTest::newRow("Ctrl+keypad -") << 516u << 109 << false << Actions{A::ZoomOut};
    QTest::newRow("Ctrl+0 App mode") << 4u << 48 << true << Actions{A::ZoomReset};
    QTest::newRow("Ctrl+Shift+= no zoom") << 6u << 187 << false << Actions{};
    // This row and the next share key code 105 and differ only in the keypad bit: 516 opens the
    // configuration, 4 does nothing. Masking that bit out before the lookup would merge the two
    // cases.
    QTest::newRow("Ctrl+keypad 9 from a page") << 516u << 105 << false << Actions{A::OpenAppModeConfig};
    QTest::newRow("Ctrl+9 from the window") << 4u << 105 << false << Actions{};
    // Escape is matched by key alone; 6, which is Ctrl+Shift, stands in for a modifier combination
    // that would block most other keys.
    QTest::newRow("Esc with any modifier") << 6u << 27 << false << Actions{A::EscapeKey};
    QTest::newRow("Ctrl+Tab") << 4u << 9 << false << Actions{A::NextTab};
    QTest::newRow("Ctrl+N") << 4u << 78 << false << Actions{A::NewWindow};
    QTest::newRow("Ctrl+Shift+N") << 6u << 78 << false << Actions{A::NewInprivateWindow};
    QTest::newRow("Ctrl+Shift+B") << 6u << 66 << false << Actions{A::ToggleBookmarkBar};
    QTest::newRow("F12") << 0u << 123 << false << Actions{A::DevTools};
    QTest::newRow("Ctrl+Shift+I") << 6u << 73 << false << Actions{A::DevToolsAtCursor};
    QTest::newRow("Ctrl+P / Ctrl+Shift+P") << 6u << 80 << false << Actions{A::PrintToPdf};
    QTest::newRow("Alt+Left") << 8u << 37 << false << Actions{A::GoBack};
    QTest::newRow("Alt+Home") << 8u << 36 << false << Actions{A::GoHome};
    QTest::newRow("Ctrl+H") << 4u << 72 << false << Actions{A::ShowHistory};
    QTest::newRow("Ctrl+J") << 4u << 74 << false << Actions{A::ShowDownloads};
    QTest::newRow("Ctrl+F") << 4u << 70 << false << Actions{A::FindBar};
    QTest::newRow("Ctrl+U") << 4u << 85 << false << Actions{A::ViewSource};
}

void TstMainWindowRules::shortcuts()
{
    QFETCH(uint, m);
    QFETCH(int, k);
    QFETCH(bool, appMode);
    QFETCH(Actions, expected);
    QCOMPARE(MainWindow::shortcutActions(m, k, appMode), expected);
}

// Walks one filter object through a sequence, so each line depends on the state left by the lines
// before it. press returns true when the key should be acted on and false for an auto-repeat.
void TstMainWindowRules::repeatFilter()
{
    MainWindow::KeyRepeatFilter f;
    QVERIFY(f.press(84));        // Ctrl+T
    QVERIFY(!f.press(84));       // held: repeats dropped
    QVERIFY(!f.press(84));
    f.release(84);
    QVERIFY(f.press(84));        // pressed again after its release
    QVERIFY(f.press(87));        // another key goes through
    // Key 84 was not released since its last press, yet it passes, because the press of 87 came
    // between. The filter compares with the latest key only and doesn't keep a set of held keys.
    QVERIFY(f.press(84));
    // The release went to another window: the filter forgets the key on deactivation, so the next
    // press is not eaten.
    QVERIFY(!f.press(84));
    f.forget();
    QVERIFY(f.press(84));
}

// A close only hides the window when it is the sole one, the hide setting is on, the program isn't
// quitting, and either the caption button was used or a single page is left. The rows below break
// these conditions in turn.
void TstMainWindowRules::closeDecision_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<bool>("quitting");
    QTest::addColumn<bool>("caption");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("hides");
    QTest::newRow("setting off") << 1 << 0 << false << true << 1 << false;
    // With the caption button the page count doesn't matter: three pages are open and the window
    // still hides.
    QTest::newRow("one window, caption button, hide") << 1 << 1 << false << true << 3 << true;
    QTest::newRow("one window, tab button, one page: hide") << 1 << 1 << false << false << 1 << true;
    // Closing one tab of two leaves a page to show, so nothing is hidden. With one page, as in the
    // row above, the same button would empty the window and it hides instead.
    QTest::newRow("one window, tab button, two pages: close") << 1 << 1 << false << false << 2 << false;
    QTest::newRow("two windows close") << 2 << 1 << false << true << 1 << false;
    QTest::newRow("quitting closes") << 1 << 1 << true << true << 1 << false;
}

void TstMainWindowRules::closeDecision()
{
    QFETCH(int, n);
    QFETCH(int, hidden);
    QFETCH(bool, quitting);
    QFETCH(bool, caption);
    QFETCH(int, pages);
    QFETCH(bool, hides);
    QCOMPARE(MainWindow::closeHides(n, hidden, quitting, caption, pages), hides);
}

// Pins the three saving modes to their arguments. Only 1 ties the saving to the download question;
// 2 saves without it and 3 skips saving.
void TstMainWindowRules::closeSaving()
{
    QCOMPARE(MainWindow::closeSaving(1), MainWindow::SaveAfterDownloadQuestion);
    QCOMPARE(MainWindow::closeSaving(2), MainWindow::SaveOnly);
    QCOMPARE(MainWindow::closeSaving(3), MainWindow::NoSaving);
}

void TstMainWindowRules::openPages_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("curIndex");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<int>>("kernels");
    // The index 5 lies beyond the three pages and still comes back as 5. The parser doesn't clamp
    // it, so whoever uses the index has to check it against the list.
    QTest::newRow("three pages, curIndex 5")
        << QByteArray(R"({"curIndex":5,"pages":[{"kernelType":0,"url":"http://a/"},{"kernelType":1,"url":"http://b/"},)"
                      R"({"kernelType":0,"url":"http://c/"}]})")
        << true << 5 << QStringList{"http://a/", "http://b/", "http://c/"} << QList<int>{0, 1, 0};
    // Both missing numbers default to 0, and the record still counts as valid.
    QTest::newRow("missing kernelType and curIndex")
        << QByteArray(R"({"pages":[{"url":"http://a/"}]})") << true << 0 << QStringList{"http://a/"} << QList<int>{0};
    // The number and the string are dropped, leaving one page, while curIndex stays 1. The index
    // isn't shifted for skipped elements, so it can point past the result.
    QTest::newRow("non-object elements skipped")
        << QByteArray(R"({"curIndex":1,"pages":[3,"x",{"url":"http://a/","kernelType":1}]})") << true << 1
        << QStringList{"http://a/"} << QList<int>{1};
    // Valid JSON with an array at the top is refused just like empty input: ok is false, the index
    // is 0 and the list is empty.
    QTest::newRow("not an object") << QByteArray("[1,2]") << false << 0 << QStringList{} << QList<int>{};
    QTest::newRow("empty") << QByteArray() << false << 0 << QStringList{} << QList<int>{};
}

void TstMainWindowRules::openPages()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, ok);
    QFETCH(int, curIndex);
    QFETCH(QStringList, urls);
    QFETCH(QList<int>, kernels);
    // Both outputs start with values the parser must overwrite: -1 is expected by no row, and
    // parsed starts as the opposite of ok. A parser that left either one alone would fail.
    int index = -1;
    bool parsed = !ok;
    const QList<MainWindow::OpenPage> pages = MainWindow::parseOpenPages(record, &index, &parsed);
    QCOMPARE(parsed, ok);
    QCOMPARE(index, curIndex);
    QStringList gotUrls;
    QList<int> gotKernels;
    for (const MainWindow::OpenPage &p : pages) {
        gotUrls << p.url;
        gotKernels << p.kernelType;
    }
    QCOMPARE(gotUrls, urls);
    QCOMPARE(gotKernels, kernels);
}

// The gate keeps its state between calls, outside any object, so it is reset first; otherwise
// earlier visits could change the first step. The steps must run in order, since each call's
// answer depends on the calls before it.
void TstMainWindowRules::historyThrottle()
{
    MainWindow::resetHistoryGateForTest();
    const qint64 t0 = 1800000000;  // past 2038's 32-bit limit on purpose
    struct Step {
        qint64 at;
        const char *url;
        bool recorded;
    } steps[] = {
        {t0, "http://a.test/", true},
        {t0 + 1, "http://b.test/", false},   // within 3 s: no record
        {t0 + 2, "http://b.test/", false},   // still within 3 s of the recorded visit
        {t0 + 5, "http://b.test/", true},    // 3 s after the last call: recorded
        {t0 + 9, "http://b.test/", false},   // same address again after 3 s: none
        {t0 + 13, "korvanta://settings", false},
        {t0 + 17, "", false},
        {t0 + 21, "http://a.test/", true},
    };
    // From +9 on the calls are four seconds apart, so refusals there come from the address: a
    // repeat of b.test, an internal page, an empty one. At +21 a.test is recorded a second time,
    // because b.test was recorded in between. The failure message names the address and its offset
    // from t0.
    for (const Step &s : steps)
        QVERIFY2(MainWindow::historyGate(s.at, QString::fromLatin1(s.url)) == s.recorded,
                 qPrintable(QStringLiteral("%1 at +%2").arg(QLatin1String(s.url)).arg(s.at - t0)));
}

// inside says whether the name may be used in the download folder. An accepted name yields a full
// path, a refused one an empty string.
void TstMainWindowRules::downloadTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inside");
    QTest::newRow("plain") << "report.pdf" << true;
    QTest::newRow("spaces and unicode") << "Befund März.pdf" << true;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("parent path") << "../evil.sh" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // Refused although the path would stay below the folder: the name has to be a single
    // component. The backslash row applies this to the other separator, even where the file system
    // would allow it in a name.
    QTest::newRow("sub folder") << "a/b.txt" << false;
    QTest::newRow("backslash") << "..\\evil" << false;
    // Nothing in this name looks wrong; it is refused for what exists on disk. The test creates a
    // link of that name leading out of the folder, so the rule has to look at the file system as
    // well as the text.
    QTest::newRow("outward link") << "link" << false;
    QTest::newRow("empty") << "" << false;
}

void TstMainWindowRules::downloadTarget()
{
    QFETCH(QString, name);
    QFETCH(bool, inside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("downloads");
    QVERIFY(QDir().mkpath(folder));
    // The link sits in the download folder and points to its parent, the temporary directory.
    // Without it the "link" row would be an ordinary free name and should be accepted.
    QVERIFY(QFile::link(dir.path(), folder + "/link"));
    const QString target = MainWindow::downloadTarget(folder, name);
    QCOMPARE(!target.isEmpty(), inside);
    if (inside)
        QCOMPARE(target, QDir(folder).filePath(name));
}

// Maps Qt key values to the virtual key codes that the shortcut table works with. Plus and equals
// share one physical key and so one code, 187, which is why zooming in needs only that code
// besides the keypad's.
void TstMainWindowRules::virtualKeys_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("vk");
    QTest::newRow("+") << int(Qt::Key_Plus) << 187;
    QTest::newRow("=") << int(Qt::Key_Equal) << 187;
    QTest::newRow("-") << int(Qt::Key_Minus) << 189;
    QTest::newRow("F1") << int(Qt::Key_F1) << 112;
    QTest::newRow("F11") << int(Qt::Key_F11) << 122;
    // The function keys are consecutive: F1 is 112, so F24 is 112 + 23 = 135. Testing both ends
    // catches a range that stops early.
    QTest::newRow("F24") << int(Qt::Key_F24) << 135;
    QTest::newRow("Meta") << int(Qt::Key_Meta) << 93;
    QTest::newRow("T") << int(Qt::Key_T) << 84;
    // A key without a mapping of its own comes back unchanged, as the Qt value.
    QTest::newRow("keypad Enter passes") << int(Qt::Key_Enter) << int(Qt::Key_Enter);
}

void TstMainWindowRules::virtualKeys()
{
    QFETCH(int, qtKey);
    QFETCH(int, vk);
    QCOMPARE(MainWindow::virtualKeyOf(qtKey), vk);
}

QTEST_MAIN(TstMainWindowRules)
#include "tst_mainwindowrules.moc"
