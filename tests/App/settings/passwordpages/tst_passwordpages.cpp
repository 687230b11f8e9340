// Capture and fill in real pages: login forms served on *.example.test (mapped to this machine),
// typed into with xdotool under a window manager; what the save pop-up writes, what the next load
// fills, what an automatic submit and a chosen row send to the server, byte for byte; the
// drop-down list under the field; sibling hosts, forged frame addresses and a navigation before a
// choice; and that no password or its Base64 reaches the log.

#include "BrowserInvokeBridge.h"
#include "LoadWatchingWindow.h"
#include "LogCapture.h"
#include "Page.h"
#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "PasswordSavePopup.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// The upper limit of each wait. The waits end as soon as their condition holds, so a large value
// costs time only on failure.
const int kWaitMs = 30000;

// The page counts its scans for INPUT elements, so a test can tell that a password script ran.
QByteArray page(const QByteArray &form, const QByteArray &script = QByteArray())
{
    // The counting wrapper is installed at the top of the body, ahead of the form, and calls the
    // saved original with the document as its "this". Tests read window.scans to know that the
    // fields have been looked for, which matters most where the correct result is that nothing
    // gets filled.
    return "<!doctype html><html><head><meta charset='utf-8'><title>login</title></head>"
           "<body style='margin:20px'><script>window.scans = 0; var kvScan = document.getElementsByTagName;"
           "document.getElementsByTagName = function (n) { window.scans++; return kvScan.call(document, n); };"
           "</script>" +
           form + script + "<p style='height:60px'>below</p></body></html>";
}

QByteArray form(const QByteArray &fields)
{
    // The button has no type, so it submits the form by default, also when Enter is pressed on it.
    return "<form method='post' action='/submit'>" + fields + "<button id='go'>Sign in</button></form>";
}

// Tests find the fields by id, while the server receives them by name; both are the same words in
// each form.
const QByteArray kPair = "<input type='text' id='user' name='user'><input type='password' id='pass' name='pass'>";

// The kind is the query of a /form address, so the test data alone picks the form. An unlisted
// kind, such as "pair", gets the plain pair.
QByteArray formOf(const QByteArray &kind)
{
    if (kind == "two-passwords")
        return form("<input type='text' id='user' name='user'><input type='password' id='pass' name='pass'>"
                    "<input type='password' id='pass2' name='pass2'>");
    // Here the input just before the password is not the user name, so a fill that took the direct
    // neighbour would put the name in the wrong field.
    if (kind == "hidden-between")
        return form("<input type='text' id='user' name='user'><input type='text' name='hint' style='display:none'>"
                    "<input type='password' id='pass' name='pass'>");
    if (kind == "autocomplete-off")
        return form("<input type='text' id='user' name='user'>"
                    "<input type='password' id='pass' name='pass' autocomplete='off'>");
    // Forms the user cannot see when the page loads.
    if (kind == "off-screen")
        return "<div style='position:absolute;left:-10000px;top:0'>" + form(kPair) + "</div>";
    if (kind == "below-the-window")
        return "<div style='margin-top:3000px'>" + form(kPair) + "</div>";
    if (kind == "covered")
        return form(kPair) + "<div style='position:fixed;left:0;top:0;right:0;bottom:0;background:#fff'></div>";
    if (kind == "transparent")
        return "<div style='opacity:0'>" + form(kPair) + "</div>";
    if (kind == "visibility-hidden")
        return "<div style='visibility:hidden'>" + form(kPair) + "</div>";
    if (kind == "new-password")
        return form("<input type='text' id='user' name='user'>"
                    "<input type='password' id='pass' name='pass' autocomplete='new-password'>");
    return form(kPair);
}

