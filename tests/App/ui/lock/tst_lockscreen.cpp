// The lock screen in a window of its own: which typed text unlocks against each stored form of the
// password, the one restartable message timer, the change page's checks and the stored digest, the
// process-wide lock that follows the application's signal, the caption band and a grab.

#include "ConfigFixture.h"
#include "Kv_Widget_Locked.h"
#include "ModalAnswerer.h"
#include "WindowManagerFixture.h"
#include "ZNMessageBox.h"

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// An application object with the browser's lock signal, as the lock state expects to find it.
class LockingApplication : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
signals:
    // Tests connect to this signal by its text signature, so the name and the single bool must
    // stay exactly as they are. Every qApp cast in the tests relies on main() creating this class.
    void lockMainWindow(bool lock);
};

namespace {
// Searches the whole widget tree below the window by object name. A miss gives null after a
// warning that carries the name, so the log tells which name no longer matches a widget of type T.
template <typename T>
T* part(QWidget* lock, const char* name)
{
    T* w = lock->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning() << "no part" << name;
    return w;
}

// Path of the settings file that store() writes by hand and that the digest test reads back as raw
// bytes.
QString mainFile() { return fixture::productConfigDir() + QStringLiteral("/Korvanta.ini"); }

// How the password is held before an attempt. PlainProtected and Digest go through the setter,
// while PlainInClear and EmptyPlain are lines written into the file by hand. NoKey and EmptyPlain
// are different cases: with no key the default password is in force and empty text is refused,
// with an empty value empty text unlocks.
enum Stored { NoKey, PlainProtected, PlainInClear, Digest, EmptyPlain };
} // namespace
// Needed for Stored to be a column type in addColumn and QFETCH. It specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Stored)

class TestLockScreen : public QObject {
    Q_OBJECT

private slots:
    // Several tests wait for a window to become active, which takes a window manager. A failure
    // here makes Qt Test skip all the test functions.
    void initTestCase() { QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning()); }
    // Runs before every data row, not just every test function, so each row starts with a new,
    // shown, unlocked window. If the window is never exposed, the row's body does not run.
    void init()
    {
        fixture::freshStart();
        // The lock is process-wide and outlives the window: a row with a wrong password ends
        // locked, and the next one would start that way without this call.
        Kv_Widget_Locked::lockApp(false);
        lock_.reset(new Kv_Widget_Locked(false));
        lock_->resize(800, 560);
        lock_->show();
        QVERIFY(QTest::qWaitForWindowExposed(lock_.get()));
    }
    // Called even when a check failed and left the test early, so no window of one row stays on
    // the screen during the next.
    void cleanup() { lock_.reset(); }

    void unlock_data();
    void unlock();
    void messageTimerRestarts();
    void hintNeverShowsTheDefault();
    void change_data();
    void change();
    void changedPasswordIsStoredAsDigest();
    void showEmptiesFieldsKeepsPage();
    void forgotShowsTheTip();
    void lockFollowsTheApplication();
    void captionBand_data();
    void captionBand();
    void grab();

private:
    // Brings the settings into one of the five stored forms. The window from init() is already
    // showing when this runs, so the rows also depend on the screen reading the password at the
    // attempt and not when it was built.
    void store(Stored stored, const QString& value)
    {
        switch (stored) {
        case NoKey: break;
        case PlainProtected: Config::setLockAppPassword(value); break;
        case PlainInClear:
            Config::resetForTesting(); // the store reads the hand-written file anew
            // The reset has to come before the write. It also writes out what the store holds, as
            // changedPasswordIsStoredAsDigest() relies on, so a file written before it could be
            // replaced.
            QVERIFY(fixture::writeAll(mainFile(), "[General]\nlock_app_password=" + value.toUtf8() + "\n"));
            break;
        // A digest takes the same setter as a plain password. What tells the two apart later is
        // the form of the value itself, which LockPassword::isDigest() examines.
        case Digest: Config::setLockAppPassword(LockPassword::makeDigest(value)); break;
        case EmptyPlain:
            Config::resetForTesting();
            QVERIFY(fixture::writeAll(mainFile(), "[General]\nlock_app_password=\n"));
            break;
        }
    }
    // These lookups go through lock_ on every call and keep nothing, so they cannot point into a
    // window that init() has since replaced.
    QLineEdit* edit(const char* name) { return part<QLineEdit>(lock_.get(), name); }
    QLabel* label(const char* name) { return part<QLabel>(lock_.get(), name); }
    QPushButton* button(const char* name) { return part<QPushButton>(lock_.get(), name); }
    QStackedWidget* stack() { return part<QStackedWidget>(lock_.get(), "stackedWidget"); }

    // The window has no parent and belongs to the test alone. It must be gone before the
    // application object in main() is destroyed, which cleanup() sees to after each row.
    std::unique_ptr<Kv_Widget_Locked> lock_;
};

