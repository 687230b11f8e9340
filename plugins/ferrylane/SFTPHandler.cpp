/*
 * Uploads files over one SSH connection and answers them by the ticket that upload() returned.
 * Entries wait in queue_ until the connection and then its SFTP channel are open; uploadFiles()
 * turns them into channel jobs, and onHandleJobFinished() turns finished jobs back into uploadDone
 * signals. state_, connected_ and channelReady_ together say how far the session has come, and a
 * failure resets them before the waiting tickets are answered false. A timer cuts a session whose
 * server goes silent while connecting or uploading. A later upload() connects again.
 */
#include "SFTPHandler.h"

#include "paths.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void out(const QString& text)
{
    fprintf(stdout, "%s\n", qPrintable(text));
    fflush(stdout);
}

void err(const QString& text)
{
    fprintf(stderr, "%s\n", qPrintable(text));
    fflush(stderr);
}

}  // namespace

SFTPHandler::SFTPHandler(const UploadParameters& parameters, QObject* parent)
    : QObject(parent), parameters_(parameters), watchdog_(new QTimer(this))
{
    // Only set up here; upload() and uploadFiles() start the timer, and watch() stops it when
    // nothing is under way.
    watchdog_->setInterval(500);
    connect(watchdog_, &QTimer::timeout, this, &SFTPHandler::watch);
    connectionParameters_.host = parameters.host;
    connectionParameters_.userName = parameters.userName;
    connectionParameters_.password = parameters.password;
    connectionParameters_.port = parameters.port;
    connectionParameters_.timeout = parameters.timeout;
    connectionParameters_.authenticationType = KvSsh::SshConnectionParameters::AuthenticationByPassword;
    connectionParameters_.knownHostsFile = QString::fromStdString(GetAppDataPath()) + QStringLiteral("/sftp_known_hosts");
    // Test sessions log in with a key: a test server has no password to check.
    const QString key = qEnvironmentVariable("KORVANTA_FERRYLANE_SSH_KEY");
    if (!key.isEmpty()) {
        connectionParameters_.authenticationType = KvSsh::SshConnectionParameters::AuthenticationByKey;
        connectionParameters_.privateKeyFile = key;
    }
}

SFTPHandler::~SFTPHandler()
{
    channel_.reset();
    delete connection_;
}

QString SFTPHandler::sessionKey(const UploadParameters& parameters)
{
    // The password is part of the login: a call with a mistyped one must not keep later calls of the
    // same user from logging in. The key stays in memory and is never logged.
    return parameters.userName + QLatin1Char('@') + parameters.host + QLatin1Char(':') + QString::number(parameters.port)
        + QLatin1Char('\n') + parameters.password;
}

// Queues the file and returns its ticket without emitting a result. What starts it depends on the
// session: the event loop when the channel is open, onHandleChannelInitialized() while connecting
// or opening, or a new connect when there is no live session.
quint64 SFTPHandler::upload(const QString& localPath, const QString& remoteDir)
{
    const quint64 ticket = nextTicket_++;
    queue_.append({ticket, localPath, remoteDir});
    remoteDir_ = remoteDir;
    if (connected_) {
        // While the channel is still being opened its readiness starts the queue. Otherwise the
        // queue starts from the event loop, so no result comes before the caller has its ticket.
        if (channelReady_ && !scheduled_) {
            // Several calls in a row share one queued start, which then takes the whole queue.
            scheduled_ = true;
            QMetaObject::invokeMethod(this, [this] {
                scheduled_ = false;
                // Tested again because the session may have failed between the posting and this
                // run.
                if (connected_ && channelReady_ && !queue_.isEmpty())
                    uploadFiles();
            }, Qt::QueuedConnection);
        }
        return ticket;
    }
    if (state_ == Connecting)
        return ticket;
    // The object outlives an ended session and is connected again; a new one is made only on first
    // use or after giveUp().
    if (!connection_) {
        connection_ = new KvSsh::SshConnection(connectionParameters_, this);
        connect(connection_, &KvSsh::SshConnection::connected, this, &SFTPHandler::onHandleConnected);
        connect(connection_, &KvSsh::SshConnection::error, this, &SFTPHandler::onHandleError);
        connect(connection_, &KvSsh::SshConnection::disconnected, this, &SFTPHandler::onHandleDisconnected);
    }
    out(QStringLiteral("Connecting to host '") + parameters_.host + QStringLiteral("'..."));
    // Set before connectToHost(), because onHandleConnected() accepts only this state.
    state_ = Connecting;
    connection_->connectToHost();
    watchdog_->start();
    return ticket;
}

bool SFTPHandler::isUploading() const
{
    return state_ == Uploading;
}

