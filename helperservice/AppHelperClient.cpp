/*
 * Takes framed calls from the browser, passes them to the plugins and sends each answer back to
 * the process that asked. Whole frames from the local server and pieces given to
 * ReceiveBufferIncoming meet in Decode, which builds the message and a call-back bound to its
 * request id and peer. OnProcessMessageReceived handles exit and heartbeat itself and lets other
 * calls wait for the plugins, after which Route finds the one to run. Calls still open share a
 * ReplySink, which the destructor clears before it takes anything else down. Unless the service
 * runs standalone, a timer ends it once the browser process is gone.
 */
#include "AppHelperClient.h"

#include "LocalLink.h"
#include "PluginManager.h"
#include "ZNLocalServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// Where a call's last call-back copy tells, when it goes unanswered, that no answer will come;
// cleared when the client goes. Any thread.
struct AppHelperClient::ReplySink {
    std::mutex mutex;
    AppHelperClient* client = nullptr;
};

// Held by every copy of a call's call-back: when the last copy goes (the plugin dropped it, or
// kept none) without an answer, the browser hears that the call waits no more.
struct AppHelperClient::NoAnswerNotice {
    NoAnswerNotice(std::shared_ptr<ReplySink> s, int id, qint64 pid) : sink(std::move(s)), requestId(id), peerPid(pid) {}
    ~NoAnswerNotice()
    {
        if (answered)
            return;
        // Held through the send as well: the destructor takes the same mutex to clear client, so
        // it waits for a notice under way and none can start afterwards.
        std::lock_guard<std::mutex> lock(sink->mutex);
        if (!sink->client)
            return;
        CallbackEvent event;
        event.code = LocalLink::kNoAnswerCode;
        event.msg = "no answer";
        sink->client->SendReply(event, requestId, peerPid);
    }
    std::shared_ptr<ReplySink> sink;
    const int requestId;
    const qint64 peerPid;
    // Atomic because the call-back may be run on one thread while another drops its copy.
    std::atomic<bool> answered{false};
};

namespace {
// How big a value is, without copying it.
int ValueSize(const QVariant& v)
{
    // The unit depends on the type: characters for text, bytes for byte arrays, entries for lists.
    // Other types count the characters of their text form, which is 0 for a type that has none.
    switch (v.userType()) {
    case QMetaType::QString: return v.toString().size();
    case QMetaType::QByteArray: return v.toByteArray().size();
    case QMetaType::QVariantList: return v.toList().size();
    default: return v.toString().size();
    }
}
}  // namespace

AppHelperClient::AppHelperClient(const QString& serverName, bool standalone, QObject* parent)
    : QObject(parent), reply_sink_(std::make_shared<ReplySink>())
{
    reply_sink_->client = this;
    qRegisterMetaType<CallbackEvent>("CallbackEvent");
    // The same type under a second name, so that queued signals declared with either spelling can
    // carry it.
    qRegisterMetaType<CallbackEvent>("plugin::PluginCallbackEvent");
    local_server_ = new ZNLocalServer(serverName);
    connect(local_server_, &ZNLocalServer::IncomingData, this, &AppHelperClient::OnFrameFromBrowser);
    browser_pid_ = ProcessIdFromServerName(serverName);
    // Taken once at the start, as the mark that later tells this process from another one given
    // the same id.
    browser_start_time_ = ProcessStartTime(browser_pid_);
    plugin_manager_ = plugin::PluginManager::instance();
    plugin_manager_->SetTransmit(this);
    // In standalone mode watch_timer_ stays null, so code that uses it has to test it first.
    if (!standalone) {
        watch_timer_ = new QTimer(this);
        watch_timer_->setInterval(3000);
        connect(watch_timer_, &QTimer::timeout, this, &AppHelperClient::CheckProcessRunningStatus);
        watch_timer_->start();
    }
}

