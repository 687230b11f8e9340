// QClient without the engine: the handler called with script values, messages caught by a fake
// frame, synchronous calls answered by a fake call function, page functions recorded.

#include "../support/FakeCef.h"
#include "../support/V8Describe.h"

#include "QCefClient.h"

#include <QRegularExpression>
#include <QtTest>

// Runs the client's script handler directly with hand-made values and checks where each call ends
// up: in the return value or exception, in frame_->sent for messages to the browser, in calls_ for
// synchronous calls, or in channel_->calls for page functions that were run. init() builds a fresh
// browser, frame, channel, context and client, so indexes such as sent[0] count from the start of
// one test or data row. The run() helpers stand for a call from the page, and trigger() stands for
// the browser's answer. Values and argument lists are compared as the short text that describe()
// makes of them.
class QCefClientTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init() before and cleanup() after each test function, and again for each row of
    // a data-driven one, so no row sees the messages of the row before.
    void init();
    void cleanup();
    // First: it sees the first generated call-back id of the process.
    void anonymousCallbackIsOneShot();
    void namedCallbackIsSharedAndKept();
    void subscriptionCallbackStays();
    void invokeFamilyConvertsArguments_data();
    void invokeFamilyConvertsArguments();
    void invokeNeedsBrowserAndFrame();
    void savePasswordCallsCarryBoundsAndFrame_data();
    void savePasswordCallsCarryBoundsAndFrame();
    void syncCallsHandOverTheirArguments_data();
    void syncCallsHandOverTheirArguments();
    void syncInvokeReplyShapes_data();
    void syncInvokeReplyShapes();
    void objectHasItsNineteenFunctions();
    void requireHandsOutCachedObjects();
    void printFocusAndModalDialog();
    void listenerArgumentErrors_data();
    void listenerArgumentErrors();
    void listenersAreKeptOncePerName();
    void eventDataKeepsPlainMembers();
    void throwingListenerDoesNotStopTheNext();
    void callsAfterTheClientWentDoNothing();

private:
    CefV8ValueList values(const QString &desc);
    bool run(const QString &name, const CefV8ValueList &args, CefRefPtr<CefV8Value> &retval, CefString &exception,
             CefRefPtr<QCefClient> client = nullptr);
    CefRefPtr<CefV8Value> run(const QString &name, const CefV8ValueList &args);
    CefRefPtr<CefV8Value> pageFunction(const QString &name = QString());
    void trigger(const QString &event, CefRefPtr<CefDictionaryValue> data = CefDictionaryValue::Create());

    CefRefPtr<FakeBrowser> browser_;
    CefRefPtr<FakeFrame> frame_;
    // Handed to context_ in init(). Functions from pageFunction() belong to that context, and
    // their calls are recorded here, so the size of its call list tells how many times listeners
    // ran.
    std::shared_ptr<RecordingChannel> channel_;
    CefRefPtr<CefV8Context> context_;
    CefRefPtr<QCefClient> client_;
    // The messages given to the synchronous call function, in call order. The test object outlives
    // the single test, so init() has to empty this list by hand.
    std::vector<CefRefPtr<CefProcessMessage>> calls_;
    // What the synchronous call function answers. It is read at the moment of the call, so a test
    // may set it after init() but must do so before run().
    QString reply_;
    // The number that identifies the next page function. init() does not reset it; what counts is
    // that different functions get different numbers and that a repeated number means the same
    // function.
    qint64 nextFunction_ = 1;
};

void QCefClientTest::init()
{
    // The 1 here and the 7 of the frame below come back in the generated call-back ids, which the
    // tests expect to contain "_1_7_". Changing either number means changing those expectations
    // too.
    browser_ = new FakeBrowser(1);
    frame_ = browser_->addFrame(7, true, "http://site.test/page.html");
    channel_ = std::make_shared<RecordingChannel>();
    context_ = CefV8Context::Create(browser_.get(), frame_.get(), channel_);
    calls_.clear();
    reply_.clear();
    // The function captures this, not a copy of the answer, so each synchronous call sees the
    // current reply_ and adds its message to calls_.
    client_ = new QCefClient(browser_.get(), frame_.get(), [this](CefRefPtr<CefProcessMessage> m) {
        calls_.push_back(m);
        return reply_;
    });
}