// Each row gives a stored form, the text typed, how it is submitted and whether it unlocks. Blanks
// at both ends of the typed text are ignored, but case and inner spaces count: one extra space
// inside "night shift 2" is refused. The Return key and the OK button are mixed over the rows so
// that both ways are used.
void TestLockScreen::unlock_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("returnKey");
    QTest::addColumn<bool>("unlocks");
    const QString def = Config::defaultLockAppPassword();
    QTest::newRow("default") << NoKey << QString() << def << false << true;
    QTest::newRow("default, spaces around, Return") << NoKey << QString() << "  " + def + "\t " << true << true;
    // A literal, not worked out from def. It has to be kept different from the default if that
    // ever changes, or the row would expect a refusal of the right password.
    QTest::newRow("default, one digit off") << NoKey << QString() << QStringLiteral("908173") << false << false;
    QTest::newRow("default, empty") << NoKey << QString() << QString() << true << false;
    QTest::newRow("plain") << PlainProtected << "Ward7b" << "Ward7b" << false << true;
    QTest::newRow("plain, spaces around") << PlainProtected << "Ward7b" << " Ward7b  " << true << true;
    QTest::newRow("plain, other case") << PlainProtected << "Ward7b" << "ward7b" << false << false;
    // The default counts only while nothing is stored; once there is a password of either form, it
    // is refused like any other wrong text.
    QTest::newRow("plain, the default no longer") << PlainProtected << "Ward7b" << def << false << false;
    QTest::newRow("plain in clear (earlier version)") << PlainInClear << "112233" << "112233" << true << true;
    QTest::newRow("plain in clear, wrong") << PlainInClear << "112233" << "11223" << false << false;
    QTest::newRow("digest") << Digest << "night shift 2" << "night shift 2" << false << true;
    QTest::newRow("digest, spaces around") << Digest << "night shift 2" << "  night shift 2 " << true << true;
    QTest::newRow("digest, other case") << Digest << "night shift 2" << "Night shift 2" << false << false;
    QTest::newRow("digest, inner space differs") << Digest << "night shift 2" << "night  shift 2" << false << false;
    QTest::newRow("digest, empty") << Digest << "night shift 2" << QString() << true << false;
    QTest::newRow("digest, the default no longer") << Digest << "night shift 2" << def << false << false;
    // An empty value is a password like any other here: three blanks trim to nothing and match it,
    // while "x" does not.
    QTest::newRow("empty stored, empty typed") << EmptyPlain << QString() << QString() << false << true;
    QTest::newRow("empty stored, blanks typed") << EmptyPlain << QString() << "   " << true << true;
    QTest::newRow("empty stored, text typed") << EmptyPlain << QString() << "x" << false << false;
}