bool xdotool(const QStringList &args)
{
    // Blocks until xdotool has exited. Anything but exit code 0 counts as failure, as does a
    // program that cannot start. The page may still be handling the input afterwards, which is why
    // callers wait for its effect.
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

bool clickAt(const QPoint &p)
{
    // One command: the server takes the move before the click. (A synchronous move to where the
    // pointer already is waits for a motion that never comes.)
    return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// What a text input keeps of a value: line breaks are removed from it.
QString asField(QString v)
{
    // For example "a\rb" becomes "ab". U+2028 and U+2029 are not removed, so they must arrive
    // unchanged.
    return v.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

} // namespace

// The test functions build on each other and must run in this order. The first saves "ann.typed"
// through the pop-up, the next two expect it to be filled and sent, and the fourth adds two more
// credentials, which makes the three rows the list tests count. They share one server, one page
// and one password manager.
class TestPasswordPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedLoginOffersTheSavePopup();
    void nextLoadFills();
    void autoSubmitSendsTheCredential();
    void dropDownUnderTheField();
    void siblingHostListsButIsNotFilled();
    void navigationBeforeChoosingFillsNothing();
    void forgedFrameAddressIsIgnored();
    void submittedThenNavigatedOffers();
    void formsAndValues_data();
    void formsAndValues();

private:
    QString url(const QString &host, const QString &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(server_.port()).arg(path);
    }
    QVariant js(const QString &script);
    bool load(const QString &address);
    // The element's rectangle on the screen.
    QRect fieldRect(const QString &id);
    // Waits until the monitor script's listeners are in the page.
    bool monitorAttached();
    QList<QVariantList> calls(const QString &event) const;
    QString lastSubmitted(const QString &field) const;

    kvtest::TestHttpServer server_;
    std::unique_ptr<kvtest::LogCapture> log_;
    // Declared before holder_, so it is destroyed after the page that was given its address.
    LoadWatchingWindow window_;
    std::unique_ptr<QWidget> holder_;
    // Owned by holder_ as a child widget; it is gone once holder_ is reset.
    Page *page_ = nullptr;
    QSharedPointer<PasswordManager> manager_;
    // Records the bridge calls of the whole run and is not cleared between tests, so most users
    // compare a count with an earlier one.
    std::unique_ptr<QSignalSpy> bridgeCalls_;
    // Each test adds the passwords it uses; cleanupTestCase() searches the log for all of them.
    QStringList secrets_;
};

// The test's window stands in for the browser's chrome: it offers the save pop-up where the
// navigation bar would, and closes the drop-down on presses elsewhere as the main window does.
class PressWatcher : public QObject {
public:
    // Installed on the application, so it sees presses for every object. Native windows receive
    // the press as well and are passed over by the widget cast.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            PasswordDropPopup *drop = PasswordManager::instance()->dropPopup();
            auto *w = qobject_cast<QWidget *>(watched);
            // A press inside the list belongs to the list. Others are handed over with their
            // screen position, and closeIfOutside() decides.
            if (drop && drop->isVisible() && w && w->window() != drop)
                drop->closeIfOutside(static_cast<QMouseEvent *>(event)->globalPos());
        }
        // The press is only observed; it still reaches its target.
        return false;
    }
};

