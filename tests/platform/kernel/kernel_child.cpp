// A second process for the kernel-object tests: does one thing with one object, says so on stdout,
// and (for the "hold" commands) keeps holding until it is killed.
#include "CallChannel.h"
#include "KernelName.h"
#include "NamedMutex.h"
#include "NamedSemaphore.h"
#include "RestartMarker.h"
#include "SharedSegment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    // Stdout is a pipe under the tests and so fully buffered: without the flush a line would stay
    // in the buffer while the process holds, and be lost when it is killed.
    std::fflush(stdout);
}

// Since this never returns, the caller's locals are never destroyed, so whatever they hold stays
// held until the process dies. The loop is there because pause() returns after a handled signal.
[[noreturn]] void holdForever()
{
    for (;;)
        ::pause();
}

// The suffixes must match the ones the test builds, character for character, or the two processes
// would open different objects.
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
    // In a 65536-byte segment the longest length accepted is 65532. A larger one gives a null
    // array; a length of 0, as in a zeroed segment, gives an empty one.
    if (len > seg.size() - sizeof len)
        return QByteArray();
    return QByteArray(static_cast<const char *>(seg.data()) + sizeof len, int(len));
}

void writeMessage(SharedSegment &seg, const QByteArray &bytes)
{
    const quint32 len = quint32(bytes.size());
    // "first" is stored as the length 5 and then its five bytes, nine in all.
    std::memcpy(seg.data(), &len, sizeof len);
    std::memcpy(static_cast<char *>(seg.data()) + sizeof len, bytes.constData(), size_t(bytes.size()));
}

// Returns only on failure, with 1; otherwise it echoes requests until killed.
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
        // Each call nets out to zero on "answer": the client adds one, the server takes it,
        // returns it here and takes it again before replying. With hang it stops in between, so
        // the count is left raised and the request unanswered.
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

// One call as the page objects make it (see tst_kernelobjects' call()); null when it fails.
QByteArray call(CallChannel &ch, const QByteArray &request)
{
    if (!ch.refresh() || !ch.ask().acquire(10000))
        return QByteArray();
    ch.segment().lock();
    writeMessage(ch.segment(), request);
    ch.segment().unlock();
    ch.answer().release();
    bool answered = false;
    // Up to 200 slices of 50 ms, about 10 seconds, with a check between slices so that a dead
    // server ends the wait early.
    for (int slice = 0; !answered && slice < 200 && ch.serverAlive(); ++slice)
        answered = ch.response().acquire(50);
    QByteArray reply;
    if (answered) {
        ch.segment().lock();
        reply = readMessage(ch.segment());
        ch.segment().unlock();
    }
    // Given back even when no reply came, or the next caller would find no admission left.
    ch.ask().release();
    return reply;
}

// A client that stays: attaches once, then makes one call a line of standard input.
int client(const QString &prefix)
{
    std::unique_ptr<CallChannel> ch;
    // Up to 200 tries 50 ms apart, so the client may be started before its server.
    for (int i = 0; i < 200 && !ch; ++i) {
        ch = CallChannel::attach(channelNames(prefix));
        if (!ch)
            ::usleep(50000);
    }
    if (!ch) {
        say("failed attach");
        return 1;
    }
    say("attached");
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        const QByteArray reply = call(*ch, QByteArray(line).trimmed());
        // Only a null reply means failure; an empty one is still printed as a reply.
        say(reply.isNull() ? QByteArray("failed") : "reply " + reply);
    }
    return 0;
}

} // namespace

// Exit codes: 0 done, 1 the operation failed, 2 no valid semaphore, 64 unknown command, 65 the
// user switch failed.
int main(int argc, char **argv)
{
    // "--uid N command ...": runs the command as user N (the test runs as root and plays two users).
    if (argc > 2 && std::strcmp(argv[1], "--uid") == 0) {
        const uid_t uid = uid_t(std::strtoul(argv[2], nullptr, 10));
        // setuid() comes last because dropping root takes away the right to change groups. A
        // failure ends the run instead of carrying on as the wrong user.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0) {
            std::perror("kernel_child: --uid");
            return 65;
        }
        // Drops the two extra arguments: "kernel_child --uid 65532 serve p" becomes "kernel_child
        // serve p", and argc goes from 5 to 3.
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    const QString cmd = a.value(0);
    const QString name = a.value(1);

    if (cmd == QLatin1String("sem-drain")) {
        NamedSemaphore sem(name, a.value(2).toUInt(), NamedSemaphore::CreateOrOpen);
        if (!sem.isValid())
            return 2;
        int n = 0;
        // Counting uses the semaphore up: a count of 4 prints 4, and a second run prints 0.
        while (sem.tryAcquire())
            ++n;
        say(QByteArray::number(n));
        return 0;
    }
    if (cmd == QLatin1String("sem-wait")) {
        NamedSemaphore sem(name, 0, NamedSemaphore::Open);
        if (!sem.isValid())
            return 2;
        // Printed before blocking so the test knows when to release; a release that lands before
        // acquire() is still counted.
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
        // Written before "ready", so a test that has read that line finds the message in place.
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
        // The lock is never given back, so killing this process leaves it to be recovered by the
        // next holder.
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
        // Both commands keep the marker; this one lets go of the guard first.
        if (cmd == QLatin1String("marker-cleared"))
            marker.releaseGuard();
        say("held");
        holdForever();
    }
    if (cmd == QLatin1String("names")) {
        const CallChannel::Names n = channelNames(name);
        // The order matters: the test reads the first line as the segment and the next three as
        // semaphores.
        for (const QString &object : {n.segment, n.ask, n.answer, n.response})
            say(KernelName::osName(object));
        return 0;
    }
    if (cmd == QLatin1String("client"))
        return client(name);
    if (cmd == QLatin1String("serve"))
        return serve(name, a.value(2) == QLatin1String("hang"));

    std::fprintf(stderr, "kernel_child: unknown command %s\n", qPrintable(cmd));
    return 64;
}
