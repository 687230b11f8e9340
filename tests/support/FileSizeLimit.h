#pragma once
// Holds the process's file-size limit at a number of bytes while it lives, so that a write past it
// fails, also for root, whom permissions do not stop. The signal the kernel sends for such a write
// is ignored, so the write returns an error instead of ending the test. Not for threads that write
// at the same time: the limit is the process's.

#include <csignal>
#include <sys/resource.h>

namespace kvtest {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        active_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit small = old_;
        small.rlim_cur = bytes;
        active_ = active_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { release(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active_; }
    // Puts the earlier limit back (also done when it goes).
    void release()
    {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &old_);
        active_ = false;
    }

private:
    rlimit old_{};
    bool active_ = false;
};

} // namespace kvtest