void TestPasswordPages::initTestCase()
{
    // Created first, so that the messages of the whole set-up are captured too.
    log_.reset(new kvtest::LogCapture);
    QDir().mkpath(PasswordManager::dataFolder() + "config");
    QVERIFY(server_.start());
    server_.route("/login", kvtest::HttpResponse::text(page(form(kPair)), 200, "text/html; charset=utf-8"));
    // The page itself asks for the automatic submit through QClient, before a credential is filled
    // in.
    server_.route("/auto", kvtest::HttpResponse::text(
                               page(form(kPair), "<script>QClient.invokeMethod('setautologinsubmit', true);</script>"),
                               200, "text/html; charset=utf-8"));
    // The form is made for each request from the query: "/form?covered" gets the covered form.
    server_.route("/form", [](const kvtest::HttpRequest &r) {
        return kvtest::HttpResponse::text(page(formOf(r.query)), 200, "text/html; charset=utf-8");
    });
    server_.route("/submit", kvtest::HttpResponse::text("<html><body>signed in</body></html>", 200, "text/html"));

    manager_ = PasswordManager::instance();
    // The service is in place before the page is created below.
    Page::SetPasswordService(PasswordManager::pageService());
    qApp->installEventFilter(new PressWatcher);

    holder_.reset(new QWidget);
    holder_->resize(700, 420);
    holder_->move(100, 150);
    auto *layout = new QVBoxLayout(holder_.get());
    // Starts on a page without a form, so nothing is scanned or offered during the set-up.
    page_ = new Page(&window_, nullptr, url("start.example.test", "/submit"), QString(), 0, holder_.get());
    page_->setWindowFlags(Qt::Widget);
    layout->addWidget(page_);
    connect(page_, &Page::showSavePasswordPopup, this, [this](bool showBtn, bool showPop) {
        // Only the pair true, true opens the pop-up. With true, false just the save button is
        // meant to appear, a difference the tests below rely on.
        if (showBtn && showPop)
            manager_->savePopup()->showUnder(holder_->mapToGlobal(QPoint(holder_->width() - 20, 20)));
    });
    bridgeCalls_.reset(new QSignalSpy(page_->invokeBridge(), &BrowserInvokeBridge::framePasswordChanging));
    holder_->show();
    QVERIFY(QTest::qWaitForWindowExposed(holder_.get()));
    // Two conditions: the start page has loaded, and the scripts in it can see QClient. The bridge
    // object may come later than the load.
    QTRY_VERIFY_WITH_TIMEOUT(window_.loaded, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(js("typeof QClient").toString(), QString("object"), kWaitMs);
}

void TestPasswordPages::cleanupTestCase()
{
    // The page goes first, while the manager it uses still exists. The test's own reference is
    // dropped before release(), and the service pointer is cleared last.
    holder_.reset();
    manager_.reset();
    PasswordManager::release();
    Page::SetPasswordService(nullptr);
    // Without recorded passwords the loop below would pass without checking anything.
    QVERIFY(!secrets_.isEmpty());
    // Checked after the shutdown above, so messages written during it are covered. The Base64 form
    // is searched for as well, since it is as good as the plain text.
    for (const QString &secret : qAsConst(secrets_)) {
        QVERIFY2(!log_->contains(secret), qPrintable(secret));
        QVERIFY(!log_->contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    }
}

// Turns the asynchronous runJavaScript() into a call that returns the value, by running the event
// loop until the callback came. After a timeout the result is an invalid QVariant, which reads as
// an empty string or 0.
QVariant TestPasswordPages::js(const QString &script)
{
    QVariant result;
    bool done = false;
    page_->cefViewWidget()->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
        qWarning() << "script did not finish";
    return result;
}

bool TestPasswordPages::load(const QString &address)
{
    QCefView *view = page_->cefViewWidget();
    // A navigation the last test started (a submitted form) ends first.
    if (!QTest::qWaitFor([view] { return !view->browserIsLoading(); }, kWaitMs))
        return false;
    // Created only once the view is idle, so the end of an earlier navigation is not taken for
    // this one.
    QSignalSpy finished(view, &QCefView::loadFinished);
    page_->load(address);
    // All three are needed: a finished signal, no loading in progress, and the view at exactly
    // this address. A redirect would therefore count as a failure.
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() && !view->browserIsLoading() && view->getUrl() == address; },
                         kWaitMs))
        return false;
    // The signal's first argument tells whether the load succeeded.
    if (!finished.last().at(0).toBool())
        return false;
    // The page counts as ready only when its scripts can reach the bridge object.
    return QTest::qWaitFor([this] { return js("typeof QClient").toString() == QLatin1String("object"); }, kWaitMs);
}

