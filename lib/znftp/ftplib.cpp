/*
 * Drives an FTP client session over IPv4 sockets, with optional TLS. A control record holds the
 * socket, read buffer, last reply, TLS state and settings; FtpSendCmd writes a command, and
 * readresp stores and judges the reply. A transfer runs through FtpXfer and FtpAccess, a PASV or
 * PORT open, FtpRead or FtpWrite on a separate data record, and FtpClose, which also collects the
 * final reply. Connect comes before any command, and NegotiateEncryption before SetDataEncryption.
 * Failures give 0 or -1, mostly with a reason in the control record's response.
 */
#include "ftplib.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

namespace {

// A received chunk fills at most one byte less than this, while text uploads fill the whole buffer
// before sending.
constexpr int kLineBufferSize = 1024;
// Room for a command with its CR LF and NUL: 253 characters pass the check in FtpSendCmd (253 + 3
// = 256), 254 are refused.
constexpr int kCommandSize = 256;
// Limits user name and password to 57 characters each: 57 + 7 = 64 passes the check in Login, 58
// does not.
constexpr int kLoginCommandSize = 64;
// Binary transfers move big blocks: small ones cost a system call per kilobyte.
constexpr int kBinaryBlockSize = 1024 * 1024;
// A text download takes one line per read, so a line longer than 1023 characters arrives in
// pieces, which FtpXfer writes back to back.
constexpr int kTextBlockSize = 1024;
constexpr int kDefaultTimeoutMs = 30000;

// The direction decides what a record may be used for: readline takes kControl and kRead,
// writeline only kWrite, and FtpClose refuses kControl, so the control record cannot be freed as a
// data record.
constexpr int kControl = 0;
constexpr int kRead = 1;
constexpr int kWrite = 2;

// A null record is ignored; text that does not fit response is cut and still ends in a NUL.
void setResponse(ftphandle* handle, const char* text)
{
    if (!handle)
        return;
    snprintf(handle->response, sizeof handle->response, "%s", text);
}

void setSystemError(ftphandle* handle, int error)
{
    setResponse(handle, strerror(error));
}

// Null counts as having no line break, which FtpAccess relies on for listings without a path.
bool hasLineBreak(const char* text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}

// Splits milliseconds into seconds and microseconds: 30500 becomes 30 s and 500000 us. A blocking
// recv or send that waits longer fails with EAGAIN, which isTimeout recognises. A value of 0 would
// switch the time-out off.
void applySocketTimeouts(int fd, int ms)
{
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Gives an unconnected IPv4 socket, or -1 with nothing left open. FtpOpenPasv connects it;
// FtpOpenPort binds it and listens on it.
int newDataSocket(int timeoutMs)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) {
        perror("setsockopt");
        ::close(fd);
        return -1;
    }
    // With l_onoff at 0, close returns at once and the kernel still delivers queued data in the
    // background.
    linger lng = {0, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lng, sizeof lng) == -1) {
        perror("setsockopt");
        ::close(fd);
        return -1;
    }
    applySocketTimeouts(fd, timeoutMs);
    return fd;
}

// Connects with a bounded wait; the socket is blocking again afterwards.
int connectWithTimeout(int fd, const sockaddr_in& address, int timeoutMs)
{
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            errno = ETIMEDOUT;
            rc = -1;
        } else if (rc > 0) {
            // Becoming writable only means that the attempt has ended: SO_ERROR then holds 0 for a
            // connection, or the error it failed with.
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            errno = error;
            rc = error == 0 ? 0 : -1;
        }
    }
    // Restoring the flags may change errno, which the callers read for the reason of a failure.
    int saved = errno;
    fcntl(fd, F_SETFL, flags);
    errno = saved;
    return rc;
}

