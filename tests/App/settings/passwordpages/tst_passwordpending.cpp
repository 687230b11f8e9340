// The pending credentials and the submitted-credential check, step by step over the manager's
// operations; the save pop-up and the drop-down list as a user sees them; the script builders'
// literals read back by a JavaScript engine. No page engine.

#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "PasswordSavePopup.h"

#include "LogCapture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJSEngine>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

using Info = PasswordSavePopup::PasswordInfo;

namespace {

// Flattens the list in its own order, so one string compare checks both content and order: ann/p1
// then bob/p3 gives "ann:p1@FRAME bob:p3@FRAME". An empty list gives "".
QString describe(const QList<Info> &list)
{
    QStringList out;
    for (const Info &i : list)
        out << i.username + ':' + i.password + '@' + i.frameUrl;
    return out.join(QLatin1Char(' '));
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every row
// starts with a new manager and no saved file, and ends with the log search.
class TestPasswordPending : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pendingSteps_data();
    void pendingSteps();
    void checkSubmitted_data();
    void checkSubmitted();
    void autoFillOnlyForTheFramesOwnHost_data();
    void autoFillOnlyForTheFramesOwnHost();
    void literalsReadBackExactly_data();
    void literalsReadBackExactly();
    void savePopupShowsThePendingNames();
    void saveTakesTheShownName();
    void hintsAreNeverValues();
    void dropDownListsThreeRows();
    void dropDownKeepsTheFieldAboveIt();

private:
    // Runs one step "op arg...": pend URL USER PASS, save URL USER PASS, select URL, state N,
    // drop URL, has URL. Returns what the operation answered ("" for none).
    QString run(const QString &step);
    std::unique_ptr<PasswordManager> manager_;
    std::unique_ptr<kvtest::LogCapture> log_;
    // Passwords that cleanup() looks for in the log. run() adds those of pend and save; a test
    // that types or lists passwords by other means has to add them itself.
    QStringList secrets_;
};

void TestPasswordPending::initTestCase()
{
    QDir().mkpath(PasswordManager::dataFolder() + "config");
}

void TestPasswordPending::init()
{
    // Deleted before the manager is made, so credentials saved by an earlier row cannot show up in
    // this one. The result is ignored because the file may not exist.
    QFile::remove(PasswordManager::dataFolder() + "config/pdata");
    // Capturing starts before the manager is constructed, so messages from its constructor are
    // searched too.
    log_.reset(new kvtest::LogCapture);
    secrets_.clear();
    manager_.reset(new PasswordManager);
}

void TestPasswordPending::cleanup()
{
    // The manager goes first, while the log is still captured, so whatever it logs on destruction
    // is searched as well.
    manager_.reset();
    // No password typed into these tests, nor its Base64, reached the log.
    for (const QString &secret : qAsConst(secrets_)) {
        QVERIFY2(!log_->contains(secret), qPrintable(secret));
        QVERIFY(!log_->contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    }
    log_.reset();
}

// The step is split at single spaces, so no argument may contain one. "pend URL ann p1" becomes
// four parts and calls setPendingPassword(URL, "ann", "p1"). An operation it does not know answers
// "unknown step", which matches no expected answer in pendingSteps.
QString TestPasswordPending::run(const QString &step)
{
    const QStringList a = step.split(QLatin1Char(' '));
    const QString op = a.at(0);
    if (op == "pend" || op == "save") {
        // Recorded before the manager gets it, so the password of a refused pend is searched for
        // too.
        secrets_ << a.at(3);
        if (op == "save") {
            manager_->onSavePassword(a.at(1), a.at(2), a.at(3));
            return QString();
        }
        return manager_->setPendingPassword(a.at(1), a.at(2), a.at(3)) ? "true" : "false";
    }
    if (op == "select")
        return manager_->selectPendingPassword(a.at(1)) ? "true" : "false";
    if (op == "state") {
        manager_->setPendingState(a.at(1).toInt());
        return QString();
    }
    if (op == "drop") {
        manager_->dropOtherPendingPasswords(a.at(1));
        return QString();
    }
    if (op == "has")
        return manager_->hasPendingPassword(a.at(1)) ? "true" : "false";
    return "unknown step";
}

// Each row needs one answer per step, "" for operations that return nothing. The ":@" in the last
// column is what an empty credential looks like once its three empty parts are joined.
void TestPasswordPending::pendingSteps_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");  // what each step answered
    QTest::addColumn<QString>("site");         // the current site afterwards
    QTest::addColumn<QString>("pending");      // its pending list, "" when it has no record
    QTest::addColumn<int>("state");            // currentPendingPassword's answer
    QTest::addColumn<QString>("selected");     // the selected credential, "user:pass@frame"

    // Two hosts of one site: both belong to the record "example.test", while the entries inside it
    // are kept apart by host.
    const QString a = "http://a.example.test/login";
    const QString b = "http://b.example.test/login";
    // The query "?next=1" is missing from the expected frame address. State 0 goes with ":@", as
    // nothing has been selected yet.
    QTest::newRow("first credential makes the record")
        << QStringList{"pend " + a + "?next=1 ann p1"} << QStringList{"true"} << "example.test"
        << "ann:p1@" + a << 0 << ":@";
    // The third step comes from another path of the same host. It changes ann's password to p2 but
    // leaves her place before bob and her first frame address as they were.
    QTest::newRow("same name on the same host renews in place")
        << QStringList{"pend " + a + " ann p1", "pend " + a + " bob p3", "pend http://a.example.test/other/ ann p2"}
        << QStringList{"true", "true", "true"} << "example.test" << "ann:p2@" + a + " bob:p3@" + a << 0 << ":@";
    QTest::newRow("same name on a sibling host is another entry")
        << QStringList{"pend " + a + " ann p1", "pend " + b + " ann p1"} << QStringList{"true", "true"}
        << "example.test" << "ann:p1@" + a + " ann:p1@" + b << 0 << ":@";
    // Saving makes no pending record, and the refused pend does not set the current site either,
    // hence the empty site.
    QTest::newRow("a saved credential is not pending again")
        << QStringList{"save " + a + " ann p1", "pend " + a + " ann p1"} << QStringList{"", "false"}
        << "" << "" << 0 << ":@";
    QTest::newRow("the same name with a new password is pending")
        << QStringList{"save " + a + " ann p1", "pend " + a + " ann p2"} << QStringList{"", "true"}
        << "example.test" << "ann:p2@" + a << 0 << ":@";
    // The address to select carries a query the entries lack and still matches. Both entries have
    // that frame, and the first one, ann, is taken.
    QTest::newRow("selected and submitted")
        << QStringList{"pend " + a + " ann p1", "pend " + a + " bob p2", "select " + a + "?x=1", "state 1"}
        << QStringList{"true", "true", "true", ""} << "example.test" << "ann:p1@" + a + " bob:p2@" + a << 1
        << "ann:p1@" + a;
    // Sharing the site is not enough for a selection: b belongs to example.test too, yet the
    // answer is "false".
    QTest::newRow("another frame's address selects nothing")
        << QStringList{"pend " + a + " ann p1", "select " + b} << QStringList{"true", "false"} << "example.test"
        << "ann:p1@" + a << 0 << ":@";
    // The path and query of the new page do not matter, but the host does: bob's entry goes
    // although b is on the same site.
    QTest::newRow("navigation keeps the same host and port only")
        << QStringList{"pend " + a + " ann p1", "pend " + b + " bob p2", "drop http://a.example.test/next?q=1"}
        << QStringList{"true", "true", ""} << "example.test" << "ann:p1@" + a << 0 << ":@";
    // The submitted state goes with the record. The current site remains example.test, which is
    // also the site of c.example.test.
    QTest::newRow("navigation elsewhere removes the record")
        << QStringList{"pend " + a + " ann p1", "state 1", "drop http://c.example.test/"}
        << QStringList{"true", "", ""} << "example.test" << "" << 0 << ":@";
    // An IPv4 address is its own site and is named without the port, while the entries are still
    // told apart by port: 8080 does not survive a move to 9090.
    QTest::newRow("another port is another place")
        << QStringList{"pend http://10.0.0.7:8080/login/ ann p1", "drop http://10.0.0.7:9090/"}
        << QStringList{"true", ""} << "10.0.0.7" << "" << 0 << ":@";
    // hasPendingPassword is more than a query: it makes the site of its address current. The state
    // set afterwards therefore finds no record, and the entry of example.test is left alone.
    QTest::newRow("a page of another site becomes current")
        << QStringList{"pend " + a + " ann p1", "has http://other.test/", "state 1"}
        << QStringList{"true", "false", ""} << "other.test" << "" << 0 << ":@";
    QTest::newRow("back on the site finds its record")
        << QStringList{"pend " + a + " ann p1", "has http://other.test/", "has http://www.example.test/"}
        << QStringList{"true", "false", "true"} << "example.test" << "ann:p1@" + a << 0 << ":@";
}

void TestPasswordPending::pendingSteps()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    QFETCH(QString, site);
    QFETCH(QString, pending);
    QFETCH(int, state);
    QFETCH(QString, selected);