QRect TestPasswordPages::fieldRect(const QString &id)
{
    // The script returns one string such as "20,20,150,21". For an unknown id it throws, the
    // result is empty, splitting it gives a single part, and the caller gets a null rectangle.
    const QStringList r = js(QStringLiteral("(function () { var r = document.getElementById('%1')"
                                            ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]"
                                            ".map(Math.round).join(','); })()")
                                 .arg(id))
                              .toString()
                              .split(',');
    if (r.size() != 4)
        return QRect();
    QWidget *view = page_->cefViewWidget();
    // The page's coordinates are used as widget coordinates, which holds at zoom factor 1.
    return QRect(view->mapToGlobal(QPoint(r[0].toInt(), r[1].toInt())), QSize(r[2].toInt(), r[3].toInt()));
}

QList<QVariantList> TestPasswordPages::calls(const QString &event) const
{
    QList<QVariantList> out;
    // The third argument of a recorded call is the function name, the fourth its argument list.
    // Callers pass the name without the "savePassword." prefix.
    for (const QList<QVariant> &c : *bridgeCalls_)
        if (c.at(2).toString() == QLatin1String("savePassword.") + event)
            out << c.at(3).toList();
    return out;
}

bool TestPasswordPages::monitorAttached()
{
    // Sends scroll events until one is reported back. The count taken first keeps reports from
    // earlier tests from ending the wait at once.
    const int before = calls("gPageScroll").size();
    return QTest::qWaitFor(
        [&] {
            js("window.dispatchEvent(new Event('scroll')); true");
            return calls("gPageScroll").size() > before;
        },
        kWaitMs);
}

QString TestPasswordPages::lastSubmitted(const QString &field) const
{
    const QUrlQuery body(QString::fromUtf8(server_.lastRequest("/submit").body));
    // Full decoding turns "%25" back into "%". A "+" is left as it stands, so test values must not
    // contain blanks, which a form sends as "+".
    return body.queryItemValue(field, QUrl::FullyDecoded);
}

// Follows one login from the keyboard to the file: typing leaves a pending entry, submitting
// offers the pop-up, and the click on its save button stores the credential. Input goes through
// the X server, so focus and key events are those a user would cause.
void TestPasswordPages::typedLoginOffersTheSavePopup()
{
    const QString user = QStringLiteral("ann.typed");
    // The quote and the "%2" are there on purpose: either would be damaged by careless quoting in
    // a script or by a later QString::arg().
    const QString pass = QStringLiteral("T0p\"s3cr%2t");
    secrets_ << pass;
    QVERIFY(load(url("login.example.test", "/login")));
    QVERIFY(clickAt(fieldRect("user").center()));
    QVERIFY(monitorAttached());
    // Created before typing starts, so that no offer is missed.
    QSignalSpy offered(page_, &Page::showSavePasswordPopup);
    server_.clearRequests();
    QVERIFY(xdotool({"type", "--delay", "20", user}));
    QVERIFY(xdotool({"key", "Tab"}));
    QVERIFY(xdotool({"type", "--delay", "20", pass}));
    // Leaving the field reports the typed pair: the save button, and the credential pending.
    QVERIFY(xdotool({"key", "Tab"}));
    QTRY_VERIFY_WITH_TIMEOUT(offered.contains(QVariantList{true, false}), kWaitMs);
    // Pending entries are kept by site, not by host: login.example.test is found under
    // "example.test". The full address stays in the entry.
    const PasswordSavePopup::PendingSite *typed = manager_->savePopup()->pendingSite("example.test");
    QVERIFY(typed && !typed->pending.isEmpty());
    QCOMPARE(typed->pending.last().username, user);
    QCOMPARE(typed->pending.last().frameUrl, url("login.example.test", "/login"));
    // Enter on the focused "Sign in" button submits the form.
    QVERIFY(xdotool({"key", "Return"}));

    // The submission offers the pop-up, and the form still reaches the server.
    QTRY_VERIFY_WITH_TIMEOUT(offered.contains(QVariantList{true, true}), kWaitMs);
    // Offering the pop-up must neither stop the submission nor cause a second one.
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/submit"), 1, kWaitMs);
    QCOMPARE(lastSubmitted("pass"), pass);
    PasswordSavePopup *popup = manager_->savePopup();
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kWaitMs);
    auto *save = popup->findChild<QToolButton *>("toolButton_save");
    // The real pointer is used, so the pop-up must be on the screen before its button is clicked.
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QVERIFY(clickAt(save->mapToGlobal(save->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), kWaitMs);

    const QList<PasswordSavePopup::PasswordInfo> saved = manager_->passwords().value("example.test");
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).username, user);
    QCOMPARE(saved.at(0).password, pass);
    QCOMPARE(saved.at(0).frameUrl, url("login.example.test", "/login"));
    QFile file(PasswordManager::dataFolder() + "config/pdata");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.isEmpty());
    // The stored file must have content, yet the password must not be readable in it.
    QVERIFY(!bytes.contains(pass.toUtf8()));
}