AppHelperClient::~AppHelperClient()
{
    qInfo() << "AppHelperClient::~AppHelperClient";
    {
        // This must come first: releasing the plugins below can drop call-backs they still hold,
        // and their notices would otherwise reach for a client that is being destroyed.
        std::lock_guard<std::mutex> lock(reply_sink_->mutex);
        reply_sink_->client = nullptr;
    }
    delete watch_timer_;
    watch_timer_ = nullptr;
    if (plugin_manager_)
        plugin_manager_->SetTransmit(nullptr);
    // This object's own reference goes before the shared instance is released.
    plugin_manager_.reset();
    plugin::PluginManager::ReleaseInstance();
    delete local_server_;
    local_server_ = nullptr;
}

qint64 AppHelperClient::ProcessIdFromServerName(const QString& serverName)
{
    bool ok = false;
    // "name_4711" gives 4711. A last part that is not a number gives 0, which ProcessEnded treats
    // as ended, so a service that is not standalone needs a server name ending in the browser's
    // process id.
    const qint64 pid = serverName.split(QLatin1Char('_')).constLast().toLongLong(&ok);
    return ok ? pid : 0;
}

quint64 AppHelperClient::ProcessStartTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name stands in brackets and may itself hold spaces or brackets, so only the last
    // ")" marks its end reliably.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    // Fields after the command: state is field 3, the start time field 22.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Skipping ") " puts field 3 at index 0, so field 22 is at index 19 and at least 20 entries
    // are needed. For "4711 (a b) S 1 ..." index 0 is "S". A return of 0 means unknown, and
    // ProcessEnded then leaves out the comparison.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool AppHelperClient::ProcessEnded(qint64 pid, quint64 startTime)
{
    // Signal 0 delivers nothing and only tests whether the process exists. A refusal for lack of
    // rights still proves that it does, so ESRCH alone counts as ended.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return true;
    const QByteArray path = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/stat");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only "no such process" is an answer; EMFILE and the like say nothing about the browser.
        const int error = errno;
        // The error was copied beforehand, because the logging below may change errno.
        if (error == ENOENT || error == ESRCH)
            return true;
        qWarning() << "AppHelperClient: cannot check the browser process:" << strerror(error);
        return false;
    }
    char buffer[1024];
    // The start of the line is enough: field 22 lies well within the first 1023 bytes.
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return length == 0 || errno == ESRCH;
    const QByteArray line(buffer, int(length));
    const int close = line.lastIndexOf(')');
    // A line that cannot be understood counts as still running, since a wrong "ended" would shut
    // the service down.
    if (close < 0)
        return false;
    // Fields after the command: state is field 3, the start time field 22.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    const QByteArray state = fields.value(0);
    // A process that has ended but was not yet collected by its parent still answers signal 0, so
    // its state has to be checked too.
    if (state == "Z" || state == "X")
        return true;
    // A process id that was reused by another program after the browser ended does not count.
    return startTime != 0 && fields.size() > 19 && fields.at(19).toULongLong() != startTime;
}

void AppHelperClient::CheckProcessRunningStatus()
{
    if (ProcessEnded(browser_pid_, browser_start_time_)) {
        qWarning() << "AppHelperClient::CheckProcessRunningStatus" << "Not run main application, exit!";
        QCoreApplication::quit();
    }
}

bool AppHelperClient::IsLogShown() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&AppHelperClient::OnMessage));
}

void AppHelperClient::Log(const QString& line)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&AppHelperClient::OnMessage)))
        emit OnMessage(line);
}

void AppHelperClient::ReceiveBufferIncoming(const QByteArray& data)
{
    ReceiveBufferIncoming(data.constData(), data.size());
}

void AppHelperClient::ReceiveBufferIncoming(const char* buffer, int bufferSize)
{
    if (!buffer || bufferSize < 1)
        return;
    if (IsLogShown())
        Log(QStringLiteral("OnReceiveData:%1").arg(bufferSize));
    // Whole frames by their header length; a piece of one waits for the rest.
    receive_buffer_.Append(buffer, bufferSize);
    IPCFrameReader::Item item;
    // One piece may complete several frames or none; what is left over stays in receive_buffer_
    // for the next call.
    while (receive_buffer_.Next(&item)) {
        Log(QStringLiteral("End OnReceiveData"));
        if (item.kind == IPCFrameReader::Kind::Frame || item.kind == IPCFrameReader::Kind::Block)
            OnReceiveDataFinished(item.bytes);
    }
}