void QCefClientTest::cleanup()
{
    // The client is released while its context is still valid, and the context is invalidated
    // before the browser is cleared. client_ may already be null here, but context_ and browser_
    // are used, so a test must leave those two set.
    client_ = nullptr;
    context_->invalidate();
    context_ = nullptr;
    browser_->clear();
    frame_ = nullptr;
    browser_ = nullptr;
}

// Each call makes a different function, even under a name used before, because the number moves
// on. Without a name the function is anonymous, which makes the client generate an id for it.
CefRefPtr<CefV8Value> QCefClientTest::pageFunction(const QString &name)
{
    return CefV8Value::CreatePageFunction(context_, nextFunction_++, name);
}

// Values from a short text: s:x i:3 d:1.5 ui:7 b:1 n u a o date f F:name, separated by "|".
CefV8ValueList QCefClientTest::values(const QString &desc)
{
    CefV8ValueList out;
    // Splitting an empty text still gives one empty piece, which would match no kind and end in
    // qFatal. The early return makes "" mean no arguments.
    if (desc.isEmpty())
        return out;
    for (const QString &t : desc.split('|')) {
        // Only the first colon separates kind from value, since the second section runs to the end
        // of the piece. An address after "s:" therefore keeps its own colons; a "|" inside a value
        // is not possible.
        const QString kind = t.section(':', 0, 0), v = t.section(':', 1);
        if (kind == "s") out.push_back(CefV8Value::CreateString(v));
        else if (kind == "i") out.push_back(CefV8Value::CreateInt(v.toInt()));
        else if (kind == "d") out.push_back(CefV8Value::CreateDouble(v.toDouble()));
        else if (kind == "ui") out.push_back(CefV8Value::CreateUInt(v.toUInt()));
        else if (kind == "b") out.push_back(CefV8Value::CreateBool(v == "1"));
        else if (kind == "n") out.push_back(CefV8Value::CreateNull());
        else if (kind == "u") out.push_back(CefV8Value::CreateUndefined());
        else if (kind == "a") { auto a = CefV8Value::CreateArray(1); a->SetValue(0, CefV8Value::CreateInt(1)); out.push_back(a); }
        else if (kind == "o") { auto o = CefV8Value::CreateObject(nullptr); o->SetValue("k", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE); out.push_back(o); }
        else if (kind == "date") out.push_back(CefV8Value::CreateDate(5));
        else if (kind == "f") out.push_back(pageFunction());
        else if (kind == "F") out.push_back(pageFunction(v));
        else qFatal("bad value desc %s", qPrintable(t));
    }
    return out;
}

// The full form: it returns whether the handler knew the name and leaves the result and the
// exception in the caller's variables. Without a client argument it uses client_.
bool QCefClientTest::run(const QString &name, const CefV8ValueList &args, CefRefPtr<CefV8Value> &retval,
                         CefString &exception, CefRefPtr<QCefClient> client)
{
    if (!client)
        client = client_;
    // A call from a page arrives with its context entered, so the helper does the same around
    // Execute. Enter and Exit must stay paired, or the context would remain entered for the
    // following calls.
    context_->Enter();
    const bool handled = client->GetHandler()->Execute(name, client->GetObject(), args, retval, exception);
    context_->Exit();
    return handled;
}

// The short form keeps two outcomes apart: nullptr means that the handler did not know the name,
// while a handled call without a result becomes undefined, shown as "u". The exception text is
// dropped, so tests of errors need the full form.
CefRefPtr<CefV8Value> QCefClientTest::run(const QString &name, const CefV8ValueList &args)
{
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    if (!run(name, args, retval, exception))
        return nullptr;
    return retval ? retval : CefV8Value::CreateUndefined();
}

// Plays the browser's answer by raising the event on the client directly, with no message in
// between. The event name is either the one a listener was added under or the id sent along with a
// call.
void QCefClientTest::trigger(const QString &event, CefRefPtr<CefDictionaryValue> data)
{
    client_->TriggerEvent(event, data);
}

