// The render application objects and the render delegate without the engine: process types,
// schemes, the page objects put on every window, event dispatch to the right client, context
// release, the focus report and the DOM requests of the browser.

#include "../support/FakeCef.h"
#include "../support/V8Describe.h"

#include "ClientAppOther.h"
#include "QCefViewDefaultRenderDelegate.h"
#include "QCefViewRenderApp.h"

#include "Config.h"
#include "TrustedOrigins.h"

#include <QElapsedTimer>

#include <atomic>
#include <QProcess>
#include <QSemaphore>
#include <QtTest>

// Every test starts from a fresh app, browser 3 and main frame 10, all made in init(). Page
// contexts are made through createContext(), which plays the engine's part, and clientOf() then
// finds the client that the delegate keeps for a frame.
class RenderAppTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void synchronousCallsOfUntrustedDocumentsAreRefused();
    void processType_data();
    void processType();
    void everyAppRegistersTheSchemes();
    void helperWithoutTypeExitsAtOnce();
    void contextGetsReadOnlyPageObjects();
    void triggerEventNotify_data();
    void triggerEventNotify();
    void framesHaveIndependentClients();
    void releaseDropsTheClientAndTellsTheBrowser();
    void newContextReplacesTheOldClient();
    void queryAnswerGoesToTheRouter();
    void focusReport_data();
    void focusReport();
    void focusWithoutFrameSendsNothing();
    void domVisistRunsOverTheMainFrame_data();
    void domVisistRunsOverTheMainFrame();
    void selectionTextIsAnswered_data();
    void selectionTextIsAnswered();
    void synchronousCallIsBoundedInTime();

private:
    CefRefPtr<CefV8Context> createContext(CefRefPtr<FakeFrame> frame);
    CefRefPtr<QCefClient> clientOf(CefRefPtr<FakeFrame> frame);
    QCefViewDefaultRenderDelegate::RenderDelegate *delegate();
    CefRefPtr<CefProcessMessage> triggerMessage(const QString &event);

    CefRefPtr<QCefViewRenderApp> app_;
    CefRefPtr<FakeBrowser> browser_;
    CefRefPtr<FakeFrame> main_;
    // Shared by the contexts of one test; it records the calls made to page functions, with the
    // function's id and arguments.
    std::shared_ptr<RecordingChannel> channel_;
    // Holds the contexts made by createContext() so that cleanup() can invalidate them, including
    // those whose return value a test ignored.
    std::vector<CefRefPtr<CefV8Context>> contexts_;
};

void RenderAppTest::init()
{
    app_ = new QCefViewRenderApp();
    // Called by hand because no engine is there to do it; it has to come before the first
    // OnContextCreated().
    app_->OnWebKitInitialized();
    browser_ = new FakeBrowser(3);
    // The address must belong to the origin listed below, or the synchronous calls made from the
    // main frame would be refused.
    main_ = browser_->addFrame(10, true, "http://site.test/");
    channel_ = std::make_shared<RecordingChannel>();
    // The page is one of the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", "http://site.test");
}

void RenderAppTest::cleanup()
{
    // Contexts are invalidated while the browser, the frames and the app still exist, and only
    // then are the references dropped. channel_ needs no reset here because init() replaces it.
    for (auto &c : contexts_)
        c->invalidate();
    contexts_.clear();
    browser_->clear();
    main_ = nullptr;
    browser_ = nullptr;
    app_ = nullptr;
}

QCefViewDefaultRenderDelegate::RenderDelegate *RenderAppTest::delegate()
{
    // The cast is unchecked: it relies on the list not being empty and on its first entry being
    // the default render delegate.
    return static_cast<QCefViewDefaultRenderDelegate::RenderDelegate *>(app_->delegates().begin()->get());
}

CefRefPtr<CefV8Context> RenderAppTest::createContext(CefRefPtr<FakeFrame> frame)
{
    CefRefPtr<CefV8Context> c = CefV8Context::Create(browser_.get(), frame.get(), channel_);
    // The frame gets its context before OnContextCreated() runs, and the call is made with the
    // context entered, as the engine does it. The context is left exited on return, so a test that
    // wants to run inside it has to enter it again.
    frame->setContext(c);
    contexts_.push_back(c);
    c->Enter();
    app_->OnContextCreated(browser_.get(), frame.get(), c);
    c->Exit();
    return c;
}

