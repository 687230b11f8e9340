// Script values, their tagged form, process-message values and the DOM snapshot, without an
// engine.

#include "cef_app.h"
#include "cef_message_router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

// Lets a smart pointer to a script value be a test data column, as cppValuesEncode_data() needs.
// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CefRefPtr<CefV8Value>)

namespace {

// A page channel that records what would have gone down the event channel.
class RecordingChannel : public CefV8PageChannel {
public:
    // Keeps the call as one JSON object, so a test can compare function id, receiver and arguments
    // as a single text. JSON numbers are doubles, which hold ids exactly up to 2^53.
    void callPageFunction(qint64 id, const QJsonValue &self, const QJsonArray &args) override
    {
        calls << QJsonObject{{"f", double(id)}, {"t", self}, {"a", args}};
    }
    void evaluate(const QString &code) override { scripts << code; }
    QList<QJsonObject> calls;
    QStringList scripts;
};

// A frame whose messages are kept in a list instead of being sent.
class FakeFrame : public CefFrame {
public:
    // The id is the only thing that sets one fake frame apart; there is no browser behind it, and
    // the tests pass null wherever a browser is asked for.
    explicit FakeFrame(int64_t id) : id_(id) {}
    int64_t GetIdentifier() override { return id_; }
    bool IsMain() override { return true; }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}
    void ExecuteJavaScript(const CefString &, const CefString &, int) override {}
    // Messages are kept in sending order together with their target. Nothing is delivered: the
    // router test takes them from here and hands them to the other side itself.
    void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> m) override { sent.push_back({target, m}); }
    std::vector<std::pair<CefProcessId, CefRefPtr<CefProcessMessage>>> sent;

private:
    int64_t id_;
    IMPLEMENT_REFCOUNTING(FakeFrame);
};

// Text that does not parse gives an empty object, so a typing error in a test's JSON shows up as
// missing values.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

// Answers with the number of its arguments and remembers the name it was called by, which shows
// that a call reached this handler and brought its arguments along.
class CountingHandler : public CefV8Handler {
public:
    bool Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &args, CefRefPtr<CefV8Value> &retval,
                 CefString &) override
    {
        lastName = name.toQString();
        retval = CefV8Value::CreateInt(int(args.size()));
        return true;
    }
    QString lastName;
    IMPLEMENT_REFCOUNTING(CountingHandler);
};

} // namespace

// The value tests feed v8wire::decode() with tagged JSON as a page would send it and compare what
// v8wire::encode() gives back; contexts are made without browser or frame. The router tests play
// both processes in one, with a FakeFrame between the two sides and a RecordingChannel in place of
// the page where callbacks are run.
class CefValuesTest : public QObject {
    Q_OBJECT
private slots:
    void pageValuesDecode_data();
    void pageValuesDecode();
    void pageValuesRefused_data();
    void pageValuesRefused();
    void cppValuesEncode_data();
    void cppValuesEncode();
    void objectsMirrorOnceAndComeBackAsThemselves();
    void pageFunctionsTravelAsIds();
    void arrayBufferReleaseCallbackRuns();
    void readOnlyPropertiesStay();
    void listAndDictionaryVariants();
    void domSnapshotTree();
    void routerQueryRoundTrip();
    void routerFailsUnhandledQuery();
    void commandLineSwitches_data();
    void commandLineSwitches();
};

