// The scripting bridge without a page engine: how page calls are routed and forwarded, how
// replies reach the page, transfer paths, queries, and replies that come after the bridge is gone.

#include "BridgeTestSupport.h"
#include "BrowserInvokeBridge.h"
#include "Config.h"

#include "paths.h"
#include "system_utils.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A call that reached the forwarder hook installed by init(). The callback is kept with it so that
// a test can play the service: answer once, answer several times, or answer after the bridge has
// been destroyed.
struct Sent {
    QString name;
    QVariantList arguments;
    CallbackFunc callback;
};
} // namespace


// The tests call the bridge's handlers directly and then read three recorders: sent_ for forwarded
// calls, owner_ for page service calls, and record_ for the events and query answers that reached
// the target. QtTest runs init() and cleanup() around every test function and every data row, so a
// row starts with empty recorders and its own bridge.
class TestInvokeBridge : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void routing_data();
    void routing();
    void pluginCallsCarryTheWindowIdAsLong();
    void pageServiceCallsGoToTheOwnerPage();
    void browserCallsAreNotForwarded();
    void replies_data();
    void replies();
    void everyReplyOfOneCallIsAnEvent();
    void answerForAGoneDocumentIsDropped();
    void lateReplyAfterTheBridgeIsGoneIsDropped();
    void transferPathsBecomeLocalAndStayInside();
    void queriesAnsweredHereOrForwarded();

private:
    BrowserInvokeBridge* makeBridge(int windowId = 7, const QString& url = QStringLiteral("http://host.test/page"));
    // Shared with the fake target that the bridge owns, so the deliveries can still be read after
    // bridge_ has been reset.
    std::shared_ptr<TargetRecord> record_;
    // Declared before bridge_ on purpose: members are destroyed in reverse order, so the bridge
    // goes before the page whose raw pointer it was given.
    std::unique_ptr<FakeOwnerPage> owner_;
    std::unique_ptr<BrowserInvokeBridge> bridge_;
    QList<Sent> sent_;
};

// The default window id 7 is the number routing_data() expects in front of plugin arguments, and
// the default URL belongs to an origin that init() lists as trusted. The returned pointer stays
// owned by bridge_ and is good until the next makeBridge() or cleanup().
BrowserInvokeBridge* TestInvokeBridge::makeBridge(int windowId, const QString& url)
{
    owner_.reset(new FakeOwnerPage(windowId));
    bridge_.reset(new BrowserInvokeBridge(owner_.get(), std::unique_ptr<BridgeTarget>(new FakeTarget(record_, url))));
    return bridge_.get();
}

void TestInvokeBridge::init()
{
    // A fresh record for each run, so event and answer counts start at zero.
    record_ = std::make_shared<TargetRecord>();
    sent_.clear();
    // The pages of these tests are the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", "http://host.test;http://files.test");
    // The hook only stores the call; nothing answers it until a test invokes the stored callback.
    // It is set through a static function and captures this, so it stays in force for every bridge
    // made until cleanup() takes it out.
    BrowserInvokeBridge::SetForwarderForTest([this](const QString& name, const QVariantList& args, CallbackFunc cb) {
        sent_.append({name, args, cb});
    });
}

void TestInvokeBridge::cleanup()
{
    // The bridge was built with a raw pointer to the owner page, so it has to go first.
    bridge_.reset();
    owner_.reset();
    // The hook holds this, so it must not stay installed once the test object is done.
    BrowserInvokeBridge::SetForwarderForTest(nullptr);
}

