// The process manager without a service program: what it does with the service's requests, the
// call names of the message-type codes, calls made while no service runs, and the confirmation
// before a page opens an outside application.

#include "ProcessManager.h"
#include "TestSchemeHandler.h"
#include "ProcessManagerHost.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {
// Stands in for the application's windows and notes what the manager asks of it. Its fixed
// answers, window 3, id 42 and one rectangle, are the numbers the data rows expect.
class FakeHost : public ProcessManagerHost {
public:
    int OpenUrl(const QString& url, int sessionId, const QRect& rect, int kernel, int flags) override
    {
        // Stored in parameter order, with kernel before flags; the expected lists in
        // openUrlJson_data() follow the same order.
        opened.append(QVariantList{url, sessionId, rect, kernel, flags});
        // Taken as the id of the new window; it returns as the first argument of
        // "plugin.cr.OpenUrlFinished".
        return 42;
    }
    // Window 3 is the only one that exists, so any other id in a row means an unknown window.
    bool HasRootWindow(int id) override { return id == 3; }
    void CloseRootWindow(int id, bool force) override { closed.append(QVariantList{id, force}); }
    void HideRootWindow(int id) override { hidden.append(id); }
    // The rectangle is the same for any id. A request for an unknown window can therefore only be
    // stopped by HasRootWindow().
    QRect RootWindowGeometry(int) override { return QRect(10, 20, 300, 400); }
    void PushUserLogin(const QString& id) override { logins.append(id); }
    void PushClearMessages(const QString& id) override { cleared.append(id); }

    QList<QVariantList> opened;
    QList<QVariantList> closed;
    QList<int> hidden;
    QStringList logins;
    QStringList cleared;
};

// Counts events of type 1000 passing through the application. It returns false so that it only
// watches and the events go on to their receivers.
class QuitWatcher : public QObject {
public:
    int quits = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (int(e->type()) == 1000)
            ++quits;
        return false;
    }
};

struct Call {
    QString name;
    QVariantList arguments;
};
} // namespace

// Every test works on the one manager returned by instance(). Requests are fed in through
// OnProcessMessageNotify(); the results show up in host_, in sent_, or as the emitted signal.
class TestProcessManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void noServiceMeansNoSupervisor();
    void callsWithoutServiceAreAnswered();
    void callNamesOfCodes_data();
    void callNamesOfCodes();
    void windowRequests_data();
    void windowRequests();
    void openUrlJson_data();
    void openUrlJson();
    void pushNamesAreExact();
    void shutdownRequestQuits();
    void otherRequestsAreEmitted();
    void schemeConfirmation();

private:
    ProcessManager* manager() { return ProcessManager::instance(); }
    FakeHost host_;
    QList<Call> sent_;
};

void TestProcessManager::initTestCase()
{
    // Points at a program that is not there, and does so before the first use of instance().
    ProcessManager::SetServiceProgramForTest(QDir::current().absoluteFilePath("no-such-service"));
    ProcessManager::SetHost(&host_);
    // Sees outgoing calls even though no service is there to take them, which lets the tests check
    // names and arguments.
    ProcessManager::SetOutgoingHookForTest([this](const QString& name, const QVariantList& args) {
        sent_.append({name, args});
    });
}

void TestProcessManager::init()
{
    sent_.clear();
    // The manager was given the address of host_ once, so its contents are replaced and the object
    // stays where it is.
    host_ = FakeHost();
}

void TestProcessManager::cleanupTestCase()
{
    // The hook captures this and the host is a member of this object, so both are detached before
    // the manager is released.
    ProcessManager::SetOutgoingHookForTest(nullptr);
    ProcessManager::SetHost(nullptr);
    ProcessManager::release();
}

void TestProcessManager::noServiceMeansNoSupervisor()
{
    QVERIFY(!manager()->process());
    // A missing service does not cost the manager itself: the same instance is handed out again.
    QCOMPARE(manager(), ProcessManager::instance());
}

