#include "SharedMemoryDeviceThread.h"

#include "AppHelperClient.h"
#include "IPCPacket.h"
#include "system_utils.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <cstring>
#include <exception>

namespace {

// How long one wait on a semaphore lasts before the loop looks at its running flag again.
constexpr int kWaitSliceMs = 200;

QString JsonEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

}  // namespace

SharedMemoryDeviceThread::SharedMemoryDeviceThread(std::shared_ptr<AppHelperClient> client)
    : SharedMemoryDeviceThread(std::move(client), Options())
{
}

SharedMemoryDeviceThread::SharedMemoryDeviceThread(std::shared_ptr<AppHelperClient> client, const Options& options)
    : client_(std::move(client)), options_(options)
{
    CallChannel::ServeState state = CallChannel::Failed;
    QString error;
    channel_ = CallChannel::serve(options_.names, options_.size, &state, &error);
    switch (state) {
    case CallChannel::Created:
    case CallChannel::Recovered:
        qInfo() << "SharedMemoryDeviceThread::SharedMemoryDeviceThread" << "Shared memory create successful"
                << (state == CallChannel::Recovered ? "(taken over from a service that ended)" : "");
        // A fresh segment reads as zeros already; writing them would make all of it resident in
        // the service (4 MB) while calls use its first pages. Only a segment taken over holds a
        // dead server's bytes.
        if (state == CallChannel::Recovered && channel_->segment().lock()) {
            std::memset(channel_->segment().data(), 0, size_t(channel_->segment().size()));
            channel_->segment().unlock();
        }
        if (client_) {
            connect(this, &SharedMemoryDeviceThread::CommitInvokeMethod, client_.get(),
                    &AppHelperClient::InvokeMethodThread);
            connect(client_.get(), &AppHelperClient::OnCallbackThread, this, &SharedMemoryDeviceThread::OnCallback);
        }
        break;
    case CallChannel::Shared:
        // A live copy of the service owns the channel and serves it; two servers would take each
        // other's requests.
        qWarning() << "SharedMemoryDeviceThread::SharedMemoryDeviceThread" << "Program is already running!";
        channel_.reset();
        running_ = false;
        break;
    case CallChannel::Failed:
        qWarning() << "Could not create the shared memory:" << error << ",ErrorCode:" << int(state);
        channel_.reset();
        running_ = false;
        break;
    }
}

SharedMemoryDeviceThread::~SharedMemoryDeviceThread()
{
    qInfo() << "SharedMemoryDeviceThread::~SharedMemoryDeviceThread";
    running_ = false;
    {
        QMutexLocker lock(&mutex_);
        answered_changed_.wakeAll();
    }
    requestInterruption();
    quit();
    wait();
    // Clients waiting on a reply see the owner gone and give up; no count is left behind. Owner pid 0
    // tells clients at once that nobody serves any more.
    if (channel_ && channel_->isOwner())
        channel_->segment().setOwnerPid(0);
    channel_.reset();
    qInfo() << "SharedMemoryDeviceThread::~SharedMemoryDeviceThread" << "END";
    client_.reset();
}

void SharedMemoryDeviceThread::Log(const std::function<QString()>& line)
{
    // The text is made only when a log window shows it.
    if (client_ && client_->IsLogShown())
        emit client_->OnMessage(line());
}

void SharedMemoryDeviceThread::run()
{
    while (running_) {
        if (!channel_->answer().acquire(kWaitSliceMs))
            continue;
        if (!running_)
            break;
        QString name;
        QVariantList arguments;
        int requestId = 0;
        const bool valid = ReadRequest(&name, &arguments, &requestId);
        channel_->answer().release();
        if (valid)
            OnMessage(name, arguments, requestId);
        else
            qWarning() << "SharedMemoryDeviceThread::run" << "a block without a valid request was posted";
        Log([] { return QStringLiteral("sharedMemory_ run:"); });
    }
}

