// The browser-handled page calls without a page engine: what each call does to the windows, what
// it answers, what it forwards, and the program-launch call with real programs.

#include "../bridge/BridgeTestSupport.h"
#include "BrowserHandledCalls.h"
#include "BrowserInvokeBridge.h"
#include "PageServices.h"
#include "QIeView.h"

#include "Application.h"
#include "Config.h"
#include "paths.h"
#include "system_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// One call that the bridge did not handle alone but passed on to the forwarder. The replacement
// forwarder set in init() fills it, so a test can check both the name and the arguments that left
// the bridge.
struct Sent {
    QString name;
    QVariantList arguments;
};

// The arguments of one call to the openUrl hook, kept as they came. rect equals QRect() when the
// page asked for no position or size.
struct Opened {
    QString url;
    int windowId;
    QRect rect;
    int kernel;
    int flags;
};

// An owner page that records the kernel switches asked of it.
class RecordingPage : public FakeOwnerPage {
public:
    explicit RecordingPage(int windowId) : FakeOwnerPage(windowId) {}
    // Only records the request and leaves the kernel field alone, so GetKernelType() keeps giving
    // what the test set, even after a switch was asked for.
    void setKernelType(int kernel, const QString& url) override { switches.append({kernel, url}); }
    int GetKernelType() override { return kernel; }
    bool IsKernelChosenByUser() override { return chosenByUser; }
    QList<QPair<int, QString>> switches;
    // 0 is the Chrome engine and 1 is IE, as the rows of domMeta_data() use them. Tests set this
    // and chosenByUser before the call they examine.
    int kernel = 0;
    bool chosenByUser = false;
};

// The upper limit for waits that poll. They end as soon as their condition holds, so a large value
// costs time only when a test fails.
const int kWaitMs = 10000;
} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each row of a
// _data() table, so no test sees the windows, answers or hooks of another. A test feeds the bridge
// through call() and then looks at one of two places: the lists filled by the hooks and the
// forwarder, or record_, where the fake target leaves the answers sent to the page.
class TestHandledCalls : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowReturnValue_data();
    void windowReturnValue();
    void openUrl_data();
    void openUrl();
    void domMeta_data();
    void domMeta();
    void windowCommands_data();
    void windowCommands();
    void closeWindowWithoutIdClosesThePage();
    void windowRects();
    void setWindowRect_data();
    void setWindowRect();
    void queries();
    void sendPageDataIsBroadcast();
    void clipboardBothWays();
    void execAnswersAndWaitsInTheLoop();
    void execDetached();
    void execIsOneAtATime();
    void execOfAMissingProgramFails();
    void embeddedIeWindow();

private:
    // The default frame 3 is what tests compare with eventFrames, to see that an answer goes back
    // to the frame that asked.
    void call(const QString& function, const QString& method, const QVariantList& arguments, int64_t frame = 3);
    QString answerOf(const QString& name) const;
    // Shared with the FakeTarget that the bridge owns, so the answers stay readable here whatever
    // happens to the bridge. A second bridge made in the same test can write into the same record.
    std::shared_ptr<TargetRecord> record_;
    std::unique_ptr<RecordingPage> owner_;
    // Holds a plain pointer to the page in owner_. Being declared after owner_, it is also
    // destroyed before it when the test object goes.
    std::unique_ptr<BrowserInvokeBridge> bridge_;
    QList<Sent> sent_;
    QList<Opened> opened_;
    QList<QPair<int, int>> shown_;
    QList<int> closed_;
    QList<QVariantMap> broadcast_;
};

