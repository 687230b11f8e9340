// A component for the layer's own tests: "Echo" (text in, text out), "Answer" (number out),
// "Fail" (a failure status) and "Hold" (blocks until test_component_release()).
#include "KvComAbi.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// Stands in for a component library so that the tests can steer and watch the layer above it.
// Calls enter through kv_com_dispatch(), which picks the behaviour by method name, while the
// test_component_ functions work on the same counters from the test's side. One mutex guards those
// counters. A "Hold" call gives the mutex up while it waits, so another thread can read the
// counts, release the call or enter a second one.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char *const kInterfaceId = "{5D1C3E2A-7B44-4F0E-9C61-0A2B3C4D5E6F}";

std::mutex g_mutex;
std::condition_variable g_changed;
// Counts releases instead of holding a flag, so nobody has to clear it before the next "Hold".
unsigned g_generation = 0;
int g_inCall = 0;
int g_maxInCall = 0;
int g_released = 0;

} // namespace

TEST_EXPORT KvHResult kv_com_dispatch(const char *iid, const char *method, KvComValue *args,
                                      int32_t argc)
{
    const std::string name = method;
    // Answered before the mutex is taken and before g_inCall is touched, so an interface query is
    // not counted as a call.
    if (name == KV_COM_QUERY_INTERFACE)
        return std::strcmp(iid, kInterfaceId) == 0 ? KV_S_OK : KV_E_NOINTERFACE;
    std::unique_lock<std::mutex> lock(g_mutex);
    // Counted apart from ordinary calls: a release changes neither g_inCall nor g_maxInCall.
    if (name == KV_COM_RELEASE) {
        ++g_released;
        return KV_S_OK;
    }
    ++g_inCall;
    g_maxInCall = std::max(g_maxInCall, g_inCall);
    g_changed.notify_all();
    KvHResult result = KV_S_OK;
    if (name == "Echo" && argc == 2) {
        args[1].type = KV_VT_BSTR;
        args[1].length = args[0].length;
        // One byte more than the length, so the copy takes the terminator along. Copying by length
        // keeps a NUL inside the text.
        args[1].str = static_cast<char *>(std::malloc(static_cast<size_t>(args[0].length) + 1));
        std::memcpy(args[1].str, args[0].str, static_cast<size_t>(args[0].length) + 1);
    } else if (name == "Answer" && argc == 1) {
        args[0].type = KV_VT_I4;
        args[0].i4 = 42;
    } else if (name == "Fail") {
        result = static_cast<KvHResult>(0x80070005);
    } else if (name == "Hold") {
        // Read under the mutex, so a release cannot slip in before the wait. A call that enters at
        // generation 3 leaves once the counter is 4; a later "Hold" starts from 4 and blocks
        // again.
        const unsigned generation = g_generation;
        g_changed.wait(lock, [generation] { return g_generation != generation; });
    } else {
        result = KV_E_NOTIMPL;
    }
    --g_inCall;
    g_changed.notify_all();
    return result;
}

TEST_EXPORT void test_component_release()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_generation;
    g_changed.notify_all();
}

TEST_EXPORT int test_component_in_call()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_inCall;
}

TEST_EXPORT int test_component_max_in_call()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_maxInCall;
}

TEST_EXPORT int test_component_released()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_released;
}

TEST_EXPORT void test_component_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Lets go of a "Hold" left over from an earlier test.
    ++g_generation;
    // Not 0: a call still inside goes on counting, and the maximum must not fall below it.
    g_maxInCall = g_inCall;
    g_released = 0;
    g_changed.notify_all();
}