void SFTPHandler::watch()
{
    if (state_ != Connecting && state_ != Uploading) {
        watchdog_->stop();
        return;
    }
    // Widened before multiplying, as seconds times 1000 can exceed an int. With a time-out of 0
    // the limit is 30000 ms, and the 500 ms tick can add about half a second.
    const qint64 limitMs = qint64(parameters_.timeout > 0 ? parameters_.timeout : 30) * 1000;
    if (connection_ && connection_->msSinceActivity() > limitMs)
        giveUp();
}

// The server has not moved for the call's time-out: the connection is cut (its worker may be
// blocked in a write the server never takes) and left to end on its own; the calls are answered.
void SFTPHandler::giveUp()
{
    err(QStringLiteral("SFTP server %1:%2 stopped answering for %3 s: the session is given up.")
            .arg(parameters_.host)
            .arg(parameters_.port)
            .arg(parameters_.timeout > 0 ? parameters_.timeout : 30));
    watchdog_->stop();
    // Signals are cut first, so that the abort below does not come back into the handlers and
    // disturb the state set here.
    if (channel_) {
        channel_->disconnect(this);
        channel_.reset();
    }
    KvSsh::SshConnection* old = connection_;
    connection_ = nullptr;
    if (old) {
        old->disconnect(this);
        old->abort();
        // Its destructor waits for the worker, which the cut socket frees at once.
        old->deleteLater();
    }
    // State is cleared before the tickets are answered: a receiver of uploadDone may call upload()
    // at once, and must find a session that it can connect anew.
    hadError_ = true;
    state_ = Inactive;
    connected_ = false;
    channelReady_ = false;
    failPending();
    emit onSFtpUpload(false);
}

void SFTPHandler::unexpectedState(const char* function, bool fullStop)
{
    err(QStringLiteral("Unexpected state %1 in function %2%3").arg(state_).arg(QLatin1String(function),
                                                                                 fullStop ? "." : ""));
}

void SFTPHandler::onHandleConnected()
{
    if (state_ != Connecting) {
        unexpectedState(Q_FUNC_INFO);
        errorStep();
        emit onSFtpUpload(false);
        return;
    }
    connected_ = true;
    // From here until the channel opens, upload() only queues: connected_ is true and
    // channelReady_ still false, though state_ is already Ready.
    channelReady_ = false;
    out(QStringLiteral("Connected. Initializing SFTP channel..."));
    channel_ = connection_->createSftpChannel();
    connect(channel_.data(), &KvSsh::SftpChannel::initialized, this, &SFTPHandler::onHandleChannelInitialized);
    connect(channel_.data(), &KvSsh::SftpChannel::channelError, this, &SFTPHandler::onHandleChannelInitializationFailure);
    connect(channel_.data(), &KvSsh::SftpChannel::finished, this, &SFTPHandler::onHandleJobFinished);
    connect(channel_.data(), &KvSsh::SftpChannel::fileInfoAvailable, this, &SFTPHandler::onHandleFileInfo);
    connect(channel_.data(), &KvSsh::SftpChannel::closed, this, &SFTPHandler::onHandleChannelClosed);
    state_ = Ready;
    // Comes last, once the slots are connected and state_ is set, so no signal of the channel is
    // missed.
    channel_->initialize();
}

void SFTPHandler::onHandleChannelInitialized()
{
    channelReady_ = true;
    out(QStringLiteral("Channel Initialized..."));
    uploadFiles();
}

void SFTPHandler::uploadFiles()
{
    out(QStringLiteral("Now uploading..."));
    if (!channel_ || !channelReady_) {
        err(QStringLiteral("Unexpected state %1in function %2.").arg(state_).arg(QLatin1String(Q_FUNC_INFO)));
        errorStep();
        emit onSFtpUpload(false);
        return;
    }
    // Only files not started yet: the queue is emptied as its jobs start.
    const QList<Queued> queued = queue_;
    queue_.clear();
    for (const Queued& entry : queued) {
        // This object serves for exists() and, in openFiles_, for the count in the closing
        // message; the channel gets the path, not this file.
        auto file = QSharedPointer<QFile>::create(entry.localPath);
        int started = 0;
        if (file->exists()) {
            openFiles_.append(file);
            const QString remotePath = entry.remoteDir + QLatin1Char('/') + QFileInfo(entry.localPath).fileName();
            const KvSsh::SftpJobId job = channel_->uploadFile(entry.localPath, remotePath, KvSsh::SftpOverwriteExisting);
            if (job == KvSsh::SftpInvalidJob) {
                err(QStringLiteral("Error uploading local file ") + entry.localPath + QStringLiteral(" to remote file ")
                    + remotePath + QStringLiteral("."));
                emit uploadDone(entry.ticket, false);
                errorStep();
                return;
            }
            jobs_.insert(job, remotePath);
            jobTickets_.insert(job, entry.ticket);
            ++started;
        }
        // A missing file fails only its own ticket; the session and the other files go on.
        if (started == 0)
            emit uploadDone(entry.ticket, false);
        else
            ticketJobs_[entry.ticket] += started;
    }
    // jobs_ may also hold earlier uploads, so the state stays Uploading even when every new file
    // was missing.
    state_ = jobs_.isEmpty() ? Ready : Uploading;
    if (state_ == Uploading)
        watchdog_->start();
}

