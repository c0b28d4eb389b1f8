// A record of what the code under test syncs to the disk.
//
// This executable's own fsync answers for the C library's: it notes the
// path of every descriptor synced while `fsync_recording` is on and then
// syncs it as usual.  The definition is weak, so test files built into one
// executable share it; include this header wherever a test needs it.
#pragma once

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

inline std::atomic<bool> fsync_recording{false};

inline std::mutex& fsync_record_lock() {
    static std::mutex m;
    return m;
}

// The absolute paths synced while recording, in order.
inline std::vector<std::string>& fsync_record() {
    static std::vector<std::string> paths;
    return paths;
}

extern "C" __attribute__((weak, used)) int fsync(int fd) {
    if (fsync_recording.load()) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        std::lock_guard<std::mutex> hold(fsync_record_lock());
        fsync_record().emplace_back(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
