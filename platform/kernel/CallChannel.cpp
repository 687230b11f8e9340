#include "CallChannel.h"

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

std::unique_ptr<CallChannel> CallChannel::serve(const Names &names, qint64 size, ServeState *state, QString *error)
{
    ServeState dummy;
    ServeState &st = state ? *state : dummy;
    st = Failed;
    std::unique_ptr<CallChannel> ch(new CallChannel(names));

    auto owner = std::make_unique<NamedMutex>(ownerName(names));
    if (!owner->lock(0)) {
        // A live server owns the channel; join its objects as they are.
        if (!ch->m_segment.attach()) {
            setError(error, ch->m_segment.errorString());
            return nullptr;
        }
        if (!ch->openSemaphores(NamedSemaphore::CreateOrOpen, error))
            return nullptr;
        ch->m_generation = ch->m_segment.generation();
        st = Shared;
        return ch;
    }

    bool fresh = ch->m_segment.create(size);
    if (!fresh && ch->m_segment.error() == SharedSegment::AlreadyExists) {
        // Clients of a dead server keep the segment alive: take it over. When they let go meanwhile,
        // a fresh one can be made after all.
        if (!ch->m_segment.attach() && ch->m_segment.error() == SharedSegment::NotFound)
            fresh = ch->m_segment.create(size);
    }
    if (!ch->m_segment.isAttached()) {
        setError(error, ch->m_segment.errorString());
        return nullptr;
    }
    if (ch->m_segment.size() < size) {
        setError(error, QStringLiteral("%1: the existing segment has %2 bytes, %3 needed")
                            .arg(names.segment).arg(ch->m_segment.size()).arg(size));
        return nullptr;
    }

    // Whatever counts a dead server left are dropped: new semaphores with the initial counts. Clients
    // still holding the old ones see the new generation and reopen.
    NamedSemaphore::remove(names.ask);
    NamedSemaphore::remove(names.answer);
    NamedSemaphore::remove(names.response);
    if (!ch->openSemaphores(NamedSemaphore::CreateOrOpen, error))
        return nullptr;
    std::uint32_t generation = ch->m_segment.generation() + 1;
    if (generation == 0)
        generation = 1;
    ch->m_segment.setOwnerPid(::getpid());
    ch->m_segment.setGeneration(generation);
    ch->m_generation = generation;
    ch->m_owner = std::move(owner);
    st = fresh ? Created : Recovered;
    return ch;
}

std::unique_ptr<CallChannel> CallChannel::attach(const Names &names, QString *error)
{
    std::unique_ptr<CallChannel> ch(new CallChannel(names));
    if (!ch->m_segment.attach()) {
        setError(error, ch->m_segment.errorString());
        return nullptr;
    }
    return ch;
}

bool CallChannel::serverAlive() const
{
    if (isOwner())
        return true;
    return m_generation != 0 && m_segment.generation() == m_generation
           && NamedMutex::isHeld(ownerName(m_names));
}

bool CallChannel::refresh()
{
    if (isOwner())
        return true;
    const std::uint32_t generation = m_segment.generation();
    if (generation == 0 || !NamedMutex::isHeld(ownerName(m_names)))
        return false;
    if (generation != m_generation || !m_ask.isValid()) {
        if (!openSemaphores(NamedSemaphore::Open, nullptr))
            return false;
        m_generation = generation;
    }
    return true;
}
