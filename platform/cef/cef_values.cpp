/*
 * Binary, list and dictionary values are kept here as reference-counted objects, the last two
 * built from typed slots, and converted to and from Qt variants. A setter empties the slot before
 * it writes the new type and value, and a getter answers with a default when the slot is missing
 * or holds a type it does not convert. Nested containers are stored and handed out by reference,
 * so a change made through one holder is seen by the others until Copy separates them. Copying and
 * variant conversion both descend through nested lists and dictionaries by calling each other per
 * slot. Nothing here takes a lock.
 */
#include "cef_values.h"

#include <cstring>

// Takes its own copy of the bytes, so the caller may free the buffer afterwards. Null data or a
// zero size still yields an object, an empty one, which is why an empty byte array can be stored
// through SetBinary, where a null reference is refused.
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void *data, size_t size)
{
    CefRefPtr<CefBinaryValue> v = new CefBinaryValue;
    if (data && size)
        v->data_ = QByteArray(static_cast<const char *>(data), int(size));
    return v;
}

size_t CefBinaryValue::GetData(void *buffer, size_t buffer_size, size_t data_offset) const
{
    // Must come before the subtraction below: an offset past the end would wrap the unsigned
    // difference to a huge count.
    if (!buffer || data_offset >= size_t(data_.size()))
        return 0;
    // Copies what is left or what fits, whichever is less: with 10 bytes held, offset 8 and a
    // buffer of 4, two bytes are copied and 2 is returned.
    size_t n = std::min(buffer_size, size_t(data_.size()) - data_offset);
    std::memcpy(buffer, data_.constData() + data_offset, n);
    return n;
}

namespace {
// Plain assignment copies the scalars but only shares the nested objects, so those references are
// then replaced by copies. Both container Copy methods come through here, which is what makes them
// deep.
CefValueSlot copySlot(const CefValueSlot &s)
{
    CefValueSlot c = s;
    if (s.bin) c.bin = s.bin->Copy();
    if (s.dict) c.dict = s.dict->Copy();
    if (s.list) c.list = s.list->Copy();
    return c;
}
} // namespace

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue; }

CefRefPtr<CefListValue> CefListValue::Copy() const
{
    CefRefPtr<CefListValue> c = Create();
    for (const auto &s : slots_)
        c->slots_.push_back(copySlot(s));
    return c;
}

// Growing appends default slots, shrinking drops the elements at the tail.
bool CefListValue::SetSize(size_t size)
{
    slots_.resize(size);
    return true;
}

bool CefListValue::Clear()
{
    slots_.clear();
    return true;
}

bool CefListValue::Remove(size_t index)
{
    if (index >= slots_.size())
        return false;
    // Later elements move down by one, so indexes held by a caller beyond this one no longer
    // match.
    slots_.erase(slots_.begin() + long(index));
    return true;
}

// Makes the index writable and hands back an emptied slot. Writing index 3 of an empty list gives
// it four slots, the first three left at their defaults. The returned reference lasts only until
// the list is next resized.
CefValueSlot &CefListValue::ensure(size_t index)
{
    if (index >= slots_.size())
        slots_.resize(index + 1);
    // Clears the fields of the former type as well. GetBinary, GetDictionary and GetList return
    // their field without looking at the type, so a leftover reference would still be visible
    // after, say, SetInt.
    slots_[index] = CefValueSlot();
    return slots_[index];
}