    QVERIFY(manager_->isPendingPasswordEmpty());
    QStringList got;
    for (const QString &step : steps)
        got << run(step);
    // Compared as a whole list, so a row with too few or too many answers fails as well.
    QCOMPARE(got, answers);
    PasswordSavePopup *popup = manager_->savePopup();
    QCOMPARE(popup->currentSite(), site);
    const PasswordSavePopup::PendingSite *record = popup->pendingSite(site);
    QCOMPARE(record ? describe(record->pending) : QString(), pending);
    // This answers for the current site only: in the row that moves to other.test it is true while
    // example.test still holds an entry.
    QCOMPARE(manager_->isPendingPasswordEmpty(), pending.isEmpty());
    // Starts out empty, so when nothing is selected the three parts join to ":@".
    Info info;
    QCOMPARE(popup->currentPendingPassword(info), state);
    QCOMPARE(info.username + ':' + info.password + '@' + info.frameUrl, selected);
}

// The answers as these rows fix them: 0 when there is no submitted credential on the current site,
// 1 when the submitted one is not saved with that password, 2 when name and password were saved
// already and the entry is renewed.
void TestPasswordPending::checkSubmitted_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saved");  // the site's saved credentials afterwards

    const QString a = "http://a.example.test/login";
    const QString old = "http://a.example.test/old";
    QTest::newRow("nothing pending") << QStringList{} << 0 << "";
    QTest::newRow("typed, not submitted") << QStringList{"pend " + a + " ann p1", "select " + a} << 0 << "";
    QTest::newRow("submitted, not saved")
        << QStringList{"pend " + a + " ann p1", "select " + a, "state 1"} << 1 << "";
    // The check reports the changed password but does not store it: the saved entry keeps p0.
    QTest::newRow("submitted, saved with another password")
        << QStringList{"save " + a + " ann p0", "pend " + a + " ann p1", "select " + a, "state 1"} << 1
        << "ann:p0@" + a;
    // Saved order is first ann at the old path, then bob. The check gives ann the new frame
    // address and puts her behind bob. The order matters because auto-fill takes the latest entry
    // of a host.
    QTest::newRow("submitted, saved under another frame: renewed and moved last")
        << QStringList{"save " + old + " ann p1", "save " + a + " bob p2", "pend " + a + " ann p1", "select " + a,
                       "state 1"}
        << 2 << "bob:p2@" + a + " ann:p1@" + a;
    // The last step makes other.test current, and the submission on example.test is then not
    // reported.
    QTest::newRow("submitted on another site") << QStringList{"pend " + a + " ann p1", "select " + a, "state 1",
                                                              "has http://other.test/"}
                                               << 0 << "";
}