void QCefClientTest::anonymousCallbackIsOneShot()
{
    QCOMPARE(describe(run("invokeMethod", values("s:getData|f"))), QString("b(true)"));
    QCOMPARE(frame_->sent.size(), size_t(1));
    // The function itself cannot travel in a message, so its place in the argument list holds an
    // id. Index 2 follows the function name at 0 and "getData" at 1.
    const QString id = frame_->sent[0].message->GetArgumentList()->GetString(2).toQString();
    // The leading 1 goes with a call-back that is dropped after its answer; a subscription's id
    // starts with 0 instead. The tail must be 32 lower-case hex digits.
    QVERIFY2(QRegularExpression("^1_onLambda_1_7_[0-9a-f]{32}$").match(id).hasMatch(), qPrintable(id));
    QCOMPARE(describe(frame_->sent[0].message->GetArgumentList()), QString("s(invokeMethod),s(getData),s(%1)").arg(id));
    QCOMPARE(frame_->sent[0].target, PID_BROWSER);
    QCOMPARE(frame_->sent[0].name, QString("QCefClient#InvokeMethodNotify"));

    // The first answer runs the function and removes it, so the second answer to the same id finds
    // no listener and the count stays at 1.
    trigger(id);
    QCOMPARE(channel_->calls.size(), size_t(1));
    QVERIFY(client_->listeners(id).empty());
    trigger(id);
    QCOMPARE(channel_->calls.size(), size_t(1));

    // Every call has a name of its own that cannot be guessed from the one before.
    run("exec", values("s:x|f"));
    // This message is the second one sent, and its list is exec, x and the id, so the id is again
    // at index 2. Only the tail may differ, as browser and frame are the same.
    const QString next = frame_->sent[1].message->GetArgumentList()->GetString(2).toQString();
    QVERIFY(next.startsWith("1_onLambda_1_7_"));
    QVERIFY(next != id);
}

// A function with a name is sent under that name, not under a generated id. It then shares the
// event with listeners the page added itself, so an answer reaches both.
void QCefClientTest::namedCallbackIsSharedAndKept()
{
    CefRefPtr<CefV8Value> done = pageFunction("done");
    CefRefPtr<CefV8Value> own = pageFunction();
    run("addEventListener", {CefV8Value::CreateString("done"), own});
    run("invokeMethod", {CefV8Value::CreateString("m"), done});
    QCOMPARE(frame_->sent[0].message->GetArgumentList()->GetString(2).toQString(), QString("done"));
    // One listener came from addEventListener and one from the call. Two triggers with two
    // listeners each give the 4 calls expected below.
    QCOMPARE(client_->listeners("done").size(), size_t(2));
    trigger("done");
    trigger("done");
    // Both listeners, both times: a named call-back is not one-shot.
    QCOMPARE(channel_->calls.size(), size_t(4));
    QCOMPARE(client_->listeners("done").size(), size_t(2));

    // Many calls naming their function alike leave one of them, not one a call: an answer runs
    // the page's own listener and the latest call's function once each.
    for (int i = 0; i < 300; ++i)
        run("invokeMethod", {CefV8Value::CreateString("m"), pageFunction("done")});
    // The 300 functions share a name but have 300 different numbers, so comparing functions alone
    // would keep them all. Each call must replace the call-back of the one before and leave the
    // page's own listener, hence 2 again and 4 + 2 = 6 calls after the next trigger.
    QCOMPARE(client_->listeners("done").size(), size_t(2));
    trigger("done");
    QCOMPARE(channel_->calls.size(), size_t(6));
}

// A subscription is answered many times, so its anonymous function has to stay registered after
// the first event. Both triggers must reach it, unlike the id made for invokeMethod.
void QCefClientTest::subscriptionCallbackStays()
{
    run("KTPNSSubscribe", values("s:topic|f"));
    const QString id = frame_->sent[0].message->GetArgumentList()->GetString(2).toQString();
    QVERIFY2(id.startsWith("0_onLambda_1_7_"), qPrintable(id));
    QCOMPARE(frame_->sent[0].message->GetArgumentList()->GetString(0).toQString(), QString("KTPNSSubscribe"));
    trigger(id);
    trigger(id);
    QCOMPARE(channel_->calls.size(), size_t(2));
}

