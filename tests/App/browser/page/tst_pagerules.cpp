// Page rules that need no page engine: key forwarding and the browser shortcuts, the pop-up's
// zoom keys, the favicon default, site classes, shown titles, the zoom table and the script that
// reports an outside scheme.

#include "Page.h"
#include "RootPage.h"
#include "RootPopupWindow.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

// Qt Test runs a slot once for each row of the _data function with the same name. The rules are
// called as static functions or on a bare RootPage that has no window, so no page is loaded.
class TestPageRules : public QObject {
    Q_OBJECT
private slots:
    void keyEvents_data();
    void keyEvents();
    void shortcuts_data();
    void shortcuts();
    void popupZoomKeys_data();
    void popupZoomKeys();
    void faviconDefault();
    void siteTypes_data();
    void siteTypes();
    void shownTitles_data();
    void shownTitles();
    void zoomTable();
    void externalSchemeScriptKeepsTheUrlInAString();
};

void TestPageRules::keyEvents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("releases");
    QTest::addColumn<bool>("consumed");

    // Types follow CEF: 0 raw key down, 1 key down, 2 key up, 3 character. Modifier bits are 2 for
    // shift, 4 for ctrl and 8 for alt. Ctrl+W is consumed only with ctrl alone: 6 is shift plus
    // ctrl, which is still forwarded as a press but not consumed.
    QTest::newRow("ctrl+w down") << 0 << 4u << 87 << 1 << 0 << true;
    QTest::newRow("ctrl+w key down") << 1 << 4u << 87 << 1 << 0 << true;
    QTest::newRow("ctrl+shift+w") << 0 << 6u << 87 << 1 << 0 << false;
    QTest::newRow("ctrl+w up") << 2 << 4u << 87 << 0 << 1 << false;
    QTest::newRow("character") << 3 << 4u << 87 << 0 << 0 << false;
    QTest::newRow("plain a") << 0 << 0u << 65 << 1 << 0 << false;
}

void TestPageRules::keyEvents()
{
    QFETCH(int, type);
    QFETCH(uint, modifiers);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, releases);
    QFETCH(bool, consumed);

    RootPage page;
    QSignalSpy press(&page, &RootPage::pageKeyPressEvent);
    QSignalSpy release(&page, &RootPage::pageKeyReleaseEvent);
    CefKeyEvent event;
    event.type = cef_key_event_type_t(type);
    event.modifiers = modifiers;
    event.windows_key_code = key;
    event.native_key_code = key;
    // The same character is set in each row, whatever the key, because it must be copied to the
    // record unchanged.
    event.character = 'w';
    QCOMPARE(page.OnKeyEvent(event), consumed);
    QCOMPARE(press.size(), presses);
    QCOMPARE(release.size(), releases);
    // Picks the signal that was expected to fire. In the character row neither fires, so the
    // chosen spy is empty and the field checks are skipped.
    QSignalSpy& spy = presses ? press : release;
    if (!spy.isEmpty()) {
        const ZNkeyEvent record = spy.at(0).at(0).value<ZNkeyEvent>();
        QCOMPARE(record.windows_key_code, key);
        QCOMPARE(record.native_key_code, key);
        QCOMPARE(record.modifiers, modifiers);
        QCOMPARE(record.character, quint16('w'));
    }
}

void TestPageRules::shortcuts_data()
{
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shortcut");

    // F5 counts with any modifiers, but F12 only alone or with shift, ctrl and alt together, 2 + 4
    // + 8 = 14. Ctrl on its own, 4, does not make F12 a shortcut.
    QTest::newRow("F5 alone") << 0u << 116 << true;
    QTest::newRow("F5 any modifiers") << 14u << 116 << true;
    QTest::newRow("F11 keypad bit") << 512u << 122 << true;
    QTest::newRow("F12 alone") << 0u << 123 << true;
    QTest::newRow("F12 shift+ctrl+alt") << 14u << 123 << true;
    QTest::newRow("F12 ctrl") << 4u << 123 << false;
    QTest::newRow("ctrl+T") << 4u << 84 << true;
    QTest::newRow("ctrl+plus") << 4u << 187 << true;
    // 516 is ctrl, 4, plus the keypad bit, 512. The extra bit stops this from matching here,
    // although the pop-up's zoom keys below do accept it.
    QTest::newRow("ctrl+keypad plus with pad bit") << 516u << 107 << false;
    QTest::newRow("shift+ctrl+I") << 6u << 73 << true;
    QTest::newRow("shift+ctrl+T") << 6u << 84 << false;
    QTest::newRow("alt+left") << 8u << 37 << true;
    QTest::newRow("plain letter") << 0u << 65 << false;
}