void CefValuesTest::pageValuesDecode_data()
{
    QTest::addColumn<QString>("wire");
    // The names must stand in the order in which kinds() tests them, since the two texts are
    // compared as a whole.
    QTest::addColumn<QString>("kind");  // what the C++ side sees
    QTest::addColumn<QString>("value");
    // A small non-negative int answers to all three number kinds; the negative one below is not a
    // uint, and 4000000000, above 2147483647, is not an int.
    QTest::newRow("int") << R"({"t":"i","v":3})" << "int uint double" << "3";
    QTest::newRow("negative int") << R"({"t":"i","v":-3})" << "int double" << "-3";
    QTest::newRow("uint beyond int") << R"({"t":"ui","v":4000000000})" << "uint double" << "4000000000";
    QTest::newRow("double") << R"({"t":"d","v":1.5})" << "double" << "1.5";
    // JSON has no literal for NaN or the infinities, so they travel as strings under the double
    // tag.
    QTest::newRow("NaN") << R"({"t":"d","v":"NaN"})" << "double" << "nan";
    QTest::newRow("Infinity") << R"({"t":"d","v":"Infinity"})" << "double" << "inf";
    QTest::newRow("bool") << R"({"t":"b","v":true})" << "bool" << "true";
    // In the raw string the escape is left for the JSON parser; in the expected value the compiler
    // resolves it. Both give the same character.
    QTest::newRow("string") << R"({"t":"s","v":"x\u00e9"})" << "string" << QString::fromUtf8("x\u00e9");
    QTest::newRow("null") << R"({"t":"n"})" << "null" << "";
    QTest::newRow("undefined") << R"({"t":"u"})" << "undefined" << "";
    // A tag the decoder does not know gives undefined; it is not a refusal like the rows of
    // pageValuesRefused_data().
    QTest::newRow("unknown tag") << R"({"t":"zz"})" << "undefined" << "";
    QTest::newRow("date") << R"({"t":"date","v":5})" << "date object" << "5";
    // The bare 0 in place of a tagged object marks the hole. The hole reads as an empty string,
    // hence the empty part in "1,,z".
    QTest::newRow("array with hole") << R"({"t":"a","n":3,"v":[{"t":"i","v":1},0,{"t":"s","v":"z"}]})" << "array object" << "1,,z";
    QTest::newRow("nested object") << R"({"t":"po","v":{"a":{"t":"po","v":{"b":{"t":"d","v":0.25}}}}})" << "object" << "a.b=0.25";
    QTest::newRow("array buffer") << R"({"t":"ab","v":"AAH/"})" << "arraybuffer object" << "0,1,255";
    QTest::newRow("page function") << R"({"t":"pf","id":9,"name":"done"})" << "function object" << "done";
}

// Asks every predicate and not just until the first match, because a value may be of several kinds
// at once: an array is also an object, an int also a double. The result therefore pins down the
// kinds that must not apply as well.
static QString kinds(CefRefPtr<CefV8Value> v)
{
    QStringList k;
    if (v->IsUndefined()) k << "undefined";
    if (v->IsNull()) k << "null";
    if (v->IsBool()) k << "bool";
    if (v->IsInt()) k << "int";
    if (v->IsUInt()) k << "uint";
    if (v->IsDouble()) k << "double";
    if (v->IsString()) k << "string";
    if (v->IsDate()) k << "date";
    if (v->IsArray()) k << "array";
    if (v->IsArrayBuffer()) k << "arraybuffer";
    if (v->IsFunction()) k << "function";
    if (v->IsObject()) k << "object";
    return k.join(' ');
}

void CefValuesTest::pageValuesDecode()
{
    QFETCH(QString, wire);
    QFETCH(QString, kind);
    QFETCH(QString, value);
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, nullptr);
    CefRefPtr<CefV8Value> v = v8wire::decode(QJsonDocument::fromJson(wire.toUtf8()).object(), ctx);
    QCOMPARE(kinds(v), kind);
    QString seen;
    // The order matters: arrays, array buffers and functions are objects too, so the plain object
    // comes last. Ints have no branch of their own, as they also count as doubles. Twelve digits
    // let 4000000000 print in full, where the default of six would give 4e+09. Null and undefined
    // match no branch and leave the text empty.
    if (v->IsBool()) seen = v->GetBoolValue() ? "true" : "false";
    else if (v->IsString()) seen = v->GetStringValue().toQString();
    else if (v->IsDate()) seen = QString::number(v->GetDateValue());
    else if (v->IsDouble()) seen = std::isnan(v->GetDoubleValue()) ? "nan" : std::isinf(v->GetDoubleValue()) ? "inf" : QString::number(v->GetDoubleValue(), 'g', 12);
    else if (v->IsArrayBuffer()) {
        // Read as unsigned, the byte 0xFF prints as 255; a signed char would give -1.
        const auto *b = static_cast<const unsigned char *>(v->GetArrayBufferData());
        QStringList parts;
        for (size_t i = 0; i < v->GetArrayBufferByteLength(); ++i) parts << QString::number(b[i]);
        seen = parts.join(',');
    } else if (v->IsArray()) {
        QStringList parts;
        for (int i = 0; i < v->GetArrayLength(); ++i) {
            CefRefPtr<CefV8Value> e = v->GetValue(i);
            // Elements are either ints or read as strings; this is enough for the one array row
            // and gives an empty part for its hole.
            parts << (e->IsInt() ? QString::number(e->GetIntValue()) : e->GetStringValue().toQString());
        }
        seen = parts.join(',');
    } else if (v->IsFunction()) seen = v->GetFunctionName().toQString();
    else if (v->IsObject()) seen = "a.b=" + QString::number(v->GetValue("a")->GetValue("b")->GetDoubleValue());
    QCOMPARE(seen, value);
    // Matches "int uint double" and "int double" but not "uint double", whose 4000000000 does not
    // fit toInt().
    if (kind.startsWith("int"))
        QCOMPARE(v->GetIntValue(), value.toInt());
    // Conversions of any double are defined (truncated, modulo 2^32), never out of range.
    QCOMPARE(CefV8Value::CreateDouble(1e19)->GetIntValue(), int32_t(-1981284352));
    // -1 modulo 2^32 is 4294967296 - 1 = 4294967295.
    QCOMPARE(CefV8Value::CreateDouble(-1.0)->GetUIntValue(), 4294967295u);
    // The fraction is cut first, giving 4294967298, and taking off 4294967296 leaves 2.
    QCOMPARE(CefV8Value::CreateDouble(4294967298.7)->GetUIntValue(), 2u);
    // A double this large is a multiple of 2^32, as its 53 significant bits all lie far higher, so
    // the remainder is 0.
    QCOMPARE(CefV8Value::CreateDouble(1e300)->GetIntValue(), 0);
}