// Builds a fresh page and bridge, then replaces each way out of the bridge with a lambda that
// records. The page gets window id 7 and page id 42, numbers that later checks rely on.
void TestHandledCalls::init()
{
    record_ = std::make_shared<TargetRecord>();
    sent_.clear();
    // The page is one of the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", "http://host.test");
    opened_.clear();
    shown_.clear();
    closed_.clear();
    broadcast_.clear();
    owner_.reset(new RecordingPage(7));
    owner_->SetPageId(42);
    bridge_.reset(new BrowserInvokeBridge(owner_.get(), std::unique_ptr<BridgeTarget>(
                                                            new FakeTarget(record_, "http://host.test/page"))));
    // The forwarder is static, shared by all bridges, and captures this test object, so cleanup()
    // has to take it out again. The callback is ignored: no forwarded call is ever answered here.
    BrowserInvokeBridge::SetForwarderForTest([this](const QString& name, const QVariantList& args, CallbackFunc) {
        sent_.append({name, args});
    });
    // A reference to the one shared set of hooks. Assigning a default-made Browser first drops
    // whatever an earlier test set, then the lambdas below fill in what the tests need.
    BrowserHandledCalls::Browser& hooks = BrowserHandledCalls::browser();
    hooks = BrowserHandledCalls::Browser();
    hooks.openUrl = [this](const QString& url, int id, const QRect& rect, int kernel, int flags) {
        opened_.append({url, id, rect, kernel, flags});
    };
    // Only window 7 has a geometry. For another id the hook returns false and leaves the rectangle
    // untouched, which windowRects() uses for a page with window id 0.
    hooks.windowGeometry = [](int id, QRect* geometry) {
        if (id != 7)
            return false;
        *geometry = QRect(10, 20, 640, 480);
        return true;
    };
    hooks.showWindow = [this](int id, int mode) {
        shown_.append({id, mode});
        return true;
    };
    hooks.closeWindow = [this](int id) {
        closed_.append(id);
        return true;
    };
    hooks.windowIds = []() { return QList<int>{7, 9}; };
    // Copies the properties out during the call, so the checks do not depend on how long the event
    // lives.
    hooks.broadcastEvent = [this](QCefEvent* event) { broadcast_.append(event->properties()); };
    // The two waits add up to 7000 ms, below kWaitMs, so the program-launch code can run into its
    // own limits before a test gives up.
    hooks.execStartWaitMs = 5000;
    hooks.execOutputWaitMs = 2000;
    // Stands in for the configured white list: a URL counts as listed when it contains "legacy",
    // as in the last row of openUrl_data().
    PageServices::get().isInIeWhiteList = [](const QString& url) { return url.contains(QLatin1String("legacy")); };
}

// The bridge goes before the page it points to. The hooks and the forwarder are reset as well,
// since their lambdas capture this object and must not be called after the test.
void TestHandledCalls::cleanup()
{
    bridge_.reset();
    owner_.reset();
    BrowserInvokeBridge::SetForwarderForTest(nullptr);
    BrowserHandledCalls::browser() = BrowserHandledCalls::Browser();
    PageServices::get().isInIeWhiteList = nullptr;
}

void TestHandledCalls::call(const QString& function, const QString& method, const QVariantList& arguments,
                            int64_t frame)
{
    bridge_->OnInvokeMethodNotify(1, frame, function, method, arguments);
}

// Gives the data of the first event with this name, so a test that asks twice needs a new name
// each time, such as rectA and rectB; otherwise the older answer would hide the newer. The text
// for a missing answer differs from an empty one, so "answered with nothing" and "not answered"
// stay apart.
QString TestHandledCalls::answerOf(const QString& name) const
{
    for (const auto& event : record_->events) {
        if (event.first == name)
            return event.second.properties().value(QStringLiteral("data")).toString();
    }
    return QStringLiteral("<no answer>");
}

void TestHandledCalls::windowReturnValue_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("closes");
    QTest::newRow("result closes") << "WindowReturnValue" << QVariantList{"result", R"({"ok":1})"} << true;
    QTest::newRow("any case, name as written") << "windowreturnvalue" << QVariantList{"first"} << true;
    QTest::newRow("no arguments closes") << "WindowReturnValue" << QVariantList{} << true;
    // The number 5 also checks the conversion to text: what is forwarded must be "typeTip", "5"
    // and then the window id.
    QTest::newRow("type keeps the page") << "WindowReturnValue" << QVariantList{"typeTip", 5} << false;
}