void TestPageRules::shortcuts()
{
    QFETCH(uint, modifiers);
    QFETCH(int, key);
    QFETCH(bool, shortcut);

    RootPage page;
    CefKeyEvent event;
    event.modifiers = modifiers;
    event.native_key_code = key;
    // Starts as false so that a key the page leaves alone reads as no shortcut. The call returns
    // false even for shortcuts: they are only marked here, not consumed.
    bool marked = false;
    QVERIFY(!page.OnPreKeyEvent(event, &marked));
    QCOMPARE(marked, shortcut);
}

void TestPageRules::popupZoomKeys_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("expected");

    // The limit is checked before the step, not after it. At -7 or below nothing happens, but -6.5
    // is still above the limit and takes a full step to -7.5. The upper end is alike: 9 stays,
    // while 8.5 goes to 9.5.
    QTest::newRow("minus at -7 stays") << 2 << 4u << 189 << -7.0 << -7.0;
    QTest::newRow("minus at -6.5") << 2 << 4u << 189 << -6.5 << -7.5;
    QTest::newRow("minus at -7.5 stays") << 2 << 4u << 189 << -7.5 << -7.5;
    QTest::newRow("keypad minus") << 2 << 516u << 109 << 0.0 << -1.0;
    QTest::newRow("plus at 9 stays") << 2 << 4u << 187 << 9.0 << 9.0;
    QTest::newRow("plus at 8.5") << 2 << 4u << 187 << 8.5 << 9.5;
    QTest::newRow("keypad plus") << 2 << 516u << 107 << 1.0 << 2.0;
    QTest::newRow("ctrl+0 resets") << 2 << 4u << 48 << 3.0 << 0.0;
    QTest::newRow("keypad 0 resets") << 2 << 516u << 96 << -2.0 << 0.0;
    QTest::newRow("ctrl+shift+minus") << 2 << 6u << 189 << 1.0 << 1.0;
    // Zoom reacts to key up only, so a key down leaves the level as it was.
    QTest::newRow("key down") << 0 << 4u << 189 << 1.0 << 1.0;
    // Keypad codes count only with the keypad bit: 109 with 516 zooms out, with 4 it does nothing.
    QTest::newRow("keypad minus without pad bit") << 2 << 4u << 109 << 1.0 << 1.0;
}

void TestPageRules::popupZoomKeys()
{
    QFETCH(int, type);
    QFETCH(uint, modifiers);
    QFETCH(int, key);
    QFETCH(double, level);
    QFETCH(double, expected);
    QCOMPARE(RootPopupWindowImpl::ZoomLevelForKey(type, modifiers, key, level), expected);
}

void TestPageRules::faviconDefault()
{
    RootPage page;
    // Null means that no icon has been set. Setting an empty pixmap gives a default icon instead,
    // a real one is kept at its own size, and a reset goes back to null rather than to the
    // default.
    QVERIFY(page.GetFavicon().isNull());
    page.SetFavicon(QPixmap());
    QVERIFY(!page.GetFavicon().isNull());
    QPixmap red(4, 4);
    red.fill(Qt::red);
    page.SetFavicon(red);
    QCOMPARE(page.GetFavicon().size(), QSize(4, 4));
    page.ResetFavicon();
    QVERIFY(page.GetFavicon().isNull());
}