void TestPasswordPending::checkSubmitted()
{
    QFETCH(QStringList, steps);
    QFETCH(int, answer);
    QFETCH(QString, saved);
    for (const QString &step : steps)
        run(step);
    // Has to run before the saved list is compared, since the check itself can change that list.
    QCOMPARE(manager_->checkSubmittedPassword(), answer);
    QCOMPARE(describe(manager_->passwords().value("example.test")), saved);
    if (answer) {
        // The check saved the file, which ends the submission.
        QCOMPARE(manager_->checkSubmittedPassword(), 0);
        // A second manager sees only what is in the file, so this shows that the renewed order
        // reached the disk and not just memory.
        PasswordManager reread;
        QCOMPARE(describe(reread.passwords().value("example.test")), saved);
    }
}

void TestPasswordPending::autoFillOnlyForTheFramesOwnHost_data()
{
    QTest::addColumn<QStringList>("saved");  // URL USER PASS, in saving order
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("fills");      // the user name the script carries, "" for no script

    QTest::newRow("own host") << QStringList{"http://a.example.test/login ann p1"} << "http://a.example.test/x"
                              << "ann";
    QTest::newRow("sibling host only") << QStringList{"http://b.example.test/login bob p2"}
                                       << "http://a.example.test/login" << "";
    // bob was saved last but on a sibling host, so the choice is between ann and cid, and the
    // later one, cid, wins.
    QTest::newRow("the latest of the own host")
        << QStringList{"http://a.example.test/login ann p1", "http://a.example.test/login cid p3",
                       "http://b.example.test/login bob p2"}
        << "http://a.example.test/login" << "cid";
    QTest::newRow("other port") << QStringList{"http://10.1.2.3:8080/ ann p1"} << "http://10.1.2.3:8081/" << "";
    QTest::newRow("IPv4 with port") << QStringList{"http://10.1.2.3:8080/ ann p1"} << "http://10.1.2.3:8080/in"
                                    << "ann";
    // The origin includes the scheme: a password saved over https is not offered to an http page
    // of the same host.
    QTest::newRow("other scheme") << QStringList{"https://a.example.test/login ann p1"} << "http://a.example.test/login"
                                  << "";
    // Port 443 is the default of https, so both addresses have the same origin and the entry still
    // fits.
    QTest::newRow("default port written out") << QStringList{"https://a.example.test/login ann p1"}
                                              << "https://a.example.test:443/x" << "ann";
    QTest::newRow("nothing saved") << QStringList{} << "http://a.example.test/" << "";
    QTest::newRow("no address") << QStringList{"http://a.example.test/login ann p1"} << "" << "";
}

