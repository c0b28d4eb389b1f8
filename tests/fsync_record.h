// A record of what the code under test syncs to the disk.
//
// This executable's own fsync and syncfs answer for the C library's: they
// note the path of every descriptor synced while `fsync_recording` is on
// (a syncfs as "syncfs " and the path), and the name of the thread that
// synced it, and then sync it as usual.  The definition is weak, so test files built into one
// executable share it; include this header wherever a test needs it.
// While `syncfs_held` is on, a syncfs first waits (five seconds at most),
// as on a disk that takes its time; `syncfs_waiting` counts those waiting.
// While `fsync_held` names the end of a path, an fsync of such a path
// first waits (five seconds at most, until it is cleared) and is noted
// when it goes on, as a sync of a busy disk ends late; `fsyncs_waiting`
// counts those waiting.  While `fsync_failing` names the end of a path,
// an fsync of such a path fails with EIO (noted, not made), as on a disk
// whose device failed the writes it had taken.
// Its rename counts the renames of the calling thread (`renames_here`),
// and while `rename_held` names the end of a path, a rename onto such a
// path first waits (five seconds at most, until it is cleared), as in the
// journal of a busy disk; `renames_waiting` counts those waiting.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline std::atomic<bool> fsync_recording{false};
inline std::atomic<bool> syncfs_held{false};
inline std::atomic<int> syncfs_waiting{0};
inline thread_local int renames_here = 0;
inline std::atomic<const char*> rename_held{nullptr};
inline std::atomic<int> renames_waiting{0};
inline std::atomic<const char*> fsync_held{nullptr};
inline std::atomic<int> fsyncs_waiting{0};
inline std::atomic<const char*> fsync_failing{nullptr};

inline std::mutex& fsync_record_lock() {
    static std::mutex m;
    return m;
}

// The absolute paths synced while recording, in order.
inline std::vector<std::string>& fsync_record() {
    static std::vector<std::string> paths;
    return paths;
}

// The names of the threads that made them, in the same order.
inline std::vector<std::string>& fsync_record_threads() {
    static std::vector<std::string> names;
    return names;
}

// Whether the path ends with `end`.
inline bool path_ends_with(const char* path, const char* end) {
    const size_t n = strlen(end), length = strlen(path);
    return length >= n && strcmp(path + length - n, end) == 0;
}

// The path of the descriptor ("" when it has none).
inline std::string descriptor_path(int fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

inline void record_fsync(int fd, const char* kind) {
    if (!fsync_recording.load()) return;
    char thread[16] = "";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    const std::string path = descriptor_path(fd);
    std::lock_guard<std::mutex> hold(fsync_record_lock());
    fsync_record().push_back(kind + path);
    fsync_record_threads().push_back(thread);
}

extern "C" __attribute__((weak, used)) int fsync(int fd) {
    const char* held = fsync_held.load();
    if (held && path_ends_with(descriptor_path(fd).c_str(), held)) {
        ++fsyncs_waiting;
        for (int i = 0; i < 5000 && fsync_held.load() == held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --fsyncs_waiting;
    }
    record_fsync(fd, "");
    const char* failing = fsync_failing.load();
    if (failing && path_ends_with(descriptor_path(fd).c_str(), failing)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" __attribute__((weak, used)) int syncfs(int fd) {
    record_fsync(fd, "syncfs ");
    ++syncfs_waiting;
    for (int n = 0; n < 5000 && syncfs_held; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --syncfs_waiting;
    return static_cast<int>(syscall(SYS_syncfs, fd));
}

extern "C" __attribute__((weak, used)) int rename(const char* from, const char* to) {
    ++renames_here;
    const char* held = rename_held.load();
    if (held && path_ends_with(to, held)) {
        ++renames_waiting;
        for (int i = 0; i < 5000 && rename_held.load() == held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --renames_waiting;
    }
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