// Depends on the credential the test before has saved for this host; the test itself types
// nothing.
void TestPasswordPages::nextLoadFills()
{
    QVERIFY(load(url("login.example.test", "/login")));
    QTRY_COMPARE_WITH_TIMEOUT(js("document.getElementById('pass').value").toString(), QString("T0p\"s3cr%2t"),
                              kWaitMs);
    QCOMPARE(js("document.getElementById('user').value").toString(), QString("ann.typed"));
}

void TestPasswordPages::autoSubmitSendsTheCredential()
{
    server_.clearRequests();
    QVERIFY(load(url("login.example.test", "/auto")));
    // One submission without any user input; the body is then compared with the saved credential.
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/submit"), 1, kWaitMs);
    QCOMPARE(lastSubmitted("user"), QString("ann.typed"));
    QCOMPARE(lastSubmitted("pass"), QString("T0p\"s3cr%2t"));
}

void TestPasswordPages::dropDownUnderTheField()
{
    // Stored directly, without the pop-up. With "ann.typed" the site now has three credentials,
    // one of them from another host.
    manager_->onSavePassword(url("login.example.test", "/login"), "bob", "b0b-pass");
    manager_->onSavePassword(url("www.example.test", "/in"), "sibling", "sib-pass");
    secrets_ << "b0b-pass" << "sib-pass";
    QVERIFY(load(url("login.example.test", "/login")));
    // Waits until the fields have been scanned before emptying them, so that a late fill does not
    // undo the clearing.
    QTRY_VERIFY_WITH_TIMEOUT(js("window.scans").toInt() >= 1, kWaitMs);
    js("document.getElementById('user').value = ''; document.getElementById('pass').value = ''; true");
    const QRect field = fieldRect("user");
    // The first click gives the page the focus (the scripts' listeners follow the focus).
    QVERIFY(clickAt(field.center()));
    QVERIFY(monitorAttached());
    PasswordDropPopup *drop = manager_->dropPopup();
    // The first click was there for the focus; the list has to be closed before the second one, or
    // its opening could not be told from the first.
    QTRY_VERIFY_WITH_TIMEOUT(!drop->isVisible(), kWaitMs);

    QVERIFY(clickAt(field.center()));
    QTRY_VERIFY_WITH_TIMEOUT(drop->isVisible(), kWaitMs);
    // Every credential of the site, the sibling host's included; the border starts under the field.
    QCOMPARE(drop->model()->rowCount(), 3);
    const int m = drop->layout()->contentsMargins().left();
    // The list is wider than the field by its margin on both sides. With a margin of 10 and a
    // field at x = 120, 150 wide, it starts at 110 and is 170 wide. QRect::bottom() is the last
    // row inside the field, hence the + 1.
    QTRY_COMPARE_WITH_TIMEOUT(drop->geometry().topLeft(), QPoint(field.x() - m, field.bottom() + 1), kWaitMs);
    QCOMPARE(drop->width(), field.width() + 2 * m);

    // Just above the list (on the field): it stays; elsewhere in the page: it closes.
    const int clicks = calls("clickedUsernameAndPasswordInput").size();
    QVERIFY(clickAt(QPoint(field.center().x(), field.bottom() - 2)));
    // The page has reported the click, so the visibility check that follows is not made too early.
    QTRY_VERIFY_WITH_TIMEOUT(calls("clickedUsernameAndPasswordInput").size() > clicks, kWaitMs);
    QVERIFY(drop->isVisible());
    QVERIFY(clickAt(page_->cefViewWidget()->mapToGlobal(QPoint(600, 380))));
    QTRY_VERIFY_WITH_TIMEOUT(!drop->isVisible(), kWaitMs);

    // Choosing a row fills it into the form.
    QVERIFY(clickAt(fieldRect("pass").center()));
    QTRY_VERIFY_WITH_TIMEOUT(drop->isVisible(), kWaitMs);
    QVERIFY(QTest::qWaitForWindowExposed(drop));
    int row = -1;
    // The row is found by the user name stored in the item, so the test does not depend on the
    // order of the list.
    for (int i = 0; i < drop->model()->rowCount(); ++i)
        if (drop->model()->item(i)->data(Qt::UserRole + 1).toString() == QLatin1String("bob"))
            row = i;
    QVERIFY(row >= 0);
    QListView *view = drop->listView();
    // Scrolled into view first: a row outside the viewport has no place on the screen to click at.
    view->scrollTo(drop->model()->index(row, 0));
    QVERIFY(clickAt(view->viewport()->mapToGlobal(view->visualRect(drop->model()->index(row, 0)).center())));
    QTRY_VERIFY_WITH_TIMEOUT(!drop->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(js("document.getElementById('pass').value").toString(), QString("b0b-pass"), kWaitMs);
    QCOMPARE(js("document.getElementById('user').value").toString(), QString("bob"));
}

// The site is the same, so all three credentials are listed, but none was saved for this host, so
// nothing may be filled unasked.
void TestPasswordPages::siblingHostListsButIsNotFilled()
{
    QVERIFY(load(url("other.example.test", "/login")));
    QVERIFY(clickAt(fieldRect("user").center()));
    QVERIFY(monitorAttached());
    PasswordDropPopup *drop = manager_->dropPopup();
    QVERIFY(clickAt(fieldRect("user").center()));
    QTRY_VERIFY_WITH_TIMEOUT(drop->isVisible(), kWaitMs);
    QCOMPARE(drop->model()->rowCount(), 3);
    // Well past the load's fill moment: nothing was filled without the user's choice.
    QCOMPARE(js("window.scans > 0 && document.getElementById('user').value + document.getElementById('pass').value")
                 .toString(),
             QString());
    drop->close();
}

// The list belongs to the page it was opened for. After a move to another host, choosing a row may
// close the list but must neither fill the new page nor leave a pending entry.
void TestPasswordPages::navigationBeforeChoosingFillsNothing()
{
    QVERIFY(load(url("login.example.test", "/login")));
    QTRY_VERIFY_WITH_TIMEOUT(js("window.scans").toInt() >= 1, kWaitMs);
    QVERIFY(monitorAttached());
    PasswordDropPopup *drop = manager_->dropPopup();
    QVERIFY(clickAt(fieldRect("user").center()));
    QTRY_VERIFY_WITH_TIMEOUT(drop->isVisible(), kWaitMs);

    // Another site's login page now holds the frame; the old list's choice must not reach it.
    QVERIFY(load(url("elsewhere.example.test", "/login")));
    auto pendingCount = [this] {
        const PasswordSavePopup::PendingSite *site = manager_->savePopup()->pendingSite("example.test");
        // A site without an entry counts as zero, so the comparison works in both cases.
        return site ? site->pending.size() : 0;
    };
    const int pendingBefore = pendingCount();
    // The list has to survive the navigation; otherwise the click below would test nothing.
    QVERIFY(drop->isVisible());
    QListView *view = drop->listView();
    QVERIFY(QTest::qWaitForWindowExposed(drop));
    QVERIFY(clickAt(view->viewport()->mapToGlobal(view->visualRect(drop->model()->index(0, 0)).center())));
    QTRY_VERIFY_WITH_TIMEOUT(!drop->isVisible(), kWaitMs);
    // A script sent now would have run before this one.
    QCOMPARE(js("document.getElementById('user').value + document.getElementById('pass').value").toString(),
             QString());
    QCOMPARE(pendingCount(), pendingBefore);
}

void TestPasswordPages::forgedFrameAddressIsIgnored()
{
    QVERIFY(load(url("login.example.test", "/login")));
    QSignalSpy offered(page_, &Page::showSavePasswordPopup);
    secrets_ << "forged-pw";
    // The page passes a third argument naming another host of the same site. The entry must still
    // carry the address of the page that made the call.
    js("QClient.invokeMethod('savePassword.formSubmitFuncName', 'mallory', 'forged-pw',"
       " 'http://bank.example.test/login'); true");
    QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), kWaitMs);
    // Closed so that it does not lie over the fields the next test clicks.
    manager_->savePopup()->close();
    const PasswordSavePopup::PendingSite *site = manager_->savePopup()->pendingSite("example.test");
    QVERIFY(site);
    bool found = false;
    for (const PasswordSavePopup::PasswordInfo &p : site->pending) {
        // No entry may name the forged host, whichever user it belongs to.
        QVERIFY(!p.frameUrl.contains("bank"));
        if (p.username == QLatin1String("mallory")) {
            QCOMPARE(p.frameUrl, url("login.example.test", "/login"));
            found = true;
        }
    }
    // Makes sure the submission was recorded at all; an empty list would pass the loop.
    QVERIFY(found);
}