void TestPasswordPending::autoFillOnlyForTheFramesOwnHost()
{
    QFETCH(QStringList, saved);
    QFETCH(QString, frame);
    QFETCH(QString, fills);
    for (const QString &s : saved)
        run("save " + s);
    const QString script = manager_->autoFillScript(frame);
    // With nothing to fill there must be no script at all, not one that carries empty values.
    if (fills.isEmpty()) {
        QVERIFY(script.isEmpty());
        return;
    }
    // Searched for as a whole literal, delimiters included, so a longer name that merely contains
    // "ann" would not count.
    QVERIFY(script.contains(PasswordManager::jsLiteral(fills)));
    // The script carries the origin so that it can compare it with the page it finds itself in
    // when it runs.
    QVERIFY(script.contains(PasswordManager::jsLiteral(PasswordManager::scriptOrigin(frame))));
}

void TestPasswordPending::literalsReadBackExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quotes") << QString("a\"b'c");
    QTest::newRow("backslash") << QString("a\\\"b\\");
    // A JavaScript string literal in quotes may not contain a raw line break.
    QTest::newRow("CR LF") << QString("a\r\nb\n");
    // Older JavaScript engines treat these two characters as line ends, so unescaped they break a
    // literal just as LF does.
    QTest::newRow("U+2028 U+2029") << QString::fromUtf16(u"a\u2028b\u2029c");
    // Looks like the place markers of QString::arg(). A script built by chained arg() calls would
    // replace them inside the value.
    QTest::newRow("percent two") << QString("%2%1");
    QTest::newRow("non-ASCII") << QString::fromUtf8("пароль密码ü😀");
    // Half of a surrogate pair is not valid Unicode text and would be lost in a conversion through
    // UTF-8.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x";
    // Unescaped, this would end the string and go on as a statement of its own.
    QTest::newRow("script end") << QString("\"); alert(1); (\"</script>");
}