void TestProcessManager::callsWithoutServiceAreAnswered()
{
    int answers = 0;
    CallbackEvent got;
    // The callback refers to local variables, which works because the manager answers before
    // InvokeMethod() returns. The count is checked straight afterwards, with no event loop in
    // between.
    manager()->InvokeMethod("plugin.echo.echo", QVariantList{1}, [&](const CallbackEvent& e) {
        ++answers;
        got = e;
    });
    QCOMPARE(answers, 1);
    QVERIFY(got.code < 0);
    QVERIFY(!got.msg.empty());
    // No call-back wanted: nothing to answer, nothing breaks.
    manager()->InvokeMethod("plugin.echo.echo", QVariantList{1}, CallbackFunc());
    // Both calls reached the outgoing hook, the one without a callback included.
    QCOMPARE(sent_.size(), 2);
}

// Takes the first and last code that have names, one between them, and the neighbours on either
// side. 0x8000 and 0x8009 both give the fallback name, whose spelling is compared letter for
// letter.
void TestProcessManager::callNamesOfCodes_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0x8001") << 0x8001u << "browser-request";
    QTest::newRow("0x8003") << 0x8003u << "device-plugin-show-manager";
    QTest::newRow("0x8008") << 0x8008u << "plugin-browser-window-return_value";
    QTest::newRow("below") << 0x8000u << "unkown-module";
    QTest::newRow("above") << 0x8009u << "unkown-module";
}

void TestProcessManager::callNamesOfCodes()
{
    QFETCH(uint, code);
    QFETCH(QString, name);
    // The command form sends no arguments and the method form passes its list on; both must turn
    // the code into the same name.
    manager()->InvokeCommandByType(code, CallbackFunc());
    manager()->InvokeMethodByType(code, QVariantList{5}, CallbackFunc());
    QCOMPARE(sent_.size(), 2);
    QCOMPARE(sent_.at(0).name, name);
    QVERIFY(sent_.at(0).arguments.isEmpty());
    QCOMPARE(sent_.at(1).name, name);
    QCOMPARE(sent_.at(1).arguments, QVariantList{5});
}

// The three numbers are how many closes, hides and outgoing calls a request should cause. A row
// with only zeros is a request that is swallowed without effect.
void TestProcessManager::windowRequests_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<int>("closed");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<int>("sent");

    QTest::newRow("close") << "closeWindowByWindowId" << QVariantList{3} << 1 << 0 << 0;
    // Neither the case of the name nor the type of the id matters: the text "3" finds window 3.
    QTest::newRow("close, id as text") << "CLOSEWINDOWBYWINDOWID" << QVariantList{"3"} << 1 << 0 << 0;
    QTest::newRow("close unknown window") << "closewindowbywindowid" << QVariantList{4} << 0 << 0 << 0;
    QTest::newRow("close without id") << "closewindowbywindowid" << QVariantList() << 0 << 0 << 0;
    QTest::newRow("hide") << "HideWindowByWindowId" << QVariantList{3} << 0 << 1 << 0;
    QTest::newRow("geometry") << "getWindowGeometry" << QVariantList{3} << 0 << 0 << 1;
    // An unknown window gets no reply at all, not an empty rectangle.
    QTest::newRow("geometry of unknown window") << "getwindowgeometry" << QVariantList{9} << 0 << 0 << 0;
}

void TestProcessManager::windowRequests()
{
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    QFETCH(int, closed);
    QFETCH(int, hidden);
    QFETCH(int, sent);

    // Window requests end in the manager. The signal must stay silent even for the refused ones,
    // such as closing window 4.
    QSignalSpy emitted(manager(), &ProcessManager::OnProcessManagerMessageNotify);
    manager()->OnProcessMessageNotify(name, arguments);
    QCOMPARE(host_.closed.size(), closed);
    if (closed)
        QCOMPARE(host_.closed.at(0), (QVariantList{3, true}));
    QCOMPARE(host_.hidden.size(), hidden);
    QCOMPARE(sent_.size(), sent);
    if (sent) {
        QCOMPARE(sent_.at(0).name, QStringLiteral("plugin.ZELKA.OnGetWindowGeometry"));
        // The rectangle goes out as four plain numbers: x, y, width and height.
        QCOMPARE(sent_.at(0).arguments, (QVariantList{10, 20, 300, 400}));
    }
    QCOMPARE(emitted.size(), 0);
}

