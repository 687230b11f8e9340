// System-wide hotkeys on a real X server: key presses sent by xdotool through the XTEST extension,
// and a second X client process that holds or tries to hold a combination.

#include "QxtGlobalShortcut.h"
#include "QxtGlobalShortcut_p.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

namespace {

// Returns once xdotool has exited; a program that cannot be started gives a negative code and so
// false. The key event may still be waiting to be handled then, so callers go on to wait for its
// effect.
bool press(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// The lock modifiers as the X server holds them now.
quint16 keyboardState()
{
    // Asks the server itself instead of relying on state cached in this process. The reply is
    // allocated with malloc by xcb, hence free as the deleter; a failed query gives null and so 0,
    // which reads as no modifier.
    xcb_connection_t *connection = QX11Info::connection();
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, QX11Info::appRootWindow()), nullptr),
        &free);
    return reply ? reply->mask : 0;
}

// A second X client trying the combination; holds it while the object lives.
class Holder {
public:
    // Blocks until the helper has answered with a line or ended, so the outcome is settled when
    // the constructor returns. A helper that does not start leaves the answer empty.
    Holder(quint32 vk, quint32 flags)
    {
        process.setProgram(QStringLiteral(KORVANTA_TEST_BIN_DIR "/hotkey_holder"));
        process.setArguments({QString::number(vk), QString::number(flags)});
        process.start();
        process.waitForStarted();
        // One read may bring less than a line, so the wait repeats.
        while (process.state() == QProcess::Running && !process.canReadLine())
            process.waitForReadyRead(10000);
        answer = QString::fromLatin1(process.readLine()).trimmed();
    }
    ~Holder() { release(); }
    // Closes the helper's standard input and waits for it to exit; X drops a client's grabs when
    // its connection closes. A second call, such as the destructor's after an explicit one, finds
    // the process ended and does nothing.
    void release()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            process.waitForFinished(10000);
        }
    }
    // "taken" if the helper got the combination, "refused" if not; empty when it ended without a
    // word.
    QString answer;

private:
    QProcess process;
};

} // namespace

class TestGlobalShortcut : public QObject {
    Q_OBJECT

private slots:
    // A failure here keeps QtTest from running the test functions; the key presses need both an X
    // connection and xdotool.
    void initTestCase()
    {
        QVERIFY(QX11Info::isPlatformX11());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
    }