void CefValuesTest::pageValuesRefused_data()
{
    QTest::addColumn<QString>("wire");
    // A part of the expected error text, not the whole message; pageValuesRefused() searches for
    // it.
    QTest::addColumn<QString>("why");
    // The length is only a claim by the page. It has to be held against the entries really sent,
    // or a request of a few bytes could ask for an array of two billion elements.
    QTest::newRow("array claims more than it carries") << R"({"t":"a","n":2147483647,"v":[]})" << "claims 2147483647 elements but the request carries 0";
    // One bad value deep inside makes the whole decode fail; the outer object is not returned with
    // a gap in it.
    QTest::newRow("nested array claims more") << R"({"t":"po","v":{"x":{"t":"a","n":2,"v":[{"t":"n"}]}}})" << "claims 2 elements";
    QTest::newRow("negative array length") << R"({"t":"a","n":-1,"v":[]})" << "not a whole number";
    QTest::newRow("fractional array length") << R"({"t":"a","n":0.5,"v":[]})" << "not a whole number";
    QTest::newRow("int beyond 32 bits") << R"({"t":"i","v":1e19})" << "outside the 32-bit range";
    // A fraction is refused under the int tag although 1.5 itself is small; it shares the message
    // of the range check.
    QTest::newRow("int fraction") << R"({"t":"i","v":1.5})" << "outside the 32-bit range";
    QTest::newRow("uint negative") << R"({"t":"ui","v":-1})" << "unsigned 32-bit";
    // 4294967296 is 2^32, one more than the largest unsigned 32-bit value.
    QTest::newRow("uint beyond 32 bits") << R"({"t":"ui","v":4294967296})" << "unsigned 32-bit";
    // Ids go to the page channel as qint64, which cannot hold 1e300.
    QTest::newRow("page function id huge") << R"({"t":"pf","id":1e300,"name":""})" << "page function id";
    QTest::newRow("page function id negative") << R"({"t":"pf","id":-5,"name":""})" << "page function id";
}

void CefValuesTest::pageValuesRefused()
{
    QFETCH(QString, wire);
    QFETCH(QString, why);
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, nullptr);
    QString error;
    CefRefPtr<CefV8Value> v = v8wire::decode(QJsonDocument::fromJson(wire.toUtf8()).object(), ctx, &error);
    // A refusal is a null pointer plus an error text. Undefined is a real value and comes as a
    // non-null pointer, as the last check here shows.
    QVERIFY(!v);
    QVERIFY2(error.contains(why), qPrintable(error));
    // A reference to an id no mirror can have is no value, not a refusal.
    QVERIFY(v8wire::decode(QJsonObject{{"t", "r"}, {"id", 1e300}}, ctx)->IsUndefined());
}