CefRefPtr<QCefClient> RenderAppTest::clientOf(CefRefPtr<FakeFrame> frame)
{
    // Clients are kept by browser and frame identifier together. The result is null once the
    // frame's context has been released.
    return delegate()->client(browser_->GetIdentifier(), frame->GetIdentifier());
}

CefRefPtr<CefProcessMessage> RenderAppTest::triggerMessage(const QString &event)
{
    // The well-formed message: the event name as a string, then the event's data as a dictionary.
    // triggerEventNotify() damages one part of it at a time.
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("QClient#TriggerEventNotify");
    m->GetArgumentList()->SetString(0, event);
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString("data", "x");
    m->GetArgumentList()->SetDictionary(1, d);
    return m;
}

void RenderAppTest::processType_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<int>("type");
    // As the rows show, 0 means that no type switch was given, 1 is the renderer and 3 is any
    // other type.
    QTest::newRow("no type switch") << QStringList{"helper", "--lang=en"} << 0;
    QTest::newRow("renderer") << QStringList{"helper", "--type=renderer", "--lang=en"} << 1;
    // The value is compared with regard to letter case, so "Renderer" falls among the other types.
    QTest::newRow("renderer in other letter case") << QStringList{"helper", "--type=Renderer"} << 3;
    QTest::newRow("gpu") << QStringList{"helper", "--type=gpu-process"} << 3;
    QTest::newRow("utility") << QStringList{"helper", "--type=utility", "--utility-sub-type=x"} << 3;
    QTest::newRow("zygote") << QStringList{"helper", "--type=zygote"} << 3;
    // Only the --type switch decides; the bare word on the command line has no effect.
    QTest::newRow("renderer as a plain argument") << QStringList{"helper", "renderer"} << 0;
}

void RenderAppTest::processType()
{
    QFETCH(QStringList, argv);
    QFETCH(int, type);
    CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
    cl->InitFromList(argv);
    QCOMPARE(ClientApp::GetProcessType(cl), type);
}

void RenderAppTest::everyAppRegistersTheSchemes()
{
    // One app of each kind. A custom scheme has to be registered alike in every process, so all
    // three must give the same list, in the same order and with the same options.
    std::vector<CefRefPtr<CefApp>> apps{new ClientApp(), new ClientAppOther(), app_.get()};
    for (const auto &app : apps) {
        CefSchemeRegistrar registrar;
        app->OnRegisterCustomSchemes(&registrar);
        QStringList got;
        for (const auto &s : registrar.schemes())
            got << QStringLiteral("%1:%2").arg(s.name).arg(s.options);
        QCOMPARE(got, QStringList({"korvanta:17", "macappstores:17"}));
    }
    // The render app serves as its own render process handler; the app for the other process types
    // has none.
    QVERIFY(CefRefPtr<CefApp>(app_.get())->GetRenderProcessHandler().get() == static_cast<CefRenderProcessHandler *>(app_.get()));
    QVERIFY(!apps[1]->GetRenderProcessHandler());
}

void RenderAppTest::helperWithoutTypeExitsAtOnce()
{
#ifndef KV_HELPER_PATH
    // KV_HELPER_PATH is defined by the build; without it the test is reported as skipped instead
    // of passing silently.
    QSKIP("the helper program is not built");
#else
    QProcess p;
    // The switch is not --type, so the helper has no role to take on and has to end normally with
    // code 0.
    p.start(KV_HELPER_PATH, {"--some-switch"});
    // Returns false after 10 seconds, so a helper that keeps running fails the test instead of
    // blocking it.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
#endif
}