// Uses a clock that setting the system time does not move, so the elapsed time measured in sendAll
// holds.
long long monotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sends everything, or stops at the first send that waited out the socket's time-out (timeoutMs):
// such a send returns what little it got out, and waiting again would pay the time-out once more.
ssize_t sendAll(int fd, const char* buf, size_t len, int timeoutMs)
{
    size_t done = 0;
    while (done < len) {
        const long long started = monotonicMs();
        ssize_t n = ::send(fd, buf + done, len - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already sent are reported instead of -1; errno from the failed send still
            // tells the caller why the count is short.
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
        if (done < len && monotonicMs() - started >= timeoutMs) {
            // The result here is a short count and not -1, so FtpWrite can recognise the time-out
            // only by this errno. A short send that returned sooner is no time-out, and the loop
            // goes on with the rest.
            errno = ETIMEDOUT;
            return static_cast<ssize_t>(done);
        }
    }
    return static_cast<ssize_t>(done);
}

ssize_t recvSome(int fd, void* buf, size_t len)
{
    ssize_t n;
    do {
        n = ::recv(fd, buf, len, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Gathers the forms a time-out takes: EAGAIN or EWOULDBLOCK from the socket, EAGAIN from
// setTlsErrno for a stalled TLS call, and ETIMEDOUT from sendAll and connectWithTimeout.
bool isTimeout(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT;
}

// "PASS secret" must never reach a log.
void logCommand(ftphandle* control, const char* line)
{
    if (!control->logCallback)
        return;
    char copy[kCommandSize];
    if (strncmp(line, "PASS ", 5) == 0)
        snprintf(copy, sizeof copy, "PASS ****\r\n");
    else
        snprintf(copy, sizeof copy, "%s", line);
    control->logCallback(copy, control->callbackArg, false);
}


// The record keeps its session as an untyped pointer; null means the connection runs in clear, and
// sendOn and recvOn choose their path by that.
SSL* tlsOf(const ftphandle* handle)
{
    return static_cast<SSL*>(handle->tls);
}

// Maps a failed TLS read or write onto errno, so callers tell time-outs from errors as in clear.
void setTlsErrno(SSL* ssl, int rc)
{
    // Taken first, before a call into OpenSSL can overwrite it.
    const int error = errno;
    switch (SSL_get_error(ssl, rc)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; break;
    // A connection cut without a system error leaves errno at 0; ECONNRESET gives the callers a
    // real reason to report.
    case SSL_ERROR_SYSCALL: errno = error ? error : ECONNRESET; break;
    default: errno = EPROTO; break;
    }
    // Entries left in the thread's error queue would mislead SSL_get_error after the next TLS
    // call.
    ERR_clear_error();
}

// Sends on the handle's connection, in clear or through its TLS session.
ssize_t sendOn(ftphandle* handle, const char* buf, size_t len)
{
    SSL* ssl = tlsOf(handle);
    if (!ssl)
        return sendAll(handle->socket, buf, len, handle->timeoutMs);
    size_t done = 0;
    while (done < len) {
        size_t n = 0;
        const int rc = SSL_write_ex(ssl, buf + done, len - done, &n);
        if (rc <= 0) {
            setTlsErrno(ssl, rc);
            // As in sendAll, a partly sent buffer gives a short count, with errno set for the
            // caller.
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += n;
    }
    return static_cast<ssize_t>(done);
}

// Receives from the handle's connection; 0 at the end (a TLS stream must end with the peer's
// close_notify: a cut stream is an error, not an end).
ssize_t recvOn(ftphandle* handle, void* buf, size_t len)
{
    SSL* ssl = tlsOf(handle);
    if (!ssl)
        return recvSome(handle->socket, buf, len);
    size_t n = 0;
    const int rc = SSL_read_ex(ssl, buf, len, &n);
    if (rc > 0)
        return static_cast<ssize_t>(n);
    if (SSL_get_error(ssl, rc) == SSL_ERROR_ZERO_RETURN)
        return 0;
    setTlsErrno(ssl, rc);
    return -1;
}

// Ends the handle's TLS session (close_notify sent when the connection still stands).
void endTls(ftphandle* handle, bool notify)
{
    SSL* ssl = tlsOf(handle);
    if (!ssl)
        return;
    // Callers pass true only while the session is known to work: after a completed handshake whose
    // certificate was refused, or after a QUIT that was answered with success.
    if (notify)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
    handle->tls = nullptr;
}

// Keeps the newest resumable session of a connection for the next data connection.
void keepSession(ftphandle* control, ftphandle* handle)
{
    SSL* ssl = tlsOf(handle);
    // SSL_get1_session adds a reference, so a session obtained here must either be freed again or
    // be stored in the control record, which then owns it.
    SSL_SESSION* session = ssl ? SSL_get1_session(ssl) : nullptr;
    if (!session)
        return;
    // With TLS 1.3 a session becomes resumable only when a ticket arrives after the handshake, so
    // an early call may find nothing worth keeping. The same session again is dropped to give back
    // the extra reference.
    if (!SSL_SESSION_is_resumable(session) || session == control->tlsSession) {
        SSL_SESSION_free(session);
        return;
    }
    SSL_SESSION_free(static_cast<SSL_SESSION*>(control->tlsSession));
    control->tlsSession = session;
}

// After a time-out the server's state is unknown (a late reply would answer the next command):
// the control connection is closed, so that what follows (the transfer's reply, QUIT) fails at
// once instead of waiting out the time-out again.
void dropAfterTimeout(ftphandle* control)
{
    if (!control || control->direction != kControl || control->socket < 0)
        return;
    endTls(control, false);
    ::close(control->socket);
    // FtpSendCmd and FtpClose test for a negative socket, so they return at once from now on.
    // Buffered bytes go too, as they belong to the closed connection and would be read as replies
    // on a new one.
    control->socket = -1;
    control->bytesAvailable = 0;
}

// Drops the kept session and the context and switches data encryption off, so a new connection has
// to negotiate again. Callers end the control connection's TLS session first. Both OpenSSL free
// calls accept null, so it may run when TLS was never used.
void freeContext(ftphandle* control)
{
    SSL_SESSION_free(static_cast<SSL_SESSION*>(control->tlsSession));
    control->tlsSession = nullptr;
    SSL_CTX_free(static_cast<SSL_CTX*>(control->tlsContext));
    control->tlsContext = nullptr;
    control->dataTls = false;
}

// Builds a context that refuses TLS below 1.2 and trusts the system's certificate store. On null
// the reason is left in OpenSSL's error queue, where setTlsFailure finds it.
SSL_CTX* newClientContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Data connections resume the control connection's session: keep sessions on the client side.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Takes the reason from OpenSSL's error queue, else from errno, else calls it a closed connection.
// For the last case to be told apart errno must be 0 beforehand, which is why startTls clears it
// before the handshake.
void setTlsFailure(ftphandle* control, const char* what)
{
    char reason[160];
    const unsigned long e = ERR_get_error();
    if (e)
        ERR_error_string_n(e, reason, sizeof reason);
    else
        snprintf(reason, sizeof reason, "%s", errno ? strerror(errno) : "connection closed");
    ERR_clear_error();
    snprintf(control->response, sizeof control->response, "%s: %s\n", what, reason);
}

// Runs the client handshake on the handle's socket. The control connection's server must show a
// certificate the system trusts for the host (or one the certificate callback accepts); a data
// connection resumes the control connection's session and must show the same certificate.
bool startTls(ftphandle* handle, ftphandle* control)
{
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(control->tlsContext));
    if (!ssl || SSL_set_fd(ssl, handle->socket) != 1) {
        SSL_free(ssl);
        setTlsFailure(control, "TLS set-up failed");
        return false;
    }
    handle->tls = ssl;
    // Null when the control connection itself is being secured. The pointer selects between the
    // two kinds of check below: host and trust for the control connection, the same certificate
    // for a data connection.
    SSL* controlSsl = handle == control ? nullptr : tlsOf(control);
    if (controlSsl) {
        // No session may have been kept yet: TLS 1.3 tickets arrive with data read after the
        // handshake, so the control connection is asked again when its first data connection
        // starts.
        if (!control->tlsSession)
            keepSession(control, control);
        if (control->tlsSession)
            SSL_set_session(ssl, static_cast<SSL_SESSION*>(control->tlsSession));
    } else {
        // Only tells literal addresses from names; the parsed bytes are not used, and the 16 bytes
        // hold either form.
        in6_addr any;
        const bool literal = inet_pton(AF_INET, control->host, &any) == 1 || inet_pton(AF_INET6, control->host, &any) == 1;
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // An IP address is compared with the address entries of the certificate, and no server
        // name is sent for it, because that TLS extension carries host names only.
        if (literal) {
            X509_VERIFY_PARAM_set1_ip_asc(param, control->host);
        } else {
            SSL_set_tlsext_host_name(ssl, control->host);
            // A wildcard may stand only for a whole label, so a certificate name with a pattern
            // such as ftp* in its first label does not match.
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, control->host, 0);
        }
    }
    // The handshake does not stop at a failed check: the result is judged below, where the
    // certificate callback may still accept it.
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    errno = 0;
    if (SSL_connect(ssl) != 1) {
        setTlsFailure(control, "TLS handshake failed");
        endTls(handle, false);
        return false;
    }
    X509* peer = SSL_get0_peer_certificate(ssl);
    if (controlSsl) {
        X509* expected = SSL_get0_peer_certificate(controlSsl);
        // A data connection borrows its trust from the control connection: the certificates must
        // be identical, and host and chain are not checked a second time. A certificate that the
        // callback accepted for the control connection therefore works here as well.
        if (!peer || !expected || X509_cmp(peer, expected) != 0) {
            setResponse(control, "certificate refused: the data connection shows another certificate\n");
            endTls(handle, true);
            return false;
        }
        return true;
    }
    // OpenSSL reports X509_V_OK when the peer showed no certificate at all, so that case is turned
    // into an error before the verdict is read.
    const long verdict = peer ? SSL_get_verify_result(ssl) : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    if (verdict == X509_V_OK)
        return true;
    // Asked only about a certificate that failed the system's check; a non-zero answer accepts it
    // for this connection.
    if (peer && control->certCallback && control->certCallback(control->callbackArg, peer))
        return true;
    snprintf(control->response, sizeof control->response, "certificate refused: %s\n",
             peer ? X509_verify_cert_error_string(verdict) : "the server showed none");
    endTls(handle, true);
    return false;
}

} // namespace

ftplib::ftplib()
{
    mp_ftphandle = static_cast<ftphandle*>(calloc(1, sizeof(ftphandle)));
    if (!mp_ftphandle) {
        perror("calloc");
        return;
    }
    // Has to exist before ClearHandle runs, which points readPos and writePos at it.
    mp_ftphandle->lineBuffer = static_cast<char*>(calloc(1, kLineBufferSize));
    if (!mp_ftphandle->lineBuffer)
        perror("calloc");
    mp_ftphandle->timeoutMs = kDefaultTimeoutMs;
    ClearHandle();
}

ftplib::~ftplib()
{
    if (!mp_ftphandle)
        return;
    endTls(mp_ftphandle, false);
    freeContext(mp_ftphandle);
    free(mp_ftphandle->lineBuffer);
    free(mp_ftphandle);
}

// Gives a new record its starting state: not connected, passive mode, no callbacks. The TLS
// pointers are overwritten without being freed, so it fits only a record that owns no session or
// context. Connect, which may meet both and must keep the caller's settings, resets its fields
// itself.
void ftplib::ClearHandle()
{
    ftphandle* h = mp_ftphandle;
    h->direction = kControl;
    h->control = nullptr;
    h->connectionMode = passive;
    h->idleCallback = nullptr;
    h->idleTime.tv_sec = 0;
    h->idleTime.tv_usec = 0;
    h->callbackArg = nullptr;
    h->bytesTransferred = 0;
    h->callbackBytes = 0;
    h->bytesSinceCallback = 0;
    h->restOffset = 0;
    h->socket = -1;
    h->correctPasv = false;
    h->transferCallback = nullptr;
    h->logCallback = nullptr;
    h->bytesAvailable = 0;
    h->readPos = h->writePos = h->lineBuffer;
    h->spaceLeft = kLineBufferSize;
    h->readFailed = false;
    h->tls = nullptr;
    h->tlsContext = nullptr;
    h->tlsSession = nullptr;
    h->dataTls = false;
    h->certCallback = nullptr;
    h->host[0] = '\0';
}

// The size is not passed, so buf must have room for kCommandSize bytes.
void ftplib::sprint_rest(char* buf, long offset)
{
    snprintf(buf, kCommandSize, "REST %ld", offset);
}

// Waits until the handle's socket can be read (or written, for a write data connection). Without an
// idle callback the socket's own time-outs bound the following call, so there is nothing to wait for.
int ftplib::socket_wait(ftphandle* handle)
{
    if (!handle->idleCallback)
        return 1;
    // Bytes already decrypted inside OpenSSL do not show on the socket, so poll could wait for
    // data that has in fact arrived.
    if (handle->direction != kWrite && handle->tls && SSL_pending(tlsOf(handle)) > 0)
        return 1;
    pollfd p = {handle->socket, static_cast<short>(handle->direction == kWrite ? POLLOUT : POLLIN), 0};
    // One second and 500000 us make 1500 ms, the longest silence before the idle callback is
    // asked.
    int ms = handle->idleTime.tv_sec * 1000 + handle->idleTime.tv_usec / 1000;
    for (;;) {
        int rv = ::poll(&p, 1, ms);
        if (rv < 0) {
            if (errno == EINTR)
                continue;
            setSystemError(handle->control ? handle->control : handle, errno);
            return 0;
        }
        if (rv > 0)
            return 1;
        // An idle period has passed without the socket becoming ready. A non-zero answer waits for
        // another period; zero gives up, and the 0 returned here makes the caller stop.
        if (!handle->idleCallback(handle->callbackArg))
            return 0;
    }
}

// Reads one line into buf (at most max - 1 characters plus NUL); a CR LF ending becomes LF.
// Returns the length, or -1 when the connection ended or failed before anything was read
// (readFailed tells the two apart).
int ftplib::readline(char* buf, int max, ftphandle* ctl)
{
    if (ctl->direction != kControl && ctl->direction != kRead)
        return -1;
    if (max <= 0)
        return 0;
    ctl->readFailed = false;
    int got = 0;
    // The last byte of buf is kept for the NUL. A line that does not fit is returned without its
    // LF, and the next call continues where this one stopped.
    while (got < max - 1) {
        if (ctl->bytesAvailable == 0) {
            if (!socket_wait(ctl)) {
                ctl->readFailed = true;
                break;
            }
            // Keep one byte spare so a received chunk can be handed to the log callback as a string.
            ssize_t n = recvOn(ctl, ctl->lineBuffer, kLineBufferSize - 1);
            if (n < 0) {
                int error = errno;
                ctl->readFailed = true;
                if (isTimeout(error)) {
                    setResponse(ctl->control ? ctl->control : ctl, "timed out waiting for the server\n");
                    dropAfterTimeout(ctl->control ? ctl->control : ctl);
                } else {
                    perror("read");
                    setSystemError(ctl->control ? ctl->control : ctl, error);
                }
                break;
            }
            // An orderly end leaves readFailed false, so that the caller can tell it from an
            // error.
            if (n == 0)
                break;
            ctl->readPos = ctl->lineBuffer;
            ctl->writePos = ctl->lineBuffer + n;
            ctl->bytesAvailable = static_cast<int>(n);
            ctl->spaceLeft = kLineBufferSize - static_cast<int>(n);
            if (ctl->direction == kControl && ctl->logCallback) {
                *ctl->writePos = '\0';
                // The log sees chunks as they were received, so one call may carry several lines
                // or only part of one.
                ctl->logCallback(ctl->lineBuffer, ctl->callbackArg, true);
            }
        }
        char c = *ctl->readPos++;
        --ctl->bytesAvailable;
        buf[got++] = c;
        if (c == '\n') {
            // "220 ok" with CR LF counts 8 characters: buf[6] becomes LF and 7 is returned. The CR
            // is looked up in buf and not in the line buffer, so the pair is also found when its
            // halves came in different chunks.
            if (got >= 2 && buf[got - 2] == '\r') {
                buf[got - 2] = '\n';
                --got;
            }
            buf[got] = '\0';
            return got;
        }
    }
    buf[got] = '\0';
    if (got == 0)
        return -1;
    return got;
}

// Writes len bytes in text form (LF becomes CR LF unless a CR precedes it). Returns the number of
// caller bytes taken, or -1 when a send failed.
int ftplib::writeline(const char* buf, int len, ftphandle* nData)
{
    if (nData->direction != kWrite)
        return -1;
    // Output gathers here so that it leaves in blocks of 1024 bytes. What remains is sent before
    // returning, so no bytes wait for a following call.
    char* out = nData->lineBuffer;
    int fill = 0;
    char previous = 0;
    for (int x = 0; x < len; ++x) {
        // The three bytes a, LF, b leave as a, CR, LF, b, yet the result is 3: callers compare it
        // with what they passed, not with what went over the wire.
        if (buf[x] == '\n' && previous != '\r') {
            // Space is checked before each stored byte, since a LF may need two places and the
            // buffer can become full between them.
            if (fill == kLineBufferSize) {
                // The idle callback gave up. x is less than len, so FtpXfer sees a short write and
                // counts the transfer as failed.
                if (!socket_wait(nData))
                    return x;
                ssize_t w = sendOn(nData, out, kLineBufferSize);
                if (w != kLineBufferSize) {
                    printf("write(1) returned %d, errno = %d\n", static_cast<int>(w), errno);
                    return -1;
                }
                fill = 0;
            }
            out[fill++] = '\r';
        }
        if (fill == kLineBufferSize) {
            if (!socket_wait(nData))
                return x;
            ssize_t w = sendOn(nData, out, kLineBufferSize);
            if (w != kLineBufferSize) {
                printf("write(2) returned %d, errno = %d\n", static_cast<int>(w), errno);
                return -1;
            }
            fill = 0;
        }
        out[fill++] = buf[x];
        previous = buf[x];
    }
    if (fill) {
        if (!socket_wait(nData))
            return len;
        ssize_t w = sendOn(nData, out, static_cast<size_t>(fill));
        if (w != fill) {
            printf("write(3) returned %d, errno = %d\n", static_cast<int>(w), errno);
            return -1;
        }
    }
    return len;
}

// Reads a reply (a multi-line reply counts as one; the last line stays in response) and checks that
// it starts with the expected digit.
int ftplib::readresp(char expected, ftphandle* nControl)
{
    // Lines are read aside so that a failed read leaves its reason in response.
    char line[sizeof nControl->response];
    auto readOne = [&]() -> bool {
        if (readline(line, sizeof line, nControl) == -1) {
            if (!nControl->readFailed) {
                fprintf(stderr, "Control socket read failed: connection closed\n");
                // readline records no reason when the connection simply ends, so it is given here.
                setResponse(nControl, "error: no anwser from server\n");
            } else {
                perror("Control socket read failed");
            }
            return false;
        }
        memcpy(nControl->response, line, sizeof line);
        return true;
    };
    if (!readOne())
        return 0;
    // A hyphen after the code opens a multi-line reply. After "230-Welcome" lines are read until
    // one starts with "230 " (code and space); lines in between, even ones starting with "230-",
    // are overwritten in response.
    if (nControl->response[3] == '-') {
        char match[5];
        memcpy(match, nControl->response, 3);
        match[3] = ' ';
        match[4] = '\0';
        do {
            if (!readOne())
                return 0;
        } while (strncmp(nControl->response, match, 4) != 0);
    }
    // Only the first digit counts: '2' accepts 200, 226 and 250 alike. A wrong reply and a failed
    // read both give 0, and response shows which it was.
    return nControl->response[0] == expected ? 1 : 0;
}

// Sends one command and waits for its reply, which keeps commands and replies paired on the
// control connection. Code that writes a command by another way, as FtpOpenPasv does, must read
// the reply itself, or the next command would get it.
int ftplib::FtpSendCmd(const char* cmd, char expected, ftphandle* nControl)
{
    if (nControl->direction != kControl || nControl->socket < 0)
        return 0;
    // A CR or LF inside an argument would start a second command on the server.
    if (hasLineBreak(cmd)) {
        setResponse(nControl, "refused: line break in the command\n");
        return 0;
    }
    char buf[kCommandSize];
    if (strlen(cmd) + 3 > sizeof buf) {
        setResponse(nControl, "command too long\n");
        return 0;
    }
    snprintf(buf, sizeof buf, "%s\r\n", cmd);
    size_t len = strlen(buf);
    // A short count is a failure too: the server then holds only part of a command, so no reply is
    // awaited.
    if (sendOn(nControl, buf, len) != static_cast<ssize_t>(len)) {
        setSystemError(nControl, errno);
        perror("write");
        return 0;
    }
    logCommand(nControl, buf);
    return readresp(expected, nControl);
}

// Takes a host alone or with a port number or service name after a colon, connects over IPv4
// within the configured time-out, and succeeds only when the server's greeting starts with 2.
// Encryption has to be negotiated anew after each call.
int ftplib::Connect(const char* host)
{
    {
        // A reconnect starts from a clean record but keeps what the caller configured.
        endTls(mp_ftphandle, false);
        freeContext(mp_ftphandle);
        mp_ftphandle->direction = kControl;
        mp_ftphandle->control = nullptr;
        mp_ftphandle->bytesTransferred = 0;
        mp_ftphandle->bytesSinceCallback = 0;
        mp_ftphandle->restOffset = 0;
        mp_ftphandle->socket = -1;
        mp_ftphandle->bytesAvailable = 0;
        mp_ftphandle->readPos = mp_ftphandle->writePos = mp_ftphandle->lineBuffer;
        mp_ftphandle->spaceLeft = kLineBufferSize;
    }
    if (!host || !*host) {
        setResponse(mp_ftphandle, "missing host\n");
        return 0;
    }

    // A copy is needed because the colon is overwritten to split the name from the service.
    char name[256];
    snprintf(name, sizeof name, "%s", host);
    const char* service = "ftp";
    char* colon = strchr(name, ':');
    if (colon) {
        *colon = '\0';
        service = colon + 1;
    }
    // Kept without the port, since startTls checks the server's certificate against this name.
    snprintf(mp_ftphandle->host, sizeof mp_ftphandle->host, "%s", name);

    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;

    // A service of "2121" is converted to network byte order by htons. A name, such as the default
    // "ftp", is looked up instead, and s_port comes back in network order already.
    if (*service >= '0' && *service <= '9') {
        address.sin_port = htons(static_cast<uint16_t>(atoi(service)));
    } else {
        servent* se = getservbyname(service, "tcp");
        if (!se) {
            perror("getservbyname");
            setResponse(mp_ftphandle, "getservbyname failed\n");
            return 0;
        }
        address.sin_port = static_cast<in_port_t>(se->s_port);
    }

    // A dotted address is used as it stands; other names go to the resolver, and its first IPv4
    // result is taken.
    if (inet_pton(AF_INET, name, &address.sin_addr) != 1) {
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) {
            fprintf(stderr, "gethostbyname: %s: host not found\n", name);
            setResponse(mp_ftphandle, "gethostbyname failed\n");
            return 0;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
        freeaddrinfo(result);
    }

    int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == -1) {
        perror("socket");
        setSystemError(mp_ftphandle, errno);
        return 0;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) {
        perror("setsockopt");
        setSystemError(mp_ftphandle, errno);
        ::close(fd);
        return 0;
    }
    if (connectWithTimeout(fd, address, mp_ftphandle->timeoutMs) == -1) {
        int error = errno;
        perror("connect");
        setSystemError(mp_ftphandle, error);
        ::close(fd);
        return 0;
    }
    applySocketTimeouts(fd, mp_ftphandle->timeoutMs);

    mp_ftphandle->socket = fd;
    // The greeting arrives without a command. It must be read here, or the first command would
    // take it for its own reply.
    if (readresp('2', mp_ftphandle) == 0) {
        ::close(fd);
        mp_ftphandle->socket = -1;
        return 0;
    }
    return 1;
}

int ftplib::Login(const char* user, const char* pass)
{
    char cmd[kLoginCommandSize];
    if (!user || !pass || strlen(user) + 7 > sizeof cmd || strlen(pass) + 7 > sizeof cmd) {
        setResponse(mp_ftphandle, "user name or password too long\n");
        return 0;
    }
    snprintf(cmd, sizeof cmd, "USER %s", user);
    if (!FtpSendCmd(cmd, '3', mp_ftphandle)) {
        // A 2xx reply to USER means that the server wants no password. The socket test is needed
        // because without a connection FtpSendCmd leaves response unchanged, and an old 2xx text
        // there would pass for a login.
        if (mp_ftphandle->socket >= 0 && mp_ftphandle->response[0] == '2')
            return 1;
        return 0;
    }
    snprintf(cmd, sizeof cmd, "PASS %s", pass);
    return FtpSendCmd(cmd, '2', mp_ftphandle);
}

namespace {
// Formats "VERB argument" into buf, refusing what does not fit.
bool formatCommand(char* buf, const char* verb, const char* arg, size_t reserve)
{
    // The reserve counts the verb, the space and CR LF: 6 for a three-letter verb such as MKD, 7
    // for a four-letter one such as DELE. FtpSendCmd applies the exact limit afterwards.
    if (!arg || strlen(arg) + reserve > kCommandSize)
        return false;
    const int n = snprintf(buf, kCommandSize, "%s %s", verb, arg);
    return n >= 0 && n < kCommandSize;
}
} // namespace

// A null or too long argument gives 0 before anything is sent and without touching response, so
// LastResponse then still shows the previous text.
int ftplib::SendVerb(const char* verb, const char* arg, unsigned reserve, char expected)
{
    char buf[kCommandSize];
    if (!formatCommand(buf, verb, arg, reserve))
        return 0;
    return FtpSendCmd(buf, expected, mp_ftphandle);
}

int ftplib::Site(const char* cmd)
{
    return SendVerb("SITE", cmd, 7, '2');
}

int ftplib::SysType(char* buf, int max)
{
    if (!buf || max <= 0 || !FtpSendCmd("SYST", '2', mp_ftphandle))
        return 0;
    // Skips the three-digit code and the space after it: "215 UNIX Type: L8" yields "UNIX".
    const char* s = &mp_ftphandle->response[4];
    int l = max;
    char* b = buf;
    // Counting down before each copy leaves room for the NUL: at most max - 1 characters are
    // stored, and a max of 1 gives an empty string.
    while (--l && *s && *s != ' ' && *s != '\n' && *s != '\r')
        *b++ = *s++;
    *b = '\0';
    return 1;
}

int ftplib::Mkdir(const char* path)
{
    return SendVerb("MKD", path, 6, '2');
}

int ftplib::Chdir(const char* path)
{
    return SendVerb("CWD", path, 6, '2');
}

int ftplib::Cdup()
{
    return FtpSendCmd("CDUP", '2', mp_ftphandle);
}

int ftplib::Rmdir(const char* path)
{
    return SendVerb("RMD", path, 6, '2');
}

int ftplib::Pwd(char* path, int max)
{
    if (!path || max <= 0 || !FtpSendCmd("PWD", '2', mp_ftphandle))
        return 0;
    // The directory stands between quotes: a reply of 257 "/pub" gives /pub. A reply without a
    // quote is a failure, and path is then left untouched.
    const char* s = strchr(mp_ftphandle->response, '"');
    if (!s)
        return 0;
    ++s;
    int l = max;
    char* b = path;
    while (--l && *s && *s != '"')
        *b++ = *s++;
    *b = '\0';
    return 1;
}

int ftplib::Nlst(const char* outputFile, const char* path)
{
    // An offset left by an earlier Get or Put would otherwise send a REST before the listing.
    mp_ftphandle->restOffset = 0;
    return FtpXfer(outputFile, path, mp_ftphandle, nameList, textMode);
}

int ftplib::Dir(const char* outputFile, const char* path)
{
    mp_ftphandle->restOffset = 0;
    return FtpXfer(outputFile, path, mp_ftphandle, longList, textMode);
}

int ftplib::Size(const char* path, int* size, transfermode mode)
{
    char cmd[kCommandSize];
    if (!size || !path || strlen(path) + 7 > sizeof cmd)
        return 0;
    // The type is set first because the size a server reports depends on it: in text mode
    // converted line ends count too.
    snprintf(cmd, sizeof cmd, "TYPE %c", mode);
    if (!FtpSendCmd(cmd, '2', mp_ftphandle))
        return 0;
    snprintf(cmd, sizeof cmd, "SIZE %s", path);
    if (!FtpSendCmd(cmd, '2', mp_ftphandle))
        return 0;
    int resp = 0;
    int sz = 0;
    // "213 1024" gives the code 213 and the size 1024. Both numbers must be there, or *size stays
    // as it was.
    if (sscanf(mp_ftphandle->response, "%d %d", &resp, &sz) != 2)
        return 0;
    *size = sz;
    return 1;
}

int ftplib::ModDate(const char* path, char* dt, int max)
{
    char buf[kCommandSize];
    if (!dt || max <= 0 || !formatCommand(buf, "MDTM", path, 7))
        return 0;
    if (!FtpSendCmd(buf, '2', mp_ftphandle))
        return 0;
    // Copies what follows the code and its space, including the LF that readline keeps at the end,
    // and cuts it to max - 1 characters.
    snprintf(dt, static_cast<size_t>(max), "%s", &mp_ftphandle->response[4]);
    return 1;
}

int ftplib::Get(const char* localFile, const char* path, transfermode mode, long offset)
{
    // FtpOpenPasv or FtpOpenPort sends this offset to the server as REST. A non-zero one also
    // selects fileReadAt, which makes FtpXfer append to the local file instead of emptying it.
    mp_ftphandle->restOffset = offset;
    return FtpXfer(localFile, path, mp_ftphandle, offset ? fileReadAt : fileRead, mode);
}

int ftplib::Put(const char* localFile, const char* path, transfermode mode, long offset)
{
    // The offset applies at both ends: with 1000, the server is sent REST 1000 and FtpXfer skips
    // the first 1000 bytes of the local file.
    mp_ftphandle->restOffset = offset;
    return FtpXfer(localFile, path, mp_ftphandle, offset ? fileWriteAt : fileWrite, mode);
}

int ftplib::Rename(const char* from, const char* to)
{
    // A 3xx reply means that the server holds the old name and waits for the new one, so RNTO has
    // to be the very next command.
    if (!SendVerb("RNFR", from, 7, '3'))
        return 0;
    return SendVerb("RNTO", to, 7, '2');
}

int ftplib::Delete(const char* path)
{
    return SendVerb("DELE", path, 7, '2');
}

int ftplib::Quit()
{
    if (mp_ftphandle->direction != kControl)
        return 0;
    if (mp_ftphandle->socket < 0) {
        setResponse(mp_ftphandle, "error: no anwser from server\n");
        return 0;
    }
    // A time-out in here closes the connection already; endTls below then finds no session, and
    // the socket is -1.
    int rc = FtpSendCmd("QUIT", '2', mp_ftphandle);
    endTls(mp_ftphandle, rc == 1);
    freeContext(mp_ftphandle);
    ::close(mp_ftphandle->socket);
    mp_ftphandle->socket = -1;
    mp_ftphandle->bytesAvailable = 0;
    return rc;
}

// Wants a 2xx reply, so it does not suit commands answered with 1xx or 3xx. The limit in
// FtpSendCmd is tighter than the one here, and line breaks are refused there too.
int ftplib::Raw(const char* cmd)
{
    if (!cmd || strlen(cmd) > 255)
        return 0;
    return FtpSendCmd(cmd, '2', mp_ftphandle);
}

// The record belongs to the caller until RawClose, which frees it and reads the transfer's final
// reply. Other commands have to wait until then, because that final reply is the next one due on
// the control connection.
ftphandle* ftplib::RawOpen(const char* path, accesstype type, transfermode mode)
{
    ftphandle* data = nullptr;
    if (!FtpAccess(path, type, mode, mp_ftphandle, &data))
        return nullptr;
    return data;
}

// End of data and failure both come back as 0; readFailed in the record tells them apart until
// RawClose frees it.
int ftplib::RawRead(void* buf, int max, ftphandle* data)
{
    int n = FtpRead(buf, max, data);
    return n > 0 ? n : 0;
}

int ftplib::RawWrite(void* buf, int len, ftphandle* data)
{
    int n = FtpWrite(buf, len, data);
    return n > 0 ? n : 0;
}

int ftplib::RawClose(ftphandle* data)
{
    return FtpClose(data);
}

// Points into the control record, so the text changes with the next command.
char* ftplib::LastResponse()
{
    if (mp_ftphandle && mp_ftphandle->direction == kControl)
        return mp_ftphandle->response;
    return nullptr;
}

// newDataRecord copies the connection mode, callback argument, and idle and progress settings when
// a transfer opens. Changing them during a transfer therefore affects only later ones.
void ftplib::SetConnmode(connmode mode) { mp_ftphandle->connectionMode = mode; }
void ftplib::SetCorrectPasv(bool correct) { mp_ftphandle->correctPasv = correct; }
void ftplib::SetCallbackArg(void* arg) { mp_ftphandle->callbackArg = arg; }
// A value of 0 turns progress reports off: newDataRecord then gives the data record no transfer
// callback.
void ftplib::SetCallbackBytes(long bytes) { mp_ftphandle->callbackBytes = bytes; }
void ftplib::SetCallbackIdleFunction(FtpCallbackIdle function) { mp_ftphandle->idleCallback = function; }
void ftplib::SetCallbackLogFunction(FtpCallbackLog function) { mp_ftphandle->logCallback = function; }
void ftplib::SetCallbackXferFunction(FtpCallbackXfer function) { mp_ftphandle->transferCallback = function; }
void ftplib::SetCallbackCertFunction(FtpCallbackCert function) { mp_ftphandle->certCallback = function; }

// 1500 ms becomes 1 s and 500000 us. With 0, data records get no idle callback and rely on the
// socket's time-outs alone.
void ftplib::SetCallbackIdletime(int ms)
{
    mp_ftphandle->idleTime.tv_sec = ms / 1000;
    mp_ftphandle->idleTime.tv_usec = (ms % 1000) * 1000;
}

// Values of 0 or less are ignored, since 0 would let the socket wait without limit. An open
// control connection changes at once; a data connection already open keeps the time-out it started
// with.
void ftplib::SetTimeout(int ms)
{
    if (ms <= 0)
        return;
    mp_ftphandle->timeoutMs = ms;
    if (mp_ftphandle->socket >= 0)
        applySocketTimeouts(mp_ftphandle->socket, ms);
}

int ftplib::NegotiateEncryption()
{
    ftphandle* c = mp_ftphandle;
    if (c->direction != kControl || c->socket < 0) {
        setResponse(c, "not connected\n");
        return 0;
    }
    if (c->tls) {
        setResponse(c, "the control connection runs TLS already\n");
        return 0;
    }
    // This exchange still runs in clear, and TLS begins on the same socket right after the 2xx
    // reply. A server that refuses leaves the connection usable in clear, whereas a failure
    // further down closes it.
    if (!FtpSendCmd("AUTH TLS", '2', c))
        return 0;
    c->tlsContext = newClientContext();
    if (!c->tlsContext)
        setTlsFailure(c, "TLS set-up failed");
    // Bytes read ahead in clear cannot belong to the session: the server waits for our hello.
    if (!c->tlsContext || c->bytesAvailable != 0 || !startTls(c, c)) {
        // Failed set-up and failed handshakes have written their own reason by now; only this case
        // still lacks one.
        if (c->tlsContext && c->bytesAvailable != 0)
            setResponse(c, "refused: the server sent data before the TLS handshake\n");
        // A connection whose handshake failed cannot go on in clear.
        endTls(c, false);
        freeContext(c);
        ::close(c->socket);
        c->socket = -1;
        c->bytesAvailable = 0;
        return 0;
    }
    // Only the control connection is encrypted at this point; data connections stay in clear until
    // SetDataEncryption asks for more.
    return 1;
}

int ftplib::SetDataEncryption(dataencryption encryption)
{
    ftphandle* c = mp_ftphandle;
    if (c->direction != kControl || c->socket < 0) {
        setResponse(c, "not connected\n");
        return 0;
    }
    if (!c->tls) {
        // Without TLS on the control connection the data connections run in clear already, so
        // there is nothing to ask of the server.
        if (encryption == unencrypted)
            return 1;
        setResponse(c, "refused: the control connection does not run TLS\n");
        return 0;
    }
    if (encryption == secure) {
        // The protocol wants PBSZ before PROT, with a size of 0 for TLS. dataTls changes only
        // after the server has agreed, so that both sides switch at the same transfer.
        if (!FtpSendCmd("PBSZ 0", '2', c) || !FtpSendCmd("PROT P", '2', c))
            return 0;
        c->dataTls = true;
        return 1;
    }
    if (!FtpSendCmd("PROT C", '2', c))
        return 0;
    c->dataTls = false;
    return 1;
}

// Puts the address that the control connection really reaches in place of the announced one and
// keeps the port in v[0] and v[1]. This helps with a server behind address translation that
// announces its internal address. On failure the control connection is closed.
int ftplib::CorrectPasvResponse(unsigned char* v)
{
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    if (getpeername(mp_ftphandle->socket, reinterpret_cast<sockaddr*>(&peer), &len) < 0) {
        perror("getpeername");
        ::close(mp_ftphandle->socket);
        mp_ftphandle->socket = -1;
        return 0;
    }
    memcpy(v + 2, &peer.sin_addr, 4);
    return 1;
}

namespace {
// On null the caller still owns fd and has to close it. Settings are copied from the control
// record, so the new record works on its own during the transfer.
ftphandle* newDataRecord(ftphandle* nControl, int fd, int dir, ftplib::transfermode mode)
{
    ftphandle* ctrl = static_cast<ftphandle*>(calloc(1, sizeof(ftphandle)));
    if (!ctrl) {
        perror("calloc");
        return nullptr;
    }
    // The line buffer doubles as the mode mark: FtpRead and FtpWrite convert line ends when it is
    // there and pass bytes through unchanged when it is null.
    if (mode == ftplib::textMode) {
        ctrl->lineBuffer = static_cast<char*>(calloc(1, kLineBufferSize));
        if (!ctrl->lineBuffer) {
            perror("calloc");
            free(ctrl);
            return nullptr;
        }
    }
    ctrl->readPos = ctrl->writePos = ctrl->lineBuffer;
    ctrl->spaceLeft = kLineBufferSize;
    ctrl->socket = fd;
    ctrl->direction = dir;
    ctrl->control = nControl;
    ctrl->connectionMode = nControl->connectionMode;
    ctrl->idleTime = nControl->idleTime;
    ctrl->callbackArg = nControl->callbackArg;
    ctrl->timeoutMs = nControl->timeoutMs;
    // With an idle time of 0, socket_wait would poll without waiting and call the callback in a
    // tight loop.
    if (nControl->idleTime.tv_sec || nControl->idleTime.tv_usec)
        ctrl->idleCallback = nControl->idleCallback;
    if (nControl->callbackBytes) {
        ctrl->transferCallback = nControl->transferCallback;
        ctrl->callbackBytes = nControl->callbackBytes;
    }
    return ctrl;
}

// Ends the TLS session and frees the memory, but leaves the socket to the caller.
void freeDataRecord(ftphandle* data)
{
    if (!data)
        return;
    endTls(data, false);
    free(data->lineBuffer);
    free(data);
}

// Reads "(h1,h2,h3,h4,p1,p2)" of a PASV reply into six bytes.
bool parsePasv(const char* response, unsigned char v[6])
{
    const char* cp = strchr(response, '(');
    if (!cp)
        return false;
    // The port is stored in front of the address: "(192,0,2,7,4,1)" gives v = 4, 1, 192, 0, 2, 7,
    // and the port is 4 * 256 + 1 = 1025.
    unsigned int x[6];
    if (sscanf(cp + 1, "%u,%u,%u,%u,%u,%u", &x[2], &x[3], &x[4], &x[5], &x[0], &x[1]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        // A negative number is read by %u as a huge unsigned one, so this test refuses it as well.
        if (x[i] > 255)
            return false;
        v[i] = static_cast<unsigned char>(x[i]);
    }
    return true;
}
} // namespace

// Gives 1 with a connected data record in *nData, or -1 with *nData untouched. The transfer
// command goes out before the connection is made, and its reply is read only afterwards, because a
// server may wait for the connection before it answers.
int ftplib::FtpOpenPasv(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir, char* cmd)
{
    if (nControl->direction != kControl)
        return -1;
    if (dir != kRead && dir != kWrite) {
        snprintf(nControl->response, sizeof nControl->response, "Invalid direction %d\n", dir);
        return -1;
    }
    if (mode != textMode && mode != binaryMode) {
        snprintf(nControl->response, sizeof nControl->response, "Invalid mode %c\n", mode);
        return -1;
    }
    if (!FtpSendCmd("PASV", '2', nControl))
        return -1;
    unsigned char v[6];
    if (!parsePasv(nControl->response, v))
        return -1;
    if (nControl->correctPasv && !CorrectPasvResponse(v))
        return -1;

    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // The bytes in v are in network order already, so port and address are copied without
    // conversion.
    memcpy(&address.sin_port, &v[0], 2);
    memcpy(&address.sin_addr, &v[2], 4);

    // REST applies to the command that follows it, so nothing may be sent between this and the
    // transfer command.
    if (nControl->restOffset != 0) {
        char rest[kCommandSize];
        sprint_rest(rest, nControl->restOffset);
        if (!FtpSendCmd(rest, '3', nControl))
            return -1;
    }

    int fd = newDataSocket(nControl->timeoutMs);
    if (fd < 0)
        return -1;

    // Sent directly because FtpSendCmd would wait for the reply before the data connection exists,
    // and the server might be waiting for that connection.
    char line[kCommandSize];
    snprintf(line, sizeof line, "%s\r\n", cmd);
    size_t len = strlen(line);
    if (sendOn(nControl, line, len) != static_cast<ssize_t>(len)) {
        setSystemError(nControl, errno);
        perror("write");
        ::close(fd);
        return -1;
    }
    if (connectWithTimeout(fd, address, nControl->timeoutMs) == -1) {
        setSystemError(nControl, errno);
        perror("connect");
        ::close(fd);
        // The server still answers the transfer command; read it so the next command lines up.
        readresp('1', nControl);
        return -1;
    }
    // A 1xx reply only announces the transfer; the final 2xx reply is left for FtpClose.
    if (!readresp('1', nControl)) {
        ::close(fd);
        return -1;
    }
    ftphandle* data = newDataRecord(nControl, fd, dir, mode);
    if (!data) {
        ::close(fd);
        return -1;
    }
    *nData = data;
    return 1;
}

// Listens on the local address of the control connection, announces it with PORT and sends the
// transfer command. The record returned still holds the listening socket; FtpAcceptConnection has
// to exchange it for the real connection before data can flow.
int ftplib::FtpOpenPort(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir, char* cmd)
{
    if (nControl->direction != kControl)
        return -1;
    if (dir != kRead && dir != kWrite) {
        snprintf(nControl->response, sizeof nControl->response, "Invalid direction %d\n", dir);
        return -1;
    }
    if (mode != textMode && mode != binaryMode) {
        snprintf(nControl->response, sizeof nControl->response, "Invalid mode %c\n", mode);
        return -1;
    }
    sockaddr_in local;
    socklen_t len = sizeof local;
    if (getsockname(nControl->socket, reinterpret_cast<sockaddr*>(&local), &len) < 0) {
        perror("getsockname");
        return -1;
    }
    int fd = newDataSocket(nControl->timeoutMs);
    if (fd < 0)
        return -1;
    // Port 0 lets the kernel choose a free one, and the getsockname call below finds out which.
    local.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == -1) {
        perror("bind");
        ::close(fd);
        return -1;
    }
    if (listen(fd, 1) < 0) {
        perror("listen");
        ::close(fd);
        return -1;
    }
    len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) < 0) {
        perror("getsockname");
        ::close(fd);
        return -1;
    }
    // Both values are in network byte order, so their bytes can be printed as they lie in memory:
    // port 1025 is sent as 4,1.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&local.sin_addr);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&local.sin_port);
    char buf[kCommandSize];
    snprintf(buf, sizeof buf, "PORT %hhu,%hhu,%hhu,%hhu,%hhu,%hhu", a[0], a[1], a[2], a[3], p[0], p[1]);
    if (!FtpSendCmd(buf, '2', nControl)) {
        ::close(fd);
        return -1;
    }
    if (nControl->restOffset != 0) {
        sprint_rest(buf, nControl->restOffset);
        if (!FtpSendCmd(buf, '3', nControl)) {
            ::close(fd);
            return -1;
        }
    }
    ftphandle* data = newDataRecord(nControl, fd, dir, mode);
    if (!data) {
        ::close(fd);
        return -1;
    }
    // Without this link FtpClose reads no final reply. That suits a record closed before its
    // connection is accepted; FtpAcceptConnection sets the link once there is a transfer to wait
    // for.
    data->control = nullptr;
    if (!FtpSendCmd(cmd, '1', nControl)) {
        ::close(fd);
        freeDataRecord(data);
        return -1;
    }
    *nData = data;
    return 1;
}