void CefValuesTest::cppValuesEncode_data()
{
    QTest::addColumn<CefRefPtr<CefV8Value>>("value");
    QTest::addColumn<QString>("wire");
    QTest::newRow("int") << CefV8Value::CreateInt(7) << R"({"t":"i","v":7})";
    QTest::newRow("uint") << CefV8Value::CreateUInt(4000000000u) << R"({"t":"ui","v":4000000000})";
    // JSON writes 2.0 as 2, so only the tag keeps it from coming back as an int.
    QTest::newRow("double stays double") << CefV8Value::CreateDouble(2.0) << R"({"t":"d","v":2})";
    QTest::newRow("-Infinity") << CefV8Value::CreateDouble(-INFINITY) << R"({"t":"d","v":"-Infinity"})";
    QTest::newRow("string") << CefV8Value::CreateString("a\"b") << R"({"t":"s","v":"a\"b"})";
    QTest::newRow("null") << CefV8Value::CreateNull() << R"({"t":"n"})";
    QTest::newRow("date") << CefV8Value::CreateDate(1000) << R"({"t":"date","v":1000})";
    CefRefPtr<CefV8Value> arr = CefV8Value::CreateArray(512);
    arr->SetValue(0, CefV8Value::CreateBool(true));
    // Only the one element set is sent, and "n" carries the length of 512. This holds for the way
    // to the page; in the other direction decode() refuses a length greater than the number of
    // entries, as pageValuesRefused_data() shows.
    QTest::newRow("long sparse array sends its length") << arr << R"({"n":512,"t":"a","v":[{"t":"b","v":true}]})";
    // Static because the row is used by cppValuesEncode() after this function has returned, and
    // CreateArrayBuffer() is given just a pointer, with no release callback.
    static char bytes[] = {'h', 'i'};
    QTest::newRow("array buffer") << CefV8Value::CreateArrayBuffer(bytes, 2, nullptr) << R"({"t":"ab","v":"aGk="})";
}

void CefValuesTest::cppValuesEncode()
{
    QFETCH(CefRefPtr<CefV8Value>, value);
    QFETCH(QString, wire);
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, nullptr);
    // QJsonObject keeps its keys sorted and the compact form has no blanks, so the expected texts
    // must list their keys alphabetically, as in "n", "t", "v".
    QCOMPARE(QString::fromUtf8(QJsonDocument(v8wire::encode(value, ctx).toObject()).toJson(QJsonDocument::Compact)), wire);
}

// A C++ object goes out in full once per context and gets an id; from then on both directions use
// that id. The test follows one function through this: out inside its object, back by id, called,
// and then looked up in a context that never sent it.
void CefValuesTest::objectsMirrorOnceAndComeBackAsThemselves()
{
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, nullptr);
    CefRefPtr<CountingHandler> h = new CountingHandler;
    CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(nullptr);
    CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction("count", h.get());
    obj->SetValue("count", fn, V8_PROPERTY_ATTRIBUTE_READONLY);
    ctx->GetGlobal()->SetValue("api", obj, V8_PROPERTY_ATTRIBUTE_READONLY);

    const QJsonObject props = v8wire::encodeProperties(ctx->GetGlobal(), ctx);
    // Each property is a pair: its attribute bits at index 0 and the tagged value at index 1. The
    // same layout repeats under "p" of the mirrored object.
    const QJsonArray api = props.value("api").toArray();
    QCOMPARE(api.at(0).toInt(), int(V8_PROPERTY_ATTRIBUTE_READONLY));
    const QJsonObject mirror = api.at(1).toObject();
    QCOMPARE(mirror.value("t").toString(), QString("o"));
    const QJsonObject fnWire = mirror.value("p").toObject().value("count").toArray().at(1).toObject();
    QCOMPARE(fnWire.value("t").toString(), QString("f"));
    QCOMPARE(fnWire.value("name").toString(), QString("count"));

    // Sent again it goes as a reference; a reference from the page is the C++ object itself.
    QCOMPARE(v8wire::encode(obj, ctx).toObject().value("t").toString(), QString("r"));
    // The id was given to the function while its parent object was encoded, so the function can be
    // named by itself although it was never sent alone.
    CefRefPtr<CefV8Value> back = v8wire::decode(QJsonObject{{"t", "r"}, {"id", fnWire.value("id")}}, ctx);
    QVERIFY(back.get() == fn.get());
    // Two null arguments still count as arguments, so CountingHandler answers 2.
    QCOMPARE(back->ExecuteFunction(nullptr, {CefV8Value::CreateNull(), CefV8Value::CreateNull()})->GetIntValue(), 2);
    QCOMPARE(h->lastName, QString("count"));
    // The global object has a tag of its own and needs no id.
    QVERIFY(v8wire::decode(QJsonObject{{"t", "g"}}, ctx).get() == ctx->GetGlobal().get());

    // Another document's context knows nothing of these mirrors.
    CefRefPtr<CefV8Context> other = CefV8Context::Create(nullptr, nullptr, nullptr);
    QVERIFY(v8wire::decode(QJsonObject{{"t", "r"}, {"id", fnWire.value("id")}}, other)->IsUndefined());
    // The same object is sent in full again here: what has been mirrored is remembered per
    // context, not on the object.
    QCOMPARE(v8wire::encode(obj, other).toObject().value("t").toString(), QString("o"));
}