void TestProcessManager::openUrlJson_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QVariantList>("expected");

    // The position and size keys are gathered into one QRect. The kernel comes before the flags in
    // the expected list although the JSON names them the other way round.
    QTest::newRow("all keys") << "openurl"
                              << R"({"url":"http://a.test/","session_id":5,"appear_x":1,"appear_y":2,)"
                                 R"("appear_width":300,"appear_height":200,"open_flags":18,"browser_kernel":1})"
                              << true << QVariantList{"http://a.test/", 5, QRect(1, 2, 300, 200), 1, 18};
    // A session id that is not a number becomes 0, and missing keys get defaults: position -1,
    // size 0, flags -1. The unknown key is ignored, and even a missing url does not stop the
    // opening.
    QTest::newRow("defaults, any case") << "OpenUrl" << R"({"session_id":"x","other":1})" << true
                                        << QVariantList{"", 0, QRect(-1, -1, 0, 0), 0, -1};
    QTest::newRow("parse error") << "openurl" << "{url:" << false << QVariantList();
    QTest::newRow("not an object") << "openurl" << R"(["http://a.test/"])" << false << QVariantList();
    // An object without keys is refused, unlike the row with defaults, which has at least one.
    QTest::newRow("empty object") << "openurl" << "{}" << false << QVariantList();
}

void TestProcessManager::openUrlJson()
{
    QFETCH(QString, name);
    QFETCH(QString, json);
    QFETCH(bool, opens);
    QFETCH(QVariantList, expected);

    manager()->OnProcessMessageNotify(name, QVariantList{json});
    QCOMPARE(host_.opened.size(), opens ? 1 : 0);
    // A refused request must also stay unanswered, so no "OpenUrlFinished" call may go out.
    if (!opens) {
        QVERIFY(sent_.isEmpty());
        return;
    }
    QCOMPARE(host_.opened.at(0), expected);
    QCOMPARE(sent_.size(), 1);
    QCOMPARE(sent_.at(0).name, QStringLiteral("plugin.cr.OpenUrlFinished"));
    // The reply pairs the new window's id with the session id of the request, so the first row
    // gives {42, 5}.
    QCOMPARE(sent_.at(0).arguments, (QVariantList{42, expected.at(1)}));
}

// Unlike the window requests, push names must match in case. A different spelling does not reach
// the host and is treated like any unknown request.
void TestProcessManager::pushNamesAreExact()
{
    QSignalSpy emitted(manager(), &ProcessManager::OnProcessManagerMessageNotify);
    manager()->OnProcessMessageNotify("KTPNSClearMsg", QVariantList{"u1"});
    QCOMPARE(host_.cleared, QStringList{"u1"});
    manager()->OnProcessMessageNotify("ktpnsclearmsg", QVariantList{"u2"});
    manager()->OnProcessMessageNotify("ktpnsuserlogin", QVariantList{"u3"});
    QCOMPARE(host_.cleared, QStringList{"u1"});
    QVERIFY(host_.logins.isEmpty());
    // Only the two lower-case requests are emitted; the exact one was handled and kept back.
    QCOMPARE(emitted.size(), 2);
    QCOMPARE(emitted.at(0).at(0).toString(), QStringLiteral("ktpnsclearmsg"));
}

