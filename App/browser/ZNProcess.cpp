#include "ZNProcess.h"

#include "Application.h"
#include "LocalLink.h"
#include "ZNLocalClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaEnum>
#include <QSet>
#include <QTimer>

#include <limits>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
int g_requestId = 0;   // shared by every supervisor: the first call carries id 1
int g_moduleId = 0xFF00;
ZNProcess::Timing g_timing;
int g_maxCallsPerOwner = ZNProcess::kMaxCallsPerOwner;

// Marks every descriptor above the standard three close-on-exec. Runs in the child between fork
// and exec, so only system calls: the browser's listeners, the page engine's sockets and shared
// regions are not the service's to hold. The descriptor Qt reports a failed exec on is
// close-on-exec already and keeps working up to the exec.
void CloseInheritedDescriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0)
        return;
#endif
    // Older kernels: the open descriptors as the kernel lists them.
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    struct LinuxDirent {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer + at);
            at += entry->reclen;
            int fd = 0;
            const char* c = entry->name;
            if (*c < '0' || *c > '9')
                continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            if (fd > 2 && fd != dir) {
                const int flags = ::fcntl(fd, F_GETFD);
                if (flags >= 0 && !(flags & FD_CLOEXEC))
                    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    }
    ::close(dir);
}

class ServiceProcess : public QProcess {
protected:
    void setupChildProcess() override { CloseInheritedDescriptors(); }
};

template <typename E>
const char* EnumName(E value)
{
    const char* name = QMetaEnum::fromType<E>().valueToKey(int(value));
    return name ? name : "?";
}

quint64 InodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) ? quint64(st.st_ino) : 0;
}

int NextRequestId()
{
    if (g_requestId == std::numeric_limits<int>::max())
        g_requestId = 0;
    return ++g_requestId;
}
}  // namespace

void ZNProcess::SetTimingForTest(const Timing& timing)
{
    g_timing = timing;
}

ZNProcess::Timing ZNProcess::CurrentTiming()
{
    return g_timing;
}

void ZNProcess::SetMaxCallsPerOwnerForTest(int calls)
{
    g_maxCallsPerOwner = calls > 0 ? calls : kMaxCallsPerOwner;
}

int ZNProcess::MaxCallsPerOwner()
{
    return g_maxCallsPerOwner;
}

ZNProcess::ZNProcess(const QString& program, const QStringList& arguments, int moduleId, QObject* parent)
    : QObject(parent),
      program_(program),
      module_id_(moduleId > 0 ? moduleId : ++g_moduleId),
      server_name_(QStringLiteral("server_number_%1_%2")
                       .arg(QDateTime::currentSecsSinceEpoch())
                       .arg(QCoreApplication::applicationPid())),
      arguments_(arguments),
      restart_timer_(new QTimer(this)),
      restart_delay_ms_(g_timing.restartBaseMs)
{
    qRegisterMetaType<ZNProcess*>("ZNProcess*");
    qRegisterMetaType<ZNProcess::ZNProcessState>("ZNProcess::ZNProcessState");
    restart_timer_->setSingleShot(true);
    connect(restart_timer_, &QTimer::timeout, this, [this] { Start(arguments_); });
    heartbeat_timer_ = new QTimer(this);
    heartbeat_timer_->setSingleShot(true);
    connect(heartbeat_timer_, &QTimer::timeout, this, &ZNProcess::SendHeartbeat);
    heartbeat_deadline_ = new QTimer(this);
    heartbeat_deadline_->setSingleShot(true);
    connect(heartbeat_deadline_, &QTimer::timeout, this, &ZNProcess::OnHeartbeatMissed);
    Start(arguments_);
}

ZNProcess::~ZNProcess()
{
    // A supervisor that goes away takes its service with it rather than leaving it orphaned.
    if (process_ || client_)
        Terminate(false);
}

QStringList ZNProcess::CommandLineArguments() const
{
    QStringList words = arguments_;
    words << QStringLiteral("-s") << server_name_ << QStringLiteral("AppName:%1").arg(Application::GetProductName());
    return words;
}

qint64 ZNProcess::ProcessId() const
{
    return process_ ? process_->processId() : 0;
}

bool ZNProcess::IsLinkUp() const
{
    return client_ && client_->IsConnected();
}

