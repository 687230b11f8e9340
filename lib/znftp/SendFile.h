#pragma once

// sendfile(2) without SIGPIPE: sendfile has no MSG_NOSIGNAL, and writing to a peer that has gone
// would raise SIGPIPE, which ends the process. The signal is held back on the calling thread for the
// call and taken off again if it came; the call then fails with EPIPE as a send would.

#include <sys/types.h>

namespace znftp {
ssize_t sendFileNoSigpipe(int out, int in, off_t* offset, size_t count);
}