// Stores, locks, types and submits, then compares the process-wide lock, the application's signal
// and the message label with the row.
void TestLockScreen::unlock()
{
    QFETCH(Stored, stored);
    QFETCH(QString, value);
    QFETCH(QString, typed);
    QFETCH(bool, returnKey);
    QFETCH(bool, unlocks);
    store(stored, value);
    Kv_Widget_Locked::lockApp(true);
    // Made after lockApp(true), because that call emits the same signal and would be counted. From
    // here an unlock gives exactly one emission, carrying false, and a refusal gives none.
    QSignalSpy appLock(qApp, SIGNAL(lockMainWindow(bool)));
    QLineEdit* input = edit("lineEdit");
    input->setFocus();
    QTest::keyClicks(input, typed);
    if (returnKey)
        QTest::keyClick(input, Qt::Key_Return);
    else
        QTest::mouseClick(button("btnOk"), Qt::LeftButton);
    QCOMPARE(!Kv_Widget_Locked::isAppLocked(), unlocks);
    QCOMPARE(appLock.count(), unlocks ? 1 : 0);
    if (unlocks) {
        QCOMPARE(appLock.at(0).at(0).toBool(), false);
        // "No message" is a label holding one space, not an empty one, so the comparison has to be
        // with that space.
        QCOMPARE(label("labelPswdError")->text(), QStringLiteral(" "));
    } else {
        QCOMPARE(label("labelPswdError")->text(), QStringLiteral("password error!"));
        QVERIFY(label("labelPswdError")->isVisible());
    }
    // A check never rewrites what is stored.
    if (stored == Digest)
        QVERIFY(LockPassword::isDigest(Config::getLockAppPassword()));
}