void TestHandledCalls::windowReturnValue()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, closes);
    // The page has to be visible first. Otherwise the wait for it to disappear would succeed at
    // once and prove nothing.
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    call("QClient", method, arguments);
    QCOMPARE(sent_.size(), 1);
    // The prefix is added to the method exactly as the page wrote it: "windowreturnvalue" is
    // forwarded as "plugin.ZELKA.windowreturnvalue", although matching ignores case.
    QCOMPARE(sent_.at(0).name, "plugin.ZELKA." + method);
    QVariantList texts;
    for (const QVariant& a : arguments)
        texts << a.toString();
    // The page's window id follows the texts.
    texts << owner_->GetRootWindowId();
    QCOMPARE(sent_.at(0).arguments, texts);
    // Comparing variants may convert between types, so a forwarded number 5 could pass as equal to
    // the text "5". Comparing the types as well catches that. With no arguments both sides are
    // invalid variants and agree.
    QCOMPARE(sent_.at(0).arguments.value(1).type(), texts.value(1).type());
    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(!owner_->isVisible(), kWaitMs);
    } else {
        // Gives a close that was only queued the chance to happen before the page is checked for
        // still being visible.
        QCoreApplication::processEvents();
        QVERIFY(owner_->isVisible());
    }
}

// The arguments are URL, mode, engine, window id and a comma-separated list of window features.
// Rows that open a window expect flags and a rectangle; rows in mode 0 expect a switch in the page
// itself; the others expect neither.
void TestHandledCalls::openUrl_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<int>("flags");   // -1: nothing opened
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("kernel");
    QTest::addColumn<int>("switchedTo"); // -1: no switch in the page itself
    const QString u = QStringLiteral("http://site.test/a");
    QTest::newRow("private window 800x600") << QVariantList{u, 2, 1, 5, "inprivate=yes,width=800,height=600"} << 562
                                            << QRect(0, 0, 800, 600) << 1 << -1;
    // Features that are not given count as 0: width=800 and left=100 give position (100, 0) and
    // size 800 by 0.
    QTest::newRow("size then edge keeps the size")
        << QVariantList{u, 1, 0, 5, "width=800,left=100"} << 42 << QRect(100, 0, 800, 0) << 0 << -1;
    // Order and case of the keys do not matter and an unknown key is skipped: TOP=30 and Left=40
    // become the point (40, 30), and bogus=1 changes nothing.
    QTest::newRow("edges then size, any case")
        << QVariantList{u, 3, 0, 5, "TOP=30,Left=40,Width=300,height=200,bogus=1"} << 33 << QRect(40, 30, 300, 200)
        << 0 << -1;
    QTest::newRow("stand-alone without controls") << QVariantList{u, 4, 0, 5} << 289 << QRect() << 0 << -1;
    QTest::newRow("inprivate as a number") << QVariantList{u, 0x11, 0, 5, "inprivate=1"} << 10 + 544 << QRect() << 0
                                           << -1;
    // The mode must really be a number. The text "2" is refused although it could be converted.
    QTest::newRow("mode as text does nothing") << QVariantList{u, "2", 0} << -1 << QRect() << 0 << -1;
    QTest::newRow("two arguments do nothing") << QVariantList{u, 2} << -1 << QRect() << 0 << -1;
    QTest::newRow("negative engine does nothing") << QVariantList{u, 2, -1} << -1 << QRect() << 0 << -1;
    QTest::newRow("mode 5 does nothing") << QVariantList{u, 5, 0} << -1 << QRect() << 0 << -1;
    QTest::newRow("mode 15 does nothing") << QVariantList{u, 15, 0} << -1 << QRect() << 0 << -1;
    QTest::newRow("mode 0 loads here") << QVariantList{u, 0, 0} << -1 << QRect() << 0 << 0;
    // Engine 0 is asked for, but the white list wins and the page is switched to engine 1.
    QTest::newRow("mode 0 white-listed goes to IE") << QVariantList{"http://legacy.test/", 0, 0} << -1 << QRect()
                                                    << 0 << 1;
}