void TestPasswordPages::submittedThenNavigatedOffers()
{
    QVERIFY(load(url("login.example.test", "/form?pair")));
    QVERIFY(clickAt(fieldRect("user").center()));
    QVERIFY(monitorAttached());
    // The click for the focus can have opened the list, which is not wanted here.
    manager_->dropPopup()->close();
    secrets_ << "c-pass";
    // A typed credential, then the page's own word that it was submitted: the next address change
    // offers to save it, once.
    QSignalSpy offered(page_, &Page::showSavePasswordPopup);
    js("QClient.invokeMethod('savePassword.usernamePasswordChanged', 'carl', 'c-pass');"
       "QClient.invokeMethod('savePassword.beforeRequest', 'x', 'y'); true");
    // The spy covers the whole run, so exactly one also says that no earlier test caused this
    // call.
    QTRY_VERIFY_WITH_TIMEOUT(calls("beforeRequest").size() == 1, kWaitMs);
    PasswordSavePopup::PasswordInfo info;
    // The credential waits as the current one until the address changes, then is offered and taken
    // away: the same call returns 1 here and 0 after the navigation.
    QCOMPARE(manager_->savePopup()->currentPendingPassword(info), 1);
    QCOMPARE(info.username, QString("carl"));
    // Typing may already have been announced; only what the navigation causes shall count.
    offered.clear();
    js("location.href = '/submit'; true");
    QTRY_VERIFY_WITH_TIMEOUT(offered.contains(QVariantList{true, true}), kWaitMs);
    QCOMPARE(manager_->savePopup()->currentPendingPassword(info), 0);
    manager_->savePopup()->close();
}

