/*
 * Loads a component library and carries each call to it over to a worker thread, so that a caller
 * can stop waiting while the component is still running. invoke() copies the arguments into a
 * Call, hands it over through the Apartment's pending slot and waits on the condition variable;
 * run() dispatches it and reports back the same way. One mutex guards the hand-over state and is
 * released during the dispatch itself. The Call is shared by both sides, so whichever finishes
 * with it last, caller or worker, frees the argument copies.
 */
#include "ComObject.h"

#include "ComClassTable.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

struct Call {
    std::string method;
    std::vector<KvComValue> args;   // owned copies: strings are malloc'd
    KvHResult result = KV_E_FAIL;
    bool done = false;
    bool abandoned = false;
};

// Uses malloc because kvComClear() releases strings with free(), whether they were copied here or
// allocated by the component. The extra byte holds the NUL, so length 0 still gives a valid empty
// string.
char *duplicate(const char *text, int length)
{
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy)
        return nullptr;
    if (length > 0)
        std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    return copy;
}

void clearAll(std::vector<KvComValue> &values)
{
    for (KvComValue &value : values)
        kvComClear(&value);
}

} // namespace

// State shared by the callers and the worker. busy is set by invoke() when it queues a call and
// cleared by run() after the dispatch returns, so at most one call is queued or running.
// currentAbandoned has meaning only while busy is set. library, dispatch, iid and libraryPath are
// filled in before the worker starts and not changed afterwards, so they are read without the
// mutex.
struct ComObject::Apartment {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Call> pending;
    bool busy = false;             // a call is in the component
    bool currentAbandoned = false; // ... and its caller gave up on it
    bool stop = false;

    void *library = nullptr;
    KvComDispatchFunction dispatch = nullptr;
    std::string iid;
    QString libraryPath;
    int timeoutMs = kDefaultCallTimeoutMs;
    std::thread worker;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // A queued call wins over stop: the loop ends only when nothing is pending.
            changed.wait(lock, [this] { return stop || pending; });
            if (!pending)
                return;
            std::shared_ptr<Call> call = std::move(pending);
            pending.reset();
            // The lock must be dropped here, or a waiting caller could not wake at its time-out
            // while the component runs.
            lock.unlock();
            const KvHResult result = dispatch(iid.c_str(), call->method.c_str(), call->args.data(),
                                              static_cast<int32_t>(call->args.size()));
            lock.lock();
            call->result = result;
            call->done = true;
            busy = false;
            currentAbandoned = false;
            // The caller has left and will not look at the results, so strings the component
            // returned are freed here too.
            if (call->abandoned)
                clearAll(call->args);
            changed.notify_all();
        }
    }
};

std::unique_ptr<ComObject> ComObject::create(const QString &progId, const QString &iid,
                                             KvHResult *result, int defaultTimeoutMs)
{
    KvHResult ignored;
    KvHResult &hr = result ? *result : ignored;

    ComClassEntry entry;
    hr = ComClassTable::lookup(progId, &entry);
    if (hr < 0)
        return nullptr;

    // RTLD_NOW makes an unresolved function symbol fail here instead of in the middle of a later
    // call; RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    void *library = dlopen(entry.library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        hr = KV_E_LIBRARY_NOT_FOUND;
        return nullptr;
    }
    auto dispatch = reinterpret_cast<KvComDispatchFunction>(dlsym(library, KV_COM_DISPATCH_SYMBOL));
    if (!dispatch) {
        dlclose(library);
        hr = KV_E_NO_DISPATCH;
        return nullptr;
    }

    std::unique_ptr<ComObject> object(new ComObject);
    auto apartment = std::make_shared<Apartment>();
    apartment->library = library;
    apartment->dispatch = dispatch;
    apartment->iid = iid.toStdString();
    apartment->libraryPath = entry.library;
    apartment->timeoutMs = entry.callTimeoutMs > 0 ? entry.callTimeoutMs : defaultTimeoutMs;
    // The thread keeps the apartment alive on its own: it may outlive the object when a call hangs.
    apartment->worker = std::thread([apartment] { apartment->run(); });
    object->apartment_ = std::move(apartment);

    // On failure created_ is still false, so the destructor skips Release but still stops the
    // worker. If this first call timed out, the library stays loaded.
    hr = object->invoke(KV_COM_QUERY_INTERFACE, nullptr, 0);
    if (hr < 0)
        return nullptr;
    object->created_ = true;
    return object;
}