// Each row is one page call plus what the forwarder should see. When forwarded is false,
// sentArguments is left empty and routing() does not read it.
void TestInvokeBridge::routing_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<QVariantList>("sentArguments");

    const QVariantList args{1, QStringLiteral("a")};
    // The owner page's window id is put in front of the page's own arguments: {1, "a"} goes out as
    // {7, 1, "a"}.
    QTest::newRow("plugin call gets the window id") << "invokeMethod" << "plugin.Packwell.getPackagesConfigInfo"
                                                     << args << true << QVariantList{7, 1, QStringLiteral("a")};
    // Without the "plugin." prefix no window id is added, so both arguments arrive as the page
    // gave them.
    QTest::newRow("other names go unchanged") << "invokeMethod" << "Gearlink.readCard" << args << true << args;
    QTest::newRow("--IE with arguments is ignored") << "invokeMethod" << "--IE" << QVariantList{1} << false
                                                    << QVariantList();
    // The row's data spells the name "--Chrome", so it also covers a change of case. As with
    // "--IE", a single argument is enough to keep the call from being forwarded.
    QTest::newRow("--chrome with arguments is ignored") << "invokeMethod" << "--Chrome" << QVariantList{1} << false
                                                        << QVariantList();
    QTest::newRow("--IE without arguments is forwarded") << "invokeMethod" << "--IE" << QVariantList() << true
                                                         << QVariantList();
    QTest::newRow("browser table name any case") << "invokeMethod" << "CloseWindow" << QVariantList() << false
                                                 << QVariantList();
    // This row and the next differ only in case: "GetIP" stays in the browser and "getip" goes to
    // the forwarder. That is unlike the row above, where case does not matter.
    QTest::newRow("GetIP exact is the browser's") << "invokeMethod" << "GetIP" << QVariantList{"cb"} << false
                                                  << QVariantList();
    QTest::newRow("getip lower case is forwarded") << "invokeMethod" << "getip" << QVariantList{"cb"} << true
                                                   << QVariantList{"cb"};
    QTest::newRow("embedded IE") << "invokeMethod" << "onShowIEWindowOfEmbed" << QVariantList{1, 2, 3, 4} << false
                                 << QVariantList();
    // Here the function name itself is the browser call, with no "invokeMethod" around it.
    QTest::newRow("browser function") << "openUrl" << "openUrl" << QVariantList{"http://x", 1, 0} << false
                                      << QVariantList();
    // There is no first argument to turn into a path, and the empty list must pass through
    // unharmed. No window id is expected either, although the name starts with "plugin.".
    QTest::newRow("transfer call without arguments") << "invokeMethod" << "plugin.ftp.upload" << QVariantList()
                                                     << true << QVariantList();
}

void TestInvokeBridge::routing()
{
    QFETCH(QString, function);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, forwarded);
    QFETCH(QVariantList, sentArguments);

    makeBridge()->OnInvokeMethodNotify(1, 5, function, method, arguments);
    // QCOMPARE leaves the function on a mismatch, so sent_.at(0) below is reached only when there
    // is exactly one entry.
    QCOMPARE(sent_.size(), forwarded ? 1 : 0);
    if (forwarded) {
        QCOMPARE(sent_.at(0).name, method);
        QCOMPARE(sent_.at(0).arguments.size(), sentArguments.size());
        // Values are compared as text, so a long 7 that was sent matches the int 7 in the row. The
        // type itself is checked in pluginCallsCarryTheWindowIdAsLong().
        for (int i = 0; i < sentArguments.size(); ++i)
            QCOMPARE(sent_.at(0).arguments.at(i).toString(), sentArguments.at(i).toString());
        // A forwarded call is expected to carry a callback even when the page passed no arguments
        // at all.
        QVERIFY(sent_.at(0).callback);
    }
}

// Pins the type of the added id, which the text comparison in routing() cannot see.
void TestInvokeBridge::pluginCallsCarryTheWindowIdAsLong()
{
    makeBridge(7)->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.echo", QVariantList{"x"});
    QCOMPARE(sent_.size(), 1);
    // A plain QVariant(7) would hold an int and fail here, so the id has to be stored explicitly
    // as a long.
    QCOMPARE(sent_.at(0).arguments.at(0).userType(), qMetaTypeId<long>());
    QCOMPARE(sent_.at(0).arguments.at(0).value<long>(), 7L);

    // A page outside any root window sends 0.
    sent_.clear();
    // The page passes no arguments, yet one is sent: the id is added even when it is 0 and the
    // list is empty.
    makeBridge(0)->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.echo", QVariantList{});
    QCOMPARE(sent_.at(0).arguments, QVariantList{QVariant::fromValue<long>(0)});
}