bool ZNProcess::IsRestartPending() const
{
    return restart_timer_->isActive();
}

void ZNProcess::Start(const QStringList& arguments)
{
    qInfo() << "ZNProcess::Start";
    arguments_ = arguments;
    if (!process_)
        process_ = new ServiceProcess;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // The service's output is not used: let it go nowhere instead of through a pipe we must drain.
    process_->setStandardOutputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, &ZNProcess::OnReadyReadStandardOutput,
            Qt::UniqueConnection);
    connect(process_, &QProcess::readyReadStandardError, this, &ZNProcess::OnReadyReadStandardError,
            Qt::UniqueConnection);
    connect(process_, &QProcess::stateChanged, this, &ZNProcess::OnStateChanged, Qt::UniqueConnection);
    connect(process_, &QProcess::errorOccurred, this, &ZNProcess::OnError, Qt::UniqueConnection);
    process_->setProcessEnvironment(ServiceEnvironment());
    // A socket file there now is the one a dead copy left (the new copy replaces it when it listens).
    stale_server_inode_ = InodeOf(LocalLink::ServerPath(server_name_));
    process_->start(program_, CommandLineArguments(), QIODevice::ReadWrite);
    if (process_)
        process_->waitForStarted(g_timing.startWaitMs);
}

QProcessEnvironment ZNProcess::ServiceEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The service's log writer reads the local time for every line it writes, and with TZ unset
    // the C library looks the zone file up again each time. Naming the very file it would read
    // anyway lets it read the file once.
    static const QString kZoneFile = QStringLiteral("/etc/localtime");
    if (!env.contains(QStringLiteral("TZ")) && QFileInfo::exists(kZoneFile))
        env.insert(QStringLiteral("TZ"), QLatin1Char(':') + kZoneFile);
    return env;
}

void ZNProcess::OnStateChanged(QProcess::ProcessState state)
{
    qInfo() << "ZNProcess::OnStateChanged" << EnumName(state);
    QPointer<ZNProcess> self(this);
    emit OnProcessStateChanged(this, ZNProcessState(state));
    if (!self)
        return;
    if (state == QProcess::NotRunning) {
        // Whoever restarts it (or not), the calls it had taken are answered now.
        heartbeat_timer_->stop();
        heartbeat_deadline_->stop();
        StopWatchingForServer();
        if (client_)
            client_->DrainIncoming();
        DropCallbacksOfGoneInstance();
        return;
    }
    if (state != QProcess::Running || !process_)
        return;
    running_since_.start();
    if (!client_) {
        client_ = new ZNLocalClient(server_name_);
        connect(client_, &ZNLocalClient::IncomingData, this, &ZNProcess::OnIncomingData);
    }
    // The link is made after the usual short pause. After failed starts a slow service gets as long
    // as the restart pause to open its server, but one that has opened it by the short pause, or
    // opens it later, is linked at once.
    ZNLocalClient* client = client_;
    const int generation = ++server_watch_generation_;
    QTimer::singleShot(g_timing.connectDelayMs, client_, [this, client, generation] {
        if (client_ != client || server_watch_generation_ != generation)
            return;
        const int rest = last_restart_delay_ms_ - g_timing.connectDelayMs;
        if (rest <= 0) {
            ConnectClient();
            return;
        }
        WatchForServer();
        QTimer::singleShot(rest, client_, [this, client, generation] {
            if (client_ == client && server_watch_ && server_watch_generation_ == generation) {
                StopWatchingForServer();
                ConnectClient();
            }
        });
    });
}

void ZNProcess::WatchForServer()
{
    StopWatchingForServer();
    const QString path = LocalLink::ServerPath(server_name_);
    server_watch_ = new QFileSystemWatcher(QStringList{QFileInfo(path).absolutePath()}, this);
    auto check = [this, path] {
        const quint64 inode = InodeOf(path);
        if (!server_watch_ || !inode || inode == stale_server_inode_ || !client_)
            return;
        StopWatchingForServer();
        // Bound and listening follow each other at once; the connect retries cover the gap.
        ConnectClient();
    };
    connect(server_watch_, &QFileSystemWatcher::directoryChanged, this, check);
    check();
}

void ZNProcess::StopWatchingForServer()
{
    if (server_watch_)
        server_watch_->deleteLater();
    server_watch_ = nullptr;
}