ComObject::~ComObject()
{
    if (!apartment_)
        return;
    // Must come before stop is set, since invoke() refuses calls after that. If an abandoned call
    // is still running, this returns KV_E_BUSY at once; if Release itself hangs, busy stays set
    // and the branch for a stuck worker is taken.
    if (created_)
        invoke(KV_COM_RELEASE, nullptr, 0);
    bool stuck;
    {
        std::lock_guard<std::mutex> lock(apartment_->mutex);
        apartment_->stop = true;
        stuck = apartment_->busy;
        apartment_->changed.notify_all();
    }
    if (stuck) {
        // Code of the library is still running: never unload it under that thread.
        apartment_->worker.detach();
        return;
    }
    apartment_->worker.join();
    dlclose(apartment_->library);
}

KvHResult ComObject::invoke(const char *method, KvComValue *args, int argc)
{
    if (!method || argc < 0 || (argc > 0 && !args))
        return KV_E_INVALIDARG;

    auto call = std::make_shared<Call>();
    call->method = method;
    call->args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        KvComValue copy = args[i];
        if (copy.type == KV_VT_BSTR) {
            // A null string or a length of zero or less is passed on as an empty string, so the
            // component gets a non-null pointer for each string input.
            const int length = copy.str && copy.length > 0 ? copy.length : 0;
            copy.str = duplicate(copy.str ? copy.str : "", length);
            copy.length = length;
            if (!copy.str) {
                clearAll(call->args);
                return KV_E_FAIL;
            }
        } else {
            copy.str = nullptr;
            copy.length = 0;
        }
        call->args.push_back(copy);
    }

    Apartment &a = *apartment_;
    std::unique_lock<std::mutex> lock(a.mutex);
    // The time-out is read once and applied to each wait separately: with 1000 ms, a call may wait
    // up to 1000 ms for its turn and then up to 1000 ms for its result.
    const auto timeout = std::chrono::milliseconds(a.timeoutMs);
    // Another caller's live call: wait for our turn. A call that outlived its time-out: fail at once.
    const bool turn = a.changed.wait_for(lock, timeout, [&a] {
        return !a.busy || a.currentAbandoned || a.stop;
    });
    // The wait also ends early for an abandoned call, with busy still set: that gives KV_E_BUSY.
    // Running out of time behind a live call gives KV_E_TIMEOUT.
    if (!turn || a.busy || a.stop) {
        const KvHResult refused = a.stop ? KV_E_FAIL : (turn ? KV_E_BUSY : KV_E_TIMEOUT);
        lock.unlock();
        clearAll(call->args);
        return refused;
    }
    a.busy = true;
    a.pending = call;
    a.changed.notify_all();
    if (!a.changed.wait_for(lock, timeout, [&call] { return call->done; })) {
        // The worker frees the copies when the component returns.
        call->abandoned = true;
        // Wakes callers queued for their turn, so that they fail now instead of waiting out their
        // own time-out.
        a.currentAbandoned = true;
        a.changed.notify_all();
        return KV_E_TIMEOUT;
    }
    lock.unlock();

    for (int i = 0; i < argc; ++i) {
        KvComValue &value = call->args[static_cast<size_t>(i)];
        // The caller's slot, not the copy, tells results from inputs, because the component may
        // have changed the copy's type. Emptying the copy after the hand-over leaves the string
        // with one owner.
        if (args[i].type == KV_VT_EMPTY) {
            args[i] = value;          // the caller now owns the result
            value = kvComResult();
        } else {
            kvComClear(&value);
        }
    }
    return call->result;
}

int ComObject::callTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(apartment_->mutex);
    return apartment_->timeoutMs;
}

// Affects calls that read the time-out later; waits already under way keep theirs. Zero or less
// restores the built-in default, not the table's CallTimeout.
void ComObject::setCallTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(apartment_->mutex);
    apartment_->timeoutMs = ms > 0 ? ms : kDefaultCallTimeoutMs;
}

QString ComObject::library() const
{
    return apartment_->libraryPath;
}

// The value borrows the text's buffer, so the text must stay alive and unchanged until invoke()
// has copied it. Do not pass the value to kvComClear(), which would free memory the string owns.
KvComValue kvComInputString(const std::string &text)
{
    KvComValue value{};
    value.type = KV_VT_BSTR;
    value.str = const_cast<char *>(text.c_str());
    value.length = static_cast<int32_t>(text.size());
    return value;
}

KvComValue kvComResult()
{
    KvComValue value{};
    value.type = KV_VT_EMPTY;
    return value;
}

void kvComClear(KvComValue *value)
{
    if (!value)
        return;
    if (value->type == KV_VT_BSTR)
        std::free(value->str);
    *value = kvComResult();
}
