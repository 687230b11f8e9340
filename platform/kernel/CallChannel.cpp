#include "CallChannel.h"

#include "KernelName.h"

#include <unistd.h>

namespace {

QString ownerName(const CallChannel::Names &names)
{
    return names.segment + QStringLiteral(".owner");
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

CallChannel::CallChannel(const Names &names)
    : m_names(names)
    , m_segment(names.segment)
{
}

CallChannel::~CallChannel() = default;

bool CallChannel::openSemaphores(NamedSemaphore::OpenMode mode, QString *error)
{
    if (!m_ask.open(m_names.ask, 1, mode) || !m_answer.open(m_names.answer, 0, mode)
        || !m_response.open(m_names.response, 0, mode)) {
        const QString text = !m_ask.isValid()      ? m_ask.errorString()
                             : !m_answer.isValid() ? m_answer.errorString()
                                                   : m_response.errorString();
        m_ask.close();
        m_answer.close();
        m_response.close();
        setError(error, text);
        return false;
    }
    return true;
}

// Serves under the current name key. False with *taken when another user holds one of the names.
bool CallChannel::setUp(qint64 size, bool *fresh, bool *taken, QString *error)
{
    *taken = false;
    *fresh = m_segment.create(size);
    if (!*fresh && m_segment.error() == SharedSegment::AlreadyExists) {
        // Clients of a dead server keep the segment alive: take it over. When they let go meanwhile,
        // a fresh one can be made after all.
        if (!m_segment.attach() && m_segment.error() == SharedSegment::NotFound)
            *fresh = m_segment.create(size);
    }
    if (!m_segment.isAttached()) {
        *taken = m_segment.error() == SharedSegment::NameTaken;
        setError(error, m_segment.errorString());
        return false;
    }
    if (m_segment.size() < size) {
        setError(error, QStringLiteral("%1: the existing segment has %2 bytes, %3 needed")
                            .arg(m_names.segment).arg(m_segment.size()).arg(size));
        return false;
    }

    // Whatever counts a dead server left are dropped: new semaphores with the initial counts. Clients
    // still holding the old ones see the new generation and reopen.
    NamedSemaphore::remove(m_names.ask);
    NamedSemaphore::remove(m_names.answer);
    NamedSemaphore::remove(m_names.response);
    if (!openSemaphores(NamedSemaphore::CreateOrOpen, error)) {
        *taken = m_ask.nameTaken() || m_answer.nameTaken() || m_response.nameTaken();
        return false;
    }
    return true;
}

std::unique_ptr<CallChannel> CallChannel::serve(const Names &names, qint64 size, ServeState *state, QString *error)
{
    ServeState dummy;
    ServeState &st = state ? *state : dummy;
    st = Failed;

    auto owner = std::make_unique<NamedMutex>(ownerName(names));
    if (!owner->lock(0)) {
        // A live server owns the channel; join its objects as they are.
        auto ch = attach(names, error);
        if (!ch || !ch->openSemaphores(NamedSemaphore::CreateOrOpen, error))
            return nullptr;
        ch->m_generation = ch->m_segment.generation();
        st = Shared;
        return ch;
    }

    // Holding the owner lock, this process alone may move the channel to a new name key.
    for (int attempt = 0;; ++attempt) {
        const QByteArray key = KernelName::nameKey();
        std::unique_ptr<CallChannel> ch(new CallChannel(names));
        bool fresh = false;
        bool taken = false;
        std::uint32_t generation = 0;
        if (ch->setUp(size, &fresh, &taken, error)) {
            generation = ch->m_segment.generation() + 1;
            if (generation == 0)
                generation = 1;
            ch->m_segment.setOwnerPid(::getpid());
            ch->m_segment.setGeneration(generation);
            ch->m_generation = generation;
            ch->m_owner = std::move(owner);
            st = fresh ? Created : Recovered;
            return ch;
        }
        if (!taken || attempt >= 2)
            return nullptr;
        // Another user created one of our names first. Clients that keep the old segment see its
        // generation change and look for the channel under the new key.
        if (ch->m_segment.isAttached()) {
            ch->m_segment.setOwnerPid(0);
            ch->m_segment.setGeneration(ch->m_segment.generation() + 1);
        }
        qWarning("CallChannel::serve: %s: a name is taken by another user; moving to new names",
                 qPrintable(names.segment));
        KernelName::renewNameKey(key);
    }
}

std::unique_ptr<CallChannel> CallChannel::attach(const Names &names, QString *error)
{
    std::unique_ptr<CallChannel> ch(new CallChannel(names));
    if (ch->m_segment.attach())
        return ch;
    // The server may have moved the channel to a new name key since this process read it.
    if (KernelName::reloadNameKey() && ch->m_segment.attach())
        return ch;
    setError(error, ch->m_segment.errorString());
    return nullptr;
}

// The live server is the process holding the owner lock, and it has written its pid into the segment
// this object uses; a server that moved the channel to new names leaves an old pid behind here.
bool CallChannel::serverAlive() const
{
    if (isOwner())
        return true;
    if (m_generation == 0 || m_segment.generation() != m_generation)
        return false;
    const qint64 holder = NamedMutex::holderPid(ownerName(m_names));
    return holder != 0 && holder == m_segment.ownerPid();
}

bool CallChannel::refresh()
{
    if (isOwner())
        return true;
    const qint64 holder = NamedMutex::holderPid(ownerName(m_names));
    if (holder == 0)
        return false;
    std::uint32_t generation = m_segment.generation();
    if (generation != 0 && generation == m_generation && m_ask.isValid() && m_segment.ownerPid() == holder)
        return true;
    // Another server: it may have moved the channel to new names. Look it up under the current key.
    KernelName::reloadNameKey();
    if (KernelName::osName(m_names.segment) != m_segment.osName()) {
        // Moved only once the new segment is there: callers keep using this segment object.
        SharedSegment probe(m_names.segment);
        if (!probe.attach())
            return false;
        m_ask.close();
        m_answer.close();
        m_response.close();
        m_segment.detach();
        if (!m_segment.attach())
            return false;
        generation = m_segment.generation();
    }
    if (generation == 0 || m_segment.ownerPid() != holder)
        return false;
    if (generation != m_generation || !m_ask.isValid()) {
        if (!openSemaphores(NamedSemaphore::Open, nullptr))
            return false;
        m_generation = generation;
    }
    return true;
}