void RenderAppTest::contextGetsReadOnlyPageObjects()
{
    CefRefPtr<CefV8Context> c = createContext(main_);
    CefRefPtr<CefV8Value> global = c->GetGlobal();
    QStringList names;
    for (const auto &p : global->properties()) {
        QVERIFY2(p.second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY, qPrintable(p.first));
        names << p.first;
    }
    // The list is exact: a further object on the window fails the test just as a missing one does.
    QCOMPARE(names, QStringList({"ExcuteQuery", "ExcuteQueryCancel", "QClient", "QSignature", "showModalDialog"}));
    QVERIFY(global->GetValue("QClient").get() == clientOf(main_)->GetObject().get());
    QCOMPARE(describe(global->GetValue("QSignature")), QString("f(QSignature)"));
    QCOMPARE(describe(global->GetValue("showModalDialog")), QString("f(showModalDialog)"));
    // QSignature shares the handler object of QClient, so calls to either one reach the same
    // client.
    QVERIFY(global->GetValue("QSignature")->GetFunctionHandler().get() == clientOf(main_)->GetHandler().get());
    // SetValue() must report failure, so a page script can't put its own object in the place of
    // these.
    for (const char *name : {"QClient", "QSignature", "showModalDialog"})
        QVERIFY(!global->SetValue(name, CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    QVERIFY(global->GetValue("QClient")->IsObject());
}

void RenderAppTest::triggerEventNotify_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("calls");
    // "handled" and "calls" are separate answers. A well-formed message for a known browser counts
    // as handled even when no client receives it, while a malformed one or one for an unknown
    // browser is left to others.
    QTest::newRow("client's frame") << "ok" << true << 1;
    QTest::newRow("browser without clients") << "other browser" << false << 0;
    QTest::newRow("frame without a client") << "other frame" << true << 0;
    QTest::newRow("no frame") << "no frame" << true << 0;
    QTest::newRow("one argument") << "one argument" << false << 0;
    QTest::newRow("list instead of a dictionary") << "list" << false << 0;
    QTest::newRow("name not a string") << "int name" << false << 0;
    QTest::newRow("another message name") << "other name" << false << 0;
}

void RenderAppTest::triggerEventNotify()
{
    QFETCH(QString, shape);
    QFETCH(bool, handled);
    QFETCH(int, calls);
    // Added to the browser but given no context, so it has no client; this is the frame used by
    // the "other frame" row.
    CefRefPtr<FakeFrame> sub = browser_->addFrame(11, false);
    CefRefPtr<CefV8Context> c = createContext(main_);
    CefRefPtr<RecordingHandler> h = new RecordingHandler;
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    c->Enter();
    // Registers the listener through the client's handler, the same way a page's call to
    // addEventListener would arrive.
    clientOf(main_)->GetHandler()->Execute("addEventListener", nullptr,
                                           {CefV8Value::CreateString("ev"), CefV8Value::CreateFunction("l", h.get())},
                                           retval, exception);
    c->Exit();

    CefRefPtr<CefProcessMessage> m = triggerMessage("ev");
    CefRefPtr<CefBrowser> browser = browser_.get();
    CefRefPtr<CefFrame> frame = main_.get();
    CefRefPtr<FakeBrowser> otherBrowser = new FakeBrowser(99);
    // Each shape changes one thing about a correct delivery; "ok" matches no branch and goes
    // through unchanged.
    if (shape == "other browser")
        browser = otherBrowser.get();
    else if (shape == "other frame")
        frame = sub.get();
    else if (shape == "no frame")
        frame = nullptr;
    else if (shape == "one argument")
        m->GetArgumentList()->SetSize(1);
    else if (shape == "list")
        m->GetArgumentList()->SetList(1, CefListValue::Create());
    else if (shape == "int name")
        m->GetArgumentList()->SetInt(0, 5);
    else if (shape == "other name")
        m = CefProcessMessage::Create("QClient#Other"), m->GetArgumentList()->SetString(0, "ev"),
        m->GetArgumentList()->SetDictionary(1, CefDictionaryValue::Create());
    // The message is passed to the app and not to the delegate, so the route from one to the other
    // is tested too.
    QCOMPARE(app_->OnProcessMessageReceived(browser, frame, PID_BROWSER, m), handled);
    QCOMPARE(int(h->calls.size()), calls);
    // Without a call, h->calls is empty and calls[0] would read past its end.
    if (calls)
        QCOMPARE(describe(h->calls[0].args[0]), QString("{data=!s(x)}"));
}

void RenderAppTest::framesHaveIndependentClients()
{
    CefRefPtr<FakeFrame> a = browser_->addFrame(11, false);
    CefRefPtr<FakeFrame> b = browser_->addFrame(12, false);
    createContext(main_);
    CefRefPtr<CefV8Context> ca = createContext(a);
    createContext(b);
    QVERIFY(clientOf(main_) && clientOf(a) && clientOf(b));
    // The clients must be separate objects, or a listener added in one frame would hear the events
    // of another.
    QVERIFY(clientOf(main_).get() != clientOf(a).get() && clientOf(a).get() != clientOf(b).get());

    CefRefPtr<RecordingHandler> h = new RecordingHandler;
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    ca->Enter();
    clientOf(a)->GetHandler()->Execute("addEventListener", nullptr,
                                       {CefV8Value::CreateString("ev"), CefV8Value::CreateFunction("l", h.get())},
                                       retval, exception);
    ca->Exit();
    // The two frames without a listener come first: the messages are handled, yet the count stays
    // at 0. The delivery to frame a afterwards proves that the listener was working all along.
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), main_.get(), PID_BROWSER, triggerMessage("ev")));
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), b.get(), PID_BROWSER, triggerMessage("ev")));
    QCOMPARE(h->calls.size(), size_t(0));
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), a.get(), PID_BROWSER, triggerMessage("ev")));
    QCOMPARE(h->calls.size(), size_t(1));
}