// The first rows vary the form and keep the value plain; the later ones keep the pair and vary the
// value. Among the forms, a second password field, autocomplete off or a form the user cannot see
// prevents the fill, while a hidden field between the two or "new-password" does not.
void TestPasswordPages::formsAndValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fills");

    const QString plain = QStringLiteral("plain-value");
    QTest::newRow("pair") << "pair" << plain << true;
    QTest::newRow("two password fields") << "two-passwords" << plain << false;
    QTest::newRow("hidden field between") << "hidden-between" << plain << true;
    QTest::newRow("autocomplete off") << "autocomplete-off" << plain << false;
    QTest::newRow("new-password") << "new-password" << plain << true;
    QTest::newRow("off-screen form") << "off-screen" << plain << false;
    QTest::newRow("form below the window") << "below-the-window" << plain << false;
    QTest::newRow("covered form") << "covered" << plain << false;
    QTest::newRow("transparent form") << "transparent" << plain << false;
    QTest::newRow("hidden form") << "visibility-hidden" << plain << false;
    QTest::newRow("quote") << "pair" << QString("a\"b'c") << true;
    QTest::newRow("backslash") << "pair" << QString("a\\b\\\\") << true;
    // The value is stored with its line break, but the field and the server get "ab"; asField()
    // works out that expectation.
    QTest::newRow("CR") << "pair" << QString("a\rb") << true;
    QTest::newRow("LF") << "pair" << QString("a\nb") << true;
    QTest::newRow("U+2028") << "pair" << QString::fromUtf16(u"a\u2028b\u2029c") << true;
    // "%2" and "%1" look like the place markers of QString::arg(), so a script built by repeated
    // replacement would swallow them.
    QTest::newRow("percent two") << "pair" << QString("100%2%1") << true;
    QTest::newRow("non-ASCII") << "pair" << QString::fromUtf8("пароль密码ü") << true;
}