CefValueType CefListValue::GetType(size_t index) const { auto s = slot(index); return s ? s->type : VTYPE_INVALID; }
// No conversion here: an int slot holding 1 reads as false, although GetInt does accept a bool.
bool CefListValue::GetBool(size_t index) const { auto s = slot(index); return s && s->type == VTYPE_BOOL && s->b; }
int CefListValue::GetInt(size_t index) const
{
    auto s = slot(index);
    if (!s) return 0;
    if (s->type == VTYPE_INT) return s->i;
    if (s->type == VTYPE_BOOL) return s->b ? 1 : 0;
    // A double is not truncated to an int; 2.5 reads as 0.
    return 0;
}
double CefListValue::GetDouble(size_t index) const
{
    auto s = slot(index);
    if (!s) return 0;
    if (s->type == VTYPE_DOUBLE) return s->d;
    // Ints widen to double, but bools do not and read as 0.
    if (s->type == VTYPE_INT) return s->i;
    return 0;
}
CefString CefListValue::GetString(size_t index) const { auto s = slot(index); return s && s->type == VTYPE_STRING ? CefString(s->s) : CefString(); }
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) const { auto s = slot(index); return s ? s->bin : nullptr; }
// Hands out the stored dictionary itself, so edits made through the result change this list's
// content.
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const { auto s = slot(index); return s ? s->dict : nullptr; }
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const { auto s = slot(index); return s ? s->list : nullptr; }
bool CefListValue::SetNull(size_t index) { ensure(index).type = VTYPE_NULL; return true; }
bool CefListValue::SetBool(size_t index, bool value) { auto &s = ensure(index); s.type = VTYPE_BOOL; s.b = value; return true; }
bool CefListValue::SetInt(size_t index, int value) { auto &s = ensure(index); s.type = VTYPE_INT; s.i = value; return true; }
bool CefListValue::SetDouble(size_t index, double value) { auto &s = ensure(index); s.type = VTYPE_DOUBLE; s.d = value; return true; }
bool CefListValue::SetString(size_t index, const CefString &value) { auto &s = ensure(index); s.type = VTYPE_STRING; s.s = value.toQString(); return true; }
bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value)
{
    // Refused before ensure runs, so a null value neither grows the list nor erases what the index
    // held.
    if (!value) return false;
    // The by-value parameter keeps its own reference, so storing back the object this slot already
    // holds survives the reset.
    auto &s = ensure(index); s.type = VTYPE_BINARY; s.bin = value; return true;
}
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value)
{
    if (!value) return false;
    auto &s = ensure(index); s.type = VTYPE_DICTIONARY; s.dict = value; return true;
}
bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value)
{
    // A list that contained itself would send Copy and toVariantList into endless recursion, and
    // its own reference would keep it alive.
    if (!value || value.get() == this) return false;
    auto &s = ensure(index); s.type = VTYPE_LIST; s.list = value; return true;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue; }

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy(bool exclude_empty_children) const
{
    CefRefPtr<CefDictionaryValue> c = Create();
    for (const auto &kv : slots_) {
        // Only containers count as empty children; an empty string or binary is kept. A skipped
        // key is absent from the copy, not set to null.
        if (exclude_empty_children
            && ((kv.second.dict && kv.second.dict->GetSize() == 0)
                || (kv.second.list && kv.second.list->GetSize() == 0)))
            continue;
        c->slots_[kv.first] = copySlot(kv.second);
    }
    return c;
}

// The pointer leads into the map, so it stays valid while other keys are added, but not once this
// entry is removed.
const CefValueSlot *CefDictionaryValue::find(const CefString &key) const
{
    auto it = slots_.find(key.toQString());
    return it == slots_.end() ? nullptr : &it->second;
}