void SFTPHandler::onHandleJobFinished(KvSsh::SftpJobId job, const QString& error)
{
    // Results that arrive after an error are dropped, as failPending() answers their tickets.
    if (state_ == Disconnecting)
        return;
    if (state_ != Uploading) {
        unexpectedState(Q_FUNC_INFO);
        if (!hadError_)
            errorStep();
        return;
    }
    if (!jobs_.contains(job)) {
        err(QStringLiteral("Error: Unknown job %1finished.").arg(job));
        errorStep();
        return;
    }
    if (!error.isEmpty()) {
        err(QStringLiteral("Error uploading file ") + jobs_.value(job) + QStringLiteral(": ") + error + QStringLiteral("."));
        // One failed file ends the session. Its job is still listed at this point, so
        // failPending() answers its ticket together with the others.
        errorStep();
        return;
    }
    jobs_.remove(job);
    const quint64 ticket = jobTickets_.take(job);
    // Counts the jobs left behind the ticket; upload() takes one file per ticket, so 1 drops to 0
    // and the answer goes out.
    if (--ticketJobs_[ticket] <= 0) {
        ticketJobs_.remove(ticket);
        emit uploadDone(ticket, true);
    }
    if (jobs_.isEmpty()) {
        out(QStringLiteral("Uploading finished,%1 files finished").arg(openFiles_.size()));
        openFiles_.clear();
        state_ = Ready;
        emit onSFtpUpload(true);
    }
}

void SFTPHandler::onHandleError()
{
    out(QStringLiteral("Encountered SSH error: ") + connection_->errorString() + QStringLiteral("."));
    hadError_ = true;
    // The connection object is kept, and with connected_ false the next upload() connects it
    // again.
    state_ = Disconnecting;
    connected_ = false;
    channelReady_ = false;
    failPending();
    emit onSFtpUpload(false);
}

void SFTPHandler::onHandleChannelInitializationFailure(const QString& reason)
{
    channelReady_ = false;
    out(QStringLiteral("Could not initialize SFTP channel: ") + reason + QStringLiteral("."));
    errorStep();
}

void SFTPHandler::onHandleChannelClosed()
{
    channelReady_ = false;
    unexpectedState(Q_FUNC_INFO);
    state_ = Disconnecting;
    connected_ = false;
    failPending();
    connection_->disconnectFromHost();
}

void SFTPHandler::onHandleDisconnected()
{
    connected_ = false;
    channelReady_ = false;
    if (state_ == Disconnecting) {
        out(QStringLiteral("Connection closed."));
    } else if (state_ != Connecting) {
        unexpectedState(Q_FUNC_INFO, false);
        hadError_ = true;
    }
    out(QStringLiteral("Test finished. ") + (hadError_ ? QStringLiteral("There were errors.") : QStringLiteral("No errors encountered.")));
}

// This class starts uploads and no listings, so file information is treated as an error and ends
// the session.
void SFTPHandler::onHandleFileInfo(KvSsh::SftpJobId job, const QList<KvSsh::SftpFileInfo>& fileInfoList)
{
    Q_UNUSED(job);
    Q_UNUSED(fileInfoList);
    err(QStringLiteral("Error: Unexpected file info in state %1.").arg(state_));
    errorStep();
}

// Every call still waiting is answered false; the session ends and the next call connects again.
void SFTPHandler::failPending()
{
    // A ticket leaves queue_ before it gets a job, so it cannot be in both lists and is answered
    // once.
    QList<quint64> tickets = ticketJobs_.keys();
    for (const Queued& entry : qAsConst(queue_))
        tickets.append(entry.ticket);
    // Everything is emptied before the first signal, so a receiver that calls upload() again does
    // not lose its new entry.
    queue_.clear();
    jobs_.clear();
    jobTickets_.clear();
    ticketJobs_.clear();
    openFiles_.clear();
    // Tickets count upwards, so sorting answers the calls in the order they came.
    std::sort(tickets.begin(), tickets.end());
    for (quint64 ticket : tickets)
        emit uploadDone(ticket, false);
}

// Ends the session after a failure: the channel's signals are cut, the waiting tickets are
// answered false, and then the connection is closed, not aborted as in giveUp().
void SFTPHandler::errorStep()
{
    hadError_ = true;
    if (channel_)
        channel_->disconnect(this);
    state_ = Disconnecting;
    connected_ = false;
    channelReady_ = false;
    failPending();
    if (connection_)
        connection_->disconnectFromHost();
}