void TestInvokeBridge::pageServiceCallsGoToTheOwnerPage()
{
    BrowserInvokeBridge* bridge = makeBridge();
    // The function name alone decides the route, and the page's arguments reach the owner page
    // unchanged.
    bridge->OnInvokeMethodNotify(1, 5, "KTPNSSubscribe", "KTPNSSubscribe", QVariantList{"topic"});
    bridge->OnInvokeMethodNotify(1, 6, "frameContexReleased", "frameContexReleased", QVariantList());
    QCOMPARE(owner_->serviceCalls.size(), 2);
    QCOMPARE(owner_->serviceCalls.at(0).first, QStringLiteral("KTPNSSubscribe"));
    QCOMPARE(owner_->serviceCalls.at(0).second, QVariantList{"topic"});
    QVERIFY(sent_.isEmpty());
}

void TestInvokeBridge::browserCallsAreNotForwarded()
{
    BrowserInvokeBridge* bridge = makeBridge();
    QSignalSpy notification(bridge, &BrowserInvokeBridge::OnRemoteNotification);
    QSignalSpy password(bridge, &BrowserInvokeBridge::framePasswordChanging);
    // Of the two notification calls only the one with both a title and a body may raise the
    // signal. The second has a single argument and is dropped, which is why the spy counts one.
    bridge->OnInvokeMethodNotify(1, 5, "notification", "notification", QVariantList{"Title", "Body"});
    bridge->OnInvokeMethodNotify(1, 5, "notification", "notification", QVariantList{"only one"});
    // Sent from frame 9 so that the frame id can be told apart from the 5 used above; the signal
    // must carry it as its second argument.
    bridge->OnInvokeMethodNotify(2, 9, "invokeMethod", "savePassword.formSubmit", QVariantList{"u"});
    QCOMPARE(notification.size(), 1);
    QCOMPARE(notification.at(0).at(0).toString(), QStringLiteral("Title"));
    QCOMPARE(notification.at(0).at(1).toString(), QStringLiteral("Body"));
    QCOMPARE(password.size(), 1);
    QCOMPARE(password.at(0).at(1).toLongLong(), 9LL);
    QVERIFY(sent_.isEmpty());
}

// The data column is the text the page should find in the event's "data" property, whatever type
// the response had.
void TestInvokeBridge::replies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QVariant>("response");
    QTest::addColumn<QString>("data");

    // With a failing code the message takes the place of the response, so the "x" must not show
    // up.
    QTest::newRow("failure carries the message") << -99 << "Plugin is not found" << QVariant(QStringLiteral("x"))
                                                 << "Plugin is not found";
    // Text is passed as it is, without the quotes that JSON would add.
    QTest::newRow("text") << 0 << "" << QVariant(QStringLiteral("hello")) << "hello";
    QTest::newRow("number") << 0 << "" << QVariant(42) << "42";
    QTest::newRow("list as JSON") << 0 << "" << QVariant(QVariantList{1, QStringLiteral("a"), true})
                                  << "[1,\"a\",true]";
    // An empty list still becomes "[]" and not an empty string, so the page can parse it like any
    // other list.
    QTest::newRow("empty list as JSON") << 0 << "" << QVariant(QVariantList()) << "[]";
    QTest::newRow("map as JSON") << 0 << "" << QVariant(QVariantMap{{"k", QVariantList{2}}}) << "{\"k\":[2]}";
}

// Makes a real call first, so the callback under test is the one the bridge itself built for frame
// 5, and then answers it with the row's values.
void TestInvokeBridge::replies()
{
    QFETCH(int, code);
    QFETCH(QString, msg);
    QFETCH(QVariant, response);
    QFETCH(QString, data);

    makeBridge()->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.echo", QVariantList{"cb_1"});
    QCOMPARE(sent_.size(), 1);
    CallbackEvent event;
    event.code = code;
    event.msg = msg.toStdString();
    // The reply's function name decides which listener on the page is addressed; it comes back as
    // the first half of the recorded event.
    event.funcName = "cb_1";
    event.response = response;
    sent_.at(0).callback(event);

    QCOMPARE(record_->events.size(), 1);
    QCOMPARE(record_->events.at(0).first, QStringLiteral("cb_1"));
    // Only the frame that called hears the answer.
    QCOMPARE(record_->eventFrames.at(0), int64_t(5));
    const QCefEvent& e = record_->events.at(0).second;
    // The event's own name is the same in all rows; the listener name travels beside it, not
    // inside it.
    QCOMPARE(e.eventName(), QStringLiteral("callbackEvent"));
    QCOMPARE(e.property("data").toString(), data);
    QCOMPARE(e.property("code").toInt(), code);
}