void RenderAppTest::releaseDropsTheClientAndTellsTheBrowser()
{
    CefRefPtr<FakeFrame> sub = browser_->addFrame(11, false);
    CefRefPtr<CefV8Context> cm = createContext(main_);
    CefRefPtr<CefV8Context> cs = createContext(sub);
    // Only the subframe is released; the main frame's client must survive, since both belong to
    // the same browser entry.
    app_->OnContextReleased(browser_.get(), sub.get(), cs);
    QVERIFY(!clientOf(sub));
    QVERIFY(clientOf(main_));
    // The notice goes out through the released frame itself. Message name and argument are
    // compared literally, so their spelling is part of the agreement with the browser process.
    QCOMPARE(sub->sent.size(), size_t(1));
    QCOMPARE(sub->sent[0].name, QString("QCefClient#InvokeMethodNotify"));
    QCOMPARE(sub->sent[0].target, PID_BROWSER);
    QCOMPARE(describe(sub->sent[0].message->GetArgumentList()), QString("s(frameContexReleased)"));

    app_->OnContextReleased(browser_.get(), main_.get(), cm);
    QCOMPARE(delegate()->browserCount(), size_t(0));
    // The browser entry went with its last client: its events are no longer handled.
    QVERIFY(!app_->OnProcessMessageReceived(browser_.get(), main_.get(), PID_BROWSER, triggerMessage("ev")));

    // A release without a frame tells nobody.
    app_->OnContextReleased(browser_.get(), nullptr, cm);
    // The one message is the notice from the release of the main frame above; the release without
    // a frame added nothing.
    QCOMPARE(main_->sent.size(), size_t(1));
}

void RenderAppTest::newContextReplacesTheOldClient()
{
    createContext(main_);
    // Holding a reference keeps the old client alive, so its address can't be reused and the
    // pointer comparison below is meaningful.
    CefRefPtr<QCefClient> old = clientOf(main_);
    CefRefPtr<RecordingHandler> h = new RecordingHandler;
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    old->GetHandler()->Execute("addEventListener", nullptr,
                               {CefV8Value::CreateString("ev"), CefV8Value::CreateFunction("l", h.get())}, retval,
                               exception);
    // A second context for the same frame without a release in between. The new client takes the
    // old one's place, so an event is still handled but no longer reaches the listener added
    // before.
    createContext(main_);
    QVERIFY(clientOf(main_).get() != old.get());
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), main_.get(), PID_BROWSER, triggerMessage("ev")));
    QCOMPARE(h->calls.size(), size_t(0));
}