int ftplib::FtpAcceptConnection(ftphandle* nData, ftphandle* nControl)
{
    // The control connection is watched as well, because a server that cannot connect back says so
    // there, and waiting on the data socket alone would run into the time-out.
    pollfd p[2] = {{nData->socket, POLLIN, 0}, {nControl->socket, POLLIN, 0}};
    int rv;
    do {
        rv = ::poll(p, 2, nControl->timeoutMs);
    } while (rv < 0 && errno == EINTR);
    if (rv == -1) {
        setSystemError(nControl, errno);
        ::close(nData->socket);
        nData->socket = -1;
        return 0;
    }
    if (rv == 0) {
        setResponse(nControl, "timed out waiting for connection");
        ::close(nData->socket);
        nData->socket = -1;
        return 0;
    }
    // The data socket is looked at first: with a short transfer, the connection and the final
    // reply may both be waiting by now.
    if (p[0].revents & POLLIN) {
        sockaddr addr;
        socklen_t l = sizeof addr;
        int sData = accept(nData->socket, &addr, &l);
        int error = errno;
        ::close(nData->socket);
        // The listening socket is needed for one connection only. From here the record holds
        // either the accepted socket or -1, which FtpClose knows not to close.
        nData->socket = -1;
        if (sData > 0) {
            applySocketTimeouts(sData, nControl->timeoutMs);
            nData->socket = sData;
            nData->control = nControl;
            return 1;
        }
        setSystemError(nControl, error);
        return 0;
    }
    ::close(nData->socket);
    nData->socket = -1;
    // Only the control connection has something to say. Its reply is read to leave the reason in
    // response; the result is a failure whatever it says.
    readresp('2', nControl);
    return 0;
}

