#include "ZNSharedMemoryCallback.h"

#include "IPCPacket.h"

#include <QVariantList>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <signal.h>

namespace {

// Request ids of this process: 0xF000 + 1, + 2, ...
std::atomic<int> g_requestCounter{0xF000};
std::atomic<int> g_waitSliceMs{1000};

QVariantList ConvertArguments(const CefRefPtr<CefListValue>& list, size_t first)
{
    QVariantList values;
    for (size_t i = first; i < list->GetSize(); ++i) {
        switch (list->GetType(i)) {
        case VTYPE_NULL: values << QStringLiteral("nullptr"); break;
        case VTYPE_BOOL: values << list->GetBool(i); break;
        case VTYPE_INT: values << list->GetInt(i); break;
        case VTYPE_DOUBLE: values << list->GetDouble(i); break;
        case VTYPE_STRING: values << list->GetString(i).toQString(); break;
        default: break;   // binary, dictionary and list values are not sent
        }
    }
    return values;
}

// Waits on a semaphore in slices while the service lives.
bool AcquireWhileServed(CallChannel& channel, NamedSemaphore& semaphore)
{
    while (!semaphore.acquire(g_waitSliceMs.load())) {
        if (!channel.serverAlive())
            return false;
    }
    return true;
}

// The quick look before each call: the same server as last time (generation) and its process still
// there. When it says no, CallChannel::refresh() decides; a dead server that this look misses (its
// pid taken by another process) is still caught by the waits' liveness checks.
bool ServerLooksAlive(CallChannel& channel)
{
    if (channel.generation() == 0 || channel.segment().generation() != channel.generation())
        return false;
    const qint64 pid = channel.segment().ownerPid();
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

ZNSharedMemoryCallback::ZNSharedMemoryCallback() : ZNSharedMemoryCallback(CallChannel::Names()) {}

ZNSharedMemoryCallback::ZNSharedMemoryCallback(const CallChannel::Names& names) : names_(names)
{
    call_ = [this](CefRefPtr<CefProcessMessage> message) { return Call(message); };
}

ZNSharedMemoryCallback::~ZNSharedMemoryCallback() = default;

void ZNSharedMemoryCallback::SetWaitSliceForTesting(int ms)
{
    g_waitSliceMs = ms > 0 ? ms : 1000;
}

bool ZNSharedMemoryCallback::BuildRequest(CefRefPtr<CefProcessMessage> message, char** buffer, qint32* length,
                                          qint32* requestId)
{
    *buffer = nullptr;
    *length = 0;
    if (!message)
        return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    QString name;
    size_t first = 0;
    if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING) {
        name = args->GetString(0).toQString();
        first = 1;
    }
    const QVariantList values = args ? ConvertArguments(args, first) : QVariantList();
    const qint32 id = ++g_requestCounter;
    IPCPacket packet(id);
    packet.WriteString(name);
    packet.WriteValueList(values);
    const qint32 size = packet.Size();
    if (size <= 0)
        return false;
    char* bytes = new char[size_t(size)];
    const qint32 written = packet.Finish(bytes);
    if (written <= 0) {
        delete[] bytes;
        return false;
    }
    *buffer = bytes;
    *length = written;
    if (requestId)
        *requestId = id;
    return true;
}

QString ZNSharedMemoryCallback::Call(CefRefPtr<CefProcessMessage> message)
{
    QMutexLocker lock(&mutex_);
    if (!channel_) {
        channel_ = CallChannel::attach(names_);
        if (!channel_)
            return QString();
    }
    SharedSegment& segment = channel_->segment();
    if (segment.size() == 0)
        return QString();
    // No live service: fail at once instead of waiting for a reply that never comes.
    if (!ServerLooksAlive(*channel_) && !channel_->refresh())
        return QString();

    char* request = nullptr;
    qint32 length = 0;
    qint32 requestId = 0;
    if (!BuildRequest(message, &request, &length, &requestId))
        return QString();
    std::unique_ptr<char[]> requestBytes(request);
    if (length > segment.size())
        return QString();

    if (!AcquireWhileServed(*channel_, channel_->ask()))
        return QString();
    if (!segment.lock()) {
        channel_->ask().release();
        return QString();
    }
    std::memcpy(segment.data(), request, size_t(length));
    segment.unlock();
    channel_->answer().release();

    std::string reply;
    for (;;) {
        if (!AcquireWhileServed(*channel_, channel_->response())) {
            channel_->ask().release();
            return QString();
        }
        if (!segment.lock()) {
            channel_->ask().release();
            return QString();
        }
        const char* data = static_cast<const char*>(segment.data());
        IPCPacket::Header header;
        const bool magic = IPCPacket::PeekHeader(data, segment.size(), &header);
        const bool bounded = header.totalLength > 0 && header.headerSize == IPCPacket::kHeaderSize
                             && header.totalLength <= segment.size();
        bool ours = false;
        // A token without a reply (left by an earlier failure) finds our own request still there.
        const bool unanswered = std::memcmp(data, request, size_t(length)) == 0;
        if (magic && bounded && !unanswered) {
            ours = header.requestId == requestId;
            IPCPacket packet;
            if (ours && packet.Parse(data, header.totalLength))
                packet.ReadString(&reply);
        }
        segment.unlock();
        // A reply left for an earlier call is not this call's answer: wait for ours.
        if (unanswered || (magic && bounded && !ours))
            continue;
        break;
    }
    channel_->ask().release();
    return QString::fromUtf8(reply.data(), int(reply.size()));
}