void RenderAppTest::queryAnswerGoesToTheRouter()
{
    CefRefPtr<CefV8Context> c = createContext(main_);
    // A page function with id 5; the same id has to appear in the channel when the answer is
    // delivered.
    CefRefPtr<CefV8Value> onSuccess = CefV8Value::CreatePageFunction(c, 5, "");
    CefRefPtr<CefV8Value> query = CefV8Value::CreateObject(nullptr);
    query->SetValue("request", CefV8Value::CreateString("GetIP"), V8_PROPERTY_ATTRIBUTE_NONE);
    query->SetValue("persistent", CefV8Value::CreateBool(false), V8_PROPERTY_ATTRIBUTE_NONE);
    query->SetValue("onSuccess", onSuccess, V8_PROPERTY_ATTRIBUTE_NONE);
    CefRefPtr<CefV8Value> fn = c->GetGlobal()->GetValue("ExcuteQuery");
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    c->Enter();
    fn->GetFunctionHandler()->Execute("ExcuteQuery", nullptr, {query}, retval, exception);
    c->Exit();
    QVERIFY2(exception.empty(), qPrintable(exception.toQString()));
    // The call returns the query's number to the page; the answer below has to carry it so that
    // the router can find the callbacks.
    QVERIFY(retval->IsInt());
    QCOMPARE(main_->sent.size(), size_t(1));
    QCOMPARE(main_->sent[0].args.at(1).toString(), QString("GetIP"));

    // The answer's name is the request's with "Msg" turned into "Reply", so the test doesn't
    // depend on the router's prefix. replace() changes the recorded name in place, and that name
    // isn't read again here.
    CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(main_->sent[0].name.replace("Msg", "Reply"));
    // Layout of the answer: query number, success flag, text. With the flag set, the text goes to
    // onSuccess.
    answer->GetArgumentList()->SetInt(0, retval->GetIntValue());
    answer->GetArgumentList()->SetBool(1, true);
    answer->GetArgumentList()->SetString(2, "127.0.0.1");
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), main_.get(), PID_BROWSER, answer));
    // The callback goes out over the channel with the answer as its first argument, wrapped in an
    // object under "v".
    QCOMPARE(channel_->calls.size(), size_t(1));
    QCOMPARE(channel_->calls[0].functionId, qint64(5));
    QCOMPARE(channel_->calls[0].args.at(0).toObject().value("v").toString(), QString("127.0.0.1"));
}

// Inputs in the body, by letter: t text, p password, z password of height 0, P type "PASSWORD",
// r read-only text, d a division holding a password field, x a division with text, _ white space.
void RenderAppTest::focusReport_data()
{
    // "focus" is an index into the letters of "body", counting the white space too: in "t_p" the
    // password field is 2. The two flags sent say whether the focused node is a password field and
    // whether the next input is one.
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("sent");
    QTest::newRow("password field") << "t_p" << 2 << "b(true),b(false)";
    QTest::newRow("text before password") << "t_p" << 0 << "b(false),b(true)";
    // The search stops at the next editable input. That is the second text field, so the password
    // field behind it doesn't count.
    QTest::newRow("only the next input counts") << "ttp" << 0 << "b(false),b(false)";
    QTest::newRow("last input of the document") << "pt" << 1 << "b(false),b(false)";
    // A read-only field doesn't end the search; it goes on to the password field behind it.
    QTest::newRow("read-only field skipped") << "trp" << 0 << "b(false),b(true)";
    QTest::newRow("password inside the next division") << "t_d" << 0 << "b(false),b(true)";
    // The focused node must itself be an input, or the second flag stays false although a password
    // field follows.
    QTest::newRow("not an input") << "xp" << 0 << "b(false),b(false)";
    QTest::newRow("no focused node") << "tp" << -1 << "b(false),b(false)";
    // A field of height 0 is not taken for a password field, neither as the focused one here nor
    // as the next one in the row below.
    QTest::newRow("password of height 0 when focused") << "zp" << 0 << "b(false),b(true)";
    QTest::newRow("password of height 0 next") << "tz" << 0 << "b(false),b(false)";
    // The type is compared with regard to letter case, so "PASSWORD" counts as no password field
    // in either position.
    QTest::newRow("type in capitals when focused") << "Pp" << 0 << "b(false),b(true)";
    QTest::newRow("type in capitals next") << "tP" << 0 << "b(false),b(false)";
}

