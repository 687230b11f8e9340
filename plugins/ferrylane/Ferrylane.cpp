/*
 * Routes an upload call to an FTP, HTTP or SFTP job and answers through the callback it came with,
 * and serves files of one folder over a local HTTP server. InvokeMethod() picks scheme and action
 * out of the method name and hands over to an Exec function. FTP and HTTP jobs go to the thread
 * pool and their signals come back to the plugin object; SFTP calls use sessions kept by login in
 * sftpHandlers_. The resource handler is a free function that reads its root on each request and
 * touches no plugin state.
 */
#include "Ferrylane.h"

#include "ArgumentsCollector.h"
#include "FTPRunnable.h"
#include "HTTPRunnable.h"
#include "JQHttpServer.h"
#include "SFTPHandler.h"
#include "file_utils.h"
#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace {

// Unset, non-numeric and negative values give the fallback; 0 is accepted.
int environmentInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Port, served root and session time-out of the resources server; tests set them.
quint16 resourcesPort()
{
    return quint16(environmentInt("KORVANTA_FERRYLANE_PORT", 9000));
}

int resourcesSessionTimeoutMs()
{
    return environmentInt("KORVANTA_FERRYLANE_SESSION_TIMEOUT_MS", 30000);
}

QString resourcesRoot()
{
    const QString root = qEnvironmentVariable("KORVANTA_FERRYLANE_ROOT");
    if (!root.isEmpty())
        return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return QString::fromStdString(GetProductTempPath());
}

// The file a request path names under root: 404 when it names none, 403 when it leads out of the
// root ("..", links); status 200 with the file's canonical path otherwise.
int servedFile(const QString& root, const QString& path, QString* file)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // cleanPath() resolves ".." by text alone: root "/tmp/p/" with "/a/../b.txt" gives
    // "/tmp/p/b.txt", and with "/../x" gives "/tmp/x", which fails the prefix test below. The
    // slash added to the prefix keeps "/tmp/p2" from passing as part of "/tmp/p".
    const QString joined = QDir::cleanPath(QStringLiteral("%1%2").arg(root, path));
    if (joined == QDir::cleanPath(root))
        return 404;
    if (path.contains(QChar(0)) || canonicalRoot.isEmpty() ||
        !joined.startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
        return 403;
    const QFileInfo info(joined);
    if (!info.isFile())
        return 404;
    *file = info.canonicalFilePath();
    // Links are resolved by now, so a link inside the root that points outside gets 403. The
    // output is set in that case too; it counts only with status 200.
    return file->startsWith(canonicalRoot + QLatin1Char('/')) ? 200 : 403;
}

void handleResourceRequest(const QPointer<JQHttpServer::Session>& session)
{
    if (!session)
        return;
    // Refusals are answered at once: a page or program waiting on the session time-out gains nothing.
    if (session->requestMethod().compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0) {
        session->replyText(QStringLiteral("Forbidden"), 403);
        return;
    }
    QString target = session->requestUrl();
    // left() with -1, when the sign is absent, keeps the whole string. "/a.txt?x=1" becomes
    // "/a.txt"; the cut comes before decoding, so a "%3F" in a file name is not taken for the
    // start of a query.
    target = target.left(target.indexOf(QLatin1Char('?'))).left(target.indexOf(QLatin1Char('#')));
    // Decoded before servedFile() tests the path, so ".." written as "%2e%2e" is judged like the
    // plain form.
    const QString path = QUrl::fromPercentEncoding(target.toUtf8());
    qInfo() << "Ferrylane::handleResourceRequest" << path;
    const QString root = resourcesRoot();
    qInfo() << "Ferrylane::handleResourceRequest root" << root;
    QString file;
    const int status = path.isEmpty() ? 404 : servedFile(root, path, &file);
    if (status != 200) {
        session->replyText(status == 404 ? QStringLiteral("Not Found") : QStringLiteral("Forbidden"), status);
        return;
    }
    const QString suffix = QFileInfo(path).suffix();
    qInfo() << "Ferrylane::handleResourceRequest suffix" << suffix;
    auto endsWithAny = [&suffix](std::initializer_list<const char*> list) {
        for (const char* s : list) {
            if (suffix.endsWith(QLatin1String(s)))
                return true;
        }
        return false;
    };
    if (endsWithAny({"jpeg", "gif", "png", "jpg", "bmp", "icon", "pdf"}))
        session->replyImage(file, 200);
    else if (endsWithAny({"txt", "text", "ini"}))
        session->replyText(file_utils::readTextFile(file), 200);
    else
        session->replyFile(file, 200);
}

}  // namespace