// Sets the transfer type, builds the command, opens the data connection in the configured mode
// and, where data encryption is on, runs the TLS handshake on it. On 1, *nData is ready for
// FtpRead or FtpWrite and has to be ended with FtpClose.
int ftplib::FtpAccess(const char* path, accesstype type, transfermode mode, ftphandle* nControl,
                      ftphandle** nData)
{
    // Listings may come without a path, and the command is then sent without an argument.
    if (!path && (type == fileRead || type == fileWrite || type == fileReadAt || type == fileWriteAt)) {
        setResponse(nControl, "Missing path argument for file transfer\n");
        return 0;
    }
    if (hasLineBreak(path)) {
        setResponse(nControl, "refused: line break in the command\n");
        return 0;
    }
    char buf[kCommandSize];
    snprintf(buf, sizeof buf, "TYPE %c", mode);
    if (!FtpSendCmd(buf, '2', nControl))
        return 0;

    const char* verb = nullptr;
    int dir = kRead;
    switch (type) {
    case nameList: verb = "NLST"; break;
    case longList: verb = "LIST -l"; break;
    case fileReadAt:
    case fileRead: verb = "RETR"; break;
    case fileWriteAt:
    case fileWrite: verb = "STOR"; dir = kWrite; break;
    default:
        snprintf(nControl->response, sizeof nControl->response, "Invalid open type %d\n", static_cast<int>(type));
        return 0;
    }
    if (path) {
        if (strlen(verb) + 1 + strlen(path) >= sizeof buf) {
            setResponse(nControl, "command too long\n");
            return 0;
        }
        std::string line = std::string(verb) + ' ' + path;
        memcpy(buf, line.c_str(), line.size() + 1);
    } else {
        snprintf(buf, sizeof buf, "%s", verb);
    }

    if (nControl->connectionMode == passive) {
        if (FtpOpenPasv(nControl, nData, mode, dir, buf) == -1)
            return 0;
    } else {
        if (FtpOpenPort(nControl, nData, mode, dir, buf) == -1)
            return 0;
        if (!FtpAcceptConnection(*nData, nControl)) {
            FtpClose(*nData);
            *nData = nullptr;
            return 0;
        }
    }
    if (nControl->dataTls && !startTls(*nData, nControl)) {
        // The server ends the transfer with a reply of its own; keep the reason why.
        char reason[sizeof nControl->response];
        memcpy(reason, nControl->response, sizeof reason);
        FtpClose(*nData);
        *nData = nullptr;
        memcpy(nControl->response, reason, sizeof reason);
        return 0;
    }
    return 1;
}

