/*
 * Walks a value and joins what it finds into one string. The script value overload calls itself
 * for array elements and object properties, so nested contents are written out to full depth and a
 * value must not contain itself. The list overload stays on one level and gives nested containers
 * and binaries as a bare word.
 */
#pragma once
// Short texts of script values and list values, so tests can compare kinds and contents at once:
// s(text) i(3) ui(3) d(1.5) b(true) n u date(ms) ab[len] f(name) a<len>[i=value,...] {key=value;...}
// A read-only property is marked "!" before its value.

#include "cef_app.h"

#include <QStringList>

inline QString describe(CefRefPtr<CefV8Value> v)
{
    using K = CefV8Value::Kind;
    // A missing reference reads differently from a script undefined, which is "u".
    if (!v)
        return QStringLiteral("none");
    switch (v->kind()) {
    case K::Undefined: return QStringLiteral("u");
    case K::Null: return QStringLiteral("n");
    case K::Bool: return QStringLiteral("b(%1)").arg(v->GetBoolValue() ? "true" : "false");
    case K::Int: return QStringLiteral("i(%1)").arg(v->GetIntValue());
    case K::UInt: return QStringLiteral("ui(%1)").arg(v->GetUIntValue());
    case K::Double: return QStringLiteral("d(%1)").arg(v->GetDoubleValue());
    case K::Date: return QStringLiteral("date(%1)").arg(v->GetDateValue());
    case K::String: return QStringLiteral("s(%1)").arg(v->GetStringValue().toQString());
    case K::ArrayBuffer: return QStringLiteral("ab[%1]").arg(v->GetArrayBufferByteLength());
    case K::Function: return QStringLiteral("f(%1)").arg(v->GetFunctionName().toQString());
    case K::Array: {
        QStringList items;
        // Holes are left out but still count in the length: an array of length 3 with only index 1
        // set to the integer 7 gives a3[1=i(7)].
        for (int i = 0; i < v->GetArrayLength(); ++i)
            if (v->HasValue(i))
                items << QStringLiteral("%1=%2").arg(i).arg(describe(v->GetValue(i)));
        return QStringLiteral("a%1[%2]").arg(v->GetArrayLength()).arg(items.join(','));
    }
    case K::Object: {
        QStringList items;
        // The mark sits between "=" and the value, so a read-only id of 5 gives {id=!i(5)}.
        for (const auto &p : v->properties())
            items << p.first + QLatin1Char('=') + ((p.second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY) ? "!" : "")
                         + describe(p.second.value);
        return QLatin1Char('{') + items.join(';') + QLatin1Char('}');
    }
    }
    return QString();
}

inline QString describe(CefRefPtr<CefListValue> list)
{
    QStringList items;
    // The list is tested in the loop condition, so a null list gives the same empty text as a list
    // without entries.
    for (size_t i = 0; list && i < list->GetSize(); ++i) {
        switch (list->GetType(i)) {
        case VTYPE_NULL: items << "n"; break;
        case VTYPE_BOOL: items << QStringLiteral("b(%1)").arg(list->GetBool(i) ? "true" : "false"); break;
        case VTYPE_INT: items << QStringLiteral("i(%1)").arg(list->GetInt(i)); break;
        case VTYPE_DOUBLE: items << QStringLiteral("d(%1)").arg(list->GetDouble(i)); break;
        case VTYPE_STRING: items << QStringLiteral("s(%1)").arg(list->GetString(i).toQString()); break;
        case VTYPE_DICTIONARY: items << "dict"; break;
        case VTYPE_LIST: items << "list"; break;
        case VTYPE_BINARY: items << "bin"; break;
        default: items << "invalid"; break;
        }
    }
    return items.join(',');
}