void CefValuesTest::pageFunctionsTravelAsIds()
{
    auto channel = std::make_shared<RecordingChannel>();
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, channel);
    // Decoding the same id twice must give values that are the same for IsSame(), so that C++ code
    // can recognise a callback it was handed before.
    CefRefPtr<CefV8Value> a = v8wire::decode(parse(R"({"t":"pf","id":4,"name":""})"), ctx);
    CefRefPtr<CefV8Value> b = v8wire::decode(parse(R"({"t":"pf","id":4,"name":""})"), ctx);
    CefRefPtr<CefV8Value> c = v8wire::decode(parse(R"({"t":"pf","id":5,"name":""})"), ctx);
    QVERIFY(a->IsSame(b));
    QVERIFY(!a->IsSame(c));
    QVERIFY(!a->IsUserCreated());

    // The arguments cover the way back: a page function given to the page goes as its own id 4
    // under "pf" and is not mirrored as a C++ function, and the global receiver goes as "g".
    CefRefPtr<CefV8Value> r = a->ExecuteFunctionWithContext(ctx, ctx->GetGlobal(), {CefV8Value::CreateInt(1), CefV8Value::CreateDouble(1.5), a});
    // The channel only passes the call on and returns nothing, so the caller gets undefined and
    // not the result of the page's function.
    QVERIFY(r->IsUndefined());
    QCOMPARE(channel->calls.size(), 1);
    QCOMPARE(QString::fromUtf8(QJsonDocument(channel->calls.at(0)).toJson(QJsonDocument::Compact)),
             QString(R"({"a":[{"t":"i","v":1},{"t":"d","v":1.5},{"id":4,"t":"pf"}],"f":4,"t":{"t":"g"}})"));

    // Once the document is gone nothing more reaches the page.
    ctx->invalidate();
    // A null pointer means that the call failed, unlike the undefined of the call that went
    // through.
    QVERIFY(!a->ExecuteFunctionWithContext(ctx, nullptr, {}));
    QCOMPARE(channel->calls.size(), 1);
}

void CefValuesTest::arrayBufferReleaseCallbackRuns()
{
    struct Releaser : CefV8ArrayBufferReleaseCallback {
        // Only notes the pointer and frees nothing; the test deletes the buffer itself at the end,
        // so a delete here would free it twice.
        void ReleaseBuffer(void *b) override { released = b; }
        void *released = nullptr;
        IMPLEMENT_REFCOUNTING(Releaser);
    };
    CefRefPtr<Releaser> rel = new Releaser;
    char *buffer = new char[3]{'a', 'b', 'c'};
    {
        // The inner block ends the life of the only reference to the value. The callback must not
        // run before that and must have run right after.
        CefRefPtr<CefV8Value> v = CefV8Value::CreateArrayBuffer(buffer, 3, rel.get());
        QCOMPARE(v->GetArrayBufferByteLength(), size_t(3));
        QVERIFY(!rel->released);
    }
    QCOMPARE(rel->released, static_cast<void *>(buffer));
    delete[] buffer;
}