// Gives the number of bytes read. The end of data comes as 0 in binary mode but as -1 in text
// mode, where readline reports it so; readFailed, not the result, tells an end from a failure.
int ftplib::FtpRead(void* buf, int max, ftphandle* nData)
{
    if (nData->direction != kRead)
        return 0;
    int i;
    if (nData->lineBuffer) {
        i = readline(static_cast<char*>(buf), max, nData);
    } else {
        nData->readFailed = false;
        if (!socket_wait(nData)) {
            nData->readFailed = true;
            return -1;
        }
        ssize_t n = recvOn(nData, buf, static_cast<size_t>(max));
        if (n < 0) {
            nData->readFailed = true;
            if (isTimeout(errno)) {
                setResponse(nData->control, "timed out waiting for the server\n");
                dropAfterTimeout(nData->control);
            } else
                setSystemError(nData->control, errno);
            return -1;
        }
        i = static_cast<int>(n);
    }
    if (i == -1)
        return -1;
    nData->bytesTransferred += i;
    if (nData->transferCallback && nData->callbackBytes) {
        nData->bytesSinceCallback += i;
        // Reports once more than callbackBytes have gathered: with 1000 and reads of 600, the
        // callback runs after the second read with a total of 1200, and counting starts again at
        // 0.
        if (nData->bytesSinceCallback > nData->callbackBytes) {
            if (nData->transferCallback(nData->bytesTransferred, nData->callbackArg) == 0) {
                // The callback cancelled the transfer. The 0 returned looks like an end of data,
                // so this flag is what makes FtpXfer report a failure.
                nData->readFailed = true;
                return 0;
            }
            nData->bytesSinceCallback = 0;
        }
    }
    return i;
}

