// ComObject: one component object, created by ProgID and interface id (see ComClassTable.h).
//
// Every call runs on a thread that the object owns (its apartment), one call at a time, and is
// bounded by a time-out. A call that outlives it returns KV_E_TIMEOUT at once; the apartment stays
// busy until the component comes back, and calls made meanwhile fail at once with KV_E_BUSY instead
// of queueing behind a hung one. A component library is unloaded only when no call is in it.
// The object may be called from any thread.
#pragma once

#include "KvComAbi.h"

#include <QString>

#include <memory>
#include <string>

class ComObject {
public:
    static constexpr int kDefaultCallTimeoutMs = 110000;

    // Looks the ProgID up, loads its library and asks it for the interface `iid`. Returns the object,
    // or null with the failure in *result (KV_E_PROGID_UNKNOWN, KV_E_CLASS_NOT_REGISTERED,
    // KV_E_LIBRARY_NOT_FOUND, KV_E_NO_DISPATCH, or the component's own answer).
    // The table entry's CallTimeout, when given, replaces defaultTimeoutMs.
    static std::unique_ptr<ComObject> create(const QString &progId, const QString &iid,
                                             KvHResult *result,
                                             int defaultTimeoutMs = kDefaultCallTimeoutMs);
    ~ComObject();

    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    // Calls `method` of the interface. Slots of `args` that are KV_VT_EMPTY on entry are the
    // method's results and are filled on return (free them with kvComClear); the other slots are
    // inputs and stay the caller's. Returns the component's result, KV_E_TIMEOUT or KV_E_BUSY.
    KvHResult invoke(const char *method, KvComValue *args, int argc);

    int callTimeoutMs() const;
    void setCallTimeoutMs(int ms);
    QString library() const;

    struct Apartment;

private:
    ComObject() = default;
    std::shared_ptr<Apartment> apartment_;
    bool created_ = false;
};

// A string input value; its text stays owned by `text`.
KvComValue kvComInputString(const std::string &text);
// An empty slot for a result.
KvComValue kvComResult();
// Frees a result's string and empties the slot.
void kvComClear(KvComValue *value);