void AppHelperClient::OnFrameFromBrowser(const QByteArray& data, qint64 peerPid)
{
    // The local server hands over whole frames already.
    Decode(data, peerPid);
}

void AppHelperClient::OnReceiveDataFinished(const QByteArray& data)
{
    // This path does not know the sender, so -1 stands in for the peer's process id.
    Decode(data, -1);
}

void AppHelperClient::Decode(const QByteArray& data, qint64 peerPid)
{
    // The lines are built only while something shows them: this runs for every frame.
    const bool logShown = IsLogShown();
    if (logShown)
        Log(QStringLiteral("ReceiveDataLength:%1").arg(data.size()));
    if (data.size() < 1) {
        Log(QStringLiteral("ReceiveData emply"));
        return;
    }
    if (logShown)
        Log(QStringLiteral("ReceiveData parse begin"));
    IPCPacket packet;
    std::string name;
    QVariantList arguments;
    bool hasCallback = false;
    // A frame that cannot be parsed still goes on, with an empty name and no call-back, so no
    // reply is prepared for it.
    if (packet.Parse(data)) {
        if (logShown)
            Log(QStringLiteral("ReceiveData parse begin, totalSize:%1").arg(packet.GetHeader().totalLength));
        if (packet.GetHeader().totalLength < 1 || packet.GetHeader().headerSize < 1)
            return;
        qint32 kind = 0;
        // The value is not used, but it has to be read to move the packet on to the request body.
        packet.ReadInt32(&kind);
        ReadRequestBody(packet, &name, &arguments, &hasCallback);
    } else {
        hasCallback = false;
    }
    const int requestId = packet.HeaderRequestId();
    CallbackFunc callback;
    if (hasCallback) {
        // Made only for calls that want an answer. Every copy of the call-back shares this one
        // object through its capture, so its destructor runs when the last copy goes.
        auto guard = std::make_shared<NoAnswerNotice>(reply_sink_, requestId, peerPid);
        callback = [this, guard, requestId, peerPid](const CallbackEvent& event) {
            // Set before the reply is sent, so the notice stays silent. It does not limit the
            // replies: a plugin that runs the call-back twice sends two.
            guard->answered = true;
            // The reply leaves first: the browser need not wait while the line is written.
            SendReply(event, requestId, peerPid);
            qInfo() << "AppHelperClient::OnCallbackEvent" << "code: " << event.code
                    << "fun: " << QString::fromStdString(event.funcName)
                    << "response size: " << ValueSize(event.response);
        };
    }
    DispatchRequest(QString::fromStdString(name), arguments, requestId, std::move(callback));
}

void AppHelperClient::DispatchRequest(const QString& name, const QVariantList& arguments, int requestId,
                                      CallbackFunc callback)
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create(name.toStdString(), std::move(callback));
    for (const QVariant& argument : arguments)
        message->AddArgument(argument);
    // Ownership passes with the raw pointer; the receiver puts it back into a smart pointer at
    // once, so it must not be used here afterwards.
    OnProcessMessageReceived(message.release(), requestId);
}