bool CefDictionaryValue::Clear() { slots_.clear(); return true; }
// True for a key holding null too, since only the entry's presence is tested.
bool CefDictionaryValue::HasKey(const CefString &key) const { return find(key) != nullptr; }
bool CefDictionaryValue::GetKeys(KeyList &keys) const
{
    // Appends in the map's sorted key order and leaves whatever the caller's list already
    // contained.
    for (const auto &kv : slots_)
        keys.push_back(CefString(kv.first));
    return true;
}
bool CefDictionaryValue::Remove(const CefString &key) { return slots_.erase(key.toQString()) > 0; }
CefValueType CefDictionaryValue::GetType(const CefString &key) const { auto s = find(key); return s ? s->type : VTYPE_INVALID; }
bool CefDictionaryValue::GetBool(const CefString &key) const { auto s = find(key); return s && s->type == VTYPE_BOOL && s->b; }
int CefDictionaryValue::GetInt(const CefString &key) const
{
    auto s = find(key);
    if (!s) return 0;
    if (s->type == VTYPE_INT) return s->i;
    if (s->type == VTYPE_BOOL) return s->b ? 1 : 0;
    return 0;
}
double CefDictionaryValue::GetDouble(const CefString &key) const
{
    auto s = find(key);
    if (!s) return 0;
    if (s->type == VTYPE_DOUBLE) return s->d;
    if (s->type == VTYPE_INT) return s->i;
    return 0;
}
CefString CefDictionaryValue::GetString(const CefString &key) const { auto s = find(key); return s && s->type == VTYPE_STRING ? CefString(s->s) : CefString(); }
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString &key) const { auto s = find(key); return s ? s->bin : nullptr; }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString &key) const { auto s = find(key); return s ? s->dict : nullptr; }
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString &key) const { auto s = find(key); return s ? s->list : nullptr; }

namespace {
// The dictionary counterpart of ensure: creates the entry if needed and empties it, so a key that
// held a dictionary and is then set to an int no longer returns the old one from GetDictionary.
CefValueSlot &fresh(std::map<QString, CefValueSlot> &m, const CefString &key)
{
    auto &s = m[key.toQString()];
    s = CefValueSlot();
    return s;
}
} // namespace

bool CefDictionaryValue::SetNull(const CefString &key) { fresh(slots_, key).type = VTYPE_NULL; return true; }
bool CefDictionaryValue::SetBool(const CefString &key, bool value) { auto &s = fresh(slots_, key); s.type = VTYPE_BOOL; s.b = value; return true; }
bool CefDictionaryValue::SetInt(const CefString &key, int value) { auto &s = fresh(slots_, key); s.type = VTYPE_INT; s.i = value; return true; }
bool CefDictionaryValue::SetDouble(const CefString &key, double value) { auto &s = fresh(slots_, key); s.type = VTYPE_DOUBLE; s.d = value; return true; }
bool CefDictionaryValue::SetString(const CefString &key, const CefString &value) { auto &s = fresh(slots_, key); s.type = VTYPE_STRING; s.s = value.toQString(); return true; }
bool CefDictionaryValue::SetBinary(const CefString &key, CefRefPtr<CefBinaryValue> value)
{
    if (!value) return false;
    auto &s = fresh(slots_, key); s.type = VTYPE_BINARY; s.bin = value; return true;
}
bool CefDictionaryValue::SetDictionary(const CefString &key, CefRefPtr<CefDictionaryValue> value)
{
    // Both refusals leave the existing entry untouched; self-insertion would make Copy and
    // toVariantMap recurse without end.
    if (!value || value.get() == this) return false;
    auto &s = fresh(slots_, key); s.type = VTYPE_DICTIONARY; s.dict = value; return true;
}
bool CefDictionaryValue::SetList(const CefString &key, CefRefPtr<CefListValue> value)
{
    if (!value) return false;
    auto &s = fresh(slots_, key); s.type = VTYPE_LIST; s.list = value; return true;
}