// The second message is timed against what is left of the first. With under 1500 ms remaining, a
// new wrong attempt must put the countdown back to 3000 ms. Were the old countdown still running,
// the text would vanish in less than 1500 ms.
void TestLockScreen::messageTimerRestarts()
{
    QLineEdit* input = edit("lineEdit");
    QLabel* error = label("labelPswdError");
    // Counted before any message and again after two of them. Equal numbers mean the timer exists
    // from the start and is reused, not created per message.
    const int timersBefore = lock_->findChildren<QTimer*>().size();
    QTest::keyClicks(input, "wrong");
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(error->text(), QStringLiteral("password error!"));
    auto* timer = lock_->findChild<QTimer*>(QStringLiteral("messageTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 3000);
    // Most of the first message's time passes; a second wrong attempt then gets a full 3000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < 1500, 3000);
    // Return alone is another wrong attempt, since neither the typed text nor an empty field
    // matches the default password.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(error->text(), QStringLiteral("password error!"));
    // Read directly after the restart; the 500 ms below the full interval are slack for a slow
    // machine.
    QVERIFY(timer->remainingTime() > 2500);
    QCOMPARE(lock_->findChildren<QTimer*>().size(), timersBefore);
    QElapsedTimer shown;
    shown.start();
    QTRY_COMPARE_WITH_TIMEOUT(error->text(), QStringLiteral(" "), 4000);
    // 2000 ms lies between the 1500 ms that the first countdown could still have had and the 3000
    // ms of a full one, so it separates the two cases with room on both sides.
    QVERIFY2(shown.elapsed() > 2000, "the earlier countdown cut the second message short");
    // Any edit clears a message at once.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(error->text(), QStringLiteral("password error!"));
    // Compared without waiting, so it is the edit and not the running timer that must have cleared
    // the text.
    QTest::keyClick(input, Qt::Key_Backspace);
    QCOMPARE(error->text(), QStringLiteral(" "));
}

// The hint may say that the initial password is in force but must not contain it. It is checked in
// three states: nothing stored, a digest of the default, and a digest of another text.
void TestLockScreen::hintNeverShowsTheDefault()
{
    const QString def = Config::defaultLockAppPassword();
    QLineEdit* input = edit("lineEdit");
    QVERIFY(input->placeholderText().startsWith(QStringLiteral("Input password to unlock.")));
    QVERIFY(input->placeholderText().contains(QStringLiteral("initial password is in force")));
    QVERIFY(!input->placeholderText().contains(def));
    // A digest of the default is still the default in force.
    Config::setLockAppPassword(LockPassword::makeDigest(def));
    // The hint is worked out when the screen is shown, so the changed setting appears only after
    // hiding and showing it again.
    lock_->hide();
    lock_->show();
    QVERIFY(input->placeholderText().contains(QStringLiteral("in force")));
    Config::setLockAppPassword(LockPassword::makeDigest(QStringLiteral("other")));
    lock_->hide();
    lock_->show();
    // The full text is compared, so nothing of the notice about the initial password may be left
    // behind.
    QCOMPARE(input->placeholderText(), QStringLiteral("Input password to unlock."));
}

// An empty message stands for a change that succeeds. The refusals come in a fixed order: old
// password wrong, new equal to old, repeat different.
void TestLockScreen::change_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");
    const QString def = Config::defaultLockAppPassword();
    QTest::newRow("old wrong") << "123456" << "abc" << "abc" << "original password error!";
    // All three conditions for a refusal hold in this row: the old password is wrong, the new one
    // equals it and the repeat differs. The message must be the one for the old password, which
    // pins the order.
    QTest::newRow("old wrong, checked first") << "123456" << "123456" << "x" << "original password error!";
    QTest::newRow("new equals old") << def << def << def << "new password equals original passsword!";
    QTest::newRow("new equals old after trimming") << def << " " + def + " " << def
                                                   << "new password equals original passsword!";
    QTest::newRow("repeat differs") << def << "abc" << "abd" << "new password not equqals new2!";
    QTest::newRow("changed") << def << "abc" << "abc" << QString();
    // The old text and the repeat are trimmed before they are compared, so "abc  " counts as the
    // same as "abc".
    QTest::newRow("changed, old and repeat with spaces") << " " + def << "abc" << "abc  " << QString();
    // Characters outside ASCII and an inner space are accepted. The escapes keep the row
    // independent of the source file's encoding.
    QTest::newRow("changed, any text") << def << QStringLiteral("\u75c5\u623f 3") << QStringLiteral("\u75c5\u623f 3")
                                       << QString();
}

// Follows the OK button through a change. It is enabled only while all three fields hold more than
// blanks, is disabled by a refusal until a field is edited, and is disabled again after success.
// The refused rows end at the return; the others go on to the stored value and a second visit to
// the page.
void TestLockScreen::change()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, again);
    QFETCH(QString, message);
    QTest::mouseClick(button("btnChangePassword"), Qt::LeftButton);
    QCOMPARE(stack()->currentIndex(), 1);
    // Asks the window for its focus child instead of using hasFocus(), which would also need the
    // window to be active.
    QCOMPARE(lock_->focusWidget(), edit("lineEditOriginalPassword"));
    QPushButton* ok = button("btnChangeOk");
    QVERIFY(!ok->isEnabled());
    QVERIFY(button("btnChangeCancel")->isEnabled());
    edit("lineEditOriginalPassword")->setText(oldText);
    edit("lineEditNewPassword")->setText(newText);
    QVERIFY(!ok->isEnabled());
    edit("lineEditNewPassAgain")->setText("  ");
    QVERIFY2(!ok->isEnabled(), "a field of blanks is empty");
    edit("lineEditNewPassAgain")->setText(again);
    QVERIFY(ok->isEnabled());
    // A digest has a random salt, so even storing the same password anew would change the value.
    // Equality after a refusal therefore means that nothing was written.
    const QString before = Config::getLockAppPassword();
    QTest::mouseClick(ok, Qt::LeftButton);
    if (!message.isEmpty()) {
        QCOMPARE(label("labelChangeError")->text(), message);
        QVERIFY(!ok->isEnabled());
        QCOMPARE(Config::getLockAppPassword(), before);
        // Adding "x" stands for the user correcting a field: any edit after the refusal makes OK
        // available again.
        edit("lineEditNewPassAgain")->setText(again + "x");
        QVERIFY(ok->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(label("labelChangeError")->text(), QStringLiteral(" "), 4000);
        return;
    }
    QVERIFY(label("labelChangeSucceed")->isVisible());
    QVERIFY(!ok->isEnabled());
    // Cancel is disabled too while the success note shows; the page then goes back to the lock
    // page without a click.
    QVERIFY(!button("btnChangeCancel")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(stack()->currentIndex(), 0, 3000);
    // Back on the lock page the password field takes what is typed next.
    QCOMPARE(lock_->focusWidget(), edit("lineEdit"));
    QCOMPARE(edit("lineEdit")->placeholderText(), QStringLiteral("Input password to unlock."));
    // The new one unlocks, the old one no longer does.
    const QString stored = Config::getLockAppPassword();
    QVERIFY(LockPassword::isDigest(stored));
    QVERIFY(LockPassword::matches(newText.trimmed(), stored));
    // The old text is trimmed as the screen does it. With its leading space left on, the row " " +
    // def could pass even if the old password still matched.
    QVERIFY(!LockPassword::matches(oldText.trimmed(), stored));
    // Opening the change page again enables Cancel, and OK once all three are filled.
    QTest::mouseClick(button("btnChangePassword"), Qt::LeftButton);
    QVERIFY(button("btnChangeCancel")->isEnabled());
    QVERIFY(!ok->isEnabled());
    QVERIFY(!label("labelChangeSucceed")->isVisible());
    QVERIFY(edit("lineEditOriginalPassword")->text().isEmpty());
}

// Makes the change by typing, then looks at the result twice: as raw bytes of the settings file
// and as the value the settings return after being read again.
void TestLockScreen::changedPasswordIsStoredAsDigest()
{
    const QString secret = QStringLiteral("Qx7-nightward");
    QTest::mouseClick(button("btnChangePassword"), Qt::LeftButton);
    QTest::keyClicks(edit("lineEditOriginalPassword"), Config::defaultLockAppPassword());
    QTest::keyClicks(edit("lineEditNewPassword"), secret);
    QTest::keyClicks(edit("lineEditNewPassAgain"), secret);
    QTest::mouseClick(button("btnChangeOk"), Qt::LeftButton);
    QVERIFY(label("labelChangeSucceed")->isVisible());
    Config::resetForTesting(); // written out
    const QByteArray file = fixture::readAll(mainFile());
    // Shows that the file really was written. Without this, the two checks for absent text below
    // would also pass on an empty file.
    QVERIFY(file.contains("lock_app_password"));
    QVERIFY(!file.contains(secret.toUtf8()));
    // Even the name of the digest scheme must not be readable in the file, so the value is
    // protected as a whole.
    QVERIFY(!file.contains("pbkdf2"));
    // Under the protection: a digest with its own salt and count, the password nowhere in it.
    const QString stored = Config::getLockAppPassword();
    const QStringList parts = stored.split(QLatin1Char('$'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0), QStringLiteral("pbkdf2-sha256"));
    // A lower limit and not an exact number, because the count is kept inside each digest and may
    // be raised.
    QVERIFY(parts.at(1).toInt() >= 10000);
    // Sizes are checked after decoding: 16 bytes of salt are 24 base64 characters, and the 32
    // bytes of a SHA-256 result are 44.
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(parts.at(3).toLatin1()).size(), 32);
    QVERIFY(!stored.contains(secret));
    // The same password twice gives two digests (random salt).
    QVERIFY(LockPassword::makeDigest(secret) != LockPassword::makeDigest(secret));
    // And the lock screen unlocks with it.
    QTRY_COMPARE_WITH_TIMEOUT(stack()->currentIndex(), 0, 3000);
    // init() leaves the application unlocked, so without locking first the final check would hold
    // before anything was typed.
    Kv_Widget_Locked::lockApp(true);
    QTest::keyClicks(edit("lineEdit"), " " + secret + " ");
    QTest::keyClick(edit("lineEdit"), Qt::Key_Return);
    QVERIFY(!Kv_Widget_Locked::isAppLocked());
}