void TestPasswordPending::literalsReadBackExactly()
{
    QFETCH(QString, value);
    QJSEngine js;
    QCOMPARE(js.evaluate(PasswordManager::jsLiteral(value)).toString(), value);

    // The fill script over a stand-in document with one login pair: the fields get the values as
    // they are, and only while the document is on the origin the script was made for.
    const QString fakeDocument = QStringLiteral(
        "var location = {protocol: 'http:', host: HOST};"
        "function field(type) { return {type: type, offsetHeight: 10, value: '', autocomplete: '', form: null,"
        "                               dispatchEvent: function () {}}; }"
        "var user = field('text'), pass = field('password');"
        "var document = {getElementsByTagName: function () { return [user, pass]; },"
        "                createEvent: function () { return {initEvent: function () {}}; }};");
    // The password is the value with "2" added, so swapped fields would show. The address spells
    // out port 80 while location.host has none, so the match on host a also needs the default port
    // to be dropped.
    const QString script = PasswordManager::makePasswordScript(value, value + "2", true, "http://a.example.test:80/x");
    for (const QString &host : {QString("a.example.test"), QString("b.example.test")}) {
        QJSEngine engine;
        // A new engine for each host keeps the fields filled in the first run out of the second.
        // HOST is replaced before the script is appended, so the script text is left as it was
        // built.
        const QJSValue ran = engine.evaluate(QString(fakeDocument).replace("HOST", "'" + host + "'") + script);
        // Checked first because a script that threw would leave both fields empty, which is
        // exactly what host b expects.
        QVERIFY2(!ran.isError(), qPrintable(ran.toString()));
        const bool own = host.startsWith('a');
        QCOMPARE(engine.globalObject().property("user").property("value").toString(), own ? value : QString());
        QCOMPARE(engine.globalObject().property("pass").property("value").toString(), own ? value + "2" : QString());
    }
}

void TestPasswordPending::savePopupShowsThePendingNames()
{
    const QString a = "http://a.example.test/login";
    run("pend " + a + " first.user secretA");
    run("pend " + a + " second.user secretB");
    PasswordSavePopup *popup = manager_->savePopup();
    // The children are found by object name, so renaming one in the pop-up gives a null pointer
    // here.
    auto *box = popup->findChild<QComboBox *>("comboBox_username");
    auto *pass = popup->findChild<QLineEdit *>("lineEdit_password");

    // Nothing selected: the last one.
    popup->showUnder(QPoint(600, 100));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(box->currentText(), QString("second.user"));
    QCOMPARE(pass->text(), QString("secretB"));
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    popup->close();

    // The submitted one is preselected; choosing another shows its password.
    run("select " + a);
    popup->showUnder(QPoint(600, 100));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), QString("first.user"));
    QCOMPARE(pass->text(), QString("secretA"));
    // The border's top-right corner is at the button's corner.
    const int m = popup->outerMargin();
    // The window is larger than the visible border by the margin m on each side. QRect::topRight()
    // is the last pixel inside, hence the added 1. With m = 10 the window's corner is expected at
    // (610, 90).
    QCOMPARE(popup->geometry().topRight() + QPoint(1, 0), QPoint(600 + m, 100 - m));
    QTest::qWait(200);
    // The picture is for looking at; the test only checks that it could be written.
    QVERIFY(popup->grab().save(QDir::currentPath() + "/save-popup.png"));
    box->setCurrentIndex(1);
    QCOMPARE(pass->text(), QString("secretB"));
    QVERIFY(!popup->findChild<QToolButton *>("toolButtonEye")->isVisible());
    popup->close();
}