void TestHandledCalls::openUrl()
{
    QFETCH(QVariantList, arguments);
    QFETCH(int, flags);
    QFETCH(QRect, rect);
    QFETCH(int, kernel);
    QFETCH(int, switchedTo);
    call("openUrl", "openUrl", arguments);
    if (flags < 0) {
        QVERIFY(opened_.isEmpty());
    } else {
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_.at(0).url, arguments.at(0).toString());
        QCOMPARE(opened_.at(0).flags, flags);
        QCOMPARE(opened_.at(0).rect, rect);
        QCOMPARE(opened_.at(0).kernel, kernel);
        QCOMPARE(opened_.at(0).windowId, arguments.size() > 3 ? arguments.at(3).toInt() : -1);
    }
    // Opening a window and switching the page exclude each other in this table, so the list of
    // switches is checked in every row, also when a window was opened.
    if (switchedTo < 0) {
        QVERIFY(owner_->switches.isEmpty());
    } else {
        QCOMPARE(owner_->switches.size(), 1);
        QCOMPARE(owner_->switches.at(0).first, switchedTo);
        QCOMPARE(owner_->switches.at(0).second, arguments.at(0).toString());
    }
}

// The content is a list separated by "|", and the first entry that is known decides.
// "other|webkit|ie-stand" skips "other" and picks webkit, so ie-stand is never reached. When that
// choice is already the running engine, nothing is switched, and a choice made by the user
// outranks the page.
void TestHandledCalls::domMeta_data()
{
    QTest::addColumn<QVariantList>("metas");
    QTest::addColumn<int>("kernel");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("switchedTo");
    QTest::newRow("ie on chrome") << QVariantList{"name=viewport&content=x", "name=renderer&content=ie-comp|ie-stand"}
                                  << 0 << false << 1;
    QTest::newRow("ie on ie") << QVariantList{"name=renderer&content=ie-comp|ie-stand"} << 1 << false << -1;
    QTest::newRow("webkit on ie") << QVariantList{"name=Renderer&content=other|webkit|ie-stand"} << 1 << false << 0;
    QTest::newRow("webkit on chrome stops") << QVariantList{"name=renderer&content=webkit|ie-stand"} << 0 << false
                                            << -1;
    QTest::newRow("chosen by the user") << QVariantList{"name=renderer&content=ie-stand"} << 0 << true << -1;
    QTest::newRow("three parts ignored") << QVariantList{"name=renderer&content=ie-stand&x=1"} << 0 << false << -1;
}

void TestHandledCalls::domMeta()
{
    QFETCH(QVariantList, metas);
    QFETCH(int, kernel);
    QFETCH(bool, chosen);
    QFETCH(int, switchedTo);
    owner_->kernel = kernel;
    owner_->chosenByUser = chosen;
    // Started before the call, so the time measured covers the whole delay before the switch.
    QElapsedTimer clock;
    clock.start();
    call("DomMeta", "DomMeta", metas);
    if (switchedTo < 0) {
        QTest::qWait(700); // the switch would come after 300 or 500 ms
        QVERIFY(owner_->switches.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(owner_->switches.size(), 1, kWaitMs);
    // The switch must not come early: IE is due after 300 ms and Chrome after 500 ms, each with 10
    // ms of tolerance for the timer.
    QVERIFY(clock.elapsed() >= (switchedTo == 1 ? 290 : 490));
    QCOMPARE(owner_->switches.at(0).first, switchedTo);
}

// Without an argument the command applies to the page's own window, 7; otherwise the first
// argument names the window. Method names match in any case.
void TestHandledCalls::windowCommands_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode");
    QTest::newRow("full screen") << "ShowFullScreenWindow" << QVariantList{3} << 3 << 5;
    QTest::newRow("minimised, own window") << "showminimizedwindow" << QVariantList{} << 7 << 2;
    QTest::newRow("normal") << "shownormalwindow" << QVariantList{9} << 9 << 1;
    QTest::newRow("maximised") << "showMaximizedWindow" << QVariantList{} << 7 << 3;
    QTest::newRow("leave full screen") << "ExitFullscreen" << QVariantList{} << 7 << 6;
}

void TestHandledCalls::windowCommands()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(int, id);
    QFETCH(int, mode);
    call("QClient", method, arguments);
    // Comparing the whole list also shows that the window was changed just once. The outer
    // parentheses keep the commas inside from splitting the macro's arguments.
    QCOMPARE(shown_, (QList<QPair<int, int>>{{id, mode}}));
    QVERIFY(sent_.isEmpty());
}

