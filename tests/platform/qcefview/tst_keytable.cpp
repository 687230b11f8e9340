// The Qt-key to engine key-event table and the engine flags, without an engine.

#include "CCefManager.h"
#include "CefKeyEvent.h"

#include <QKeyEvent>
#include <QtTest>

class KeyTableTest : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void wholeEvent();
    void browserProcess();
    void insecureOriginFlags_data();
    void insecureOriginFlags();
};

void KeyTableTest::keys_data()
{
    // The expected flags are sums of bits: Shift 2, Control 4, Alt 8, Meta 128 and keypad 512.
    // Keypad plus with Control is therefore 4 + 512 = 516, and the main plus with Control and
    // Shift is 4 + 2 = 6.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("vk");
    QTest::addColumn<uint>("flags");
    // The casts are needed because Qt Test compares the type of a value with the type of its
    // column, and Qt's key enums are not int.
    QTest::newRow("W with Control") << int(Qt::Key_W) << int(Qt::ControlModifier) << 87 << 4u;
    QTest::newRow("F5") << int(Qt::Key_F5) << 0 << 116 << 0u;
    QTest::newRow("F11") << int(Qt::Key_F11) << 0 << 122 << 0u;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << 123 << 0u;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << 27 << 0u;
    QTest::newRow("digit 0") << int(Qt::Key_0) << 0 << 0x30 << 0u;
    // Qt gives both zeros the same key; the keypad modifier alone moves the result from 0x30 to
    // 0x60.
    QTest::newRow("keypad 0") << int(Qt::Key_0) << int(Qt::KeypadModifier) << 0x60 << 512u;
    QTest::newRow("keypad plus with Control") << int(Qt::Key_Plus) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0x6B << 516u;
    // Plus and equal sit on one main key, so both rows expect 0xBB.
    QTest::newRow("plus on the main keys") << int(Qt::Key_Plus) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0xBB << 6u;
    QTest::newRow("minus") << int(Qt::Key_Minus) << int(Qt::ControlModifier) << 0xBD << 4u;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << 0x6D << 512u;
    QTest::newRow("equal") << int(Qt::Key_Equal) << 0 << 0xBB << 0u;
    QTest::newRow("Alt left") << int(Qt::Key_Left) << int(Qt::AltModifier) << 0x25 << 8u;
    QTest::newRow("Meta") << int(Qt::Key_Tab) << int(Qt::MetaModifier) << 0x09 << 128u;
    QTest::newRow("Return and keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0x0D << 512u;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << 0x2E << 0u;
    // On a US layout Shift and 0 type a right parenthesis. The result names the key and not the
    // character, so it stays 0x30.
    QTest::newRow("shifted digit keeps its key") << int(Qt::Key_ParenRight) << int(Qt::ShiftModifier) << 0x30 << 2u;
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << 0 << 0 << 0u;
}

void KeyTableTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, vk);
    QFETCH(uint, flags);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // virtualKey and flags are checked on their own first, so a failing row shows which of them is
    // wrong before fromQt combines them.
    QCOMPARE(keytable::virtualKey(key, mods & Qt::KeypadModifier), vk);
    QCOMPARE(keytable::flags(mods), flags);
    QKeyEvent e(QEvent::KeyPress, key, mods);
    const CefKeyEvent k = keytable::fromQt(&e, KEYEVENT_RAWKEYDOWN, false);
    QCOMPARE(k.windows_key_code, vk);
    QCOMPARE(k.native_key_code, vk);
    QCOMPARE(k.modifiers, flags);
}

void KeyTableTest::wholeEvent()
{
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    const CefKeyEvent k = keytable::fromQt(&e, KEYEVENT_KEYUP, true);
    QCOMPARE(int(k.type), int(KEYEVENT_KEYUP));
    QCOMPARE(k.windows_key_code, 0x41);
    // The character comes from the event's text, and the true passed to fromQt comes back as
    // focus_on_editable_field.
    QCOMPARE(int(k.character), int('A'));
    QCOMPARE(int(k.unmodified_character), int('A'));
    QCOMPARE(k.focus_on_editable_field, 1);
    // Control with A has the control character 1 as its text. The unmodified character has to come
    // from the key instead, in lower case because Shift is not held.
    QKeyEvent lower(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QCOMPARE(int(keytable::fromQt(&lower, KEYEVENT_RAWKEYDOWN, false).unmodified_character), int('a'));
}

void KeyTableTest::browserProcess()
{
    // An argv needs writable strings, which the byte arrays supply for the length of the test. The
    // --type switch marks a sub-process; another switch such as --url does not.
    QByteArray p = "Korvanta", t = "--type=renderer", u = "--url=x";
    char *browser[] = {p.data(), u.data()};
    char *sub[] = {p.data(), t.data()};
    QVERIFY(CCefManager::IsBrowserProcess(2, browser));
    QVERIFY(!CCefManager::IsBrowserProcess(2, sub));
}

void KeyTableTest::insecureOriginFlags_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QStringList>("origins");
    QTest::addColumn<QByteArray>("flags");
    // Valid origins are joined by commas into one switch, which follows the existing flags after a
    // blank.
    QTest::newRow("appended to the flags already set") << QByteArray("--disable-gpu") << QStringList{"http://a:1", "http://b"}
                                                       << QByteArray("--disable-gpu --unsafely-treat-insecure-origin-as-secure=http://a:1,http://b");
    QTest::newRow("none") << QByteArray("--disable-gpu") << QStringList{} << QByteArray("--disable-gpu");
    QTest::newRow("an entry with a blank cannot add a switch")
        << QByteArray() << QStringList{"http://a --no-sandbox", "http://c"}
        << QByteArray("--unsafely-treat-insecure-origin-as-secure=http://c");
    // A comma would turn one entry into two. With no entry left the switch itself is omitted, so
    // the result stays empty.
    QTest::newRow("only bad entries") << QByteArray() << QStringList{"a\tb", "x,y"} << QByteArray();
}

void KeyTableTest::insecureOriginFlags()
{
    QFETCH(QByteArray, existing);
    QFETCH(QStringList, origins);
    QFETCH(QByteArray, flags);
    std::vector<std::string> list;
    for (const QString &o : origins)
        list.push_back(o.toStdString());
    QCOMPARE(CCefManagerImpl::chromiumFlags(existing, list), flags);
}

QTEST_GUILESS_MAIN(KeyTableTest)
#include "tst_keytable.moc"
