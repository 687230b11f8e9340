/*
 * Does the blocking libssh work: connecting, checking the host key, authenticating, then uploading
 * files over one SFTP session. The steps build on each other: connectToHost creates session_,
 * initializeChannel opens sftp_ on it, and upload needs sftp_; a step taken too early is answered
 * with an error signal. Between calls a timer looks for a lost connection. Other threads reach in
 * through abort and the activity time, while session_ and sftp_ are used on the worker's thread.
 */
#include "SshWorker.h"

#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

namespace KvSsh {
namespace {

// Large writes keep the round trips per megabyte few; the server's packet limit is 256 KiB.
constexpr qint64 kWriteChunk = 200 * 1024;

// Four SFTP status codes get fixed texts. Others use the session's error text, and the number
// shows only when that is empty: code 8 without text gives "SFTP error 8".
QString sftpErrorText(sftp_session sftp, ssh_session session)
{
    const int code = sftp ? sftp_get_error(sftp) : 0;
    switch (code) {
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("Permission denied");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("No such path");
    case SSH_FX_FAILURE: return QStringLiteral("Failure");
    default: break;
    }
    const char* text = ssh_get_error(session);
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("SFTP error %1").arg(code);
}

}  // namespace

// Called where work has moved on, so during a stalled write the stored time stands still and
// msSinceActivity grows.
void SshWorker::touch()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    lastActivity_.store(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

void SshWorker::abort()
{
    const int fd = socket_.load();
    // Shutdown wakes a call blocked on the socket but leaves the descriptor open; closing it stays
    // with the session.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// As a child of the worker the timer moves to the worker thread with it. It starts only after
// authentication succeeds.
SshWorker::SshWorker() : idle_(new QTimer(this))
{
    touch();
    idle_->setInterval(500);
    connect(idle_, &QTimer::timeout, this, &SshWorker::watchIdle);
}

SshWorker::~SshWorker()
{
    teardown();
}

QString SshWorker::sessionError() const
{
    const char* text = session_ ? ssh_get_error(session_) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("connection closed");
}

void SshWorker::teardown()
{
    idle_->stop();
    // An abort that starts after this finds -1, not a descriptor number that may be reused once
    // the session closes it.
    socket_.store(-1);
    // The SFTP session uses a channel of session_, so it has to be freed first.
    if (sftp_) {
        sftp_free(sftp_);
        sftp_ = nullptr;
    }
    if (session_) {
        if (ssh_is_connected(session_))
            ssh_disconnect(session_);
        ssh_free(session_);
        session_ = nullptr;
    }
}

void SshWorker::connectToHost(const SshConnectionParameters& parameters)
{
    // A repeated connect drops the old session without emitting disconnected.
    teardown();
    touch();
    session_ = ssh_new();
    if (!session_) {
        emit error(SshInternalError, QStringLiteral("cannot create a session"));
        return;
    }
    const QByteArray host = parameters.host.toUtf8();
    const QByteArray user = parameters.userName.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(parameters.knownHostsFile);
    // libssh reads option values through untyped pointers, so port and timeout need exactly the
    // types it expects, unsigned int and long.
    const unsigned int port = parameters.port;
    const long timeout = parameters.timeout > 0 ? parameters.timeout : 30;
    const int noConfig = 0;
    ssh_options_set(session_, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    // Keeps ssh configuration files from changing the options set here.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (ssh_connect(session_) != SSH_OK) {
        // The text belongs to the session and must be copied before teardown; afterwards
        // sessionError would return just "connection closed".
        const QString text = sessionError();
        teardown();
        emit error(SshSocketError, text);
        return;
    }
    socket_.store(ssh_get_fd(session_));
    touch();
    QString text;
    // Comes before authentication, so no password goes to a server whose key was refused.
    if (!checkHostKey(parameters, text)) {
        teardown();
        emit error(SshHostKeyError, text);
        return;
    }
    // Keeps its error value when the key file cannot be imported, which then ends as a failed
    // authentication.
    int rc = SSH_AUTH_ERROR;
    if (parameters.authenticationType == SshConnectionParameters::AuthenticationByKey) {
        ssh_key key = nullptr;
        if (ssh_pki_import_privkey_file(QFile::encodeName(parameters.privateKeyFile).constData(), nullptr, nullptr,
                                        nullptr, &key) == SSH_OK) {
            rc = ssh_userauth_publickey(session_, nullptr, key);
            ssh_key_free(key);
        }
    } else {
        rc = ssh_userauth_password(session_, nullptr, parameters.password.toUtf8().constData());
    }
    if (rc != SSH_AUTH_SUCCESS) {
        const QString reason = QStringLiteral("authentication failed: %1").arg(sessionError());
        teardown();
        emit error(SshAuthenticationError, reason);
        return;
    }
    idle_->start();
    emit connected();
}

bool SshWorker::checkHostKey(const SshConnectionParameters& parameters, QString& text)
{
    if (parameters.knownHostsFile.isEmpty()) {
        text = QStringLiteral("no known-hosts file");
        return false;
    }
    switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        // The first key a server shows is the one it must show from then on.
        if (ssh_session_update_known_hosts(session_) != SSH_OK) {
            text = QStringLiteral("cannot record the host key: %1").arg(sessionError());
            return false;
        }
        QFile::setPermissions(parameters.knownHostsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    // The server offers another type of key than the one recorded; this is refused like a changed
    // key.
    case SSH_KNOWN_HOSTS_OTHER:
        text = QStringLiteral("the host key of %1:%2 has changed").arg(parameters.host).arg(parameters.port);
        return false;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        text = QStringLiteral("host key check failed: %1").arg(sessionError());
        return false;
    }
}

void SshWorker::disconnectFromHost()
{
    // Noted before teardown clears session_, so a call without a session emits nothing.
    const bool wasOpen = session_ != nullptr;
    teardown();
    if (wasOpen)
        emit disconnected();
}

void SshWorker::initializeChannel()
{
    if (!session_) {
        emit channelError(QStringLiteral("not connected"));
        return;
    }
    // An already open SFTP session is reused and reported as initialized again.
    if (sftp_) {
        emit channelInitialized();
        return;
    }
    sftp_ = sftp_new(session_);
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
        // Read before sftp_ is freed, since the status code is stored in it.
        const QString reason = sftpErrorText(sftp_, session_);
        if (sftp_) {
            sftp_free(sftp_);
            sftp_ = nullptr;
        }
        emit channelError(reason);
        return;
    }
    emit channelInitialized();
}

void SshWorker::closeChannel()
{
    if (!sftp_)
        return;
    sftp_free(sftp_);
    sftp_ = nullptr;
    emit channelClosed();
}

// Runs one file to its end and emits jobFinished exactly once on each path, with an empty error
// for success. Later queued calls wait until it returns.
void SshWorker::upload(SftpJobId job, const QString& localPath, const QString& remotePath)
{
    if (!sftp_) {
        emit jobFinished(job, QStringLiteral("channel not open"));
        return;
    }
    touch();
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        emit jobFinished(job, local.errorString());
        return;
    }
    sftp_file remote = sftp_open(sftp_, remotePath.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!remote) {
        emit jobFinished(job, sftpErrorText(sftp_, session_));
        return;
    }
    QByteArray buffer(int(kWriteChunk), Qt::Uninitialized);
    QString failure;
    for (;;) {
        const qint64 got = local.read(buffer.data(), kWriteChunk);
        if (got < 0) {
            failure = local.errorString();
            break;
        }
        if (got == 0)
            break;
        qint64 done = 0;
        // A write may take fewer bytes than offered. If 32768 of 204800 are taken, the next call
        // sends the remaining 172032 from offset 32768.
        while (done < got) {
            const ssize_t wrote = sftp_write(remote, buffer.constData() + done, size_t(got - done));
            if (wrote <= 0) {
                failure = sftpErrorText(sftp_, session_);
                break;
            }
            done += wrote;
            touch();
        }
        if (!failure.isEmpty())
            break;
    }
    // The handle is closed after a failed write too. An error from closing counts only when
    // nothing failed earlier, so the first cause is the one reported.
    if (sftp_close(remote) != SSH_NO_ERROR && failure.isEmpty())
        failure = sftpErrorText(sftp_, session_);
    touch();
    emit jobFinished(job, failure);
    // Handles a lost connection now instead of at the next timer tick, after jobFinished, so the
    // job's own error is emitted first.
    if (!failure.isEmpty() && !ssh_is_connected(session_))
        watchIdle();
}

// Between jobs nothing reads the socket: a closed connection shows as a readable socket whose
// data the session cannot take.
void SshWorker::watchIdle()
{
    if (!session_)
        return;
    bool broken = !ssh_is_connected(session_);
    if (!broken) {
        // The zero timeout makes this a look without waiting; when nothing is pending, the
        // connection counts as alive.
        pollfd fd{ssh_get_fd(session_), POLLIN, 0};
        if (fd.fd < 0 || ::poll(&fd, 1, 0) > 0) {
            // Hang-up or error flags settle it. Plain input is first given to libssh, through the
            // SFTP channel if there is one, and means a break only if that fails or the session is
            // no longer connected.
            if (fd.fd < 0 || (fd.revents & (POLLHUP | POLLERR)))
                broken = true;
            else if (sftp_ && ssh_channel_poll(sftp_->channel, 0) == SSH_ERROR)
                broken = true;
            else if (!sftp_ && ssh_blocking_flush(session_, 0) == SSH_ERROR)
                broken = true;
            if (!ssh_is_connected(session_))
                broken = true;
        }
    }
    if (!broken)
        return;
    // With an SFTP session open the loss is reported as channelClosed and session_ stays until a
    // later teardown; without one everything is torn down and error is emitted. Stopping the timer
    // keeps later ticks from reporting it again.
    const bool hadChannel = sftp_ != nullptr;
    idle_->stop();
    if (hadChannel) {
        sftp_free(sftp_);
        sftp_ = nullptr;
        emit channelClosed();
    } else {
        const QString text = sessionError();
        teardown();
        emit error(SshSocketError, text);
    }
}

}  // namespace KvSsh