void TestHandledCalls::closeWindowWithoutIdClosesThePage()
{
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    // With an id the close goes to the hook, and the page that asked stays open even though
    // another window is closed.
    call("QClient", "CloseWindow", {12});
    QCOMPARE(closed_, QList<int>{12});
    QVERIFY(owner_->isVisible());
    call("QClient", "closewindow", {});
    QTRY_VERIFY_WITH_TIMEOUT(!owner_->isVisible(), kWaitMs);
}

void TestHandledCalls::windowRects()
{
    call("getWindowRect", "getWindowRect", {"rectA"});
    QCOMPARE(answerOf("rectA"), QStringLiteral("10,20,640,480"));
    QCOMPARE(record_->eventFrames.value(0), int64_t(3));
    // A page without a recorded window.
    owner_.reset(new RecordingPage(0));
    bridge_.reset(new BrowserInvokeBridge(owner_.get(), std::unique_ptr<BridgeTarget>(new FakeTarget(record_, "x"))));
    // The record still holds rectA from the first bridge, hence the new name. The windowGeometry
    // hook refuses id 0, and the page gets four zeros rather than no answer.
    call("getWindowRect", "getWindowRect", {"rectB"});
    QCOMPARE(answerOf("rectB"), QStringLiteral("0,0,0,0"));
    // One argument too many makes the call invalid: it is dropped without any answer, unlike the
    // unknown window above.
    call("getWindowRect", "getWindowRect", {"rectC", 1});
    QCOMPARE(answerOf("rectC"), QStringLiteral("<no answer>"));
}

// The arguments are x, y, width and height. A position of -1 keeps the old one, and a width or
// height that is too small keeps the old size: {-1, -1, 99, 200} changes only the height, from 300
// to 200. With fewer than four arguments nothing changes.
void TestHandledCalls::setWindowRect_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QRect>("expected");
    const QRect start(50, 60, 400, 300);
    QTest::newRow("all four") << QVariantList{100, 120, 500, 350} << QRect(100, 120, 500, 350);
    QTest::newRow("width 99 kept") << QVariantList{-1, -1, 99, 200} << QRect(50, 60, 400, 200);
    QTest::newRow("moves keep the size") << QVariantList{10, 20, 0, 0} << QRect(10, 20, 400, 300);
    QTest::newRow("three arguments ignored") << QVariantList{10, 20, 500} << start;
}

void TestHandledCalls::setWindowRect()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QRect, expected);
    owner_->setGeometry(50, 60, 400, 300);
    call("setWindowRect", "setWindowRect", arguments);
    QCOMPARE(owner_->geometry(), expected);
}

