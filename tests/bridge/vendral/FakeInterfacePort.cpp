// A stand-in for the medical-insurance component: answers mv_chs_init, mv_chs_call,
// mv_chs_destroy and mv_chs_print through the component dispatch function, echoing its inputs
// unless a test told it otherwise.
#include "FakeInterfacePort.h"

#include "KvComAbi.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Plays the component's side of the dispatch interface, with its answers chosen by the tests.
// kv_com_dispatch counts a call, records its inputs, looks up the behaviour set for that method
// name and then fills the output slots or returns a failure. The fake_ifport_ functions write and
// read the same State under one mutex, so a test thread can steer a call running on another
// thread. A hanging call waits on the condition variable, which gives the mutex up until a release
// or a reset moves the generation on.
const char *const kInterfaceId = "{A41F6C2D-8E73-4B95-A0D6-57C2E9B31F48}";

struct Behaviour {
    KvHResult status = KV_S_OK;
    bool hasText = false;
    std::string text;
    int32_t resultType = KV_VT_BSTR;
    bool hang = false;
};

struct State {
    std::mutex mutex;
    std::condition_variable released;
    // Bumped to free waiting calls: a call waits until this differs from the value it saw on
    // entry.
    unsigned generation = 0;
    bool refuse = false;
    int32_t appcode = 0;
    int inCall = 0;
    std::map<std::string, Behaviour> behaviour;
    std::map<std::string, int> calls;
    std::map<std::string, std::vector<std::string>> lastArguments;
};

State &state()
{
    static State s;
    return s;
}

// The buffer comes from malloc and passes on with the value. length leaves out the closing NUL, so
// text with NULs inside keeps its full size.
void setString(KvComValue *value, const std::string &text)
{
    value->type = KV_VT_BSTR;
    value->str = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(value->str, text.data(), text.size());
    value->str[text.size()] = '\0';
    value->length = static_cast<int32_t>(text.size());
}

// A resultType other than these two leaves the slot as the caller prepared it.
void setResult(KvComValue *value, const Behaviour &b, const std::string &defaultText)
{
    if (b.resultType == KV_VT_I4) {
        value->type = KV_VT_I4;
        value->i4 = 7;
    } else if (b.resultType == KV_VT_BSTR) {
        setString(value, b.hasText ? b.text : defaultText);
    }
}

// Anything but a string reads as empty, which is why output slots show up as "" in the recorded
// arguments.
std::string input(const KvComValue &value)
{
    return value.type == KV_VT_BSTR && value.str ? std::string(value.str, value.length) : std::string();
}

} // namespace

extern "C" __attribute__((visibility("default"))) KvHResult
kv_com_dispatch(const char *iid, const char *method, KvComValue *args, int32_t argc)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::string name = method;
    // Counted before any check, so refused interface queries and failing calls count too.
    ++s.calls[name];
    std::vector<std::string> recorded;
    for (int i = 0; i < argc; ++i)
        recorded.push_back(input(args[i]));
    s.lastArguments[name] = recorded;

    if (name == KV_COM_QUERY_INTERFACE)
        return !s.refuse && std::strcmp(iid, kInterfaceId) == 0 ? KV_S_OK : KV_E_NOINTERFACE;
    if (name == KV_COM_RELEASE)
        return KV_S_OK;

    // A copy, not a reference: the wait below unlocks the mutex, and a reset could then clear the
    // map under it.
    const Behaviour b = s.behaviour[name];
    ++s.inCall;
    if (b.hang) {
        const unsigned generation = s.generation;
        s.released.wait(lock, [&] { return s.generation != generation; });
    }
    --s.inCall;
    // Failures leave the output slots untouched; a positive status still fills them and is
    // returned at the end.
    if (b.status < 0)
        return b.status;

    if (name == "mv_chs_init" && argc == 2) {
        if (b.resultType == KV_VT_BSTR) {
            args[0].type = KV_VT_I4;
            args[0].i4 = s.appcode;
        } else {
            // With a changed result type the code slot gets text, so neither output has its usual
            // type.
            setString(&args[0], "not a number");
        }
        setResult(&args[1], b, "ok");
    } else if (name == "mv_chs_call" && argc == 3) {
        setResult(&args[2], b, "call:" + input(args[0]) + "|" + input(args[1]));
    } else if (name == "mv_chs_print" && argc == 2) {
        setResult(&args[1], b, "print:" + input(args[0]));
    } else if (name != "mv_chs_destroy") {
        // Also reached by a known method called with the wrong number of arguments.
        return KV_E_NOTIMPL;
    }
    return b.status;
}

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// inCall is left alone: a woken call still has to count itself out.
FAKE_EXPORT void fake_ifport_reset(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.refuse = false;
    s.appcode = 0;
    s.behaviour.clear();
    s.calls.clear();
    s.lastArguments.clear();
    ++s.generation;
    s.released.notify_all();
}

FAKE_EXPORT void fake_ifport_refuse_interface(int refuse)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().refuse = refuse != 0;
}

FAKE_EXPORT void fake_ifport_set_status(const char *method, int32_t status)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().behaviour[method].status = status;
}

// hasText lets an empty text replace the default answer.
FAKE_EXPORT void fake_ifport_set_text(const char *method, const char *text, int32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    Behaviour &b = state().behaviour[method];
    b.hasText = true;
    b.text.assign(text, static_cast<size_t>(length));
}

FAKE_EXPORT void fake_ifport_set_result_type(const char *method, int32_t type)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().behaviour[method].resultType = type;
}

FAKE_EXPORT void fake_ifport_set_appcode(int32_t appcode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().appcode = appcode;
}

// Clearing the flag does not wake a call already waiting; fake_ifport_release() does.
FAKE_EXPORT void fake_ifport_set_hang(const char *method, int hang)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().behaviour[method].hang = hang != 0;
}

FAKE_EXPORT void fake_ifport_release(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Flags go first, so calls that start after the release do not hang again.
    for (auto &entry : s.behaviour)
        entry.second.hang = false;
    ++s.generation;
    s.released.notify_all();
}

FAKE_EXPORT int fake_ifport_calls(const char *method)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto it = state().calls.find(method);
    return it == state().calls.end() ? 0 : it->second;
}

FAKE_EXPORT int fake_ifport_in_call(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().inCall;
}

// No NUL is added, and the full length is returned even when the copy is cut: 10 bytes with
// capacity 4 copies 4 and returns 10.
FAKE_EXPORT int fake_ifport_argument(const char *method, int index, char *buffer, int capacity)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto it = state().lastArguments.find(method);
    if (it == state().lastArguments.end() || index < 0
        || index >= static_cast<int>(it->second.size()))
        return -1;
    const std::string &value = it->second[static_cast<size_t>(index)];
    if (buffer && capacity > 0) {
        const size_t n = std::min(value.size(), static_cast<size_t>(capacity));
        std::memcpy(buffer, value.data(), n);
    }
    return static_cast<int>(value.size());
}