void AppHelperClient::OnProcessMessageReceived(ZNProcessMessage* raw, int requestId)
{
    Q_UNUSED(requestId)  // the reply call-back already carries it
    ZNProcessMessagePtr message(raw);
    if (!message)
        return;
    // The message is destroyed when this function returns, so a receiver must not keep the
    // pointer.
    emit OnInvokeMethod(message.get());
    const QString name = QString::fromStdString(message->GetName());
    if (name == QLatin1String("application-will-exit")) {
        // From here on the browser is expected to end, and a further check would only report that
        // as a loss.
        if (watch_timer_)
            watch_timer_->stop();
        QCoreApplication::quit();
        return;
    }
    if (name == QLatin1String(LocalLink::kHeartbeatCall)) {
        // Answered here, even while the plugins load: it says only that this thread runs.
        if (CallbackFunc callback = message->GetCallback()) {
            CallbackEvent event;
            event.code = 0;
            callback(event);
        }
        return;
    }
    if (!plugin_manager_) {
        Route(name, message->GetArgumentList(), message->GetCallback());
        return;
    }
    // Whether a plugin serves the name is known once the plugins are loaded: until then the call
    // waits, and calls are routed in the order they came.
    QPointer<AppHelperClient> self(this);
    // Arguments and call-back are copied into the waiting call because the message itself does not
    // live that long. If the client goes first, self is null and the call is dropped; its notice
    // then finds the sink cleared and sends nothing.
    plugin_manager_->WhenReady(
        [self, name, arguments = message->GetArgumentList(), callback = message->GetCallback()] {
            if (self)
                self->Route(name, arguments, callback);
        });
}

void AppHelperClient::Route(const QString& name, const QVariantList& arguments, const CallbackFunc& callback)
{
    // Asked again for each call, and only meaningful after loading: an earlier question could turn
    // away a name that a plugin is about to provide.
    if (plugin_manager_ && plugin_manager_->ContainsMethod(name)) {
        plugin_manager_->InvokeMethod(name, arguments, callback);
        return;
    }
    CallbackEvent event;
    event.code = -99;
    event.msg = "Plugin is not found";
    event.response = QString();
    // A caller that waits gets code -99 as its answer. Without a call-back nothing goes back to
    // the browser, and the call is offered to listeners of OnProcessMessageNotify instead.
    if (callback) {
        event.funcName = CallbackNameOf(arguments);
        callback(event);
    } else {
        emit OnProcessMessageNotify(name, arguments);
        Log(QStringLiteral("AppHelperClient::OnProcessMessageReceived:%1, size=%2").arg(name).arg(arguments.size()));
    }
}

void AppHelperClient::OnCallbackEvent(const CallbackEvent& event, int requestId)
{
    // The event comes without a sender, so -1 is passed as the peer.
    SendReply(event, requestId, -1);
}

void AppHelperClient::SendCallbackEvent(const CallbackEvent& event, int requestId)
{
    SendReply(event, requestId, -1);
}

void AppHelperClient::SendReply(const CallbackEvent& event, int requestId, qint64 peerPid)
{
    // Sizes only: responses may carry patient data or credentials.
    if (isSignalConnected(QMetaMethod::fromSignal(&AppHelperClient::OnMessage)))
        Log(QStringLiteral("CallbackEvent code:%1 msg:%2 funcName:%3 response size:%4")
                .arg(event.code)
                .arg(event.code == 0 ? QStringLiteral("(%1 bytes)").arg(event.msg.size())
                                     : QString::fromStdString(event.msg))
                .arg(QString::fromStdString(event.funcName))
                .arg(ValueSize(event.response)));
    const QByteArray frame = EncodeResponse(event, requestId);
    // An empty frame means there is nothing to send, and the call ends without a reply.
    if (frame.isEmpty())
        return;
    if (local_server_)
        local_server_->SendDataToPeer(frame, peerPid);
}

void AppHelperClient::SendData(const char* data, const int& length)
{
    if (!data || length < 1)
        return;
    if (local_server_)
        local_server_->SendData(data, length);
}

void AppHelperClient::SendBytes(QByteArray bytes)
{
    SendData(bytes.constData(), bytes.size());
}

void AppHelperClient::InvokeMethodThread(const QString& method, const QVariantList& arguments, int sessionId)
{
    // Takes the same route as a browser call, but the answer leaves as the OnCallbackThread
    // signal, with sessionId in place of a request id. No NoAnswerNotice is attached, so a
    // call-back that is dropped unused produces no signal.
    DispatchRequest(method, arguments, sessionId, [this, sessionId](const CallbackEvent& event) {
        emit OnCallbackThread(event, sessionId);
    });
}
