/*
 * Blocks SIGPIPE in the calling thread's mask around one sendfile call, then restores the mask and
 * hands back that call's result and errno.
 */
#include "SendFile.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/sendfile.h>

namespace znftp {

ssize_t sendFileNoSigpipe(int out, int in, off_t* offset, size_t count)
{
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t sent = ::sendfile(out, in, offset, count);
    const int error = errno;
    if (!sigismember(&old, SIGPIPE)) {
        if (sent < 0 && error == EPIPE) {
            // A zero time-out takes the pending signal without waiting; left pending, it would be
            // delivered once the mask is restored.
            const timespec now{0, 0};
            sigtimedwait(&pipeSet, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    errno = error;
    return sent;
}

} // namespace znftp
