#include "ZNProcess.h"

#include "ZNLocalClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTimer>

#include <limits>

#if defined(KORVANTA_HAVE_COMMON) && __has_include("Application.h")
#include "Application.h"
#define KORVANTA_PRODUCT_NAME() Application::GetProductName()
#else
#define KORVANTA_PRODUCT_NAME() QCoreApplication::applicationName()
#endif

namespace {
int g_requestId = 0;   // shared by every supervisor: the first call carries id 1
int g_moduleId = 0xFF00;
ZNProcess::Timing g_timing;

template <typename E>
const char* EnumName(E value)
{
    const char* name = QMetaEnum::fromType<E>().valueToKey(int(value));
    return name ? name : "?";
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
    words << QStringLiteral("-s") << server_name_ << QStringLiteral("AppName:%1").arg(KORVANTA_PRODUCT_NAME());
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
        process_ = new QProcess;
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
    if (!self || state != QProcess::Running || !process_)
        return;
    running_since_.start();
    if (!client_) {
        client_ = new ZNLocalClient(server_name_);
        connect(client_, &ZNLocalClient::IncomingData, this, &ZNProcess::OnIncomingData);
    }
    // After failed starts give a slow service as long as the restart pause to open its server.
    const int connectDelay = qMax(g_timing.connectDelayMs, last_restart_delay_ms_);
    ZNLocalClient* client = client_;
    QTimer::singleShot(connectDelay, client_, [this, client] {
        if (client_ == client)
            ConnectClient();
    });
}

void ZNProcess::ConnectClient()
{
    if (!client_)
        return;
    client_->ConnectLocalServer(client_->ServerName());
    if (client_->IsConnected()) {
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

void ZNProcess::SendMessage(const QString& name, const QVariantList& arguments, CallbackFunc callback)
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create(name.toStdString(), std::move(callback));
    for (const QVariant& argument : arguments)
        message->AddArgument(argument);
    const int id = NextRequestId();
    if (CallbackFunc cb = message->GetCallback()) {
        callbacks_.insert(id, std::move(cb));
        if (callbacks_.size() > kMaxCallbacks) {
            // Once full the table stays full, so a line for every call would be one line per call.
            static qint64 dropped = 0;
            if (dropped++ % 1000 == 0)
                qWarning() << "ZNProcess::SendMessage" << "too many unanswered calls, dropping the oldest call-back,"
                           << dropped << "so far";
            callbacks_.erase(callbacks_.begin());
        }
    }
    SendMessage(std::move(message), id);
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
        client_->SendBytes(frame);
        return;
    }
    // The link is not up yet (start or restart in progress): hold the frame until it is.
    pending_.emplace_back(requestId, frame);
    pending_bytes_ += frame.size();
    while (pending_bytes_ > kMaxPendingBytes && !pending_.empty()) {
        qWarning() << "ZNProcess::SendFrame" << "link down too long, dropping a call of" << pending_.front().second.size()
                   << "bytes";
        pending_bytes_ -= pending_.front().second.size();
        callbacks_.remove(pending_.front().first);
        pending_.pop_front();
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
    // Calls that went to the instance now gone are never answered: forget their call-backs.
    // Calls still held for the next instance keep theirs.
    QMap<int, CallbackFunc> kept;
    for (const auto& entry : pending_) {
        auto it = callbacks_.constFind(entry.first);
        if (it != callbacks_.constEnd())
            kept.insert(it.key(), it.value());
    }
    if (callbacks_.size() != kept.size())
        qInfo() << "ZNProcess" << "dropping" << callbacks_.size() - kept.size() << "call-backs of the stopped service";
    callbacks_.swap(kept);
}

void ZNProcess::OnIncomingData(const QByteArray& data)
{
    IPCPacket packet;
    if (!packet.Parse(data))
        return;
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    if (kind == kKindReply) {
        auto it = callbacks_.constFind(packet.HeaderRequestId());
        if (it == callbacks_.constEnd())
            return;
        // A copy: the call-back may send calls of its own and change the table.
        const CallbackFunc callback = it.value();
        CallbackEvent event;
        ReadReplyBody(packet, &event);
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
    if (client_)
        client_->ClearQueue();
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
    if (process_) {
        disconnect(process_, nullptr, this, nullptr);
        if (notify) {
            const QByteArray frame = EncodeMessage(
                ZNProcessMessage::Create("application-will-exit", CallbackFunc()).get(), NextRequestId());
            if (client_ && client_->IsConnected()) {
                client_->SendImmediately(frame);
            } else if (process_->state() == QProcess::Running) {
                process_->write(frame);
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
        pending_.clear();
        pending_bytes_ = 0;
        callbacks_.clear();
    }
}
