#pragma once

#include "NamedSemaphore.h"
#include "SharedSegment.h"
#include "NamedMutex.h"

#include <QString>

#include <memory>

// The kernel objects of one shared-memory call channel (render process <-> helper service): the segment
// and its three semaphores "ask" (admission, count 1), "answer" (request posted, 0) and "response"
// (reply ready, 0). The request/reply protocol itself is the callers'; this class only makes sure that
// a server which died leaves no semaphore count behind that would derail later calls.
//
// How: the serving process holds the channel's owner lock (a named mutex, dropped by the kernel when it
// dies). A process that becomes owner removes and re-creates the three semaphores with their initial
// counts, then bumps the generation word in the segment header. Clients compare that word before each
// call and reopen the semaphores when it changed, so stale counts of a dead server's semaphores are
// never seen again.
//
// Server:  auto ch = CallChannel::serve(names, 4 * 1024 * 1024, &state);
//          state Created (fresh segment) or Recovered (segment kept alive by clients, a dead server's
//          objects re-initialised) -> this process serves; Shared -> a live server owns the channel.
// Client:  auto ch = CallChannel::attach(names);   // null when no segment exists
//          per call: if (!ch->refresh()) fail at once (no live server);
//                    ch->ask().acquire(); write under segment().lock(); ch->answer().release();
//                    wait on ch->response() in slices of ~1 s, giving up when !ch->serverAlive();
//                    read under segment().lock(); ch->ask().release();
//
// The OS names carry the user's name key (KernelName). When another user has created one of them, the
// server moves the channel to a new key; clients find it there on their next attach() or refresh().
//
// Objects belong to the thread that made them; the semaphores and the segment lock may be used from
// any thread. Names default to the system's "DeviceShareMemoryKey", "lockAsk_", "lockAns_",
// "lockRespone_"; tests give their own.
class CallChannel
{
public:
    struct Names
    {
        QString segment = QStringLiteral("DeviceShareMemoryKey");
        QString ask = QStringLiteral("lockAsk_");
        QString answer = QStringLiteral("lockAns_");
        QString response = QStringLiteral("lockRespone_");
    };
    enum ServeState { Failed, Created, Recovered, Shared };

    static std::unique_ptr<CallChannel> serve(const Names &names, qint64 size, ServeState *state,
                                              QString *error = nullptr);
    static std::unique_ptr<CallChannel> attach(const Names &names, QString *error = nullptr);

    ~CallChannel();

    SharedSegment &segment() { return m_segment; }
    NamedSemaphore &ask() { return m_ask; }
    NamedSemaphore &answer() { return m_answer; }
    NamedSemaphore &response() { return m_response; }

    bool isOwner() const { return m_owner && m_owner->isLocked(); }
    // Client: before each call. Reopens the semaphores after a change of server; false when no live
    // server owns the channel or the semaphores cannot be opened.
    bool refresh();
    bool serverAlive() const;
    std::uint32_t generation() const { return m_generation; }

private:
    explicit CallChannel(const Names &names);
    bool openSemaphores(NamedSemaphore::OpenMode mode, QString *error);
    bool setUp(qint64 size, bool *fresh, bool *taken, QString *error);

    Names m_names;
    SharedSegment m_segment;
    NamedSemaphore m_ask;
    NamedSemaphore m_answer;
    NamedSemaphore m_response;
    std::unique_ptr<NamedMutex> m_owner;
    std::uint32_t m_generation = 0;
};