bool SharedMemoryDeviceThread::ReadRequest(QString* name, QVariantList* arguments, int* requestId)
{
    SharedSegment& segment = channel_->segment();
    if (!segment.lock())
        return false;
    const char* data = static_cast<const char*>(segment.data());
    const qint64 size = segment.size();
    IPCPacket::Header header;
    IPCPacket::PeekHeader(data, size, &header);
    bool valid = header.totalLength >= 1 && header.headerSize == IPCPacket::kHeaderSize
                 && header.totalLength <= size;
    if (valid) {
        dirty_ = qMax<qint64>(dirty_, header.totalLength);
        IPCPacket packet;
        if (packet.Parse(data, header.totalLength)) {
            packet.ReadString(name);
            packet.ReadValueList(arguments);
        }
        *requestId = header.requestId;
    } else {
        dirty_ = size;   // unknown writes: clear everything with the next reply
    }
    segment.unlock();
    return valid;
}

QString SharedMemoryDeviceThread::QuotedReply(int code, const QString& text)
{
    return QStringLiteral("{\"code\":%1,\"data\":\"%2\"}").arg(code).arg(JsonEscape(text));
}

QString SharedMemoryDeviceThread::PluginReply(const CallbackEvent& event)
{
    const QString data = event.code != 0 ? QString::fromStdString(event.msg) : event.response.toString();
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (doc.isObject() || doc.isArray())
        return QStringLiteral("{\"code\":%1,\"data\":%2}").arg(event.code).arg(data);
    return QuotedReply(event.code, data);
}

void SharedMemoryDeviceThread::OnMessage(const QString& name, const QVariantList& arguments, int requestId)
{
    // The caller waits for the reply, not for the log: where the answer is at hand (or is worked
    // out on the main thread) the line is written while the caller takes it. Work that may take
    // long or fail on this thread is logged first.
    bool logged = false;
    const auto logLine = [&] {
        if (logged)
            return;
        logged = true;
        qInfo() << "SharedMemoryDeviceThread::OnMessage" << "objFuncName" << name;
        Log([&name] { return QStringLiteral("SharedMemoryDeviceThread::OnMessage:functionName:%1").arg(name); });
    };
    try {
        if (name == QLatin1String("syncInvokeMethod")) {
            const QString method = arguments.value(0).toString();
            if (method == QLatin1String("GetIP")) {
                WriteResponse(QuotedReply(0, system_utils::GetIP()), requestId);
            } else if (method == QLatin1String("GetMac")) {
                WriteResponse(QuotedReply(0, system_utils::GetMac(false)), requestId);
            } else {
                CallPlugin(method, arguments.mid(1), requestId, logLine);
                return;
            }
            logLine();
        } else if (name == QLatin1String("thumbnail")) {
            logLine();
            if (arguments.size() < 3) {
                WriteResponse(QStringLiteral("arguments invaild"), requestId);
                return;
            }
            const QString path = arguments.at(0).toString();
            const int width = arguments.at(1).toInt();
            const int height = arguments.at(2).toInt();
            const QString folder = QFileInfo(path).absolutePath();
            const QString result = MakeThumbnail(path, folder, width, height);
            qInfo() << "SharedMemoryDeviceThread::OnMessage" << path << folder << width << height;
            Log([&path] { return QStringLiteral("QCEF_FILESYSTEM_THUMBNAIL_INVOKEMETHOD") + path; });
            WriteResponse(result, requestId);
        } else if (name == QLatin1String("getPrinterNames")) {
            logLine();
            QJsonArray names;
            for (const QString& printer : QPrinterInfo::availablePrinterNames())
                names.append(printer);
            WriteResponse(QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Indented)), requestId);
        } else {
            WriteResponse(QuotedReply(-1, QStringLiteral("unknown")), requestId);
            logLine();
        }
    } catch (const std::exception& e) {
        logLine();
        qWarning() << "SharedMemoryDeviceThread::OnMessage" << "call error" << e.what();
        WriteResponse(QuotedReply(-2, QString::fromLocal8Bit(e.what())), requestId);
    }
}