void TestHandledCalls::queries()
{
    call("QClient", "RootWindowIds", {"ids"});
    // Compared as parsed objects, so key order and spacing in the answer do not matter. cid is the
    // asking page's window, and ids comes from the windowIds hook.
    QCOMPARE(QJsonDocument::fromJson(answerOf("ids").toUtf8()).object(),
             (QJsonObject{{"cid", 7}, {"ids", QJsonArray{7, 9}}}));
    call("QClient", "GetBrowserVersionCode", {"code"});
    QCOMPARE(answerOf("code"), QString::number(GetIncrementalVersion()));
    call("QClient", "getbrowserversion", {"version"});
    const QStringList parts = answerOf("version").split(QLatin1Char(','));
    // The answer has five fields joined by commas, and the file description is one of them. Each
    // comma inside it adds a part: a description with one comma gives 6. The fields after it are
    // therefore counted from the end.
    QCOMPARE(parts.size(), 5 + Application::GetFileDescription().count(QLatin1Char(',')));
    QCOMPARE(parts.at(parts.size() - 2), QSysInfo::kernelType());
    QVERIFY(answerOf("version").contains(QStringLiteral("(%1)").arg(GetIncrementalVersion())));
    // The engine version from the user agent: "Chrome/<digits and dots>".
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)+$")).match(parts.at(parts.size() - 3)).hasMatch());
    call("QClient", "setautologinsubmit", {1});
    QVERIFY(owner_->IsAutoSubmit());
    call("QClient", "setAutoLoginSubmit", {0});
    QVERIFY(!owner_->IsAutoSubmit());
    call("QClient", "GetIP", {"ip"});
    QCOMPARE(answerOf("ip"), system_utils::GetIP());
    call("QClient", "getmac", {"mac"}); // exact name only: forwarded
    QCOMPARE(answerOf("mac"), QStringLiteral("<no answer>"));
    // A single forwarded call also proves that none of the queries before it was forwarded.
    QCOMPARE(sent_.size(), 1);
    QCOMPARE(sent_.at(0).name, QStringLiteral("getmac"));
}

void TestHandledCalls::sendPageDataIsBroadcast()
{
    call("QClient", "SendPageData", {"hello"});
    QCOMPARE(broadcast_.size(), 1);
    QCOMPARE(broadcast_.at(0).value("data").toString(), QStringLiteral("hello"));
    QCOMPARE(broadcast_.at(0).value("pageid").toInt(), 42);
    QCOMPARE(broadcast_.at(0).value("code").toInt(), 0);
    call("QClient", "SendPageData", {});
    // Without data there is nothing to send, so the count stays at 1 from the first call.
    QCOMPARE(broadcast_.size(), 1);
}

void TestHandledCalls::clipboardBothWays()
{
    const QString text = QStringLiteral("Zeile 1 – 病历");
    call("QClient", "clipboard.writeText", {text});
    // A separate program reads the clipboard, so the text has to leave this process for real
    // instead of being found again in Qt's own copy. The non-ASCII text would show a wrong
    // encoding on the way.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    // The clipboard's owner is this process: keep its loop turning while xclip asks.
    QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, kWaitMs);
    QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), text);

    QProcess writer;
    writer.start("xclip", {"-selection", "clipboard", "-i"});
    QVERIFY(writer.waitForStarted());
    writer.write(QStringLiteral("from outside 外").toUtf8());
    // xclip reads its input to the end before it offers the text, so the channel has to be closed
    // for the clipboard to change.
    writer.closeWriteChannel();
    // News of the change arrives through the event loop. Asking the bridge before that could still
    // give the older text.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), QStringLiteral("from outside 外"), kWaitMs);
    call("QClient", "Clipboard.ReadText", {"clip"});
    QCOMPARE(answerOf("clip"), QStringLiteral("from outside 外"));
}

void TestHandledCalls::execAnswersAndWaitsInTheLoop()
{
    // The method is the program, and the last argument, because it contains "onLambda", is the
    // name to answer under. Only the two words before it reach echo.
    call("exec", "echo", {"héllo", "wörld", "cb_onLambda_1"});
    // Not answered inside the call: the window goes on meanwhile.
    QCOMPARE(answerOf("cb_onLambda_1"), QStringLiteral("<no answer>"));
    QTRY_COMPARE_WITH_TIMEOUT(answerOf("cb_onLambda_1"), QStringLiteral("héllo wörld\n"), kWaitMs);
    QCOMPARE(record_->events.at(0).second.properties().value("code").toInt(), 0);
    QCOMPARE(record_->eventFrames.at(0), int64_t(3));
    // "onLambda" only counts as the answer name in the last place.
    call("exec", "echo", {"x_onLambda", "-n", "cb_onLambda_2"});
    // Both leading arguments reach echo unchanged. "-n" is printed as text because echo takes
    // options only before the first word.
    QTRY_COMPARE_WITH_TIMEOUT(answerOf("cb_onLambda_2"), QStringLiteral("x_onLambda -n\n"), kWaitMs);
}