Ferrylane::Ferrylane() : pool_(QThreadPool::globalInstance()) {}

Ferrylane::~Ferrylane()
{
    qInfo() << "Ferrylane::~Ferrylane" << localResourcesServer_;
    // Sessions are deleted here, before the hash that lists them; the global pool is not owned and
    // is left alone. A job still running there loses its connection to this object, so its result
    // reaches no callback.
    qDeleteAll(sftpHandlers_);
    sftpHandlers_.clear();
    delete localResourcesServer_;
}

void Ferrylane::Init(plugin::PluginDelegate* delegate)
{
    Q_UNUSED(delegate);
    InitLocalResourcesServer();
}

void Ferrylane::InitLocalResourcesServer()
{
    if (!localResourcesServer_)
        localResourcesServer_ = new JQHttpServer::TcpServerManage(3);
    // Set before listen(), so the first request already finds its handler.
    localResourcesServer_->setHttpAcceptedCallback(&handleResourceRequest);
    // A port that cannot be opened is only logged; uploads do not depend on this server.
    const quint16 port = resourcesPort();
    // Pages of this machine's browser are the only clients: loopback only.
    if (localResourcesServer_->listen(QHostAddress::LocalHost, port, resourcesSessionTimeoutMs()))
        qInfo() << "Ferrylane::InitLocalResourcesServer" << QStringLiteral("localResourcesServer listen port:%1").arg(port);
    else
        qWarning() << "Ferrylane::InitLocalResourcesServer" << "localResourcesServer listen failed";
}

// Returns 0 once a call is handed on, and its outcome then comes through the callback. Refusals go
// through ReplyCallback(): -1 for no method, no scheme or too few HTTP arguments, -20 for fewer
// than two arguments, -999 for an unknown scheme or upload options that do not parse.
int Ferrylane::InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback)
{
    qInfo() << "Ferrylane::InvokeMethod" << method;
    const QString funcName = args.isEmpty() ? QString() : args.constLast().toString();
    if (method.isEmpty())
        return ReplyCallback(-1, callback, funcName);
    if (args.size() < 2)
        return ReplyCallback(-20, callback, funcName);
    // "plugin.ftp.uploadFile" and "ftp.uploadFile" both give ftp and uploadFile; "plugin.ftp" has
    // no action left, so its scheme is cleared and the call gets -1.
    const QStringList parts = method.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    QString scheme;
    QString action;
    if (parts.size() >= 2) {
        scheme = parts.at(0);
        action = parts.at(1);
        if (parts.at(0) == QLatin1String("plugin")) {
            if (parts.size() >= 3) {
                scheme = parts.at(1);
                action = parts.at(2);
            } else {
                scheme.clear();
            }
        }
    }
    if (scheme.isEmpty())
        return ReplyCallback(-1, callback, funcName);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (args.size() < 3)
            return ReplyCallback(-1, callback, funcName);
        // The order is files, URL, fields, then headers when there are at least five arguments,
        // with the name for the answer last.
        const QStringList files = args.at(0).toString().split(QLatin1Char(','), Qt::KeepEmptyParts);
        const QString headers = args.size() >= 5 ? args.at(3).toString() : QString();
        ExecHttp(action, args.at(1).toString(), files, args.at(2).toString(), headers, callback, funcName);
        return 0;
    }
    if (args.size() >= 3) {
        bool ok = false;
        ArgumentsCollector collector(args.at(1).toString().split(QLatin1Char(' '), Qt::KeepEmptyParts));
        UploadParameters parameters = collector.parse(ok);
        // The option string has no place for the password, so it is taken from the third argument
        // after parsing.
        parameters.password = args.at(2).toString();
        if (ok && scheme == QLatin1String("ftp")) {
            ExecFtp(parameters, action, QStringList{args.at(0).toString()}, callback, funcName);
            return 0;
        }
        if (ok && scheme == QLatin1String("sftp")) {
            ExecSftp(parameters, action, QStringList{args.at(0).toString()}, callback, funcName);
            return 0;
        }
    }
    return ReplyCallback(-999, callback, funcName);
}

