/*
 * Each container stores its entries as slots: a list keeps them in a vector by position, a
 * dictionary in a map by key, and a binary blob is a plain byte array. A slot can refer to further
 * containers, so values nest into trees through counted references. The typed getters and setters
 * serve page and browser code, while slot() and entries() expose the stored slots themselves, the
 * form that toVariant takes.
 */
#pragma once
// Value containers carried by process messages: lists, dictionaries and binary blobs.
// A container is owned by whoever holds it; it is not locked, so hand it over whole.

#include "cef_base.h"

#include <QByteArray>
#include <QVariant>

#include <map>
#include <vector>

// Numbered from 0 without gaps up to VTYPE_LIST at 8. VTYPE_INVALID, the state of a fresh slot, is
// distinct from VTYPE_NULL, which is a value in its own right.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};
typedef cef_value_type_t CefValueType;

// Declared ahead because a slot refers to both containers while both containers are made of slots.
class CefListValue;
class CefDictionaryValue;

// Holds bytes that no method changes after Create, so holders that share one blob see the same
// content.
class CefBinaryValue : public CefBaseRefCounted {
public:
    static CefRefPtr<CefBinaryValue> Create(const void *data, size_t size);
    bool IsValid() const { return true; }
    size_t GetSize() const { return size_t(data_.size()); }
    size_t GetData(void *buffer, size_t buffer_size, size_t data_offset) const;
    // Refers to the blob's own storage without copying it; keep a reference to the blob for as
    // long as the result is used.
    const QByteArray &bytes() const { return data_; }
    // Passes the length explicitly, so zero bytes inside the data do not cut the copy short.
    CefRefPtr<CefBinaryValue> Copy() const { return Create(data_.constData(), size_t(data_.size())); }

private:
    QByteArray data_;
    IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

// One stored entry of a list or dictionary.
struct CefValueSlot {
    // Tells which kind of value the slot holds. A default slot is VTYPE_INVALID with its other
    // fields zero, false, empty or null.
    CefValueType type = VTYPE_INVALID;
    bool b = false;
    int i = 0;
    double d = 0;
    QString s;
    // Copying a slot copies these three references, not what they point to: both slots then share
    // one nested container, and a change made through one shows in the other.
    CefRefPtr<CefBinaryValue> bin;
    CefRefPtr<CefDictionaryValue> dict;
    CefRefPtr<CefListValue> list;
};

class CefListValue : public CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create();

    bool IsValid() const { return true; }
    // Constant answers: a list keeps no record of a container it was put into and has no read-only
    // state.
    bool IsOwned() const { return false; }
    bool IsReadOnly() const { return false; }
    CefRefPtr<CefListValue> Copy() const;
    bool SetSize(size_t size);
    size_t GetSize() const { return slots_.size(); }
    bool Clear();
    bool Remove(size_t index);
    CefValueType GetType(size_t index) const;
    bool GetBool(size_t index) const;
    int GetInt(size_t index) const;
    double GetDouble(size_t index) const;
    CefString GetString(size_t index) const;
    CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
    CefRefPtr<CefListValue> GetList(size_t index) const;
    bool SetNull(size_t index);
    bool SetBool(size_t index, bool value);
    bool SetInt(size_t index, int value);
    bool SetDouble(size_t index, double value);
    bool SetString(size_t index, const CefString &value);
    bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
    bool SetList(size_t index, CefRefPtr<CefListValue> value);

    // Bounds-checked access: with three slots, index 2 gives an address and index 3 gives null.
    // The address points into the vector, so don't keep it across a call that resizes the list.
    const CefValueSlot *slot(size_t index) const { return index < slots_.size() ? &slots_[index] : nullptr; }
    CefValueSlot &ensure(size_t index);

private:
    std::vector<CefValueSlot> slots_;
    IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public CefBaseRefCounted {
public:
    typedef std::vector<CefString> KeyList;
    static CefRefPtr<CefDictionaryValue> Create();

    bool IsValid() const { return true; }
    bool IsOwned() const { return false; }
    bool IsReadOnly() const { return false; }
    CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children = false) const;
    size_t GetSize() const { return slots_.size(); }
    bool Clear();
    bool HasKey(const CefString &key) const;
    bool GetKeys(KeyList &keys) const;
    bool Remove(const CefString &key);
    CefValueType GetType(const CefString &key) const;
    bool GetBool(const CefString &key) const;
    int GetInt(const CefString &key) const;
    double GetDouble(const CefString &key) const;
    CefString GetString(const CefString &key) const;
    CefRefPtr<CefBinaryValue> GetBinary(const CefString &key) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString &key) const;
    CefRefPtr<CefListValue> GetList(const CefString &key) const;
    bool SetNull(const CefString &key);
    bool SetBool(const CefString &key, bool value);
    bool SetInt(const CefString &key, int value);
    bool SetDouble(const CefString &key, double value);
    bool SetString(const CefString &key, const CefString &value);
    bool SetBinary(const CefString &key, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(const CefString &key, CefRefPtr<CefDictionaryValue> value);
    bool SetList(const CefString &key, CefRefPtr<CefListValue> value);

    // Iterates in key order, not in the order of insertion: "b" set before "a" still comes after
    // it. The reference is to the live map, so don't remove entries while walking it.
    const std::map<QString, CefValueSlot> &entries() const { return slots_; }

private:
    const CefValueSlot *find(const CefString &key) const;
    // A map keeps its nodes in place, so a pointer to one entry stays valid while other keys are
    // added, unlike a pointer into a list's vector.
    std::map<QString, CefValueSlot> slots_;
    IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

// Conversions used where the values meet Qt code (the browser side hands QVariant lists on).
namespace cefvalues {
// Takes a pointer so that the result of CefListValue::slot, null past the end, can be passed in
// directly.
QVariant toVariant(const CefValueSlot *slot);
QVariantList toVariantList(const CefRefPtr<CefListValue> &list, size_t from = 0);
QVariantMap toVariantMap(const CefRefPtr<CefDictionaryValue> &dict);
void setVariant(const CefRefPtr<CefListValue> &list, size_t index, const QVariant &v);
void setVariant(const CefRefPtr<CefDictionaryValue> &dict, const CefString &key, const QVariant &v);
CefRefPtr<CefListValue> fromVariantList(const QVariantList &l);
CefRefPtr<CefDictionaryValue> fromVariantMap(const QVariantMap &m);
} // namespace cefvalues