void RenderAppTest::focusReport()
{
    QFETCH(QString, body);
    QFETCH(int, focus);
    QFETCH(QString, sent);
    SnapshotBuilder b;
    // Parent 0 is the document itself. element() returns the new node's index, which then serves
    // as the parent of further nodes.
    const int html = b.element(0, "HTML");
    const int bodyNode = b.element(html, "BODY");
    std::vector<int> nodes;
    // Each letter adds exactly one entry to nodes, so the positions in the string and in the
    // vector agree. An unknown letter would add none and shift the later ones.
    for (QChar c : body) {
        switch (c.toLatin1()) {
        case 't': nodes.push_back(b.element(bodyNode, "INPUT", {{"type", "text"}}, true, 20)); break;
        case 'p': nodes.push_back(b.element(bodyNode, "INPUT", {{"type", "password"}}, true, 20)); break;
        case 'z': nodes.push_back(b.element(bodyNode, "INPUT", {{"type", "password"}}, true, 0)); break;
        case 'P': nodes.push_back(b.element(bodyNode, "INPUT", {{"type", "PASSWORD"}}, true, 20)); break;
        case 'r': nodes.push_back(b.element(bodyNode, "INPUT", {{"type", "text"}}, false, 20)); break;
        case '_': nodes.push_back(b.text(bodyNode)); break;
        // The division is recorded and not the field inside it, so that one letter still stands
        // for one entry.
        case 'd': {
            const int div = b.element(bodyNode, "DIV");
            b.element(div, "INPUT", {{"type", "password"}}, true, 20);
            nodes.push_back(div);
            break;
        }
        case 'x': {
            const int div = b.element(bodyNode, "DIV");
            b.text(div);
            nodes.push_back(div);
            break;
        }
        }
    }
    CefRefPtr<CefDOMNode> node = focus >= 0 ? b.node(nodes[size_t(focus)]) : nullptr;
    app_->OnFocusedNodeChanged(browser_.get(), main_.get(), node);
    // Exactly one report is sent even when no node has the focus; with both flags false the
    // browser learns that the password field was left.
    QCOMPARE(main_->sent.size(), size_t(1));
    QCOMPARE(main_->sent[0].name, QString("elementFocusChanged"));
    QCOMPARE(main_->sent[0].target, PID_BROWSER);
    QCOMPARE(describe(main_->sent[0].message->GetArgumentList()), sent);
}

void RenderAppTest::focusWithoutFrameSendsNothing()
{
    SnapshotBuilder b;
    // A password field, which would certainly be reported if there were a frame to send the report
    // through.
    const int input = b.element(b.element(0, "HTML"), "INPUT", {{"type", "password"}}, true, 20);
    app_->OnFocusedNodeChanged(browser_.get(), nullptr, b.node(input));
    QVERIFY(main_->sent.empty());
}

void RenderAppTest::domVisistRunsOverTheMainFrame_data()
{
    // The prefix picks the argument's type: "i:" an int, "s:" a string, and an empty text sends
    // the message without an argument.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("reported");
    QTest::newRow("mode 0") << "i:0" << true;
    QTest::newRow("no argument reads as 0") << "" << true;
    // The string "2" must not be converted: it reads as 0 and is reported, unlike the int 2 in the
    // next row.
    QTest::newRow("not an int reads as 0") << "s:2" << true;
    QTest::newRow("mode 2") << "i:2" << false;
    QTest::newRow("mode 3") << "i:3" << false;
}