void ZNProcess::ConnectClient()
{
    if (!client_)
        return;
    client_->ConnectLocalServer(client_->ServerName());
    if (client_->IsConnected()) {
        heartbeat_id_ = 0;
        busy_since_.invalidate();
        heartbeat_deadline_->stop();
        heartbeat_timer_->start(g_timing.heartbeatIntervalMs);
        emit LinkConnected();
        FlushPending();
        return;
    }
    // The service runs but nobody answers on its name: it is no use, start it again.
    qWarning() << "ZNProcess::ConnectClient" << "no link to the service, restarting it";
    QTimer::singleShot(0, this, &ZNProcess::Restart);
}

void ZNProcess::OnError(QProcess::ProcessError error)
{
    qWarning() << "ZNProcess::OnError" << EnumName(error);
}

void ZNProcess::OnReadyReadStandardOutput()
{
    // Not used, but read so that it does not pile up in memory.
    if (process_)
        process_->readAllStandardOutput();
}

void ZNProcess::OnReadyReadStandardError()
{
    if (process_)
        process_->readAllStandardError();
}

void ZNProcess::SendMessage(const QString& name, const QVariantList& arguments, CallbackFunc callback, quint64 owner)
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create(name.toStdString(), std::move(callback));
    for (const QVariant& argument : arguments)
        message->AddArgument(argument);
    const int id = NextRequestId();
    if (CallbackFunc cb = message->GetCallback()) {
        Waiting waiting{std::move(cb), owner, CallbackNameOf(arguments)};
        int& count = waiting_per_owner_[owner];
        if (count >= g_maxCallsPerOwner) {
            // One busy page must not crowd out the others' calls: this one is refused, now.
            static qint64 refused = 0;
            if (refused++ % 1000 == 0)
                qWarning() << "ZNProcess::SendMessage" << "too many unanswered calls of" << owner << "refused" << refused
                           << "so far";
            Answer(waiting, kCodeTooManyCalls, "too many calls waiting for the helper service");
            return;
        }
        ++count;
        callbacks_.insert(id, std::move(waiting));
    }
    SendMessage(std::move(message), id);
}

void ZNProcess::ReleaseOwner(quint64 owner)
{
    if (owner == 0 || !waiting_per_owner_.contains(owner))
        return;
    for (auto it = callbacks_.begin(); it != callbacks_.end();)
        it = it->owner == owner ? callbacks_.erase(it) : std::next(it);
    waiting_per_owner_.remove(owner);
}

bool ZNProcess::TakeWaiting(int requestId, Waiting* out)
{
    auto it = callbacks_.find(requestId);
    if (it == callbacks_.end())
        return false;
    *out = std::move(it.value());
    callbacks_.erase(it);
    auto count = waiting_per_owner_.find(out->owner);
    if (count != waiting_per_owner_.end() && --count.value() <= 0)
        waiting_per_owner_.erase(count);
    return true;
}

void ZNProcess::Answer(const Waiting& waiting, int code, const char* msg)
{
    if (!waiting.callback)
        return;
    CallbackEvent event;
    event.code = code;
    event.msg = msg;
    event.funcName = waiting.funcName;
    waiting.callback(event);
}

void ZNProcess::SendMessage(ZNProcessMessagePtr message, int requestId)
{
    if (!message)
        return;
    const QByteArray frame = EncodeMessage(message.get(), requestId);
    message.reset();
    if (!frame.isEmpty())
        SendFrame(requestId, frame);
}

void ZNProcess::SendData(const char* data, const int& length)
{
    if (!data || length <= 0)
        return;
    SendFrame(0, QByteArray(data, length));
}

void ZNProcess::SendBytes(QByteArray bytes)
{
    SendData(bytes.constData(), bytes.size());
}