void TestPasswordPages::formsAndValues()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(bool, fills);
    static int n = 0;
    // The counter is static and grows with each row, so each form has a host of its own and
    // credentials of earlier rows cannot be filled into it.
    const QString host = QStringLiteral("form%1.example.test").arg(++n);
    const QString address = url(host, "/form?" + kind);
    // The two values differ, so exchanged fields would be noticed. For "a\"b'c" the name is
    // "ua\"b'c" and the password "a\"b'c!".
    const QString user = QStringLiteral("u") + value;
    const QString pass = value + QStringLiteral("!");
    secrets_ << pass;
    manager_->onSavePassword(address, user, pass);

    QVERIFY(load(address));
    // In the rows without a fill this shows that the fields were looked for and left alone, not
    // merely that the test looked too soon.
    QTRY_VERIFY_WITH_TIMEOUT(js("window.scans").toInt() >= 1, kWaitMs);
    // What the page's own script reads.
    const QString gotUser = js("document.getElementById('user').value").toString();
    const QString gotPass = js("document.getElementById('pass').value").toString();
    QCOMPARE(gotUser, fills ? asField(user) : QString());
    QCOMPARE(gotPass, fills ? asField(pass) : QString());
    if (!fills)
        return;
    server_.clearRequests();
    // Called from script, submit() sends the form without a submit event, so the body shows just
    // what the fields hold.
    js("document.forms[0].submit(); true");
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/submit"), 1, kWaitMs);
    QCOMPARE(lastSubmitted("user"), asField(user));
    QCOMPARE(lastSubmitted("pass"), asField(pass));
}

// Written out instead of QTEST_MAIN because the steps before the QApplication have to come first:
// the shared OpenGL contexts are an attribute Qt wants set before the application exists, and the
// engine's switches have to be in the environment before it starts.
int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Registered before the first page is created; the factory makes a new render-side application
    // object on each call.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    // Every *.example.test host is this machine; nothing goes through a proxy. (The engine reads
    // its switches from this variable, quotes honoured, and then ignores the program's own.)
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Appended, so that switches given from outside stay in force; the leading blank separates
    // them.
    flags += " --no-proxy-server \"--host-resolver-rules=MAP *.example.test 127.0.0.1\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    TestPasswordPages t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_passwordpages.moc"