// Text must not survive hiding the screen, but the page it was on must. All four fields are filled
// so that each one is seen to be emptied.
void TestLockScreen::showEmptiesFieldsKeepsPage()
{
    QTest::keyClicks(edit("lineEdit"), "typed");
    QTest::mouseClick(button("btnChangePassword"), Qt::LeftButton);
    QTest::keyClicks(edit("lineEditOriginalPassword"), "a");
    QTest::keyClicks(edit("lineEditNewPassword"), "b");
    QTest::keyClicks(edit("lineEditNewPassAgain"), "c");
    // Puts Cancel into the state that a successful change leaves it in; showing the window has to
    // enable it again.
    button("btnChangeCancel")->setEnabled(false);
    lock_->hide();
    lock_->show();
    QCOMPARE(stack()->currentIndex(), 1);
    QVERIFY(edit("lineEdit")->text().isEmpty());
    QVERIFY(edit("lineEditOriginalPassword")->text().isEmpty());
    QVERIFY(edit("lineEditNewPassword")->text().isEmpty());
    QVERIFY(edit("lineEditNewPassAgain")->text().isEmpty());
    QVERIFY(button("btnChangeCancel")->isEnabled());
    QTest::mouseClick(button("btnChangeCancel"), Qt::LeftButton);
    QCOMPARE(stack()->currentIndex(), 0);
}