// A callback is not used up by its first answer: two replies to one call give two events.
void TestInvokeBridge::everyReplyOfOneCallIsAnEvent()
{
    makeBridge()->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.twice", QVariantList{"cb"});
    CallbackEvent event;
    event.code = 0;
    event.funcName = "cb";
    sent_.at(0).callback(event);
    sent_.at(0).callback(event);
    QCOMPARE(record_->events.size(), 2);

    // No name: the page asked for no answer.
    event.funcName.clear();
    // The callback still runs, but an empty name leaves nobody to address, so the count stays at
    // two.
    sent_.at(0).callback(event);
    QCOMPARE(record_->events.size(), 2);
}

// A reply belongs to the document that made the call, not just to its frame. Both frames use the
// same callback name, so only the frame and its document can tell the answers apart.
void TestInvokeBridge::answerForAGoneDocumentIsDropped()
{
    BrowserInvokeBridge* bridge = makeBridge();
    bridge->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.slow", QVariantList{"cb"});
    bridge->OnInvokeMethodNotify(1, 6, "invokeMethod", "plugin.echo.slow", QVariantList{"cb"});
    // Frame 5 navigated to its next document (or went away) before the answers came.
    record_->documents.insert(5, 2);
    CallbackEvent event;
    event.code = 0;
    event.funcName = "cb";
    // The answer for frame 5 is thrown away because its document changed after the call, while
    // frame 6 still shows the one that asked. That leaves one event, for frame 6.
    sent_.at(0).callback(event);
    sent_.at(1).callback(event);
    QCOMPARE(record_->events.size(), 1);
    QCOMPARE(record_->eventFrames.at(0), int64_t(6));
    // Frame 6 was left alone until here, so its first answer came through. With its document set
    // to 0 the same callback delivers nothing more, and the count stays at one.
    record_->documents.insert(6, 0);
    sent_.at(1).callback(event);
    QCOMPARE(record_->events.size(), 1);
}

void TestInvokeBridge::lateReplyAfterTheBridgeIsGoneIsDropped()
{
    makeBridge()->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.late", QVariantList{"cb"});
    // A copy of the callback, as a slow service would hold it. It must notice that the bridge is
    // gone before touching it.
    CallbackFunc kept = sent_.at(0).callback;
    bridge_.reset();
    CallbackEvent event;
    event.code = 0;
    event.funcName = "cb";
    kept(event);
    QVERIFY(record_->events.isEmpty());
}