void TestPageRules::siteTypes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("type");

    // 255 is the answer when no class fits. The home address gets it too, although other addresses
    // of the same scheme are class 4, so home has to be recognised before the general scheme rule.
    QTest::newRow("empty") << "" << false << 255;
    QTest::newRow("home") << "korvanta://home/x" << false << 255;
    QTest::newRow("own page") << "korvanta://terms" << false << 4;
    QTest::newRow("chrome") << "chrome://version" << false << 4;
    QTest::newRow("file") << "file:///tmp/a.html" << false << 3;
    QTest::newRow("https with tls") << "https://a.test/" << true << 1;
    QTest::newRow("http") << "http://a.test/" << false << 2;
    // The tls flag does not give a class to a scheme that has none. Schemes are compared by case,
    // so an upper-case HTTP is not recognised either.
    QTest::newRow("other scheme") << "ftp://a.test/" << true << 255;
    QTest::newRow("case-sensitive") << "HTTP://a.test/" << false << 255;
}

void TestPageRules::siteTypes()
{
    QFETCH(QString, address);
    QFETCH(bool, tls);
    QFETCH(int, type);
    QCOMPARE(Page::SiteTypeOf(address, tls), type);
}

void TestPageRules::shownTitles_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    QTest::newRow("document title") << "http://a.test/" << "Search" << "Search";
    // Start pages show a fixed title and view-source pages their own address; in both cases the
    // document's title, "x", is ignored.
    QTest::newRow("in-private start page") << "korvanta://inprivate" << "x" << "New tab page";
    QTest::newRow("start page") << "korvanta://home" << "x" << "New tab page";
    QTest::newRow("view source") << "view-source:http://a.test/" << "x" << "view-source:http://a.test/";
}

void TestPageRules::shownTitles()
{
    QFETCH(QString, address);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QCOMPARE(Page::ShownTitle(address, title), shown);
}

void TestPageRules::zoomTable()
{
    // Indexes run from 0 for 30% to 25 for 500%, with 100% at 7. A factor that is not in the table
    // gives -1 instead of the nearest entry.
    QCOMPARE(Page::ZoomIndexOf(1.0), 7);
    QCOMPARE(Page::ZoomIndexOf(0.3), 0);
    QCOMPARE(Page::ZoomIndexOf(5.0), 25);
    QCOMPARE(Page::ZoomIndexOf(1.33), -1);
    QCOMPARE(Page::ZoomFactorAt(10), 1.25);
    QCOMPARE(Page::ZoomLabelOf(1.25), QStringLiteral("125%"));
    QCOMPARE(Page::ZoomLabelOf(0.3), QStringLiteral("30%"));
}

void TestPageRules::externalSchemeScriptKeepsTheUrlInAString()
{
    // The address tries to end a single-quoted string, a double-quoted string and the array, then
    // comments out the rest; the line feed would break an unescaped literal.
    const QString url = QStringLiteral("x:'+alert(1)+'\"];alert(2);//\n");
    const QString script = Page::ExternalSchemeScript(url);
    QVERIFY(script.startsWith(QLatin1String("console.error([")));
    // The first of these six characters closes the array itself. The cut below therefore removes
    // the 14 characters of the opening call and only the last 5, leaving a complete array.
    QVERIFY(script.endsWith(QLatin1String("][0]);")));
    // The middle is one JSON array holding exactly the message text.
    const QString literal = script.mid(int(strlen("console.error(")), script.size() - int(strlen("console.error(")) - 5);
    const QJsonDocument doc = QJsonDocument::fromJson(literal.toUtf8());
    QVERIFY(doc.isArray());
    // Had the address broken out of its string, the text would fail to parse or give something
    // other than this one element.
    QCOMPARE(doc.array().size(), 1);
    QCOMPARE(doc.array().at(0).toString(),
             QStringLiteral("Failed to launch ' %1 ' because the scheme does not have a registered handler.").arg(url));
}

// QTEST_MAIN supplies the application object that the pixmaps in faviconDefault need.
QTEST_MAIN(TestPageRules)
#include "tst_pagerules.moc"
