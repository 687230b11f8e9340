// The page bridge's value decoder with the requests a page can send ({"f":id,"t":this,"a":[...]}):
// a value is refused exactly when it claims more elements than it carries or holds a number
// outside its field's range, and nothing decoded is longer than what the request carries.

#include "FuzzCheck.h"
#include "cef_v8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cmath>

namespace {

// Feeds a request's "this" value and arguments, or the items of a bare JSON array, through the
// decoder one by one and compares the outcome with a second opinion reached from the JSON alone.
// mustRefuse gives that opinion, decodeOne requires the decoder to agree in both directions, and
// checkLengths then walks the JSON and the accepted value side by side. Accepted values are
// finally encoded again. Both walks stop beyond depth 64, which bounds their recursion.
bool whole(const QJsonValue &v, double low, double high)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return d >= low && d <= high && d == std::trunc(d);
}

// Whether the wire holds what no page script sends, worked out apart from the decoder.
bool mustRefuse(const QJsonValue &wire, int depth)
{
    if (depth > 64)
        return false;  // decoded as undefined
    const QJsonObject o = wire.toObject();
    const QString t = o.value(QLatin1String("t")).toString();
    const QJsonValue v = o.value(QLatin1String("v"));
    if (t == QLatin1String("i"))
        return !whole(v, -2147483648.0, 2147483647.0);
    if (t == QLatin1String("ui"))
        return !whole(v, 0, 4294967295.0);
    // 9007199254740992 is 2 to the power 53, up to which a double holds every whole number
    // exactly; an id of 0 is refused.
    if (t == QLatin1String("pf"))
        return !whole(o.value(QLatin1String("id")), 1, 9007199254740992.0);
    if (t == QLatin1String("a")) {
        const QJsonArray items = v.toArray();
        if (o.contains(QLatin1String("n"))) {
            const QJsonValue n = o.value(QLatin1String("n"));
            // A claim may be lower than what v carries, not higher: with two elements, n of 1
            // passes and n of 3 is refused. Without v the list is empty, so only n of 0 passes.
            if (!whole(n, 0, 2147483647.0) || n.toDouble() > items.size())
                return true;
        }
        for (const QJsonValue &item : items)
            if (item.isObject() && mustRefuse(item, depth + 1))
                return true;
        return false;
    }
    if (t == QLatin1String("po") || t == QLatin1String("o")) {
        const QJsonObject p = (t == QLatin1String("po") ? v : o.value(QLatin1String("p"))).toObject();
        for (auto it = p.begin(); it != p.end(); ++it) {
            const QJsonValue pv = it.value();
            // A property is either the value itself or an array with the value second. For a
            // shorter array at(1) gives an undefined value, which asks for no refusal.
            if (mustRefuse(pv.isArray() ? pv.toArray().at(1) : pv, depth + 1))
                return true;
        }
    }
    return false;
}

// Every decoded array is at most as long as the wire's list of elements.
void checkLengths(const QJsonValue &wire, CefRefPtr<CefV8Value> value, int depth)
{
    if (!value || depth > 64)
        return;
    const QJsonObject o = wire.toObject();
    const QString t = o.value(QLatin1String("t")).toString();
    if (t == QLatin1String("a")) {
        const QJsonArray items = o.value(QLatin1String("v")).toArray();
        // At most, not equal, because n may claim fewer elements than v holds.
        FUZZ_CHECK(value->IsArray() && value->GetArrayLength() <= items.size(), "array of %d from %d elements",
                   value->GetArrayLength(), int(items.size()));
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).isObject())
                checkLengths(items.at(i), value->GetValue(i), depth + 1);
    } else if (t == QLatin1String("po") || t == QLatin1String("o")) {
        const QJsonObject p = (t == QLatin1String("po") ? o.value(QLatin1String("v")) : o.value(QLatin1String("p"))).toObject();
        for (auto it = p.begin(); it != p.end(); ++it)
            checkLengths(it.value().isArray() ? it.value().toArray().at(1) : it.value(), value->GetValue(it.key()),
                         depth + 1);
    }
}

void decodeOne(const QJsonValue &wire, const CefRefPtr<CefV8Context> &ctx)
{
    QString error;
    CefRefPtr<CefV8Value> value = v8wire::decode(wire, ctx, &error);
    const bool refuse = mustRefuse(wire, 0);
    // The negation applies to value first, so this compares "was refused" with "must be refused"
    // and stops on a wrong refusal as well as on a wrong acceptance.
    FUZZ_CHECK(!value == refuse, "decoded: %d, must refuse: %d (%s)", value ? 1 : 0, refuse ? 1 : 0,
               qPrintable(error));
    if (!value) {
        FUZZ_CHECK(!error.isEmpty(), "refused without a reason");
        return;
    }
    checkLengths(wire, value, 0);
    // The engine's conversions are defined for every number.
    if (value->IsDouble()) {
        (void)value->GetIntValue();
        (void)value->GetUIntValue();
    }
    (void)v8wire::encode(value, ctx);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Keeps Qt's own messages out of the output; FUZZ_CHECK writes to stderr directly and is still
    // seen.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes are wrapped, not copied, so data must stay valid while they are parsed. Text that
    // is not valid JSON gives a document that is neither object nor array, and nothing is decoded.
    const QJsonDocument request =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    CefRefPtr<CefV8Context> ctx = CefV8Context::Create(nullptr, nullptr, nullptr);
    if (request.isObject()) {
        const QJsonObject call = request.object();
        quint64 id = 0;
        v8wire::wireId(call.value(QLatin1String("f")), &id);
        decodeOne(call.value(QLatin1String("t")), ctx);
        for (const QJsonValue &argument : call.value(QLatin1String("a")).toArray())
            decodeOne(argument, ctx);
    } else if (request.isArray()) {
        for (const QJsonValue &value : request.array())
            decodeOne(value, ctx);
    }
    ctx->invalidate();
    return 0;
}