int ftplib::FtpWrite(const void* buf, int len, ftphandle* nData)
{
    if (nData->direction != kWrite)
        return 0;
    int i;
    if (nData->lineBuffer) {
        i = writeline(static_cast<const char*>(buf), len, nData);
    } else {
        if (!socket_wait(nData))
            return 0;
        ssize_t n = sendOn(nData, static_cast<const char*>(buf), static_cast<size_t>(len));
        // A short send is handled like a failed one: the reason is noted here, and the caller
        // finds the short count or -1 by comparing with len.
        if (n < static_cast<ssize_t>(len)) {
            if (isTimeout(errno)) {
                setResponse(nData->control, "timed out waiting for the server\n");
                dropAfterTimeout(nData->control);
            } else
                setSystemError(nData->control, errno);
        }
        i = static_cast<int>(n);
    }
    if (i == -1)
        return -1;
    nData->bytesTransferred += i;
    if (nData->transferCallback && nData->callbackBytes) {
        nData->bytesSinceCallback += i;
        if (nData->bytesSinceCallback > nData->callbackBytes) {
            // Cancelling gives 0 although the bytes were sent; being less than the count passed
            // in, it ends the loop in FtpXfer as a short write.
            if (nData->transferCallback(nData->bytesTransferred, nData->callbackArg) == 0)
                return 0;
            nData->bytesSinceCallback = 0;
        }
    }
    return i;
}