// The first argument of a transfer call is a comma-separated list of files. The test follows it
// through a whole call first, then asks the static helpers directly about trusted, untrusted and
// opaque origins.
void TestInvokeBridge::transferPathsBecomeLocalAndStayInside()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("a.txt");
    QFile file(existing);
    // The file has to exist, because it serves as the absolute path that a trusted page may name.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString url = QStringLiteral("http://files.test/upload.html");
    // The expected place of a relative name: a path in a folder that belongs to the page's host,
    // as the check on "files.test" shows.
    const QString local = QString::fromStdString(GetHostFilePath(url, QStringLiteral("b.png")));
    QVERIFY(!local.isEmpty());
    QVERIFY(local.contains(QLatin1String("files.test")));

    // The page's origin is trusted, so the existing absolute path is kept and "b.png" alone is
    // replaced by its local path. The order of the list stays the same.
    makeBridge(7, url)->OnInvokeMethodNotify(1, 5, "invokeMethod", "ftp.upload",
                                             QVariantList{existing + ",b.png", "ftp://server/dir", "cb"});
    QCOMPARE(sent_.size(), 1);
    QCOMPARE(sent_.at(0).name, QStringLiteral("ftp.upload"));
    // Three arguments in and three out: "ftp.upload" has no "plugin." prefix and so gets no window
    // id.
    QCOMPARE(sent_.at(0).arguments.size(), 3);
    QCOMPARE(sent_.at(0).arguments.at(0).toString(), existing + QLatin1Char(',') + local);
    QCOMPARE(sent_.at(0).arguments.at(1).toString(), QStringLiteral("ftp://server/dir"));

    // A name that would lead out of the host's folder is dropped, never resolved outside it.
    QCOMPARE(BrowserInvokeBridge::ResolveTransferPaths(url, QStringLiteral("../../etc/passwd,b.png"), true), local);
    // Trust does not help an absolute path where no file is expected. As it was the only entry,
    // the result is an empty string.
    QCOMPARE(BrowserInvokeBridge::ResolveTransferPaths(url, QStringLiteral("/etc/passwd.none"), true), QString());
    // An untrusted origin sends only what lies in its own folder; an opaque one has none.
    QCOMPARE(BrowserInvokeBridge::ResolveTransferPaths(url, existing + ",b.png", false), local);
    // One entry outside the host's folder is enough for a yes, even with a harmless relative name
    // beside it.
    QVERIFY(BrowserInvokeBridge::NamesFilesElsewhere(url, existing + ",b.png"));
    // A relative name and the full path of the same file both count as inside the folder.
    QVERIFY(!BrowserInvokeBridge::NamesFilesElsewhere(url, "b.png," + local));
    QCOMPARE(BrowserInvokeBridge::ResolveTransferPaths(QStringLiteral("null"), QStringLiteral("b.png"), false), QString());
    // A relative name is never taken from the working folder, even where it names a file there.
    QFile here(QStringLiteral("here.txt"));
    // The file must really be in the working folder, or the check below could pass without showing
    // which of the two places wins.
    QVERIFY(here.open(QIODevice::WriteOnly));
    here.close();
    QCOMPARE(BrowserInvokeBridge::ResolveTransferPaths(url, QStringLiteral("here.txt"), true),
             QString::fromStdString(GetHostFilePath(url, QStringLiteral("here.txt"))));
}

// Queries are matched by exact case, like "GetIP" in routing_data(), and are answered through
// their id instead of a listener name.
void TestInvokeBridge::queriesAnsweredHereOrForwarded()
{
    BrowserInvokeBridge* bridge = makeBridge();
    bridge->OnProcessQueryRequest(QCefQuery(QStringLiteral("GetIP"), 11));
    bridge->OnProcessQueryRequest(QCefQuery(QStringLiteral("GetMac"), 12));
    // Both answers are there as soon as the calls return and in the order asked, with no forwarder
    // involved.
    QCOMPARE(record_->answers.size(), 2);
    QCOMPARE(record_->answers.at(0).id(), 11LL);
    QVERIFY(record_->answers.at(0).result());
    QCOMPARE(record_->answers.at(0).response(), system_utils::GetIP());
    QCOMPARE(record_->answers.at(1).response(), system_utils::GetMac(false));
    QVERIFY(sent_.isEmpty());

    // The lower-case text is not one the browser answers, so it is forwarded under the fixed name
    // "request" with the query text as its only argument.
    bridge->OnProcessQueryRequest(QCefQuery(QStringLiteral("getip"), 13));
    QCOMPARE(sent_.size(), 1);
    QCOMPARE(sent_.at(0).name, QStringLiteral("request"));
    QCOMPARE(sent_.at(0).arguments, QVariantList{"getip"});
    CallbackEvent event;
    event.code = 0;
    // No function name is set here. For a page call that would mean no answer, but a query is
    // still answered, and its list becomes JSON text as in replies().
    event.response = QVariantList{1, 2};
    sent_.at(0).callback(event);
    QCOMPARE(record_->answers.size(), 3);
    QCOMPARE(record_->answers.at(2).id(), 13LL);
    QVERIFY(record_->answers.at(2).result());
    QCOMPARE(record_->answers.at(2).response(), QStringLiteral("[1,2]"));
}

QTEST_MAIN(TestInvokeBridge)
#include "tst_invokebridge.moc"