void QCefClientTest::invokeFamilyConvertsArguments_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("sent");
    // An array or object is skipped without a placeholder, so the 3, fourth among the arguments,
    // arrives right behind x. The browser side cannot rely on the page's argument positions here.
    QTest::newRow("arrays and objects leave no gap")
        << "invokeMethod" << "s:x|a|o|i:3" << "s(invokeMethod),s(x),i(3)";
    // Undefined does keep its place, as null. Only arrays and objects make later arguments move
    // up.
    QTest::newRow("undefined, double and bool")
        << "invokeMethod" << "s:x|u|d:1.5|b:1" << "s(invokeMethod),s(x),n,d(1.5),b(true)";
    // A date is sent as null. 4000000000 is above 2147483647, the largest 32-bit signed int, so it
    // goes as a double, while -5 fits and stays an int.
    QTest::newRow("null, dates and big numbers") << "exec" << "n|date|ui:4000000000|i:-5"
                                                  << "s(exec),n,d(4e+09),i(-5)";
    QTest::newRow("integral double is an int") << "openUrl" << "d:2|s:u" << "s(openUrl),i(2),s(u)";
    QTest::newRow("no arguments") << "setWindowRect" << "" << "s(setWindowRect)";
    QTest::newRow("notification with a named call-back")
        << "notification" << "s:t|F:cb" << "s(notification),s(t),s(cb)";
    // The client sends these calls under the name the page used, so the spelling without the
    // second "s" is part of the interface. The next row shows that a name starting with KTPNS
    // needs no entry of its own.
    QTest::newRow("push call") << "KTPNSUnsubcribe" << "s:t|b:0" << "s(KTPNSUnsubcribe),s(t),b(false)";
    QTest::newRow("any KTPNS name") << "KTPNSAnything" << "i:1" << "s(KTPNSAnything),i(1)";
}

void QCefClientTest::invokeFamilyConvertsArguments()
{
    QFETCH(QString, function);
    QFETCH(QString, args);
    QFETCH(QString, sent);
    QCOMPARE(describe(run(function, values(args))), QString("b(true)"));
    QCOMPARE(frame_->sent.size(), size_t(1));
    QCOMPARE(frame_->sent[0].name, QString("QCefClient#InvokeMethodNotify"));
    QCOMPARE(describe(frame_->sent[0].message->GetArgumentList()), sent);
}

void QCefClientTest::invokeNeedsBrowserAndFrame()
{
    // This client has a browser but no frame, and no function for synchronous calls, so only calls
    // that need neither may be tried on it.
    CefRefPtr<QCefClient> lone = new QCefClient(browser_.get(), nullptr, nullptr);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // Handled and successful are different things: Execute returns true because the name is known,
    // while the value false tells the page that nothing was sent.
    QVERIFY(run("invokeMethod", values("s:m|F:cbLone"), retval, exception, lone));
    QCOMPARE(describe(retval), QString("b(false)"));
    QVERIFY(frame_->sent.empty());
    // The call-back was registered all the same.
    QCOMPARE(lone->listeners("cbLone").size(), size_t(1));
    // Without a browser or frame, focus and showModalDialog still answer true; print nothing.
    retval = nullptr;
    run("focus", {}, retval, exception, lone);
    QCOMPARE(describe(retval), QString("b(true)"));
    // retval is passed by reference and still holds true from the focus call. Clearing it keeps
    // that old value from passing as this call's answer.
    retval = nullptr;
    run("showModalDialog", values("s:x"), retval, exception, lone);
    QCOMPARE(describe(retval), QString("b(true)"));
    retval = nullptr;
    QVERIFY(run("print", values("s:x|f"), retval, exception, lone));
    QVERIFY(!retval);
    QVERIFY(frame_->sent.empty());
}