void ZNProcess::SendFrame(int requestId, const QByteArray& frame)
{
    if (!process_ && !restart_timer_->isActive())
        return;  // terminated for good
    if (client_ && client_->IsConnected()) {
        if (client_->HasRoomFor(frame.size())) {
            client_->SendBytes(frame);
            return;
        }
        // The service does not take what it is sent: refuse the call rather than pile it up.
        Waiting refused;
        if (TakeWaiting(requestId, &refused))
            Answer(refused, kCodeLinkBusy, "helper service is not taking calls");
        return;
    }
    // The link is not up yet (start or restart in progress): hold the frame until it is.
    pending_.emplace_back(requestId, frame);
    pending_bytes_ += frame.size();
    while (pending_bytes_ > kMaxPendingBytes && !pending_.empty()) {
        qWarning() << "ZNProcess::SendFrame" << "link down too long, dropping a call of" << pending_.front().second.size()
                   << "bytes";
        pending_bytes_ -= pending_.front().second.size();
        const int dropped = pending_.front().first;
        pending_.pop_front();
        Waiting lost;
        if (TakeWaiting(dropped, &lost))
            Answer(lost, kCodeLinkBusy, "helper service is not taking calls");
    }
}

void ZNProcess::FlushPending()
{
    while (!pending_.empty() && client_ && client_->IsConnected()) {
        const QByteArray frame = pending_.front().second;
        pending_bytes_ -= frame.size();
        pending_.pop_front();
        client_->SendBytes(frame);
    }
}

void ZNProcess::DropCallbacksOfGoneInstance()
{
    // Calls that went to the instance now gone are never answered by it: they hear an error, each
    // once. Calls still held for the next instance keep waiting; answered calls take no more.
    answered_.clear();
    answered_order_.clear();
    heartbeat_id_ = 0;
    busy_since_.invalidate();
    QSet<int> held;
    for (const auto& entry : pending_)
        held.insert(entry.first);
    QList<Waiting> lost;
    for (const int id : callbacks_.keys()) {
        Waiting w;
        if (!held.contains(id) && TakeWaiting(id, &w))
            lost.append(std::move(w));
    }
    if (!lost.isEmpty())
        qInfo() << "ZNProcess" << "answering" << lost.size() << "call(s) lost with the stopped service";
    // After the table is consistent: a call-back may send calls of its own.
    QPointer<ZNProcess> self(this);
    for (const Waiting& w : qAsConst(lost)) {
        if (!self)
            return;
        Answer(w, kCodeServiceLost, "helper service stopped before answering");
    }
}

void ZNProcess::OnIncomingData(const QByteArray& data)
{
    IPCPacket packet;
    if (!packet.Parse(data))
        return;
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    if (kind == kKindReply) {
        const int id = packet.HeaderRequestId();
        if (id != 0 && id == heartbeat_id_) {
            heartbeat_id_ = 0;
            busy_since_.invalidate();
            heartbeat_deadline_->stop();
            heartbeat_timer_->start(g_timing.heartbeatIntervalMs);
            return;
        }
        CallbackEvent event;
        ReadReplyBody(packet, &event);
        if (event.code == LocalLink::kNoAnswerCode) {
            // The plugin took no call-back: nothing more comes for this call.
            Waiting dropped;
            TakeWaiting(id, &dropped);
            answered_.remove(id);
            return;
        }
        // A copy: the call-back may send calls of its own and change the table.
        CallbackFunc callback;
        Waiting first;
        if (TakeWaiting(id, &first)) {
            // Answered: no longer counts as waiting, but a further answer still reaches it.
            callback = first.callback;
            answered_.insert(id, callback);
            answered_order_.push_back(id);
            while (int(answered_order_.size()) > kMaxAnsweredCallbacks) {
                answered_.remove(answered_order_.front());
                answered_order_.pop_front();
            }
        } else {
            auto it = answered_.constFind(id);
            if (it == answered_.constEnd())
                return;
            callback = it.value();
        }
        callback(event);
    } else if (kind == kKindRequest) {
        std::string name;
        QVariantList arguments;
        bool wantsAnswer = false;
        ReadRequestBody(packet, &name, &arguments, &wantsAnswer);
        ZNProcessMessagePtr message = ZNProcessMessage::Create(name, CallbackFunc());
        emit OnProcessMessageNotify(QString::fromStdString(message->GetName()), arguments);
    }
}

void ZNProcess::SendHeartbeat()
{
    if (!client_ || !client_->IsConnected() || heartbeat_id_ != 0)
        return;
    heartbeat_id_ = NextRequestId();
    const QByteArray frame =
        EncodeMessage(ZNProcessMessage::Create(LocalLink::kHeartbeatCall, [](const CallbackEvent&) {}).get(),
                      heartbeat_id_);
    // Ahead of no one: it waits its turn like any call (past the queue's bound, it is small), so a
    // service slow to take its calls is not mistaken for a stuck one while it still reads them.
    client_->SendBytesUnbounded(frame);
    heartbeat_deadline_->start(g_timing.heartbeatTimeoutMs);
}