void TestPasswordPending::saveTakesTheShownName()
{
    const QString a = "http://a.example.test/login";
    run("pend " + a + " ann secretA");
    run("pend " + a + " bob secretB");
    PasswordSavePopup *popup = manager_->savePopup();
    QSignalSpy saved(popup, &PasswordSavePopup::savePassword);
    QSignalSpy shown(popup, &PasswordSavePopup::showSavePasswordPopup);
    QSignalSpy closed(popup, &PasswordSavePopup::closed);
    auto *box = popup->findChild<QComboBox *>("comboBox_username");
    auto *save = popup->findChild<QToolButton *>("toolButton_save");

    // A typed correction of the name is what is saved.
    popup->show();
    QTRY_VERIFY(popup->isVisible());
    // Nothing was selected, so the box shows the last name, bob. Selecting the text makes the
    // typed name replace it instead of being added to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "bobby");
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(saved.size(), 1);
    // The address and password are still those of bob's entry; only the name is the typed one.
    QCOMPARE(saved.at(0), (QVariantList{a, "bobby", "secretB"}));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(describe(manager_->passwords().value("example.test")), "bobby:secretB@" + a);

    // Saving the shown entries one by one: the button goes only with the last.
    popup->show();
    QTRY_VERIFY(popup->isVisible());
    // Still two: "bobby" is neither of the pending names, so saving it removed no entry.
    QCOMPARE(box->count(), 2);
    box->setCurrentIndex(0);
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(saved.last(), (QVariantList{a, "ann", "secretA"}));
    // bob is still pending after ann is saved, so the signal that hides the button must not have
    // come yet.
    QVERIFY(shown.isEmpty());
    popup->show();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->currentText(), QString("bob"));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0), (QVariantList{false, false}));
    QVERIFY(manager_->isPendingPasswordEmpty());
    secrets_ << "secretA" << "secretB";
}

void TestPasswordPending::hintsAreNeverValues()
{
    const QString a = "http://a.example.test/login";
    run("pend " + a + " ann secretA");
    PasswordSavePopup *popup = manager_->savePopup();
    QSignalSpy saved(popup, &PasswordSavePopup::savePassword);
    auto *box = popup->findChild<QComboBox *>("comboBox_username");
    auto *pass = popup->findChild<QLineEdit *>("lineEdit_password");
    auto *save = popup->findChild<QToolButton *>("toolButton_save");
    popup->show();
    QTRY_VERIFY(popup->isVisible());

    pass->clear();
    QTest::mouseClick(save, Qt::LeftButton);
    // The field stays empty and the request appears as placeholder text, which text() does not
    // return.
    QVERIFY(pass->text().isEmpty());
    QCOMPARE(pass->placeholderText(), QString("Please enter password"));
    // The second click is the real check: a hint written into the field as text would now be saved
    // as the password.
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(saved.isEmpty());

    // The same for the name, this time with a password present, so that only the empty name can
    // stop the save.
    box->lineEdit()->clear();
    QTest::keyClicks(pass, "typed");
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(box->currentText().isEmpty());
    QCOMPARE(box->lineEdit()->placeholderText(), QString("Please enter username"));
    QVERIFY(saved.isEmpty());

    QTest::keyClicks(box->lineEdit(), "ann");
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0), (QVariantList{a, "ann", "typed"}));
    // Typed by key events and not through run(), so it has to be listed here for cleanup().
    secrets_ << "typed";
}