void QCefClientTest::savePasswordCallsCarryBoundsAndFrame_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("sent");
    // The frame's own address always comes last, after the field's rectangle.
    QTest::newRow("focused input") << true << "savePassword.clickedUsernameAndPasswordInput"
        << "s(invokeMethod),s(savePassword.clickedUsernameAndPasswordInput),s(u),i(10),i(20),i(100),i(30),"
           "s(http://site.test/page.html)";
    // With nothing focused, four zeros take the place of the rectangle, so the address is at index
    // 7 in both click rows.
    QTest::newRow("nothing focused") << false << "savePassword.clickedUsernameAndPasswordInput"
        << "s(invokeMethod),s(savePassword.clickedUsernameAndPasswordInput),s(u),i(0),i(0),i(0),i(0),"
           "s(http://site.test/page.html)";
    // A page naming another site in its own arguments does not replace the frame's address.
    QTest::newRow("forged address") << false << "savePassword.setUsernameAndPassword"
        << "s(invokeMethod),s(savePassword.setUsernameAndPassword),s(u),s(http://bank.test/),"
           "s(http://site.test/page.html)";
    // The same arguments as in the row before, but the method does not belong to savePassword, so
    // no address is added.
    QTest::newRow("other calls untouched") << false << "plugin.echo.echo"
        << "s(invokeMethod),s(plugin.echo.echo),s(u),s(http://bank.test/)";
}

void QCefClientTest::savePasswordCallsCarryBoundsAndFrame()
{
    QFETCH(bool, focused);
    QFETCH(QString, method);
    QFETCH(QString, sent);
    SnapshotBuilder b;
    const int html = b.element(0, "HTML");
    const int input = b.element(html, "INPUT", {{"type", "password"}}, true, 30);
    if (focused)
        b.focus(input);
    // The client finds the focused field through the frame, so the snapshot must be in place
    // before the call runs.
    frame_->snapshot = b.build();
    // Click rows pass only the user name, as the rectangle is added for them. The other rows also
    // pass an address of another site, which has to arrive as a plain argument ahead of any
    // address the client adds.
    const bool click = method.startsWith("savePassword.clicked");
    run("invokeMethod", values("s:" + method + (click ? "|s:u" : "|s:u|s:http://bank.test/")));
    QCOMPARE(describe(frame_->sent.at(0).message->GetArgumentList()), sent);
}

void QCefClientTest::syncCallsHandOverTheirArguments_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("handed");
    // Unlike the asynchronous calls, this one keeps every position: function, null, object and
    // undefined become four nulls at indexes 2 to 5, and 2.5 is still at index 6.
    QTest::newRow("functions and objects become null") << "syncInvokeMethod" << "s:m|f|n|o|u|d:2.5|i:4"
        << "QCefClient#InvokeMethodNotify" << "s(syncInvokeMethod),s(m),n,n,n,n,d(2.5),i(4)";
    QTest::newRow("signature text") << "QSignature" << "s:abc" << "QCefClient#InvokeMethodNotify"
                                    << "s(QSignature),s(abc)";
    // A number is not turned into text. The browser side gets an empty string in its place, not
    // "5".
    QTest::newRow("signature of a number") << "QSignature" << "i:5" << "QCefClient#InvokeMethodNotify"
                                           << "s(QSignature),s()";
    // This call uses its own message name, and what the page passes is left out of the list.
    QTest::newRow("printer names") << "getPrinterNames" << "s:ignored" << "getPrinterNames" << "s(getPrinterNames)";
}

void QCefClientTest::syncCallsHandOverTheirArguments()
{
    QFETCH(QString, function);
    QFETCH(QString, args);
    QFETCH(QString, message);
    QFETCH(QString, handed);
    // The text is not JSON, so it comes back unchanged and the test can look at the arguments
    // alone.
    reply_ = "answer";
    QCOMPARE(describe(run(function, values(args))), QString("s(answer)"));
    QCOMPARE(calls_.size(), size_t(1));
    QCOMPARE(calls_[0]->GetName().toQString(), message);
    QCOMPARE(describe(calls_[0]->GetArgumentList()), handed);
    // Synchronous calls never go to the browser.
    QVERIFY(frame_->sent.empty());
}

