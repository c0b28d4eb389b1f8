// A file-size limit for the calling process while the scope lives, as a
// stand-in for a full disk: a write past `bytes` fails (EFBIG, SIGXFSZ
// ignored meanwhile).  0 lets no byte be written.  Shared by test files of
// several folders, so everything is inline.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, SIG_DFL);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;
    // Whether the limit took effect.
    bool set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};