void TestHandledCalls::execDetached()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("made");
    // The leading "-d" asks for a detached start and is not passed on. touch would otherwise take
    // the path as a date and create no such file, so the marker proves that it was removed.
    call("exec", "touch", {"-d", marker, "cb_onLambda"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), kWaitMs);
    QCOMPARE(answerOf("cb_onLambda"), QStringLiteral("<no answer>"));
    // A detached program is not kept by the bridge, so it does not block a later launch either.
    QVERIFY(!bridge_->execProcess());
}

void TestHandledCalls::execIsOneAtATime()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("second");
    // Three seconds leave time to try a second launch while this one runs, and stay well below
    // kWaitMs for the wait further down.
    call("exec", "sleep", {"3"});
    QTRY_VERIFY_WITH_TIMEOUT(bridge_->execProcess() && bridge_->execProcess()->state() == QProcess::Running, kWaitMs);
    call("exec", "touch", {marker, "cb_onLambda"});
    QCOMPARE(answerOf("cb_onLambda"), QStringLiteral("<no answer>"));
    QVERIFY(bridge_->execProcess()->waitForFinished(kWaitMs));
    // Checked only after the first program ended: the second launch was dropped, not queued for
    // later.
    QVERIFY(!QFileInfo::exists(marker));
    // Once it ended, the page may start the next.
    call("exec", "touch", {marker, "cb_onLambda"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), kWaitMs);
}

void TestHandledCalls::execOfAMissingProgramFails()
{
    call("exec", "/nonexistent/program-kv", {"a", "cb_onLambda"});
    QTRY_VERIFY_WITH_TIMEOUT(!record_->events.isEmpty(), kWaitMs);
    // A program that cannot be started still gives the page an event. Its negative code sets it
    // apart from the 0 of the successful echo.
    QVERIFY(record_->events.at(0).second.properties().value("code").toInt() < 0);
}

void TestHandledCalls::embeddedIeWindow()
{
    // Nothing to show or move before the page made it.
    call("QClient", "onShowIEWindowOfEmbed", {1, 2, 300, 200});
    // With false as second argument the lookup gives null as long as there is no view, so it can
    // check that the calls before it made none.
    QVERIFY(!BrowserHandledCalls::EmbeddedIeView(bridge_.get(), false));
    call("QClient", "onInitIEWindowOfEmbed", {});
    QVERIFY(!BrowserHandledCalls::EmbeddedIeView(bridge_.get(), false));

    // The method also matches with a suffix, here "_1". The arguments are the URL followed by x,
    // y, width and height; the move call further down takes the same four numbers without a URL.
    call("QClient", "onInitIEWindowOfEmbed_1", {"about:blank", 10, 20, 300, 200});
    QIeView* ie = BrowserHandledCalls::EmbeddedIeView(bridge_.get(), false);
    QVERIFY(ie);
    QTRY_VERIFY_WITH_TIMEOUT(ie->isVisible(), kWaitMs);
    QCOMPARE(ie->geometry(), QRect(10, 20, 300, 200));
    call("QClient", "onMoveIEWindowOfEmbed", {40, 50, 320, 240});
    QCOMPARE(ie->geometry(), QRect(40, 50, 320, 240));
    call("QClient", "onHideIEWindowOfEmbed", {});
    QVERIFY(!ie->isVisible());
    // Without arguments the view comes back as it was hidden. The check below shows that it is the
    // same object, not a new one.
    call("QClient", "onShowIEWindowOfEmbed", {});
    QVERIFY(ie->isVisible());
    QCOMPARE(BrowserHandledCalls::EmbeddedIeView(bridge_.get(), false), ie);
    // It goes with its bridge.
    QPointer<QIeView> gone(ie);
    bridge_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!gone, kWaitMs);
}

// Creates the application object that the widgets and the clipboard need, then runs the private
// slots of the class as tests.
QTEST_MAIN(TestHandledCalls)
#include "tst_handledcalls.moc"