void CefValuesTest::readOnlyPropertiesStay()
{
    CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
    // The attribute takes effect after this call: the first value is stored, and the next
    // SetValue() returns false and leaves 1 in place.
    QVERIFY(o->SetValue("k", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY));
    QVERIFY(!o->SetValue("k", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
    QCOMPARE(o->GetValue("k")->GetIntValue(), 1);
    // Protection against deletion is tested apart from read-only, on a property of its own.
    QVERIFY(o->SetValue("d", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTDELETE));
    QVERIFY(!o->DeleteValue("d"));
    QVERIFY(o->GetValue("missing")->IsUndefined());
    // A number cannot carry properties, so the call reports failure.
    QVERIFY(!CefV8Value::CreateInt(1)->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
}

void CefValuesTest::listAndDictionaryVariants()
{
    // One entry for each kind that has to survive the round trip. The byte array is given its
    // length because its first byte is zero and would end a C string.
    const QVariantList in{true, 7, 2.5, QString("s"), QVariant(), QVariantList{1, QString("x")},
                          QVariantMap{{"k", 1}}, QByteArray("\x00\x01", 2)};
    CefRefPtr<CefListValue> list = cefvalues::fromVariantList(in);
    QCOMPARE(list->GetType(0), VTYPE_BOOL);
    QCOMPARE(list->GetType(1), VTYPE_INT);
    QCOMPARE(list->GetType(2), VTYPE_DOUBLE);
    // An invalid QVariant becomes a null entry and has to come back as an invalid QVariant, or the
    // comparison of the whole list would fail.
    QCOMPARE(list->GetType(4), VTYPE_NULL);
    QCOMPARE(list->GetType(7), VTYPE_BINARY);
    QCOMPARE(cefvalues::toVariantList(list), in);
    // A list copy is deep: changing it leaves the original as it was.
    CefRefPtr<CefListValue> copy = list->Copy();
    // Entry 5 is the nested list. A shallow copy would share it, and the original's 1 would turn
    // into 99.
    copy->GetList(5)->SetInt(0, 99);
    QCOMPARE(list->GetList(5)->GetInt(0), 1);
    // Entry 1 is the int 7, and it is not converted to "7".
    QCOMPARE(list->GetString(1).toQString(), QString());  // wrong kind reads as empty
    QVERIFY(!list->SetList(9, list));                     // no list inside itself
}

void CefValuesTest::domSnapshotTree()
{
    // document > html > head > [#text, META, #text, META]
    const QJsonObject json = parse(R"({"n":[[9,"#document",-1],[1,"HTML",0,"HTML"],[1,"HEAD",1,"HEAD"],
        [3,"#text",2],[1,"META",2,"META",{"name":"a","content":"1"}],[3,"#text",2],
        [1,"META",2,"META",{"name":"b"}],[1,"INPUT",1,"INPUT",{"type":"password"},[1,2,30,0],1,"pw"]],
        "head":2,"focus":7,"sel":"chosen","url":"http://h/p/"})");
    // A node's place in "n" is its index, and its third field is the index of its parent, with -1
    // for the root. "head" and "focus" are indexes as well: 2 is HEAD and 7 is INPUT, whose parent
    // 1 is HTML.
    CefRefPtr<CefDOMDocument> doc = new CefDOMDocument(DomSnapshot::fromJson(json));
    CefRefPtr<CefDOMNode> head = doc->GetHead();
    QVERIFY(head);
    // Children keep the order of the list, so the first entry with parent 2, a text node, is the
    // first child of the head.
    QVERIFY(head->GetFirstChild()->IsText());
    CefRefPtr<CefDOMNode> meta = head->GetFirstChild()->GetNextSibling();
    QCOMPARE(meta->GetName().toQString(), QString("META"));
    QCOMPARE(meta->GetElementAttribute("content").toQString(), QString("1"));
    QVERIFY(meta->GetNextSibling()->GetNextSibling()->HasElementAttribute("name"));
    // INPUT follows the last META in the list, but its parent is HTML, so it is not a sibling.
    QVERIFY(!head->GetLastChild()->GetNextSibling());
    QVERIFY(head->GetLastChild()->GetPreviousSibling()->IsText());
    CefRefPtr<CefDOMNode> focused = doc->GetFocusedNode();
    QCOMPARE(focused->GetFormControlElementType().toQString(), QString("password"));
    QVERIFY(focused->IsEditable());
    QCOMPARE(focused->GetElementBounds().height, 0);
    QCOMPARE(focused->GetValue().toQString(), QString("pw"));
    // INPUT and HEAD share the parent HTML. IsSame() compares the nodes, which may be reached
    // through different CefDOMNode objects.
    QVERIFY(focused->GetParent()->IsSame(head->GetParent()));
    QCOMPARE(doc->GetSelectionAsText().toQString(), QString("chosen"));
    QCOMPARE(doc->GetCompleteURL("x.html").toQString(), QString("http://h/p/x.html"));
    // A snapshot whose parents point forward is read as loose nodes, never as a loop.
    CefRefPtr<CefDOMDocument> bad = new CefDOMDocument(DomSnapshot::fromJson(parse(R"({"n":[[1,"A",1],[1,"B",0]],"head":0})")));
    // Node 0 names node 1 as its parent, which comes later in the list, so that link is dropped.
    // Without this rule 0 and 1 would be each other's parent and a walk upwards would not end.
    QVERIFY(!bad->GetHead()->GetParent());
    // With no nodes at all there is no head, and the result is null.
    QVERIFY(!CefDOMDocument(DomSnapshot::fromJson(QJsonObject())).GetHead());
}

// Plays a query through both sides: call in the page's context, message to the browser side,
// handler, two answers back, page callback, and the end of the document. Each message is carried
// over by hand, so the message counts show what each step sent.
void CefValuesTest::routerQueryRoundTrip()
{
    CefMessageRouterConfig config;
    config.js_query_function = "ExcuteQuery";
    config.js_cancel_function = "ExcuteQueryCancel";
    auto channel = std::make_shared<RecordingChannel>();
    CefRefPtr<FakeFrame> frame = new FakeFrame(3);
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, frame.get(), channel);
    CefRefPtr<CefMessageRouterRendererSide> renderer = CefMessageRouterRendererSide::Create(config);
    // Puts the query function on the context's global object under the configured name; it has to
    // run before the lookup that follows.
    renderer->OnContextCreated(nullptr, frame.get(), ctx);
    CefRefPtr<CefV8Value> query = ctx->GetGlobal()->GetValue("ExcuteQuery");
    QVERIFY(query->IsFunction());

    CefRefPtr<CefV8Value> arg = v8wire::decode(parse(R"({"t":"po","v":{"request":{"t":"s","v":"GetMac"},
        "persistent":{"t":"b","v":true},"onSuccess":{"t":"pf","id":1,"name":""},"onFailure":{"t":"pf","id":2,"name":""}}})"), ctx);
    // ExecuteFunction() is not given a context, so ctx is made the current one around the call.
    // Enter and Exit must stay paired.
    ctx->Enter();
    CefRefPtr<CefV8Value> id = query->ExecuteFunction(nullptr, {arg});
    ctx->Exit();
    QVERIFY(id->IsInt());
    QCOMPARE(frame->sent.size(), size_t(1));
    QCOMPARE(frame->sent[0].first, PID_BROWSER);

    // The browser side hands it to its handler and carries two answers back (persistent).
    struct Handler : CefMessageRouterBrowserSide::Handler {
        bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t, const CefString &request, bool persistent,
                     CefRefPtr<CefMessageRouterBrowserSide::Callback> cb) override
        {
            seen = request.toQString();
            wasPersistent = persistent;
            callback = cb;
            // True claims the query. The callback is kept so that the test can answer after
            // OnQuery() has returned.
            return true;
        }
        QString seen;
        bool wasPersistent = false;
        CefRefPtr<CefMessageRouterBrowserSide::Callback> callback;
    } handler;
    CefRefPtr<CefMessageRouterBrowserSide> browser = CefMessageRouterBrowserSide::Create(config);
    // The router gets a plain pointer to a local variable and cannot own it; the handler is
    // declared before the router and so outlives it.
    browser->AddHandler(&handler, false);
    QVERIFY(browser->OnProcessMessageReceived(nullptr, frame.get(), PID_RENDERER, frame->sent[0].second));
    QCOMPARE(handler.seen, QString("GetMac"));
    QVERIFY(handler.wasPersistent);
    handler.callback->Success("aa:bb");
    handler.callback->Success("cc:dd");
    // The query itself plus two answers make three; a persistent query may be answered more than
    // once.
    QCOMPARE(frame->sent.size(), size_t(3));
    for (size_t i = 1; i < 3; ++i) {
        QCOMPARE(frame->sent[i].first, PID_RENDERER);
        QVERIFY(renderer->OnProcessMessageReceived(nullptr, frame.get(), PID_BROWSER, frame->sent[i].second));
    }
    QCOMPARE(channel->calls.size(), 2);
    // 1 is the id of onSuccess; onFailure has id 2 and must not be called.
    QCOMPARE(channel->calls[1].value("f").toInt(), 1);
    QCOMPARE(channel->calls[1].value("a").toArray().at(0).toObject().value("v").toString(), QString("cc:dd"));
    // Two answers do not finish a persistent query, so it is still pending. A query that is not
    // persistent would end with its first answer.
    QCOMPARE(renderer->GetPendingCount(nullptr, ctx), 1);

    // The document goes: the pending query is cancelled towards the browser.
    renderer->OnContextReleased(nullptr, frame.get(), ctx);
    QCOMPARE(renderer->GetPendingCount(nullptr, ctx), 0);
    // The last message is the cancellation that OnContextReleased() has just sent.
    QVERIFY(browser->OnProcessMessageReceived(nullptr, frame.get(), PID_RENDERER, frame->sent.back().second));
    QCOMPARE(browser->GetPendingCount(nullptr, nullptr), 0);
    // A late answer from the handler goes nowhere.
    const size_t before = frame->sent.size();
    handler.callback->Success("late");
    QCOMPARE(frame->sent.size(), before);
}

