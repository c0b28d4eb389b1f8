#include "core/later_syncs.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/file.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"

namespace {
// A file or a folder to sync, and the flags to open it by.
struct left_sync {
    std::string path;
    int flags = 0;
};

struct waiting_syncs {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<left_sync> files;
    std::deque<left_sync> folders;
    std::set<std::string> files_named;
    std::set<std::string> folders_named;
    bool thread_running = false;
    int syncing = 0;        // entries taken and not synced yet
    int files_syncing = 0;  // of them files: no folder is taken meanwhile
};

// Lives on past the end of main: a detached thread may still use it.
waiting_syncs& waiting() {
    static no_destroy<waiting_syncs> w;
    return w.value;
}

void add(std::deque<left_sync>& list, std::set<std::string>& named, const str& path, int flags) {
    std::string p(path.empty() ? std::string_view(".") : path.view());
    if (named.insert(p).second) list.push_back(left_sync{std::move(p), flags});
}

bool take_from(std::deque<left_sync>& list, std::set<std::string>& named, left_sync& next) {
    if (list.empty()) return false;
    next = std::move(list.front());
    list.pop_front();
    named.erase(next.path);
    return true;
}

// Whether an entry may be taken now: a file, or a folder once no file is
// being synced (by the thread or by a caller beside it), so that folders
// follow the files named in them.  Under the list's lock.
bool takeable(const waiting_syncs& w) { return !w.files.empty() || (!w.folders.empty() && w.files_syncing == 0); }

// The next entry, files first, counted as syncing; false when none may be
// taken now.  Under the list's lock.
bool take(waiting_syncs& w, left_sync& next) {
    if (!takeable(w)) return false;
    if (take_from(w.files, w.files_named, next))
        ++w.files_syncing;
    else
        take_from(w.folders, w.folders_named, next);
    ++w.syncing;
    return true;
}

// Syncs the entry by its name; a file or folder removed since needs
// nothing.  Takes no lock but the log's.
void sync_entry(const left_sync& entry) {
    int fd;
    do fd = open(entry.path.c_str(), entry.flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) return;
    int error = fd < 0 ? errno : fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    if (error == 0) return;
    const bool folder = (entry.flags & O_DIRECTORY) != 0;
    log_file_failure(folder ? "Could not sync the folder" : "Could not sync",
                     str(entry.path.data(), static_cast<int>(entry.path.size())), error);
}

void synced(waiting_syncs& w, const left_sync& entry) {
    std::lock_guard<std::mutex> hold(w.lock);
    --w.syncing;
    if ((entry.flags & O_DIRECTORY) == 0) --w.files_syncing;
    w.changed.notify_all();
}

// The thread: syncs what is left, and ends once nothing has come for a
// second.
void run_syncs() {
    pthread_setname_np(pthread_self(), "file-sync");
    waiting_syncs& w = waiting();
    std::unique_lock<std::mutex> hold(w.lock);
    for (;;) {
        left_sync next;
        if (take(w, next)) {
            hold.unlock();
            sync_entry(next);
            synced(w, next);
            hold.lock();
            continue;
        }
        if (!w.changed.wait_for(hold, std::chrono::seconds(1), [&] { return takeable(w); })) break;
    }
    w.thread_running = false;
    w.changed.notify_all();
}

// Syncs on the calling thread what waits, up to a folder whose files the
// thread still syncs (the thread takes it then).
void sync_here(waiting_syncs& w) {
    std::unique_lock<std::mutex> hold(w.lock);
    left_sync next;
    while (take(w, next)) {
        hold.unlock();
        sync_entry(next);
        synced(w, next);
        hold.lock();
    }
}
}  // namespace

void leave_syncs(const std::set<str>& created, const std::vector<str>& appended, const std::vector<str>& folders) {
    if (created.empty() && appended.empty() && folders.empty()) return;
    waiting_syncs& w = waiting();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        for (const str& f : created) add(w.files, w.files_named, f, O_RDONLY);
        for (const str& f : appended) add(w.files, w.files_named, f, O_WRONLY | O_APPEND);
        for (const str& d : folders) add(w.folders, w.folders_named, d, O_RDONLY | O_DIRECTORY);
        w.changed.notify_all();
        if (w.thread_running) return;
        w.thread_running = !locking_disabled;
    }
    // While the process runs on one thread no lock is taken (the string
    // pools' shared lists included), and a thread would free the entries'
    // bytes beside the caller: the caller syncs them then.
    if (locking_disabled) return sync_here(w);
    try {
        std::thread(run_syncs).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> hold(w.lock);
            w.thread_running = false;
        }
        sync_here(w);
    }
}

bool wait_for_left_syncs(int limit_ms) {
    waiting_syncs& w = waiting();
    std::unique_lock<std::mutex> hold(w.lock);
    return w.changed.wait_for(hold, std::chrono::milliseconds(limit_ms),
                              [&] { return w.files.empty() && w.folders.empty() && w.syncing == 0; });
}

void sync_left_files() {
    write_held_files();
    leave_open_pass_syncs();
    sync_here(waiting());
    wait_for_left_syncs(10000);
}