void TestProcessManager::shutdownRequestQuits()
{
    QuitWatcher watcher;
    // Installed on the application object, where a filter sees the events of all objects in the
    // main thread.
    qApp->installEventFilter(&watcher);
    manager()->OnProcessMessageNotify("Plugin-Shutdown-Application", QVariantList());
    // Taken out before the count is checked, since a failing check leaves the function and
    // destroys the watcher. The event has already been counted, as no event loop runs in between.
    qApp->removeEventFilter(&watcher);
    QCOMPARE(watcher.quits, 1);
}

// A name the manager does not handle itself is passed on with its arguments unchanged, and exactly
// once.
void TestProcessManager::otherRequestsAreEmitted()
{
    QSignalSpy emitted(manager(), &ProcessManager::OnProcessManagerMessageNotify);
    manager()->OnProcessMessageNotify("plugin-manager-status-changed", QVariantList{"a", 1});
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.at(0).at(0).toString(), QStringLiteral("plugin-manager-status-changed"));
    QCOMPARE(emitted.at(0).at(1).toList(), (QVariantList{"a", 1}));
}

// Walks one scheme through refusal, cancel, accept and remember. The steps build on each other:
// the counts in asked and opened keep growing, and the remembered scheme stays for the last two
// calls.
void TestProcessManager::schemeConfirmation()
{
    // Without a registered application for "kvtest" the manager would return false, as it does for
    // "nohandler" below.
    QVERIFY(schemetest::registerKvtestHandler());

    QStringList asked, opened, allowed;
    int answer = QDialog::Rejected;
    bool check = false;
    // The hooks replace the stored settings, the dialog and the launcher, so nothing is shown or
    // started. They hold references to the locals above, which lets later steps change the user's
    // answer by assigning answer and check.
    ProcessManager::SchemeHooks hooks;
    hooks.isAllowed = [&](const QString& s) { return allowed.contains(s); };
    hooks.addScheme = [&](const QString& s) { allowed << s; };
    hooks.ask = [&](const QString& title, bool, QWidget*, bool* always) {
        asked << title;
        *always = check;
        return answer;
    };
    hooks.openExternal = [&](const QString& url) {
        opened << url;
        return true;
    };
    ProcessManager::SetSchemeHooks(hooks);

    // False means the address is not one for an outside application: either a web address or a
    // scheme nobody handles. The user is not asked in either case.
    QVERIFY(!manager()->OpenSchemeUrl("https://a.test/", false, nullptr));
    QVERIFY(!manager()->OpenSchemeUrl("nohandler://x", false, nullptr));
    QVERIFY(asked.isEmpty());

    // Cancelled: taken care of, nothing opened.
    QVERIFY(manager()->OpenSchemeUrl("kvtest://one", false, nullptr));
    QCOMPARE(asked.size(), 1);
    // The question names the application that would be opened, not just the address.
    QVERIFY(asked.at(0).contains(QLatin1String("KV Test App")));
    QVERIFY(opened.isEmpty());

    // Accepted with the box checked: opened and the scheme remembered.
    answer = QDialog::Accepted;
    check = true;
    QVERIFY(manager()->OpenSchemeUrl("kvtest://two", true, nullptr));
    QCOMPARE(opened, QStringList{"kvtest://two"});
    // What is remembered is the bare scheme, without "://" or the rest of the address.
    QCOMPARE(allowed, QStringList{"kvtest"});

    // From a file, remembered: opened without asking; from a site it still asks.
    QVERIFY(manager()->OpenSchemeUrl("kvtest://three", true, nullptr));
    // Still two questions, from "one" and "two", while opened now holds "two" and "three".
    QCOMPARE(asked.size(), 2);
    QCOMPARE(opened.size(), 2);
    QVERIFY(manager()->OpenSchemeUrl("kvtest://four", false, nullptr));
    // The second argument is false here, so the remembered scheme does not count and a third
    // question is asked.
    QCOMPARE(asked.size(), 3);
    // Empty hooks are put back because the old ones refer to locals that end with this function.
    ProcessManager::SetSchemeHooks(ProcessManager::SchemeHooks());
}

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same unit.
QTEST_MAIN(TestProcessManager)
#include "tst_processmanager.moc"