// Builds the query message by hand, so no renderer side is needed. With no handler registered the
// browser side has to answer with a failure itself, or the page would wait for ever.
void CefValuesTest::routerFailsUnhandledQuery()
{
    CefMessageRouterConfig config;
    CefRefPtr<FakeFrame> frame = new FakeFrame(1);
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(CefMessageRouterBrowserSide::queryMessage(config));
    // The arguments are, in this order, the id of the query, the request text and the persistent
    // flag.
    m->GetArgumentList()->SetInt(0, 5);
    m->GetArgumentList()->SetString(1, "nobody");
    m->GetArgumentList()->SetBool(2, false);
    CefRefPtr<CefMessageRouterBrowserSide> browser = CefMessageRouterBrowserSide::Create(config);
    QVERIFY(browser->OnProcessMessageReceived(nullptr, frame.get(), PID_RENDERER, m));
    QCOMPARE(frame->sent.size(), size_t(1));
    CefRefPtr<CefListValue> reply = frame->sent[0].second->GetArgumentList();
    // The reply repeats the id 5, by which the renderer side finds its query; the false after it
    // marks a failure.
    QCOMPARE(reply->GetInt(0), 5);
    QCOMPARE(reply->GetBool(1), false);
    // False tells the caller that the message does not belong to this router and may be offered to
    // others.
    QVERIFY(!browser->OnProcessMessageReceived(nullptr, frame.get(), PID_RENDERER, CefProcessMessage::Create("other")));
}