void TestLockScreen::forgotShowsTheTip()
{
    QString text;
    // Has to exist before the click, because the modal tip keeps the click from returning until it
    // is closed. The handler closes whatever modal appears but takes the text only from a
    // ZNMessageBox, so another dialog ends in a failed comparison and not in a hang.
    kvtest::ModalAnswerer answer([&](QWidget* modal) {
        if (auto* box = qobject_cast<ZNMessageBox*>(modal))
            text = box->contentLabel()->text();
        modal->close();
    });
    QTest::mouseClick(part<QToolButton>(lock_.get(), "btnForget"), Qt::LeftButton);
    QVERIFY(answer.answered());
    QCOMPARE(text, QStringLiteral("If you forget the password, please contact the administrator to reset the password!"));
}

// Checks both directions between the application's signal and the shared state, with running
// totals: one change and one emission for each step, and none extra when the two sides inform each
// other.
void TestLockScreen::lockFollowsTheApplication()
{
    Kv_LockState* state = Kv_LockState::instance();
    QSignalSpy changed(state, &Kv_LockState::lockedChanged);
    // The text form of the signal is used because qApp is typed as a plain QApplication, which
    // does not declare it.
    QSignalSpy appLock(qApp, SIGNAL(lockMainWindow(bool)));
    // Someone else (the menu, the shortcut) emits the application's signal: the state follows.
    emit static_cast<LockingApplication*>(qApp)->lockMainWindow(true);
    QVERIFY(Kv_Widget_Locked::isAppLocked());
    QCOMPARE(changed.count(), 1);
    // A window made now can start locked; one unlock on any lock screen unlocks them all.
    Kv_Widget_Locked second(true);
    QVERIFY(Kv_Widget_Locked::isAppLocked());
    QLineEdit* input = second.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    input->setText(Config::defaultLockAppPassword());
    // Called directly, since this second window is never shown and has no need of a real click.
    second.onBtnOkClicked();
    QVERIFY(!Kv_Widget_Locked::isAppLocked());
    QCOMPARE(changed.count(), 2);
    // One emission was made by the test and one by the unlock. The state therefore did not send
    // the first one back, and creating a window that starts locked sent nothing.
    QCOMPARE(appLock.count(), 2);
    QCOMPARE(appLock.at(1).at(0).toBool(), false);
    // Locking through the state emits the application's signal once.
    Kv_Widget_Locked::lockApp(true);
    QCOMPARE(appLock.count(), 3);
    QCOMPARE(appLock.at(2).at(0).toBool(), true);
    QCOMPARE(changed.count(), 3);
}