// Ends the data connection, frees the record, which must not be used afterwards, and reads the
// transfer's final reply. With a control link the result is 1 only for a 2xx reply; without one no
// reply is awaited.
int ftplib::FtpClose(ftphandle* nData)
{
    if (!nData || nData->direction == kControl)
        return 0;
    if (nData->socket >= 0) {
        if (SSL* ssl = tlsOf(nData)) {
            // The end of an upload is the close_notify: without it the server cannot tell a cut
            // file. Then wait (bounded by the socket's time-out) for the server's own or its close:
            // closing with unread bytes (late session tickets) would reset the connection before
            // the server read everything. The tickets read meanwhile serve the next data connection.
            if (SSL_shutdown(ssl) == 0)
                SSL_shutdown(ssl);
            // Has to come before endTls, which frees the object the session is taken from.
            if (nData->control)
                keepSession(nData->control, nData);
            endTls(nData, false);
        }
        // The socket is closed before the final reply is read: in clear, this close is how the
        // server learns that an upload is complete, and it may answer only then.
        shutdown(nData->socket, SHUT_RDWR);
        ::close(nData->socket);
    }
    ftphandle* ctrl = nData->control;
    freeDataRecord(nData);
    // After a time-out dropAfterTimeout has closed the control connection; no reply can come, and
    // the transfer counts as failed.
    if (ctrl)
        return ctrl->socket >= 0 ? readresp('2', ctrl) : 0;
    return 1;
}