void RenderAppTest::domVisistRunsOverTheMainFrame()
{
    QFETCH(QString, mode);
    QFETCH(bool, reported);
    CefRefPtr<FakeFrame> sub = browser_->addFrame(11, false);
    SnapshotBuilder b;
    const int head = b.element(b.element(0, "HTML"), "HEAD");
    // A text node ahead of the META element, as white space in a real page would give; the walk
    // over the head has to get past it.
    b.text(head);
    b.element(head, "META", {{"name", "renderer"}, {"content", "ie-comp"}});
    b.head(head);
    main_->snapshot = b.build();
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("DomVisist");
    if (mode.startsWith("i:"))
        m->GetArgumentList()->SetInt(0, mode.mid(2).toInt());
    else if (mode.startsWith("s:"))
        m->GetArgumentList()->SetString(0, mode.mid(2));
    // The request arrives on the subframe on purpose: the visit must run over the main frame, and
    // the answer leaves through that one too.
    QVERIFY(app_->OnProcessMessageReceived(browser_.get(), sub.get(), PID_BROWSER, m));
    // The document is visited in every mode tested; the modes differ only in whether the header is
    // reported.
    QCOMPARE(main_->visits, 1);
    QCOMPARE(sub->visits, 0);
    QVERIFY(sub->sent.empty());
    QCOMPARE(main_->sent.size(), size_t(reported ? 1 : 0));
    if (reported) {
        QCOMPARE(main_->sent[0].name, QString("DomVisistHeaderNotify"));
        // The report maps the tag name to a map of the element's attributes.
        QCOMPARE(main_->sent[0].args.at(0).toMap().value("META").toMap(),
                 (QVariantMap{{"content", "ie-comp"}, {"name", "renderer"}}));
    }
}

void RenderAppTest::selectionTextIsAnswered_data()
{
    QTest::addColumn<QString>("selection");
    QTest::newRow("selected text") << "pick this";
    QTest::newRow("nothing selected") << "";
}

void RenderAppTest::selectionTextIsAnswered()
{
    QFETCH(QString, selection);
    CefRefPtr<FakeFrame> sub = browser_->addFrame(11, false);
    SnapshotBuilder b;
    b.element(0, "HTML");
    b.selection(selection);
    // Only the subframe has a snapshot, so the text can come from nowhere but the frame that was
    // asked.
    sub->snapshot = b.build();
    // The message is answered and yet reported as not handled, so the return value says nothing
    // about whether a reply was sent.
    QVERIFY(!app_->OnProcessMessageReceived(browser_.get(), sub.get(), PID_BROWSER,
                                            CefProcessMessage::Create("gGetSelectionText")));
    QCOMPARE(sub->sent.size(), size_t(1));
    QCOMPARE(sub->sent[0].name, QString("gSelectionText"));
    // An empty selection is answered too, with "s()"; the browser doesn't have to tell silence
    // from nothing selected.
    QCOMPARE(describe(sub->sent[0].message->GetArgumentList()), QString("s(%1)").arg(selection));
    QVERIFY(main_->sent.empty());
}

void RenderAppTest::synchronousCallIsBoundedInTime()
{
    // Captured by value as a shared pointer, because a call given up on may still be waiting on
    // the semaphore after WithTimeout() has returned.
    auto gate = std::make_shared<QSemaphore>();
    auto hanging = [gate](CefRefPtr<CefProcessMessage>) {
        // Ends by itself after 20 seconds, so an abandoned call can't wait for ever if the test
        // stops before release().
        gate->tryAcquire(1, 20000);
        return QString("late");
    };
    // A quick answer passes through; a call that is not answered gives up with "".
    QCOMPARE(QCefViewDefaultRenderDelegate::WithTimeout([](CefRefPtr<CefProcessMessage>) { return QString("ok"); }, 5000)(
                 CefProcessMessage::Create("x")),
             QString("ok"));
    QElapsedTimer t;
    t.start();
    QCOMPARE(QCefViewDefaultRenderDelegate::WithTimeout(hanging, 200)(CefProcessMessage::Create("x")), QString());
    // At least the 200 ms allowed, and far below the 20 seconds of the hanging call, so the return
    // can only come from the timeout.
    QVERIFY(t.elapsed() >= 200 && t.elapsed() < 5000);

    // The page objects of every new context get the bounded call.
    QCefViewDefaultRenderDelegate::SetCallTimeoutForTesting(200);
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(hanging);
    CefRefPtr<CefV8Context> c = createContext(main_);
    // The context made above has already taken the hanging function, so it can be reset before the
    // call. It is static and would otherwise carry over into later tests.
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(nullptr);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    t.restart();
    c->Enter();
    clientOf(main_)->GetHandler()->Execute("syncInvokeMethod", nullptr, {CefV8Value::CreateString("Hang")}, retval,
                                           exception);
    c->Exit();
    // Put back only after the call, and before the checks, which leave the function on failure and
    // would keep the short limit in force for the following tests.
    QCefViewDefaultRenderDelegate::SetCallTimeoutForTesting(35000);
    QCOMPARE(describe(retval), QString("s()"));
    QVERIFY(t.elapsed() < 5000);
    // Lets both hanging calls finish now, the direct one and the one made through the client,
    // instead of after 20 seconds.
    gate->release(2);
}