void Ferrylane::ExecHttp(const QString& action, const QString& url, const QStringList& files, const QString& fields,
                         const QString& headers, plugin::PluginCallback callback, const QString& funcName)
{
    qInfo() << "Ferrylane::ExecHttp" << action << QUrl(url, QUrl::TolerantMode).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString()
            << files.size();
    auto* runnable = new HTTPRunnable(action, files, fields, headers, url);
    // The job emits from a pool thread, so Qt queues the call to this object's thread. The
    // connection is made before start(), as the pool may run and delete the job at once.
    connect(runnable, &HTTPRunnable::OnHttpUpload, this, [callback, funcName](int result, const QString& message) {
        OnHttpResult(result, message, callback, funcName);
    });
    pool_->start(runnable);
}

void Ferrylane::ExecFtp(const UploadParameters& parameters, const QString& action, const QStringList& files,
                        plugin::PluginCallback callback, const QString& funcName)
{
    auto* runnable = new FTPRunnable(parameters, action, files);
    connect(runnable, &FTPRunnable::onFtpUpload, this,
            [callback, funcName](bool successed) { OnFileResult(successed, callback, funcName); });
    pool_->start(runnable);
}

void Ferrylane::ExecSftp(const UploadParameters& parameters, const QString& action, const QStringList& files,
                         plugin::PluginCallback callback, const QString& funcName)
{
    if (action.toLower() != QLatin1String("uploadfile") || files.isEmpty()) {
        OnFileResult(false, callback, funcName);
        return;
    }
    // The key leaves out the time-out, so a reused session keeps the one it was made with.
    const QString key = SFTPHandler::sessionKey(parameters);
    // Calls of one login share its session while it connects or waits; a call that comes while the
    // session is writing files goes on in a session of its own instead of waiting behind them (a
    // server that stopped answering would hold it for the whole time-out).
    SFTPHandler* handler = nullptr;
    // Several sessions may share a key; the first one not writing files is taken. A session that
    // failed stays listed and is used again, since upload() reconnects it.
    for (auto it = sftpHandlers_.constFind(key); it != sftpHandlers_.constEnd() && it.key() == key; ++it) {
        if (!it.value()->isUploading()) {
            handler = it.value();
            break;
        }
    }
    if (!handler) {
        handler = new SFTPHandler(parameters, this);
        sftpHandlers_.insert(key, handler);
    }
    // This call's own tickets: its answer is its own result, given once.
    struct Pending {
        QList<quint64> tickets;
        bool ok = true;
    };
    auto pending = std::make_shared<Pending>();
    // A receiver for this call alone: deleting it cuts the connection, while the shared handler
    // lives on for other calls.
    auto* context = new QObject(this);
    connect(handler, &SFTPHandler::uploadDone, context,
            [pending, context, callback, funcName](quint64 ticket, bool successed) {
                if (!pending->tickets.removeOne(ticket))
                    return;
                // One failed file fails the call: with tickets 3 and 4, a false for 3 leaves ok
                // false although 4 succeeds, and the callback gets one answer after 4.
                pending->ok = pending->ok && successed;
                if (!pending->tickets.isEmpty())
                    return;
                context->deleteLater();
                OnFileResult(pending->ok, callback, funcName);
            });
    // upload() answers nothing before it returns, so the tickets are known before any result.
    for (const QString& file : files)
        pending->tickets.append(handler->upload(file, parameters.remoteDir));
}

void Ferrylane::OnFileResult(bool successed, const plugin::PluginCallback& callback, const QString& funcName)
{
    CallbackEvent event;
    if (successed) {
        event.code = 0;
        event.response = QStringLiteral("upload file success!");
    } else {
        event.code = -102;
        event.msg = "upload file failed!";
        event.response = QString();
    }
    event.funcName = funcName.toStdString();
    if (callback)
        callback(event);
}

void Ferrylane::OnHttpResult(int result, const QString& message, const plugin::PluginCallback& callback,
                             const QString& funcName)
{
    CallbackEvent event;
    event.code = result;
    // A failure without text still gets a message: result 1 with an empty reply gives msg "upload
    // file failed!" while response stays empty.
    event.msg = (result == 0 || !message.isEmpty() ? message : QStringLiteral("upload file failed!")).toStdString();
    event.response = message;
    event.funcName = funcName.toStdString();
    // The reply body can carry patient data: only its length goes to the log.
    qInfo() << "Ferrylane::OnHttpResult" << (result == 0 ? "Upload successful" : "Upload failed") << result
            << "reply length" << message.size();
    if (callback)
        callback(event);
}