void CefValuesTest::commandLineSwitches_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasType");
    // Counts what is neither the program name nor a switch.
    QTest::addColumn<int>("arguments");
    QTest::newRow("renderer") << "helper --type=renderer --lang=en" << "renderer" << true << 0;
    QTest::newRow("gpu and an argument") << "helper --type=gpu-process file.txt" << "gpu-process" << true << 1;
    // The quotes enclose the whole switch, name and value, so the blank in the path does not split
    // it.
    QTest::newRow("quoted value") << "helper \"--cache-path=/a b\" --type=utility" << "utility" << true << 0;
    QTest::newRow("no type") << "helper --url=x" << "" << false << 0;
    // What follows "--" is an argument even if it looks like a switch: the type is not set and the
    // count is 1, with the "--" itself left out.
    QTest::newRow("after --") << "helper -- --type=renderer" << "" << false << 1;
}

void CefValuesTest::commandLineSwitches()
{
    QFETCH(QString, line);
    QFETCH(QString, type);
    QFETCH(bool, hasType);
    QFETCH(int, arguments);
    CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
    cl->InitFromString(line);
    QCOMPARE(cl->HasSwitch("type"), hasType);
    // A switch that is not there reads as an empty string, so HasSwitch() is needed to tell it
    // from an empty value.
    QCOMPARE(cl->GetSwitchValue("type").toQString(), type);
    CefCommandLine::ArgumentList args;
    cl->GetArguments(args);
    QCOMPARE(int(args.size()), arguments);
    if (line.contains("cache-path"))
        QCOMPARE(cl->GetSwitchValue("cache-path").toQString(), QString("/a b"));
    // Not a sub-process: the entry returns at once.
    if (!hasType) {
        // A named byte array supplies the writable char pointer that argv needs and lives until
        // the call is over.
        QByteArray a0 = "helper";
        char *argv[] = {a0.data()};
        // -1 means that this process is not a sub-process and should carry on with its own start.
        QCOMPARE(CefExecuteProcess(CefMainArgs(1, argv), nullptr, nullptr), -1);
    }
}

QTEST_GUILESS_MAIN(CefValuesTest)
#include "tst_cefvalues.moc"