void TestPasswordPending::dropDownListsThreeRows()
{
    PasswordDropPopup *drop = manager_->dropPopup();
    QList<Info> list;
    list << Info{"ann", "1234567890", "http://a.example.test/login"}
         << Info{"a.very.long.user.name.that.does.not.fit.into.the.field@hospital.example.test", "pw",
                 "http://a.example.test/login"}
         << Info{"cid", "x", "http://b.example.test/"} << Info{"dan", "yyyy", "http://a.example.test/login"}
         << Info{"eve", "zz", "http://a.example.test/login"};
    const QRect field(300, 200, 240, 30);
    drop->showPasswords(field, list, nullptr, 0, field.height());
    QTRY_VERIFY(drop->isVisible());
    QCOMPARE(drop->model()->rowCount(), 5);
    auto *view = drop->listView();
    // Five rows are in the model but the list is only three rows of 50 high, 150 in all; the rest
    // is reached by scrolling.
    QTRY_COMPARE(view->height(), 3 * 50);
    // The border starts just under the field and is as wide as it.
    const int m = drop->layout()->contentsMargins().left();
    // QRect::bottom() is the last row inside the field, 200 + 30 - 1 = 229, so the window starts
    // at 230. The height is compared with itself: only place and width are checked.
    QCOMPARE(drop->geometry(), QRect(field.x() - m, field.bottom() + 1, field.width() + 2 * m, drop->height()));
    QCOMPARE(view->sizeHintForRow(0), 50);
    QTest::qWait(200);
    QVERIFY(drop->grab().save(QDir::currentPath() + "/drop-down.png"));

    // Another field of the form: moved there, not resized, refilled.
    const QSize size = drop->size();
    drop->showPasswords(QRect(300, 260, 240, 30), list.mid(0, 1), nullptr, 0, 30);
    // The size stays that of three rows even though the list now holds one entry, because the
    // window is still open. Only the showing after close() below fits the height to one row.
    QCOMPARE(drop->size(), size);
    // The second field starts at 260 and is 30 high, so the window moves to 290.
    QCOMPARE(drop->pos(), QPoint(300 - m, 290));
    QCOMPARE(drop->model()->rowCount(), 1);
    drop->close();

    // One credential: one row high, shown again at the field.
    drop->showPasswords(field, list.mid(0, 1), nullptr, 0, 30);
    QTRY_VERIFY(drop->isVisible());
    QTRY_COMPARE(view->height(), 50);
    QVERIFY(QTest::qWaitForWindowExposed(drop));
    QTRY_COMPARE(drop->pos(), QPoint(field.x() - m, field.bottom() + 1));
    // Choosing with no page behind the list fills nothing and closes it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(drop->model()->index(0, 0)).center());
    QTRY_VERIFY(!drop->isVisible());
    QVERIFY(manager_->isPendingPasswordEmpty());
    // cleanup() searches for substrings, so only the longer passwords are listed; one like "x"
    // turns up in ordinary log text.
    secrets_ << "1234567890" << "yyyy";
}

// The field covers x 300 to 539 and y 200 to 229. A point on it or on the list keeps the list
// open; (310, 150) is on neither and closes it at once, so the last check needs no waiting.
void TestPasswordPending::dropDownKeepsTheFieldAboveIt()
{
    PasswordDropPopup *drop = manager_->dropPopup();
    const QRect field(300, 200, 240, 30);
    drop->showPasswords(field, {Info{"ann", "pw", "http://a.example.test/"}}, nullptr, 0, field.height());
    QTRY_VERIFY(drop->isVisible());
    drop->closeIfOutside(QPoint(310, 215));  // on the field
    QVERIFY(drop->isVisible());
    drop->closeIfOutside(drop->geometry().center());
    QVERIFY(drop->isVisible());
    drop->closeIfOutside(QPoint(310, 150));  // above the field
    QVERIFY(!drop->isVisible());
}

// Makes a QApplication, which the widgets need, and runs the private slots as tests.
QTEST_MAIN(TestPasswordPending)
#include "tst_passwordpending.moc"
