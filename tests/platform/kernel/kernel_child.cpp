// A second process for the kernel-object tests: does one thing with one object, says so on stdout,
// and (for the "hold" commands) keeps holding until it is killed.
#include "CallChannel.h"
#include "NamedMutex.h"
#include "NamedSemaphore.h"
#include "RestartMarker.h"
#include "SharedSegment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void holdForever()
{
    for (;;)
        ::pause();
}

CallChannel::Names channelNames(const QString &prefix)
{
    CallChannel::Names n;
    n.segment = prefix + QStringLiteral("DeviceShareMemoryKey");
    n.ask = prefix + QStringLiteral("lockAsk_");
    n.answer = prefix + QStringLiteral("lockAns_");
    n.response = prefix + QStringLiteral("lockRespone_");
    return n;
}

// The test's little protocol: a request or reply is a 4-byte length and its bytes at offset 0.
QByteArray readMessage(SharedSegment &seg)
{
    quint32 len = 0;
    std::memcpy(&len, seg.data(), sizeof len);
    if (len > seg.size() - sizeof len)
        return QByteArray();
    return QByteArray(static_cast<const char *>(seg.data()) + sizeof len, int(len));
}

void writeMessage(SharedSegment &seg, const QByteArray &bytes)
{
    const quint32 len = quint32(bytes.size());
    std::memcpy(seg.data(), &len, sizeof len);
    std::memcpy(static_cast<char *>(seg.data()) + sizeof len, bytes.constData(), size_t(bytes.size()));
}

int serve(const QString &prefix, bool hang)
{
    CallChannel::ServeState state;
    QString error;
    auto ch = CallChannel::serve(channelNames(prefix), 65536, &state, &error);
    if (!ch) {
        say("failed " + error.toUtf8());
        return 1;
    }
    say(state == CallChannel::Created ? "Created" : state == CallChannel::Recovered ? "Recovered" : "Shared");
    for (;;) {
        // The service's order: take "answer", read, give it back, work, take it again, reply.
        if (!ch->answer().acquire())
            return 1;
        ch->segment().lock();
        const QByteArray request = readMessage(ch->segment());
        ch->segment().unlock();
        ch->answer().release();
        say("request " + request);
        if (hang)
            holdForever();
        ch->answer().acquire();
        ch->segment().lock();
        writeMessage(ch->segment(), "echo:" + request);
        ch->segment().unlock();
        ch->response().release();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    const QString cmd = a.value(0);
    const QString name = a.value(1);

    if (cmd == QLatin1String("sem-drain")) {
        NamedSemaphore sem(name, a.value(2).toUInt(), NamedSemaphore::CreateOrOpen);
        if (!sem.isValid())
            return 2;
        int n = 0;
        while (sem.tryAcquire())
            ++n;
        say(QByteArray::number(n));
        return 0;
    }
    if (cmd == QLatin1String("sem-wait")) {
        NamedSemaphore sem(name, 0, NamedSemaphore::Open);
        if (!sem.isValid())
            return 2;
        say("waiting");
        say(sem.acquire(a.value(2).toInt()) ? "acquired" : "timeout");
        return 0;
    }
    if (cmd == QLatin1String("mutex-hold")) {
        NamedMutex mutex(name);
        say(mutex.lock(0) ? "held" : "busy");
        holdForever();
    }
    if (cmd == QLatin1String("mutex-try")) {
        NamedMutex mutex(name);
        say(mutex.lock(a.value(2).toInt()) ? "locked" : "busy");
        return 0;
    }
    if (cmd == QLatin1String("segment-create")) {
        SharedSegment seg(name);
        if (!seg.create(a.value(2).toLongLong())) {
            say("failed " + seg.errorString().toUtf8());
            return 1;
        }
        writeMessage(seg, a.value(3).toUtf8());
        say("ready");
        holdForever();
    }
    if (cmd == QLatin1String("segment-lock")) {
        SharedSegment seg(name);
        if (!seg.attach() || !seg.lock(5000)) {
            say("failed " + seg.errorString().toUtf8());
            return 1;
        }
        writeMessage(seg, "half-writ");
        say("locked");
        holdForever();
    }
    if (cmd == QLatin1String("marker-begin") || cmd == QLatin1String("marker-cleared")) {
        RestartMarker marker;
        if (!marker.begin(5000)) {
            say("failed");
            return 1;
        }
        if (cmd == QLatin1String("marker-cleared"))
            marker.releaseGuard();
        say("held");
        holdForever();
    }
    if (cmd == QLatin1String("serve"))
        return serve(name, a.value(2) == QLatin1String("hang"));

    std::fprintf(stderr, "kernel_child: unknown command %s\n", qPrintable(cmd));
    return 64;
}