// Copies between a local file, or stdin and stdout when localFile is null, and the server. The
// local file is opened first, so one that cannot be opened fails before the server is asked for
// anything.
int ftplib::FtpXfer(const char* localFile, const char* path, ftphandle* nControl, accesstype type,
                    transfermode mode)
{
    // Becomes the mode for fopen: a resumed binary download gives "ab", a new text upload "r". The
    // zeros keep it terminated.
    char ac[4] = {0, 0, 0, 0};
    if (type == fileWrite || type == fileWriteAt)
        ac[0] = 'r';
    else if (type == fileReadAt)
        ac[0] = 'a';
    else
        ac[0] = 'w';
    if (mode == binaryMode)
        ac[1] = 'b';

    FILE* local = nullptr;
    if (!localFile) {
        local = ac[0] == 'r' ? stdin : stdout;
    } else {
        local = fopen(localFile, ac);
        if (!local) {
            setSystemError(nControl, errno);
            return 0;
        }
        // Only an upload has to seek. A resumed download appends at the end of the local file, so
        // its offset must equal that file's size for the parts to join.
        if (type == fileWriteAt && fseek(local, nControl->restOffset, SEEK_SET) != 0) {
            setSystemError(nControl, errno);
            fclose(local);
            return 0;
        }
    }
    // Standard streams are flushed but stay open, and the flush result for stdin is ignored. A
    // file of its own is good only if both flush and close succeed, since a full disk may show up
    // no earlier than here.
    auto closeLocal = [&]() -> bool {
        if (local == stdin || local == stdout)
            return fflush(local) == 0 || local == stdin;
        bool ok = fflush(local) == 0;
        return fclose(local) == 0 && ok;
    };

    ftphandle* nData = nullptr;
    if (!FtpAccess(path, type, mode, nControl, &nData)) {
        closeLocal();
        return 0;
    }

    const int blockSize = mode == binaryMode ? kBinaryBlockSize : kTextBlockSize;
    std::vector<char> dbuf(static_cast<size_t>(blockSize));
    // A transfer that stops early must not be reported as a success, whatever the server says.
    bool failed = false;
    if (ac[0] == 'r') {
        size_t l;
        while ((l = fread(dbuf.data(), 1, dbuf.size(), local)) > 0) {
            int c = FtpWrite(dbuf.data(), static_cast<int>(l), nData);
            // The comparison is signed, so it catches -1 for an error, 0 for a cancel and a short
            // count alike.
            if (c < static_cast<int>(l)) {
                printf("short write: passed %d, wrote %d\n", static_cast<int>(l), c);
                failed = true;
                break;
            }
        }
        // fread gives 0 for both the end of the file and a read error; only ferror tells them
        // apart.
        if (ferror(local))
            failed = true;
    } else {
        int l;
        while ((l = FtpRead(dbuf.data(), blockSize, nData)) > 0) {
            if (fwrite(dbuf.data(), 1, static_cast<size_t>(l), local) != static_cast<size_t>(l)) {
                perror("localfile write");
                failed = true;
                break;
            }
        }
        // A result of 0 or less means that the server side ended the loop, and readFailed tells
        // whether that was an error or cancel instead of the normal end.
        if (l <= 0 && nData->readFailed)
            failed = true;
    }
    if (!closeLocal())
        failed = true;
    // Needed after a failure too: it frees the record and reads the server's final reply, which
    // would otherwise answer the next command.
    int rc = FtpClose(nData);
    return failed ? 0 : rc;
}

// Copies a file straight between two servers: one listens after PASV, and the other is sent that
// address with PORT, so the data does not pass through this client. Gives 1 on success, -1 when
// TYPE, PASV or PORT fails, and 0 for refused arguments or a failed transfer. Both objects must be
// connected and logged in.
int ftplib::Fxp(ftplib* src, ftplib* dst, const char* pathSrc, const char* pathDst, transfermode mode,
                fxpmethod method)
{
    if (!src || !dst || !pathSrc || !pathDst)
        return 0;
    if (hasLineBreak(pathSrc) || hasLineBreak(pathDst))
        return 0;
    char buf[kCommandSize];
    snprintf(buf, sizeof buf, "TYPE %c", mode);
    if (!dst->FtpSendCmd(buf, '2', dst->mp_ftphandle))
        return -1;
    if (!src->FtpSendCmd(buf, '2', src->mp_ftphandle))
        return -1;

    ftplib* pasvSide = method == destinationPassive ? dst : src;
    ftplib* portSide = method == destinationPassive ? src : dst;

    if (!pasvSide->FtpSendCmd("PASV", '2', pasvSide->mp_ftphandle))
        return -1;
    unsigned char v[6];
    if (!parsePasv(pasvSide->mp_ftphandle->response, v))
        return -1;
    if (pasvSide->mp_ftphandle->correctPasv && !pasvSide->CorrectPasvResponse(v))
        return -1;
    // parsePasv stores the port first while PORT wants the address first, hence v[2] to v[5]
    // before v[0] and v[1].
    snprintf(buf, sizeof buf, "PORT %d,%d,%d,%d,%d,%d", v[2], v[3], v[4], v[5], v[0], v[1]);
    if (!portSide->FtpSendCmd(buf, '2', portSide->mp_ftphandle))
        return -1;

    if (strlen(pathSrc) + 6 >= kCommandSize || strlen(pathDst) + 6 >= kCommandSize)
        return 0;
    char retr[kCommandSize];
    char stor[kCommandSize];
    snprintf(retr, sizeof retr, "RETR %s", pathSrc);
    snprintf(stor, sizeof stor, "STOR %s", pathDst);

    // In both branches the side that was sent PORT gets its transfer command first, and the
    // listening side follows.
    if (method == destinationPassive) {
        if (!src->FtpSendCmd(retr, '1', src->mp_ftphandle))
            return 0;
        if (!dst->FtpSendCmd(stor, '1', dst->mp_ftphandle)) {
            // A new PASV makes the listening side give up the port it had opened, so the other
            // server's transfer cannot go on. Its 4xx reply is then read to keep that control
            // connection in step.
            dst->FtpSendCmd("PASV", '2', dst->mp_ftphandle);
            src->readresp('4', src->mp_ftphandle);
            return 0;
        }
    } else {
        if (!dst->FtpSendCmd(stor, '1', dst->mp_ftphandle))
            return 0;
        if (!src->FtpSendCmd(retr, '1', src->mp_ftphandle)) {
            src->FtpSendCmd("PASV", '2', src->mp_ftphandle);
            dst->readresp('4', dst->mp_ftphandle);
            return 0;
        }
    }
    // Both replies are read before either is judged; stopping at a failed source would leave the
    // destination's reply to answer its next command.
    int srcOk = src->readresp('2', src->mp_ftphandle);
    int dstOk = dst->readresp('2', dst->mp_ftphandle);
    return srcOk && dstOk ? 1 : 0;
}