void TestLockScreen::captionBand_data()
{
    QTest::addColumn<bool>("inPrivate");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("band");
    QTest::newRow("normal, active") << false << true << QColor("#CECECE");
    QTest::newRow("in-private, active") << true << true << QColor("#1B1B1B");
    // At 0.7 over the background #DEE1E6.
    QTest::newRow("normal, inactive") << false << false << QColor(0.7 * 0xCE + 0.3 * 0xDE, 0.7 * 0xCE + 0.3 * 0xE1,
                                                                  0.7 * 0xCE + 0.3 * 0xE6);
    // Worked for red: 0.7 * 27 + 0.3 * 222 = 85.5, which the int parameter cuts to 85. The lost
    // fraction is covered by the tolerance in captionBand().
    QTest::newRow("in-private, inactive") << true << false << QColor(0.7 * 0x1B + 0.3 * 0xDE, 0.7 * 0x1B + 0.3 * 0xE1,
                                                                     0.7 * 0x1B + 0.3 * 0xE6);
}

// Compares real screen pixels in the band with the row's colour, for a window that is active or
// has just lost activation to another one.
void TestLockScreen::captionBand()
{
    QFETCH(bool, inPrivate);
    QFETCH(bool, active);
    QFETCH(QColor, band);
    lock_.reset(new Kv_Widget_Locked(inPrivate));
    lock_->resize(600, 400);
    // At 600 by 400 from (20, 20) the window ends near (620, 420), so the second window at (700,
    // 500) does not cover the points that are read.
    lock_->move(20, 20);
    lock_->show();
    QVERIFY(QTest::qWaitForWindowExposed(lock_.get()));
    lock_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lock_.get()));
    // Declared outside the if so that it lives to the end of the function. Destroyed earlier, it
    // could hand the activation back before the pixels are read.
    QWidget other;
    if (!active) {
        // Painted active first: losing the activation has to repaint the band.
        other.setGeometry(700, 500, 100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    // Two steps per channel allow for fractions cut off or rounded when the band is blended.
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
    };
    // What the screen shows, not a fresh rendering of the widget.
    const auto onScreen = [this](QPoint p) {
        const QPoint global = lock_->mapToGlobal(p);
        return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Left top, middle and right bottom of the band. Row 31 must still be band colour and row 40
    // background, so the lower edge lies between them. Each point is polled because the repaint
    // may arrive late.
    for (QPoint p : {QPoint(2, 2), QPoint(300, 16), QPoint(597, 31)})
        QTRY_VERIFY2_WITH_TIMEOUT(near(onScreen(p), band), qPrintable(onScreen(p).name()), 3000);
    // Below the band: the screen's background.
    QVERIFY2(near(onScreen(QPoint(2, 40)), QColor("#DEE1E6")), qPrintable(onScreen(QPoint(2, 40)).name()));
}

void TestLockScreen::grab()
{
    lock_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lock_.get()));
    QTest::keyClicks(edit("lineEdit"), "wrong");
    QTest::keyClick(edit("lineEdit"), Qt::Key_Return);
    const QImage image = lock_->grab().toImage();
    // The pictures go to the directory named in the environment, or to the current one if the
    // variable is not set.
    const QString dir = qEnvironmentVariable("KORVANTA_GRAB_DIR", QDir::currentPath());
    QVERIFY(image.save(dir + QStringLiteral("/lockscreen.png")));
    // The card is drawn in the middle, lighter than the background.
    QFrame* card = part<QFrame>(lock_.get(), "frame");
    // Six pixels in from the card's top right corner. Window coordinates are used directly as
    // image pixels, which holds at a device pixel ratio of 1.
    const QPoint inCard = card->mapTo(lock_.get(), QPoint(card->width() - 6, 6));
    const QColor centre = image.pixelColor(inCard);
    QVERIFY2(centre.lightness() > QColor("#DEE1E6").lightness(), qPrintable(centre.name()));
    QTest::mouseClick(button("btnChangePassword"), Qt::LeftButton);
    QVERIFY(lock_->grab().toImage().save(dir + QStringLiteral("/lockscreen-change.png")));
}

// Written out in place of QTEST_MAIN because the application object has to be a
// LockingApplication. It is created before the test object and so destroyed after it.
int main(int argc, char** argv)
{
    LockingApplication app(argc, argv);
    // Fonts are laid out for 96 DPI whatever the display reports, which keeps sizes the same
    // between machines.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLockScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockscreen.moc"