void QCefClientTest::syncInvokeReplyShapes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("result");
    // Numbers from the reply arrive as doubles, even 0. A nested object is not converted but
    // handed over as its indented JSON text, line breaks included, so the page has to parse it
    // itself.
    QTest::newRow("code and nested data") << R"({"code":0,"data":{"a":1}})"
                                          << "{code=!d(0);data=!s({\n    \"a\": 1\n})}";
    // The length is 512 although only three elements are set. A page that loops over the length
    // meets undefined values after the last one.
    QTest::newRow("array of strings has length 512") << R"({"data":["x","y","z"]})"
                                                     << "{data=!a512[0=s(x),1=s(y),2=s(z)]}";
    // Null, the inner array and the inner object are skipped and later elements close the gap, so
    // false moves from index 5 to index 2.
    QTest::newRow("array keeps only plain elements")
        << R"({"d":[1,"x",null,[2],{"k":1},false]})" << "{d=!a512[0=d(1),1=s(x),2=b(false)]}";
    QTest::newRow("keys sorted; empty keys and nulls left out")
        << R"({"z":true,"":1,"n":null,"a":"t"})" << "{a=!s(t);z=!b(true)}";
    QTest::newRow("not json") << "plain text" << "s(plain text)";
    // Only a JSON object with members becomes a script object. An array at the top level, like the
    // empty object in the next row, is returned as the text it came as.
    QTest::newRow("json array") << "[1,2]" << "s([1,2])";
    QTest::newRow("empty object") << "{}" << "s({})";
    QTest::newRow("empty reply") << "" << "s()";
}

void QCefClientTest::syncInvokeReplyShapes()
{
    QFETCH(QString, reply);
    QFETCH(QString, result);
    reply_ = reply;
    QCOMPARE(describe(run("syncInvokeMethod", values("s:GetIP"))), result);
}