namespace {
// Whether the process is stopped (SIGSTOP, a tracer): it answers nothing until it is continued.
bool ProcessStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the name may hold blanks and parentheses; the state follows the last ")".
    const int close = line.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
    return state == 'T' || state == 't';
}
}  // namespace

void ZNProcess::OnHeartbeatMissed()
{
    if (heartbeat_id_ == 0 || !process_)
        return;
    // Frames are taken in order: behind a call the service is still inside, the heartbeat waits.
    const bool behindACall = !callbacks_.isEmpty() && callbacks_.firstKey() < heartbeat_id_;
    if (behindACall && !ProcessStopped(process_->processId())) {
        if (!busy_since_.isValid()) {
            busy_since_.start();
            qInfo() << "ZNProcess::OnHeartbeatMissed" << "the service is inside a call; it has"
                    << g_timing.busyGraceMs << "ms to come back";
        }
        const qint64 left = g_timing.busyGraceMs - busy_since_.elapsed();
        if (left > 0) {
            heartbeat_deadline_->start(int(qMin<qint64>(left, g_timing.heartbeatTimeoutMs)));
            return;
        }
    }
    qWarning() << "ZNProcess::OnHeartbeatMissed" << "the service has not answered for" << g_timing.heartbeatTimeoutMs
               << "ms, restarting it";
    heartbeat_id_ = 0;
    busy_since_.invalidate();
    // Killed first: a stopped process takes nothing but SIGKILL.
    disconnect(process_, nullptr, this, nullptr);
    process_->kill();
    process_->waitForFinished(g_timing.exitWaitMs);
    Restart();
}

void ZNProcess::Restart()
{
    if (restart_timer_->isActive())
        return;
    if (running_since_.isValid() && running_since_.elapsed() >= g_timing.stableRunMs) {
        restart_delay_ms_ = g_timing.restartBaseMs;
        last_restart_delay_ms_ = 0;
    }
    const int delay = restart_delay_ms_;
    last_restart_delay_ms_ = delay;
    restart_delay_ms_ = qMin(qMax(1, restart_delay_ms_) * 2, g_timing.restartMaxMs);
    running_since_.invalidate();
    qInfo() << "ZNProcess::Restart" << "in" << delay << "ms";
    if (client_) {
        // Answers already on their way still count as answers.
        client_->DrainIncoming();
        client_->ClearQueue();
    }
    Terminate(false);
    DropCallbacksOfGoneInstance();
    restart_timer_->start(delay);
}

void ZNProcess::DropClient()
{
    if (!client_)
        return;
    disconnect(client_, nullptr, this, nullptr);
    // Later: this may run inside one of the client's own signals.
    client_->deleteLater();
    client_ = nullptr;
}

void ZNProcess::Terminate(bool notify)
{
    qInfo() << "ZNProcess::Terminate";
    if (notify)
        restart_timer_->stop();
    heartbeat_timer_->stop();
    heartbeat_deadline_->stop();
    if (process_) {
        disconnect(process_, nullptr, this, nullptr);
        if (notify) {
            const QByteArray frame = EncodeMessage(
                ZNProcessMessage::Create("application-will-exit", CallbackFunc()).get(), NextRequestId());
            if (client_ && client_->IsConnected()) {
                client_->SendImmediately(frame);
            } else if (process_->state() == QProcess::Running) {
                // Not linked yet (a quit just after the start): the service hears nothing on its
                // standard input, so it is asked to end by signal rather than waited for in vain.
                process_->write(frame);
                process_->terminate();
            }
            if (!process_->waitForFinished(g_timing.exitWaitMs)) {
                qWarning() << "ZNProcess::Terminate" << "the service ignored the exit notice, killing it";
                process_->close();
            }
        } else {
            process_->close();
        }
        process_->deleteLater();
        process_ = nullptr;
    }
    DropClient();
    if (notify) {
        // Quitting: the callers are going too, and are not called back.
        pending_.clear();
        pending_bytes_ = 0;
        callbacks_.clear();
        waiting_per_owner_.clear();
        answered_.clear();
        answered_order_.clear();
    }
}
