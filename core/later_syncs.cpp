#include "core/later_syncs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "core/file.h"
#include "core/no_destroy.h"

namespace {
struct waiting_syncs {
    std::deque<left_sync> files;
    std::deque<left_sync> folders;
    std::set<std::string> files_named;
    std::set<std::string> folders_named;
};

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
}  // namespace

void leave_syncs(const std::set<str>& created, const std::vector<str>& appended, const std::vector<str>& folders) {
    waiting_syncs& w = waiting();
    for (const str& f : created) add(w.files, w.files_named, f, O_RDONLY);
    for (const str& f : appended) add(w.files, w.files_named, f, O_WRONLY | O_APPEND);
    for (const str& d : folders) add(w.folders, w.folders_named, d, O_RDONLY | O_DIRECTORY);
}

bool syncs_left() { return !waiting().files.empty() || !waiting().folders.empty(); }

bool take_left_sync(left_sync& next) {
    waiting_syncs& w = waiting();
    return take_from(w.files, w.files_named, next) || take_from(w.folders, w.folders_named, next);
}

int sync_left(const left_sync& entry) {
    int fd;
    do fd = open(entry.path.c_str(), entry.flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

void log_left_sync_failure(const left_sync& entry, int error) {
    const bool folder = (entry.flags & O_DIRECTORY) != 0;
    log_file_failure(folder ? "Could not sync the folder" : "Could not sync",
                     str(entry.path.data(), static_cast<int>(entry.path.size())), error);
}

void sync_left_files() {
    leave_open_pass_syncs();
    left_sync next;
    while (take_left_sync(next))
        if (int error = sync_left(next)) log_left_sync_failure(next, error);
}