void RenderAppTest::synchronousCallsOfUntrustedDocumentsAreRefused()
{
    // Counts the calls that get past the origin check. Atomic and shared, because a bounded call
    // may run on another thread and outlive this function.
    auto calls = std::make_shared<std::atomic<int>>(0);
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting([calls](CefRefPtr<CefProcessMessage>) {
        ++*calls;
        return QStringLiteral("{\"code\":0,\"data\":\"served\"}");
    });
    CefRefPtr<FakeFrame> other = browser_->addFrame(11, false, "http://other.test/");
    // A sandboxed frame of the listed site: the engine reports an opaque origin.
    CefRefPtr<FakeFrame> boxed = browser_->addFrame(12, false, "http://site.test/");
    boxed->setSecurityOrigin("null");
    // The order matters: contexts[0] is the listed site, [1] the other site and [2] the sandboxed
    // frame. All three are made while the counting function is installed, so they keep it after
    // the reset below.
    CefRefPtr<CefV8Context> contexts[] = {createContext(main_), createContext(other), createContext(boxed)};
    QCefViewDefaultRenderDelegate::SetCallFunctionForTesting(nullptr);
    // Runs one call inside the given context and returns its result as text; frame and context
    // must belong together.
    auto sync = [this](CefRefPtr<FakeFrame> frame, CefRefPtr<CefV8Context> c, const char *name, CefV8ValueList args) {
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        c->Enter();
        clientOf(frame)->GetHandler()->Execute(name, nullptr, args, retval, exception);
        c->Exit();
        return describe(retval);
    };
    // syncInvokeMethod parses the reply, so a refusal reaches the page as an object with a code.
    // getPrinterNames hands over the same kind of refusal as plain text.
    const QString refused = "{code=!d(-403);data=!s(this site may not reach this computer)}";
    QCOMPARE(sync(other, contexts[1], "syncInvokeMethod", {CefV8Value::CreateString("plugin.card.read")}), refused);
    QCOMPARE(sync(other, contexts[1], "getPrinterNames", {}), QString("s(%1)").arg(TrustedOrigins::refusedReply()));
    QCOMPARE(sync(boxed, contexts[2], "syncInvokeMethod", {CefV8Value::CreateString("GetMac")}), refused);
    // Checked before the permitted call below, so 0 means that all three refused calls stopped
    // inside this process.
    QCOMPARE(calls->load(), 0);
    // The browser is asked to put the question for the other site; never for an opaque origin.
    QStringList asked;
    // The frame may have sent other messages as well, so only the questions are picked out. There
    // is one for each refused call, carrying the method's name, in the order of the calls.
    for (const SentMessage &m : other->sent)
        if (m.name == "siteTrustQuestion")
            asked << m.args.value(0).toString();
    QCOMPARE(asked, (QStringList{"plugin.card.read", "getPrinterNames"}));
    for (const SentMessage &m : boxed->sent)
        QVERIFY(m.name != "siteTrustQuestion");
    // The counterpart from the listed site: the call goes through, its JSON reply arrives as an
    // object, and the counter goes from 0 to 1.
    QCOMPARE(sync(main_, contexts[0], "syncInvokeMethod", {CefV8Value::CreateString("plugin.card.read")}),
             QString("{code=!d(0);data=!s(served)}"));
    QCOMPARE(calls->load(), 1);
}

QTEST_GUILESS_MAIN(RenderAppTest)
#include "tst_renderapp.moc"