namespace cefvalues {

// A missing slot and a stored null both become an invalid QVariant, which setVariant turns back
// into null.
QVariant toVariant(const CefValueSlot *s)
{
    if (!s)
        return QVariant();
    switch (s->type) {
    case VTYPE_BOOL: return s->b;
    case VTYPE_INT: return s->i;
    case VTYPE_DOUBLE: return s->d;
    case VTYPE_STRING: return s->s;
    case VTYPE_BINARY: return s->bin ? s->bin->bytes() : QByteArray();
    case VTYPE_DICTIONARY: return toVariantMap(s->dict);
    case VTYPE_LIST: return toVariantList(s->list);
    default: return QVariant();
    }
}

// Starts at index from, so leading elements can be left out; a null list or a start past the end
// gives an empty result.
QVariantList toVariantList(const CefRefPtr<CefListValue> &list, size_t from)
{
    QVariantList out;
    if (!list)
        return out;
    for (size_t i = from; i < list->GetSize(); ++i)
        out << toVariant(list->slot(i));
    return out;
}

QVariantMap toVariantMap(const CefRefPtr<CefDictionaryValue> &dict)
{
    QVariantMap out;
    if (!dict)
        return out;
    for (const auto &kv : dict->entries())
        out.insert(kv.first, toVariant(&kv.second));
    return out;
}

void setVariant(const CefRefPtr<CefListValue> &list, size_t index, const QVariant &v)
{
    // The cast to int lets the cases use QMetaType ids such as Short, Long and Float, which
    // QVariant::Type does not name.
    switch (int(v.type())) {
    case QMetaType::UnknownType: list->SetNull(index); break;
    case QMetaType::Bool: list->SetBool(index, v.toBool()); break;
    case QMetaType::Int: case QMetaType::Short: case QMetaType::Char: list->SetInt(index, v.toInt()); break;
    case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long:
    case QMetaType::ULong: {
        const qlonglong n = v.toLongLong();
        // Slots have no 64-bit integer, so a value outside the int range is stored as a double:
        // 3000000000 becomes 3000000000.0 and reads as 0 through GetInt. Doubles hold whole
        // numbers exactly only up to 2^53.
        if (n >= INT_MIN && n <= INT_MAX) list->SetInt(index, int(n)); else list->SetDouble(index, double(n));
        break;
    }
    case QMetaType::Double: case QMetaType::Float: list->SetDouble(index, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        list->SetBinary(index, CefBinaryValue::Create(b.constData(), size_t(b.size())));
        break;
    }
    case QMetaType::QVariantList: case QMetaType::QStringList: list->SetList(index, fromVariantList(v.toList())); break;
    case QMetaType::QVariantMap: list->SetDictionary(index, fromVariantMap(v.toMap())); break;
    // Strings arrive here, and so do types without a slot form, such as dates, which are stored as
    // their text. A type that QVariant cannot convert gives an empty string.
    default: list->SetString(index, v.toString()); break;
    }
}

void setVariant(const CefRefPtr<CefDictionaryValue> &dict, const CefString &key, const QVariant &v)
{
    // Converting through a one-element list keeps the choice of slot type in a single place for
    // both containers. The list must outlive the switch, because s points into it; nested
    // containers are then shared with the dictionary, not copied again.
    CefRefPtr<CefListValue> tmp = CefListValue::Create();
    setVariant(tmp, 0, v);
    const CefValueSlot *s = tmp->slot(0);
    switch (s->type) {
    // An invalid variant leaves the key present with a null value; it does not remove it.
    case VTYPE_NULL: dict->SetNull(key); break;
    case VTYPE_BOOL: dict->SetBool(key, s->b); break;
    case VTYPE_INT: dict->SetInt(key, s->i); break;
    case VTYPE_DOUBLE: dict->SetDouble(key, s->d); break;
    case VTYPE_STRING: dict->SetString(key, s->s); break;
    case VTYPE_BINARY: dict->SetBinary(key, s->bin); break;
    case VTYPE_DICTIONARY: dict->SetDictionary(key, s->dict); break;
    case VTYPE_LIST: dict->SetList(key, s->list); break;
    default: break;
    }
}

CefRefPtr<CefListValue> fromVariantList(const QVariantList &l)
{
    CefRefPtr<CefListValue> list = CefListValue::Create();
    // Writing index i grows the list by one slot per step, and nested lists and maps recurse
    // through setVariant.
    for (int i = 0; i < l.size(); ++i)
        setVariant(list, size_t(i), l.at(i));
    return list;
}

CefRefPtr<CefDictionaryValue> fromVariantMap(const QVariantMap &m)
{
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    for (auto it = m.begin(); it != m.end(); ++it)
        setVariant(d, it.key(), it.value());
    return d;
}

} // namespace cefvalues