    // 0 means that a key has no code. Digits and capital letters keep their ASCII values, and
    // function keys count up from 112: F8 is 112 + 7 = 119, F24 is 112 + 23 = 135. The first
    // argument of each Holder below is such a code.
    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("code");
        QTest::newRow("space") << int(Qt::Key_Space) << 32u;
        // These characters get the keypad's codes, so "Ctrl++" is registered for the keypad's
        // plus.
        QTest::newRow("keypad multiply") << int(Qt::Key_Asterisk) << 106u;
        QTest::newRow("keypad add") << int(Qt::Key_Plus) << 107u;
        QTest::newRow("keypad separator") << int(Qt::Key_Comma) << 108u;
        QTest::newRow("keypad subtract") << int(Qt::Key_Minus) << 109u;
        QTest::newRow("keypad divide") << int(Qt::Key_Slash) << 111u;
        QTest::newRow("0") << int(Qt::Key_0) << 48u;
        QTest::newRow("9") << int(Qt::Key_9) << 57u;
        QTest::newRow("A") << int(Qt::Key_A) << 65u;
        QTest::newRow("Z") << int(Qt::Key_Z) << 90u;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 27u;
        QTest::newRow("backtab") << int(Qt::Key_Backtab) << 9u;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 8u;
        QTest::newRow("enter") << int(Qt::Key_Enter) << 13u;
        QTest::newRow("insert") << int(Qt::Key_Insert) << 45u;
        QTest::newRow("delete") << int(Qt::Key_Delete) << 46u;
        QTest::newRow("pause") << int(Qt::Key_Pause) << 19u;
        QTest::newRow("print") << int(Qt::Key_Print) << 42u;
        QTest::newRow("clear") << int(Qt::Key_Clear) << 12u;
        QTest::newRow("home") << int(Qt::Key_Home) << 36u;
        QTest::newRow("end") << int(Qt::Key_End) << 35u;
        QTest::newRow("left") << int(Qt::Key_Left) << 37u;
        QTest::newRow("down") << int(Qt::Key_Down) << 40u;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 33u;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 34u;
        QTest::newRow("shift") << int(Qt::Key_Shift) << 16u;
        QTest::newRow("control") << int(Qt::Key_Control) << 17u;
        QTest::newRow("meta") << int(Qt::Key_Meta) << 91u;
        QTest::newRow("menu is alt") << int(Qt::Key_Menu) << 18u;
        QTest::newRow("caps lock") << int(Qt::Key_CapsLock) << 20u;
        QTest::newRow("num lock") << int(Qt::Key_NumLock) << 144u;
        QTest::newRow("F1") << int(Qt::Key_F1) << 112u;
        QTest::newRow("F24") << int(Qt::Key_F24) << 135u;
        QTest::newRow("help") << int(Qt::Key_Help) << 47u;
        QTest::newRow("volume down") << int(Qt::Key_VolumeDown) << 174u;
        QTest::newRow("volume mute") << int(Qt::Key_VolumeMute) << 173u;
        QTest::newRow("volume up") << int(Qt::Key_VolumeUp) << 175u;
        QTest::newRow("media play") << int(Qt::Key_MediaPlay) << 179u;
        QTest::newRow("media stop") << int(Qt::Key_MediaStop) << 178u;
        QTest::newRow("media previous") << int(Qt::Key_MediaPrevious) << 177u;
        QTest::newRow("media next") << int(Qt::Key_MediaNext) << 176u;
        QTest::newRow("outside the table") << int(Qt::Key_Equal) << 0u;
        // F24 ends the range: one key further gives 0, not 136.
        QTest::newRow("F25 outside the table") << int(Qt::Key_F25) << 0u;
    }

    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(uint, code);
        QCOMPARE(QxtGlobalShortcutPrivate::toVirtualKey(Qt::Key(key)), code);
    }

    // Four modifiers have one bit each, so a combination is a sum: Ctrl+Shift+Alt is 2 + 4 + 1 =
    // 7, all four make 15. Keypad and group switch add nothing.
    void modifierTable_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<uint>("flags");
        QTest::newRow("alt") << int(Qt::AltModifier) << 1u;
        QTest::newRow("control") << int(Qt::ControlModifier) << 2u;
        QTest::newRow("shift") << int(Qt::ShiftModifier) << 4u;
        QTest::newRow("meta") << int(Qt::MetaModifier) << 8u;
        QTest::newRow("all, keypad dropped")
            << int(Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier)
            << 15u;
        QTest::newRow("group switch dropped") << int(Qt::GroupSwitchModifier) << 0u;
    }

    void modifierTable()
    {
        QFETCH(int, modifiers);
        QFETCH(uint, flags);
        QCOMPARE(QxtGlobalShortcutPrivate::toModifierFlags(Qt::KeyboardModifiers(modifiers)), flags);
    }

    // The code and flags are the registry key expected for the sequence: "Ctrl+Shift+Alt+S" gives
    // 83, the ASCII value of S, and 7. The keys column is the same combination in xdotool's
    // spelling.
    void realPressFires_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("numLock");
        QTest::newRow("snip") << "Ctrl+Shift+Alt+S" << "ctrl+shift+alt+s" << 83u << 7u << false;
        // X matches a key grab against the exact modifier state, and NumLock adds a bit to that
        // state. A grab on Ctrl+Shift+Alt alone would miss this press.
        QTest::newRow("snip, NumLock on") << "Ctrl+Shift+Alt+S" << "ctrl+shift+alt+s" << 83u << 7u << true;
        QTest::newRow("pin") << "Ctrl+F8" << "ctrl+F8" << 119u << 2u << false;
        QTest::newRow("pin visible, NumLock on") << "Shift+F8" << "shift+F8" << 119u << 4u << true;
        QTest::newRow("meta and digit") << "Meta+1" << "super+1" << 49u << 8u << false;
        QTest::newRow("keypad add") << "Ctrl++" << "ctrl+KP_Add" << 107u << 2u << false;
    }

    void realPressFires()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, keys);
        QFETCH(uint, code);
        QFETCH(uint, flags);
        QFETCH(bool, numLock);
        if (numLock) {
            QVERIFY(press(QStringLiteral("Num_Lock")));
            // The lock has to be on before the shortcut is pressed; by convention NumLock sits on
            // Mod2.
            QTRY_VERIFY_WITH_TIMEOUT(keyboardState() & XCB_MOD_MASK_2, 5000);
        }
        QxtGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence(sequence)));
        QCOMPARE(shortcut.shortcut(), QKeySequence(sequence));
        QCOMPARE(QxtGlobalShortcutPrivate::registry.value(qMakePair(quint32(code), quint32(flags))), &shortcut);
        QSignalSpy activated(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(press(keys));
        // wait() runs the event loop, in which the key event reaches this process.
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.count(), 1);
        if (numLock) {
            // NumLock is a toggle, so a second press puts it back for the rows and tests that
            // follow.
            QVERIFY(press(QStringLiteral("Num_Lock")));
            QTRY_VERIFY_WITH_TIMEOUT(!(keyboardState() & XCB_MOD_MASK_2), 5000);
        }
    }

    void disabledDoesNotFireButStaysTaken()
    {
        QxtGlobalShortcut disabled;
        QxtGlobalShortcut marker;
        QVERIFY(disabled.setShortcut(QKeySequence(QStringLiteral("Ctrl+F8"))));
        QVERIFY(marker.setShortcut(QKeySequence(QStringLiteral("Ctrl+F9"))));
        disabled.setDisabled();
        QVERIFY(!disabled.isEnabled());
        QSignalSpy disabledSpy(&disabled, &QxtGlobalShortcut::activated);
        QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
        QVERIFY(press(QStringLiteral("ctrl+F8")));
        QVERIFY(press(QStringLiteral("ctrl+F9")));
        // The presses arrive in order: once the second is in, the first was handled.
        QVERIFY(markerSpy.wait(5000));
        QCOMPARE(disabledSpy.count(), 0);
        // 119 and 2 are F8 and Control. The other client is refused because disabling only
        // silences the shortcut and leaves the grab in place.
        Holder other(119, 2);
        QCOMPARE(other.answer, QStringLiteral("refused"));

        disabled.setEnabled(true);
        QVERIFY(press(QStringLiteral("ctrl+F8")));
        QVERIFY(disabledSpy.wait(5000));
    }

    void resetReleasesTheOldCombination()
    {
        QxtGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+F5"))));
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+F6"))));
        // 116 is F5 (112 + 4). The registry shows that this process dropped the combination; the
        // Holder below shows that the X server did too.
        QVERIFY(!QxtGlobalShortcutPrivate::registry.contains(qMakePair(116u, 2u)));
        {
            // The block ends the helper before the key presses, so its grab cannot take Ctrl+F5.
            Holder other(116, 2);
            QCOMPARE(other.answer, QStringLiteral("taken"));
        }
        QSignalSpy activated(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(press(QStringLiteral("ctrl+F5")));
        QVERIFY(press(QStringLiteral("ctrl+F6")));
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.count(), 1);
    }

    void duplicateInTheProcessIsRefused()
    {
        QxtGlobalShortcut first;
        QxtGlobalShortcut second;
        QVERIFY(first.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
        // ignoreMessage also demands the message: the test fails if the warning does not come. It
        // has to be set up before the call that logs it.
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: Ctrl+Alt+K");
        QVERIFY(!second.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
        QSignalSpy firstSpy(&first, &QxtGlobalShortcut::activated);
        QSignalSpy secondSpy(&second, &QxtGlobalShortcut::activated);
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QVERIFY(firstSpy.wait(5000));
        QCOMPARE(secondSpy.count(), 0);
        // The failed object's release does not take the first one's grab away.
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to unregister: Ctrl+Alt+K");
        // The second object still has Ctrl+Alt+K as its sequence and tries to release it before
        // taking the new one, hence the warning.
        QVERIFY(second.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+L"))));
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QVERIFY(firstSpy.wait(5000));
    }

    void heldByAnotherClientIsRefused()
    {
        QxtGlobalShortcut shortcut;
        // Held by pointer so that the test can end the helper midway. 122 is F11 (112 + 10), 2 is
        // Control.
        auto other = std::make_unique<Holder>(122, 2);
        QCOMPARE(other->answer, QStringLiteral("taken"));
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: Ctrl+F11");
        QVERIFY(!shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+F11"))));
        // Nothing of the refused combination stays grabbed by this process.
        other.reset();
        // "taken" is possible only if the failed attempt left no grab behind, as X refuses a
        // combination that another client holds.
        Holder again(122, 2);
        QCOMPARE(again.answer, QStringLiteral("taken"));
        // The helper has to let go first, or the last setShortcut would be refused again.
        again.release();

        // The failed combination was never held: the next set says so, then registers.
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to unregister: Ctrl+F11");
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+F11"))));
    }

    void keysWithoutCodeAreRefused_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("logged");
        QTest::newRow("outside the table") << "Ctrl+=" << "Ctrl+=";
        QTest::newRow("letter outside the table") << QString::fromUtf8("Ctrl+Ä") << QString::fromUtf8("Ctrl+Ä");
        // An empty sequence has no key to look up; the warning then ends after the colon and
        // blank.
        QTest::newRow("empty") << "" << "";
    }

    void keysWithoutCodeAreRefused()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, logged);
        QxtGlobalShortcut shortcut;
        // Compared again after the refusal, to show that nothing was entered under code 0.
        const int before = QxtGlobalShortcutPrivate::registry.size();
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("QxtGlobalShortcut failed to register: ") + logged));
        QVERIFY(!shortcut.setShortcut(QKeySequence(sequence)));
        QCOMPARE(QxtGlobalShortcutPrivate::registry.size(), before);
    }

    void filterOutlivesTheShortcutThatInstalledIt()
    {
        // Created before the second shortcut and destroyed while that one is in use, to show that
        // the event filter is not tied to the object that came first.
        auto first = std::make_unique<QxtGlobalShortcut>();
        QxtGlobalShortcut second;
        QVERIFY(first->setShortcut(QKeySequence(QStringLiteral("Ctrl+F2"))));
        QVERIFY(second.setShortcut(QKeySequence(QStringLiteral("Ctrl+F3"))));
        first.reset();
        // Two shortcuts used the filter and one is left. The count is shared by the whole process,
        // so the test relies on no other QxtGlobalShortcut being alive.
        QCOMPARE(QxtGlobalShortcutPrivate::filterUsers, 1);
        QSignalSpy activated(&second, &QxtGlobalShortcut::activated);
        QVERIFY(press(QStringLiteral("ctrl+F3")));
        QVERIFY(activated.wait(5000));
        // The destroyed shortcut's combination is free again.
        Holder other(113, 2);
        // 113 is F2 (112 + 1).
        QCOMPARE(other.answer, QStringLiteral("taken"));
    }
};

QTEST_MAIN(TestGlobalShortcut)
#include "tst_globalshortcut.moc"