void QCefClientTest::objectHasItsNineteenFunctions()
{
    QStringList names;
    for (const auto &p : client_->GetObject()->properties()) {
        QVERIFY(p.second.value->IsFunction());
        QCOMPARE(p.second.value->GetFunctionName().toQString(), p.first);
        QVERIFY(p.second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY);
        names << p.first;
    }
    // The order counts as well as the names. showModalDialog and QSignature are missing on purpose
    // of this comparison: the handler answers to them, but they are not properties of the object.
    QCOMPARE(names, QStringList({"invokeMethod", "syncInvokeMethod", "exec", "versionCode", "require", "openUrl",
                                 "setWindowRect", "addEventListener", "removeEventListener", "notification", "focus",
                                 "print", "getPrinterNames", "KTPNSSubscribe", "KTPNSPublish", "KTPNSUnsubcribe",
                                 "KTPNSGetClientId", "KTPNSUserLogin", "KTPNSClearMsg"}));
    // Read-only: the page cannot replace them.
    QVERIFY(!client_->GetObject()->SetValue("invokeMethod", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    QCOMPARE(describe(run("versionCode", values("s:ignored"))), QString("i(1514)"));
    // An unknown name must be reported as not handled. The lower-case name after it shows that the
    // KTPNS prefix is matched with its case.
    QVERIFY(!run("getWindowRect", {}));
    QVERIFY(!run("ktpnsSubscribe", {}));
}

void QCefClientTest::requireHandsOutCachedObjects()
{
    CefRefPtr<CefV8Value> fs = run("require", values("s:fs"));
    QVERIFY(fs->IsObject());
    // The pointers are compared, not the contents: a second require has to return the very same
    // object, so that anything a page keeps on it is still there.
    QVERIFY(run("require", values("s:fs")).get() == fs.get());
    QVERIFY(fs->GetValue("readFileString")->IsFunction());
    QCOMPARE(int(fs->properties().size()), 21);

    CefRefPtr<CefV8Value> codec = run("require", values("s:codec"));
    QVERIFY(codec.get() != fs.get());
    QCOMPARE(int(codec->properties().size()), 4);
    QVERIFY(run("require", values("s:codec")).get() == codec.get());

    // An unknown module, or an argument that is no string, gives the text "undefined", which is
    // true in a script condition. Only a wrong number of arguments gives the real undefined value.
    QCOMPARE(describe(run("require", values("s:xyz"))), QString("s(undefined)"));
    QCOMPARE(describe(run("require", values("i:1"))), QString("s(undefined)"));
    QCOMPARE(describe(run("require", {})), QString("u"));
    QCOMPARE(describe(run("require", values("s:fs|s:codec"))), QString("u"));
}

void QCefClientTest::printFocusAndModalDialog()
{
    QCOMPARE(describe(run("print", values("s:doc"))), QString("u"));
    QCOMPARE(describe(run("print", values("s:doc|F:printed"))), QString("b(true)"));
    // A first argument that is no string is sent as an empty string, and a second one that is no
    // function is left out, so the message is "print:s()" and the result stays undefined.
    QCOMPARE(describe(run("print", values("i:3|s:not a function"))), QString("u"));
    QCOMPARE(describe(run("print", {})), QString("u"));
    QCOMPARE(describe(run("focus", values("s:x"))), QString("b(true)"));
    QCOMPARE(describe(run("showModalDialog", values("s:http://x/dlg"))), QString("b(true)"));
    QCOMPARE(describe(run("showModalDialog", values("i:3"))), QString("b(true)"));

    QStringList sent;
    for (const auto &m : frame_->sent)
        sent << m.name + ":" + describe(m.message->GetArgumentList());
    // These calls use their own message names, not the one shared by the invoke family. focus
    // drops its argument, while print without arguments sends an empty list, not an empty string.
    QCOMPARE(sent, QStringList({"print:s(doc)", "print:s(doc),s(printed)", "print:s()", "print:", "focus:",
                                "showModalDialog:s(http://x/dlg)", "showModalDialog:s()"}));
    QCOMPARE(client_->listeners("printed").size(), size_t(1));
}

void QCefClientTest::listenerArgumentErrors_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("error");
    const QString two = "Invalid parameters; expecting 2 parameters";
    QTest::newRow("none") << "" << two;
    QTest::newRow("one") << "s:e" << two;
    QTest::newRow("three") << "s:e|f|i:1" << two;
    QTest::newRow("name not a string") << "i:1|f" << "Invalid parameters; parameter 1 is expecting a string";
    // Checks run from left to right and stop at the first failure, so the wrong second argument is
    // not mentioned.
    QTest::newRow("both wrong: the first check decides") << "i:1|i:2" << "Invalid parameters; parameter 1 is expecting a string";
    QTest::newRow("listener not a function") << "s:e|s:f" << "Invalid parameters; parameter 2 is expecting a function";
}

void QCefClientTest::listenerArgumentErrors()
{
    QFETCH(QString, args);
    QFETCH(QString, error);
    for (const char *fn : {"addEventListener", "removeEventListener"}) {
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        // A wrong argument still counts as handled; the page learns of it through the exception.
        // Adding and removing must give the same texts.
        QVERIFY(run(fn, values(args), retval, exception));
        QCOMPARE(exception.toQString(), error);
        QCOMPARE(describe(retval), QString("b(false)"));
    }
    // Several rows name the event "e", one of them with a real function and one argument too many.
    // None of them may leave a listener behind.
    QVERIFY(client_->listeners("e").empty());
}

void QCefClientTest::listenersAreKeptOncePerName()
{
    CefRefPtr<CefV8Value> fn = pageFunction();
    // The number minus one is the one fn has just used, so this second value stands for the same
    // page function. No other call of pageFunction() may come between the two lines.
    CefRefPtr<CefV8Value> sameFunctionAgain = CefV8Value::CreatePageFunction(context_, nextFunction_ - 1, "");
    QCOMPARE(describe(run("addEventListener", {CefV8Value::CreateString("a"), fn})), QString("b(true)"));
    QCOMPARE(describe(run("addEventListener", {CefV8Value::CreateString("a"), sameFunctionAgain})), QString("b(true)"));
    run("addEventListener", {CefV8Value::CreateString("b"), fn});
    QCOMPARE(client_->listeners("a").size(), size_t(1));
    trigger("a");
    trigger("b");
    trigger("nobody");
    // One call for "a", although its function was added twice, and one for "b". An event without
    // listeners does nothing.
    QCOMPARE(channel_->calls.size(), size_t(2));

    // Removing answers false, whether it removed something or not.
    QCOMPARE(describe(run("removeEventListener", {CefV8Value::CreateString("a"), pageFunction()})), QString("b(false)"));
    // The function passed to the removal was a new one, so nothing matched and the listener must
    // still be there.
    QCOMPARE(client_->listeners("a").size(), size_t(1));
    QCOMPARE(describe(run("removeEventListener", {CefV8Value::CreateString("a"), fn})), QString("b(false)"));
    QVERIFY(client_->listeners("a").empty());
    trigger("a");
    QCOMPARE(channel_->calls.size(), size_t(2));
    // Removing works on one name: the same function stays registered under "b".
    QCOMPARE(client_->listeners("b").size(), size_t(1));
}

void QCefClientTest::eventDataKeepsPlainMembers()
{
    CefRefPtr<RecordingHandler> h = new RecordingHandler;
    run("addEventListener", {CefV8Value::CreateString("callbackEvent"), CefV8Value::CreateFunction("cb", h.get())});
    CefRefPtr<CefDictionaryValue> data = CefDictionaryValue::Create();
    data->SetString("data", "payload");
    // Zero is a value like any other and must reach the listener; it is not treated as missing.
    data->SetInt("code", 0);
    data->SetDouble("ratio", 0.5);
    data->SetBool("ok", true);
    data->SetList("list", CefListValue::Create());
    data->SetDictionary("nested", CefDictionaryValue::Create());
    data->SetNull("none");
    trigger("callbackEvent", data);
    QCOMPARE(h->calls.size(), size_t(1));
    QCOMPARE(h->calls[0].args.size(), size_t(1));
    // The list, the dictionary and the null are left out, not passed as empty values. Unlike in a
    // synchronous reply, an int stays an int here.
    QCOMPARE(describe(h->calls[0].args[0]), QString("{code=!i(0);data=!s(payload);ok=!b(true);ratio=!d(0.5)}"));
    // The listener runs with QClient as its this.
    QVERIFY(h->calls[0].self.get() == client_->GetObject().get());

    // A page listener gets the same object over the page channel.
    CefRefPtr<CefV8Value> fn = pageFunction();
    run("addEventListener", {CefV8Value::CreateString("e"), fn});
    trigger("e", data);
    QCOMPARE(channel_->calls.size(), size_t(1));
    // On the channel the event object carries its members under "p". Each member is an array whose
    // element at index 1 holds the value under "v", which is the path the last check follows.
    const QJsonObject ev = channel_->calls[0].args.at(0).toObject().value("p").toObject();
    QCOMPARE(ev.keys(), QStringList({"code", "data", "ok", "ratio"}));
    QCOMPARE(ev.value("data").toArray().at(1).toObject().value("v").toString(), QString("payload"));
}

void QCefClientTest::throwingListenerDoesNotStopTheNext()
{
    CefRefPtr<RecordingHandler> thrower = new RecordingHandler;
    thrower->throwText = "boom";
    CefRefPtr<RecordingHandler> next = new RecordingHandler;
    run("addEventListener", {CefV8Value::CreateString("e"), CefV8Value::CreateFunction("a", thrower.get())});
    run("addEventListener", {CefV8Value::CreateString("e"), CefV8Value::CreateFunction("b", next.get())});
    trigger("e");
    QCOMPARE(thrower->calls.size(), size_t(1));
    // The exception of one listener must be contained before the next one is called. If it ended
    // the loop, this count would be 0.
    QCOMPARE(next->calls.size(), size_t(1));
}

void QCefClientTest::callsAfterTheClientWentDoNothing()
{
    // The page may still hold a function of a client that was dropped with its context.
    CefRefPtr<QCefClient::V8Handler> handler = client_->GetHandler();
    CefRefPtr<CefV8Value> object = client_->GetObject();
    // Drops the test's reference to the client while handler and object live on. The handler must
    // therefore notice that its client is gone and not keep using it.
    client_ = nullptr;
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    context_->Enter();
    // Both names still count as handled, and the page gets no exception, though nothing is left to
    // do the work.
    QVERIFY(handler->Execute("require", object, values("s:fs"), retval, exception));
    QVERIFY(handler->Execute("addEventListener", object, values("s:e|f"), retval, exception));
    context_->Exit();
    QVERIFY(exception.empty());
    client_ = new QCefClient(browser_.get(), frame_.get(), nullptr);
}

// Builds a main() with a core application only, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(QCefClientTest)
#include "tst_qcefclient.moc"