void SharedMemoryDeviceThread::CallPlugin(const QString& method, const QVariantList& arguments, int requestId,
                                          const std::function<void()>& whileCalled)
{
    {
        QMutexLocker lock(&mutex_);
        pending_id_ = requestId;
        answered_ = false;
    }
    emit CommitInvokeMethod(method, arguments, requestId);
    whileCalled();
    QMutexLocker lock(&mutex_);
    QDeadlineTimer deadline(options_.callTimeoutMs);
    while (!answered_ && running_) {
        if (!answered_changed_.wait(&mutex_, deadline))
            break;
    }
    if (!running_)
        return;
    if (answered_) {
        if (deferred_) {
            // The main thread found the segment's writer token taken and left the reply to us.
            deferred_ = false;
            const QString reply = std::move(deferred_reply_);
            lock.unlock();
            WriteResponse(reply, requestId);
        }
        return;
    }
    // Later results of this call are dropped.
    answered_ = true;
    WriteResponse(QuotedReply(-100, QStringLiteral("invoke time out!")), requestId);
}

void SharedMemoryDeviceThread::OnCallback(const CallbackEvent& callbackEvent, int share_session_id)
{
    QMutexLocker lock(&mutex_);
    // Only the first result of the call being waited for counts; a late one of an earlier call
    // (after its time-out) must not answer the next.
    if (answered_ || share_session_id != pending_id_)
        return;
    answered_ = true;
    const QString reply = PluginReply(callbackEvent);
    // Written here, at once: the caller need not wait until the server thread has woken up. The
    // lock makes this the call's only reply; the server thread goes back to waiting for requests.
    // The main thread never waits for the segment: should its token be taken, the server thread
    // writes the reply.
    if (!WriteResponse(reply, share_session_id, false)) {
        deferred_ = true;
        deferred_reply_ = reply;
    }
    answered_changed_.wakeAll();
    lock.unlock();
    qInfo() << "SharedMemoryDeviceThread::OnCallback" << "result:" << "code" << callbackEvent.code << "length"
            << reply.size();
}

bool SharedMemoryDeviceThread::WriteResponse(const QString& text, int requestId, bool wait)
{
    SharedSegment& segment = channel_->segment();
    if (!wait && !channel_->answer().tryAcquire())
        return false;
    while (wait && !channel_->answer().acquire(kWaitSliceMs)) {
        if (!running_)
            return true;
    }
    if (!running_) {
        channel_->answer().release();
        return true;
    }
    IPCPacket packet(requestId);
    packet.WriteString(text);
    QByteArray bytes = packet.Finish();
    if (bytes.size() > segment.size()) {
        // Never past the segment's end: the caller learns that the answer did not fit.
        qWarning() << "SharedMemoryDeviceThread::WriteResponse" << "reply of" << bytes.size() << "bytes does not fit";
        IPCPacket small(requestId);
        small.WriteString(QuotedReply(-2, QStringLiteral("reply too large")));
        bytes = small.Finish();
    }
    const bool locked = segment.lock(wait ? -1 : 0);
    if (!locked && !wait) {
        channel_->answer().release();
        return false;
    }
    if (locked) {
        char* data = static_cast<char*>(segment.data());
        if (dirty_ > bytes.size())
            std::memset(data + bytes.size(), 0, size_t(dirty_ - bytes.size()));
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
        dirty_ = bytes.size();
        segment.unlock();
    }
    // lockAns_ stays taken: the next request gives it again.
    channel_->response().release();
    return true;
}

QString SharedMemoryDeviceThread::MakeThumbnail(const QString& source, const QString& folder, int width, int height)
{
    if (!QFileInfo(source).isFile())
        return QString();
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::standardLocations(QStandardPaths::TempLocation).value(0);
    QDir().mkpath(dir);
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    const QString target = dir + QStringLiteral("temp_%2").arg(QFileInfo(source).fileName());
    QFile::remove(target);

    QByteArray format = QImageReader::imageFormat(source);
    QImage image;
    if (!image.load(source, format.isEmpty() ? nullptr : format.constData())) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        image.loadFromData(file.readAll(), format.isEmpty() ? nullptr : format.constData());
    }
    if (image.isNull())
        return QString();
    if (format.isEmpty())
        format = "png";
    QImage scaled = image.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation)
                        .scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    int quality = 100;
    if (!scaled.save(target, format.constData(), quality)) {
        qWarning() << "save image fail!";
        return QString();
    }
    while (QFileInfo(target).size() > 5120 && quality > 0) {
        quality = qMax(0, quality - 5);
        scaled.save(target, format.constData(), quality);
    }
    return target;
}
