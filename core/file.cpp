#include "core/file.h"

#include "core/batch_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/file_work.h"
#include "core/format.h"
#include "core/later_syncs.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/random.h"

using namespace batch_files;

namespace batch_files {

constexpr int write_piece = 262144;
constexpr int read_piece = 2048;
// Files that report no size (/proc, devices) are read to their end, but not
// beyond this: /dev/zero has no end.
constexpr int unsized_read_limit = 64 << 20;
constexpr off_t largest_readable = INT32_MAX - 64;

void log_problem(const char* format, const str& a) { log_message(log_category::general, 1, format, format_arg_str(a)); }

// The system's words for an error number ("No space left on device").
str errno_text(int error) {
    char buffer[128];
    return str(strerror_r(error, buffer, sizeof buffer));
}

// The pass of durable writes that the calling thread runs, if any.
thread_local durable_writes* durable_pass = nullptr;
thread_local batch_state* batch_in_scope = nullptr;
thread_local serving_state* serving_in_scope = nullptr;
thread_local int answers_open_here = 0;

// The batch of a long job (`write_batch`): its files written in order by
// its work, those it creates unsynced, and the file system synced once
// at its close.
struct job_batch : batch_state {
    // The targets the batch created.
    std::set<std::string, std::less<>> created;
    std::vector<std::string> unwritten;
    std::atomic<bool> ok{false};
    // Whether a write of the target (`existed` before this write) may go
    // in unsynced; a target that did not exist is noted.
    bool takes(const str& target, bool existed);
    bool step_ready() const override;
    // Writes the next file, or syncs once every file is written.
    void step(std::unique_lock<std::mutex>& hold) override;
    // Closed and every file written: whether all of it is on the disk.
    void end(bool synced);

private:
    void write_taken(std::map<std::string, held_file, std::less<>>::iterator it,
                     std::unique_lock<std::mutex>& hold) override;
};
// The job's batch whose scope lives on the calling thread, if that is the
// innermost scope.
thread_local job_batch* job_in_scope = nullptr;

// The name a batch holds a file by: the path without a leading "./", so
// that "./users/3.xml" and "users/3.xml" are one file to every writer,
// reader and listing.
std::string_view held_name(std::string_view path) {
    while (path.size() > 2 && path.starts_with("./")) path.remove_prefix(2);
    return path;
}

// Writes the file a write batch holds unwritten before the caller changes
// it, or waits while another thread writes it (see `write_batch`).  The
// error of a failed write of it that is not undone yet (no write of the
// file may go to the disk then), 0 for none.
int settle(const str& path);
// For the serving writer's scope: a sync of an appended file or of a
// folder, and a failure found at once, each for the current answer.
void hand_sync(serving_state& serving, const str& path, bool folder, bool created);
void hand_failure(serving_state& serving, const str& path, int error, bool undo);
// The latest contents of a file that a write batch holds, as a reader
// sees them, without waiting for the disk; false when no batch holds it.
bool held_contents(const str& path, str& data, int32_t& mtime);

// The path as the operating system takes it: terminated by a zero byte.
str os_path(const str& path) {
    str p(path);
    p += nul_str;
    return p;
}

int open_path(const str& path, int flags, mode_t mode) {
    str p = os_path(path);
    int fd;
    do fd = open(p.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the converted path read-only and examines it; false when either
// fails (the descriptor is closed then).
bool open_and_stat(const str& path, int& fd, struct stat& st) {
    if (path.empty()) return false;
    fd = open_path(unix_path(path), O_RDONLY);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    return true;
}

// Reads a file that reports no size, in pieces, up to the limit.
str read_unsized(int fd) {
    str s;
    char piece[read_piece];
    while (s.length() < unsized_read_limit) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(piece, static_cast<int>(n));
    }
    return s;
}

// Fills n bytes from the current position; the number of bytes read, or -1
// on an error.
int64_t read_fully(int fd, char* p, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, p + done, static_cast<size_t>(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += r;
    }
    return done;
}

// Writes all of `data`, in pieces; false on a write that returns 0 or fails.
bool write_all(int fd, const str& data) {
    const char* p = data.c_str();
    int left = data.length();
    while (left > 0) {
        int n = left < write_piece ? left : write_piece;
        ssize_t w = write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;  // a write that takes nothing: no room
        if (w <= 0) return false;
        p += w;
        left -= static_cast<int>(w);
    }
    return true;
}

bool close_checked(int fd) {
    // Some file systems report a failed write only at close.
    return close(fd) == 0 || errno == EINTR;
}

str directory_of(const str& path) {
    int slash = path.find_last(slash_str);
    return slash < 0 ? str() : path.left(slash + 1);
}

// A name beside the target that no other writer uses: hidden, and ending in
// ".tmp", so that directory readers that look for row files skip it.  The
// random part differs from run to run, so that a file left by a killed run
// never blocks a later one that has the same pid (pid 1 in a container).
str temporary_name(const str& target) {
    static std::atomic<uint32_t> counter{0};
    static const str run = random_alnum(8);
    str dir = directory_of(target);
    str base = target.mid(dir.length());
    if (base.length() > 200) base = base.left(200);
    return str("%s.%s.%d-%s-%u.tmp", format_arg_str(dir), format_arg_str(base), format_arg_int(getpid()),
               format_arg_str(run), format_arg_uint(counter.fetch_add(1, std::memory_order_relaxed)));
}

bool all_bytes_are(std::string_view v, bool (*test)(char)) {
    if (v.empty()) return false;
    for (char c : v)
        if (!test(c)) return false;
    return true;
}
bool is_tag_digit(char c) { return c >= '0' && c <= '9'; }
bool is_run_char(char c) { return is_tag_digit(c) || (c >= 'a' && c <= 'z'); }

// The place where the new contents must land: a symbolic link is followed,
// so that a linked file is replaced and the link kept.
str replacement_target(const str& path) {
    struct stat st;
    str p = os_path(path);
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(p.c_str(), nullptr);
    if (!real) return path;
    str r(real);
    free(real);
    return r;
}

// Writes a device or pipe in place: there is no old content to keep, and
// renaming over it would replace the special file.
bool write_in_place(const str& data, const str& path) {
    int fd = open_path(path, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        log_file_failure("Could not open for writing", path, errno);
        return false;
    }
    bool ok = write_all(fd, data);
    int error = errno;
    if (!close_checked(fd) && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) log_file_failure("Could not write", path, error);
    return ok;
}

// An episode of failed writes: from the first write, sync or rename that
// fails until the next that succeeds, on any thread.  A full disk fails
// every write of every row; the log tells the first failure of an
// episode at level 1 and its end, and the failures between at level 4.
struct failure_episode {
    std::mutex lock;
    bool open = false;
    int64_t failed = 0;
    std::string first;  // the first failure's line
};

failure_episode& episode() {
    static no_destroy<failure_episode> e;
    return e.value;
}

std::atomic<bool> episode_open{false};

// Logs the line of a failure at the level its place in the episode gives.
void log_failure_line(const str& line) {
    failure_episode& e = episode();
    int level = 4;
    {
        std::lock_guard<std::mutex> hold(e.lock);
        if (!e.open) {
            e.open = true;
            e.failed = 0;
            e.first.assign(line.view());
            episode_open.store(true, std::memory_order_relaxed);
            level = 1;
        }
        ++e.failed;
    }
    log_message(log_category::general, level, "%s", format_arg_str(line));
}

// "Cannot rename file %s to %s" with the reason, as a failure of the
// episode.
void log_rename_failure(const str& from, const str& to, int error) {
    log_failure_line(str("Cannot rename file %s to %s: %s", format_arg_str(from), format_arg_str(to),
                         format_arg_str(errno_text(error))));
}

}  // namespace

void log_file_failure(const char* what, const str& path, int error) {
    log_failure_line(str("%s %s: %s", format_arg_cstr(what), format_arg_str(path), format_arg_str(errno_text(error))));
}

bool file_failures_last() { return episode_open.load(std::memory_order_relaxed); }

void note_write_success() {
    if (!episode_open.load(std::memory_order_relaxed)) return;
    failure_episode& e = episode();
    int64_t failed = 0;
    std::string first;
    {
        std::lock_guard<std::mutex> hold(e.lock);
        if (!e.open) return;
        e.open = false;
        episode_open.store(false, std::memory_order_relaxed);
        failed = e.failed;
        first.swap(e.first);
    }
    log_message(log_category::general, 1, "Files are written again, after %d failed writes since: %s",
                format_arg_int64(failed), format_arg_str(str(first.data(), static_cast<int>(first.size()))));
}

str unix_path(const str& path) {
    if (!path.contains_char('\\') && !path.contains_char('\0')) return path;
    str out;
    out.reserve(path.length());
    std::string_view v = path.view();
    for (char c : v) {
        if (c == '\0') continue;
        out += c == '\\' ? '/' : c;
    }
    return out;
}

str safe_join_path(const str& base, const str& name) {
    if (name.empty() || name.contains_char('\0')) return str();
    str n = unix_path(name);
    if (n.at(0) == '/') return str();
    std::string_view v = n.view();
    size_t i = 0;
    while (i <= v.size()) {
        size_t j = v.find('/', i);
        if (j == std::string_view::npos) j = v.size();
        if (v.substr(i, j - i) == "..") return str();
        i = j + 1;
    }
    if (base.empty()) return n;
    if (base.at(base.length() - 1) == '/') return base + n;
    return str("%s/%s", format_arg_str(base), format_arg_str(n));
}

str read_file(const str& path, bool quiet) {
    if (path.empty()) return str();
    str p = unix_path(path);
    str held;
    int32_t mtime;
    if (held_contents(p, held, mtime)) return held;
    int fd = open_path(p, O_RDONLY);
    if (fd < 0) return str();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        if (!quiet) log_problem("Could not fstat %s", p);
        close(fd);
        return str();
    }
    str s;
    if (st.st_size > largest_readable) {
        if (!quiet) log_problem("File %s is too large to read", p);
    } else if (st.st_size > 0) {
        s.writable(static_cast<int>(st.st_size));
        int64_t n = read_fully(fd, s.c_str_writable(), st.st_size);
        if (n <= 0)
            s.clear();
        else if (n < st.st_size)
            s = s.left(static_cast<int>(n));
    } else {
        s = read_unsized(fd);
    }
    close(fd);
    return s;
}

bool read_file_part(const str& path, int32_t offset, int32_t max_length, int32_t& size, int32_t& mtime, str& data) {
    if (path.empty() || max_length <= 0) return false;
    if (offset < 0) offset = 0;
    str held;
    if (held_contents(unix_path(path), held, mtime)) {
        size = held.length();
        if (offset < size) data = held.substr(offset, std::min(max_length, size - offset));
        return true;
    }
    int fd;
    struct stat st;
    if (!open_and_stat(path, fd, st)) return false;
    if (st.st_size > 0) {
        size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
        mtime = static_cast<int32_t>(st.st_mtime);
        int64_t n = int64_t{size} - offset;
        if (n > max_length) n = max_length;
        if (n > 0) {
            data.clear();
            data.writable(static_cast<int>(n));
            bool ok = offset == 0 || lseek(fd, offset, SEEK_SET) == offset;
            if (!ok || read_fully(fd, data.c_str_writable(), n) != n) data.clear();
        }
    } else {
        str all = read_unsized(fd);
        size = all.length();
        mtime = static_cast<int32_t>(st.st_mtime);
        int64_t n = int64_t{size} - offset;
        if (n > max_length) n = max_length;
        if (n > 0) data = all.substr(offset, static_cast<int>(n));
    }
    close(fd);
    return true;
}

bool file_exists(const str& path) {
    str held;
    int32_t mtime;
    if (held_contents(unix_path(path), held, mtime)) return !held.empty();
    int fd;
    struct stat st;
    if (!open_and_stat(path, fd, st)) return false;
    close(fd);
    return st.st_size != 0;
}

int32_t file_size(const str& path) {
    str held;
    int32_t mtime;
    if (held_contents(unix_path(path), held, mtime)) return held.length();
    int fd;
    struct stat st;
    if (!open_and_stat(path, fd, st)) return 0;
    close(fd);
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int32_t file_mtime(const str& path) {
    str held;
    int32_t mtime;
    if (held_contents(unix_path(path), held, mtime)) return mtime;
    int fd;
    struct stat st;
    if (!open_and_stat(path, fd, st)) return 0;
    close(fd);
    return static_cast<int32_t>(st.st_mtime);
}

bool is_directory(const str& path) {
    str held;
    int32_t mtime;
    if (held_contents(unix_path(path), held, mtime)) return false;
    int fd;
    struct stat st;
    if (!open_and_stat(path, fd, st)) return false;
    close(fd);
    return S_ISDIR(st.st_mode);
}

bool path_exists(const str& path) {
    if (path.empty()) return false;
    struct stat st;
    str u = unix_path(path);
    str held;
    int32_t mtime;
    if (held_contents(u, held, mtime)) return true;
    str p = os_path(u);
    return lstat(p.c_str(), &st) == 0;
}

void make_parent_directories(const str& path) {
    str p = unix_path(path);
    std::string_view v = p.view();
    str prefix;
    if (!v.empty() && v[0] == '/') prefix = slash_str;
    size_t i = 0;
    for (;;) {
        while (i < v.size() && v[i] == '/') ++i;
        if (i >= v.size()) return;
        size_t j = v.find('/', i);
        if (j == std::string_view::npos) return;  // the last component is the file itself
        if (!prefix.empty() && !prefix.equals(slash_str)) prefix += '/';
        prefix.append(v.data() + i, static_cast<int>(j - i));
        str d = os_path(prefix);
        mkdir(d.c_str(), 0777);  // an existing directory is the normal case
        i = j;
    }
}

namespace batch_files {
// The target of the converted path and what is there now; false for a
// directory (logged: nothing replaces it), and for a special file, which
// `write_in_place` writes instead (`special`).
bool find_replacement_target(const str& p, replacement& r, bool& special) {
    special = false;
    r.target = replacement_target(p);
    struct stat old;
    str t = os_path(r.target);
    r.existed = stat(t.c_str(), &old) == 0;
    if (r.existed && S_ISDIR(old.st_mode)) {
        log_problem("Could not open %s for writing", p);
        return false;
    }
    if (r.existed && !S_ISREG(old.st_mode)) {
        special = true;
        return false;
    }
    r.old_mode = r.existed ? old.st_mode & 07777 : 0;
    return true;
}

// Removes the file of a name that a replacement holds, and forgets it.
void remove_held_name(str& path) {
    if (path.empty()) return;
    str p = os_path(path);
    unlink(p.c_str());
    path.clear();
}

// Removes the temporary file of a replacement that goes no further.
void discard_temporary(replacement& r) { remove_held_name(r.temp); }

// Opens the temporary file of the replacement and writes it: with a mode
// of -1 it keeps the permissions of the file it replaces; otherwise it
// gets exactly that mode.  A `spare` (a temporary file of the same folder
// that the caller owns, for a target that exists) is truncated and
// written instead of a new file, where it can still be opened.  0 with
// the descriptor open (for `close_temporary`), or the error (logged, and
// the temporary file removed).
int open_temporary(const str& data, const str& p, int mode, replacement& r, int& fd, const str& spare) {
    fd = -1;
    if (!spare.empty() && r.existed) {
        r.temp = spare;
        fd = open_path(r.temp, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    }
    if (fd < 0) r.temp = temporary_name(r.target);
    const mode_t create_mode = mode < 0 ? 0666 : static_cast<mode_t>(mode);
    if (fd < 0) fd = open_path(r.temp, O_WRONLY | O_CREAT | O_EXCL, create_mode);
    if (fd < 0 && errno == ENOENT) {
        // The directories are made only when missing: a row write then
        // costs no mkdir calls.
        make_parent_directories(p);
        fd = open_path(r.temp, O_WRONLY | O_CREAT | O_EXCL, create_mode);
    }
    if (fd < 0) {
        const int error = errno;
        r.temp.clear();
        log_file_failure("Could not open for writing", p, error);
        return error;
    }
    if (mode >= 0) {
        fchmod(fd, static_cast<mode_t>(mode));  // whatever the umask
    } else if (r.existed) {
        fchmod(fd, r.old_mode);
    }
    if (write_all(fd, data)) return 0;
    const int error = errno;
    close(fd);
    fd = -1;
    log_file_failure("Could not write", p, error);
    discard_temporary(r);
    return error;
}

// Closes the temporary file that `open_temporary` wrote, after its sync
// ended with `sync_error` (0 when it worked or none was made).  0, or the
// error (logged, and the temporary file removed).
int close_temporary(int fd, int sync_error, const str& p, replacement& r) {
    int error = sync_error;
    if (!close_checked(fd) && error == 0) error = errno;
    if (error == 0) return 0;
    log_file_failure("Could not write", p, error);
    discard_temporary(r);
    return error;
}

// Writes the temporary file of the replacement (see `open_temporary`),
// synced to the disk when `sync` is set (`before_sync` first, when
// given).  0, or the error (logged, and the temporary file removed).
int write_temporary(const str& data, const str& p, int mode, bool sync, const durable_writes* before_sync,
                    replacement& r) {
    int fd = -1;
    if (const int error = open_temporary(data, p, mode, r, fd)) return error;
    if (sync && before_sync) before_sync->syncing();
    return close_temporary(fd, sync && fsync(fd) != 0 ? errno : 0, p, r);
}

// Renames the temporary file over the target: 0, or the error (logged,
// and the temporary file removed).
int put_in_place(replacement& r) {
    str temp_os = os_path(r.temp);
    str target_os = os_path(r.target);
    const int error = rename(temp_os.c_str(), target_os.c_str()) == 0 ? 0 : errno;
    if (error != 0) {
        log_rename_failure(r.temp, r.target, error);
        discard_temporary(r);
    }
    r.temp.clear();
    return error;
}

// For the serving writer, before the rename: a second name (a temporary
// one, which a later start removes) for the file the replacement will
// replace, so that a change refused after its rename can put the file
// back (`put_back_previous`).  0, or the error (logged, and the temporary
// file removed): without the second name the change could not be taken
// back, so it does not go in (but where the file system makes no hard
// links at all).
int keep_previous(replacement& r) {
    if (!r.existed) return 0;
    r.previous = temporary_name(r.target);
    str target_os = os_path(r.target);
    str previous_os = os_path(r.previous);
    if (link(target_os.c_str(), previous_os.c_str()) == 0) return 0;
    const int error = errno;
    r.previous.clear();
    // A file system without hard links (or a file at its limit of them)
    // keeps the rename's old guarantee only: the change goes in whole or
    // not at all, but is not put back after a failed folder sync.
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) return 0;
    log_file_failure("Could not keep the previous contents of", r.target, error);
    discard_temporary(r);
    return error;
}

// The previous file is needed no more: its folder holds the new one.
void drop_previous(replacement& r) { remove_held_name(r.previous); }

// Undoes a rename made by `put_in_place`: the previous file takes its name
// back (or the new file loses its name, when there was none before).  0,
// or the error (logged).
int put_back_previous(replacement& r) {
    str target_os = os_path(r.target);
    if (!r.existed) {
        const int error = unlink(target_os.c_str()) == 0 || errno == ENOENT ? 0 : errno;
        if (error != 0) log_file_failure("Could not remove", r.target, error);
        return error;
    }
    if (r.previous.empty()) return EOPNOTSUPP;  // no second name was kept
    str previous_os = os_path(r.previous);
    const int error = rename(previous_os.c_str(), target_os.c_str()) == 0 ? 0 : errno;
    if (error != 0) {
        log_rename_failure(r.previous, r.target, error);
        return error;
    }
    r.previous.clear();
    return 0;
}

// Replaces the file at the converted path through a temporary file: with
// a mode of -1 the replacement keeps the permissions of the file it
// replaces; otherwise it gets exactly that mode and is synced to the disk
// before the rename.  Inside the durable `pass` a file is synced before
// its rename and its folder when the pass ends, unless the `batch` takes
// it unsynced.
bool replace_now(const str& data, const str& p, int mode, job_batch* batch, durable_writes* pass) {
    replacement r;
    bool special = false;
    if (!find_replacement_target(p, r, special)) return special && write_in_place(data, r.target);
    // A batch syncs its own new files once at its end; a pass syncs the
    // files new to it when it ends.
    const bool unsynced = mode < 0 && batch && batch->takes(r.target, r.existed);
    const bool new_to_pass = mode < 0 && pass && !unsynced && (!r.existed || pass->created(r.target));
    const bool sync = mode >= 0 || (pass && !unsynced && !new_to_pass);
    if (write_temporary(data, p, mode, sync, pass, r) != 0 || put_in_place(r) != 0) return false;
    note_write_success();
    if (new_to_pass) pass->created_file(r.target);
    if (pass && !unsynced) pass->written_into(directory_of(r.target));
    return true;
}

// The body of write_file and write_file_mode.
bool replace_file(const str& data, const str& path, int mode);
}  // namespace

bool write_file(const str& data, const str& path) { return replace_file(data, path, -1); }

bool write_file_mode(const str& data, const str& path, int mode) { return replace_file(data, path, mode & 07777); }

namespace batch_files {
// The body of the appends: inside a durable pass the file is synced before
// the call returns, or with `by_pass` once when the pass ends.
bool append_to_file(const str& data, const str& path, int mode, bool by_pass) {
    str p = unix_path(path);
    if (p.empty()) {
        log_problem("Could not open %s for writing", p);
        return false;
    }
    if (const int undone = settle(p)) {
        log_file_failure("Could not write", p, undone);
        return false;
    }
    // The serving writer syncs the appends of its scope before their
    // answer, on its file-work thread.
    serving_state* serving = serving_in_scope;
    // Only an append that creates the file changes its folder, which a
    // durable pass then syncs.
    int fd = open_path(p, O_WRONLY | O_APPEND);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        created = true;
        fd = open_path(p, O_WRONLY | O_CREAT | O_APPEND, mode);
    }
    if (fd < 0 && errno == ENOENT) {
        make_parent_directories(p);
        fd = open_path(p, O_WRONLY | O_CREAT | O_APPEND, mode);
    }
    if (fd < 0) {
        const int error = errno;
        log_file_failure("Could not open for writing", p, error);
        if (serving) hand_failure(*serving, p, error, false);
        return false;
    }
    bool ok = true;
    int error = 0;
    if (!data.empty()) {
        ssize_t w;
        do w = write(fd, data.c_str(), static_cast<size_t>(data.length()));
        while (w < 0 && errno == EINTR);
        ok = w == data.length();
        // A short write leaves errno alone: the rest found no room.
        error = w < 0 ? errno : ENOSPC;
    }
    // Inside a batch the pass leaves the append to the batch's sync.
    durable_writes* pass = batch_in_scope ? nullptr : durable_pass;
    if (ok && pass && !by_pass) pass->syncing();
    if (ok && pass && !by_pass && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (!close_checked(fd) && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        log_file_failure("Could not write", p, error);
        if (serving) hand_failure(*serving, p, error, false);
        return false;
    }
    // An append into the last block of a file ends no episode of failed
    // writes: a full disk takes that much and no more.
    if (serving) {
        hand_sync(*serving, p, false, created);
        return true;
    }
    if (pass && by_pass) pass->appended_to(p);
    if (pass && created) pass->written_into(directory_of(p));
    return true;
}
}  // namespace

bool append_file(const str& data, const str& path) { return append_to_file(data, path, 0666, false); }

bool append_file_mode(const str& data, const str& path, int mode) { return append_to_file(data, path, mode, false); }

bool append_file_by_pass(const str& data, const str& path) { return append_to_file(data, path, 0666, true); }

durable_writes::durable_writes(void (*before_sync)(), durable_end end)
    : outer_(durable_pass), before_sync_(before_sync), end_(end) {
    durable_pass = this;
}

void durable_writes::leave_syncs() {
    if (outer_) {
        outer_->leave_syncs();
        return;
    }
    ::leave_syncs(created_, appended_, directories_);
    created_.clear();
    appended_.clear();
    directories_.clear();
}

void leave_open_pass_syncs() {
    if (durable_pass) durable_pass->leave_syncs();
}

void durable_writes::syncing() const {
    if (outer_)
        outer_->syncing();
    else if (before_sync_)
        before_sync_();
}

namespace batch_files {
void add_once(std::vector<str>& list, const str& item) {
    for (const str& x : list)
        if (x == item) return;
    list.push_back(item);
}
}  // namespace

void durable_writes::written_into(const str& directory) {
    if (outer_)
        outer_->written_into(directory);
    else
        add_once(directories_, directory);
}

void durable_writes::appended_to(const str& path) {
    if (outer_)
        outer_->appended_to(path);
    else
        add_once(appended_, path);
}

void durable_writes::created_file(const str& path) {
    if (outer_)
        outer_->created_file(path);
    else
        created_.insert(path);
}

bool durable_writes::created(const str& path) const { return outer_ ? outer_->created(path) : created_.contains(path); }

namespace batch_files {
// Syncs a file that the pass wrote, opened anew by its name; one removed
// since is passed over.
void sync_named_file(const str& path, int flags) {
    int fd = open_path(path, flags);
    if (fd < 0 && errno == ENOENT) return;  // removed since: nothing to keep
    bool ok = fd >= 0 && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0) close(fd);
    if (!ok) log_file_failure("Could not sync", path, error);
}
}  // namespace

durable_writes::~durable_writes() {
    durable_pass = outer_;
    if (end_ == durable_end::leaves_syncs) {
        leave_syncs();
        return;
    }
    if (!created_.empty() || !appended_.empty() || !directories_.empty()) syncing();
    // The files new to the pass, then those it appended to, each synced
    // once: a row's file is on the disk before an index names it.
    for (const str& f : created_) sync_named_file(f, O_RDONLY);
    for (const str& f : appended_) sync_named_file(f, O_WRONLY | O_APPEND);
    // The new names reach the disk with their folders, each synced once.
    for (const str& d : directories_) {
        str path = d.empty() ? str(".") : d;
        int fd = open_path(path, O_RDONLY | O_DIRECTORY);
        bool ok = fd >= 0 && fsync(fd) == 0;
        int error = errno;
        if (fd >= 0) close(fd);
        if (!ok) log_file_failure("Could not sync the folder", path, error);
    }
}

// ---- write batches ----

namespace batch_files {
batch_registry& batches() {
    static no_destroy<batch_registry> registry;
    return registry.value;
}

// The live batch that holds the file, with the file; under the lock.
batch_state::held_file* held_file_of(std::string_view path, batch_state*& owner) {
    for (const std::shared_ptr<batch_state>& s : batches().live) {
        auto it = s->files.find(path);
        if (it == s->files.end()) continue;
        owner = s.get();
        return &it->second;
    }
    return nullptr;
}

// The same once no batch thread is writing it (waiting meanwhile); under
// the lock `hold`.
batch_state::held_file* idle_held_file_of(std::string_view path, batch_state*& owner,
                                                 std::unique_lock<std::mutex>& hold) {
    for (;;) {
        batch_state::held_file* f = held_file_of(path, owner);
        if (!f || !f->writing) return f;
        batches().changed.wait(hold);
    }
}

// The error of an earlier write of the file that the serving thread has
// still to undo in memory, 0 for none; under the lock.
int undone_error(std::string_view name) {
    for (const serving_state* s : batches().serving) {
        auto it = s->tainted.find(name);
        if (it != s->tainted.end()) return it->second;
    }
    return 0;
}

int settle(const str& path) {
    batch_registry& r = batches();
    if (r.live_count.load(std::memory_order_acquire) == 0) return 0;
    const std::string_view name = held_name(path.view());
    std::unique_lock<std::mutex> hold(r.lock);
    batch_state* owner = nullptr;
    while (const batch_state::held_file* f = idle_held_file_of(name, owner, hold)) {
        if (owner->waits_for_round(*f))
            r.changed.wait(hold);
        else
            owner->write_held(name, hold);
    }
    return undone_error(name);
}

bool held_contents(const str& path, str& data, int32_t& mtime) {
    batch_registry& r = batches();
    if (r.live_count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> hold(r.lock);
    batch_state* owner = nullptr;
    const batch_state::held_file* f = held_file_of(held_name(path.view()), owner);
    if (!f) return false;
    data = str(f->data.data(), static_cast<int>(f->data.size()));
    mtime = f->mtime;
    return true;
}

// Settles each of the held paths, as strings of the calling thread.
void settle_all(const std::vector<std::string>& held) {
    for (const std::string& file : held) settle(str(file.data(), static_cast<int>(file.size())));
}

// Every file held for the directory, before it is listed.
void settle_directory(const str& path) {
    batch_registry& r = batches();
    if (r.live_count.load(std::memory_order_acquire) == 0) return;
    str dir = unix_path(path);
    if (!dir.empty() && dir.at(dir.length() - 1) != '/') dir += '/';
    const std::string_view d = held_name(dir.view());
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (const std::shared_ptr<batch_state>& s : r.live)
            for (const auto& [file, contents] : s->files)
                if (file.size() > d.size() && file.starts_with(d) && file.find('/', d.size()) == std::string::npos)
                    held.push_back(file);
    }
    settle_all(held);
}

// A file to be removed is taken back from its batch unwritten (once a
// thread that writes it now is done): its hand-overs are settled, the
// removal being the latest change.
void take_back(const str& path) {
    batch_registry& r = batches();
    if (r.live_count.load(std::memory_order_acquire) == 0) return;
    const std::string_view name = held_name(path.view());
    std::unique_lock<std::mutex> hold(r.lock);
    batch_state* owner = nullptr;
    batch_state::held_file* f = idle_held_file_of(name, owner, hold);
    if (!f) return;
    if (f->queued) --owner->waiting;
    owner->taken_back(*f);
    owner->files.erase(owner->files.find(name));
}

void hand_sync(serving_state& serving, const str& path, bool folder, bool created) {
    std::lock_guard<std::mutex> hold(batches().lock);
    serving.hand_sync(path, folder, created);
}

void hand_failure(serving_state& serving, const str& path, int error, bool undo) {
    std::lock_guard<std::mutex> hold(batches().lock);
    serving.hand_failure(path, error, undo);
}

bool replace_file(const str& data, const str& path, int mode) {
    str p = unix_path(path);
    if (p.empty()) {
        log_problem("Could not open %s for writing", p);
        return false;
    }
    // A job's batch writes a file that holds secrets at once, synced; the
    // serving writer takes it too, durable before its answer as any file.
    batch_state* batch = batch_in_scope;
    if (batch && (mode < 0 || serving_in_scope) && batch->hand_over(p, data, mode)) return true;
    if (const int undone = settle(p)) {
        log_file_failure("Could not write", p, undone);
        return false;
    }
    return replace_now(data, p, mode, mode < 0 ? job_in_scope : nullptr, durable_pass);
}

// A step of a batch's work on a file-work thread: the batch, held by the
// step until it has run (see `batch_registry`).  The steps that became
// ready meanwhile run too; the last owner may free the batch, after the
// lock.
void run_batch_step(void* context) {
    auto* held = static_cast<std::shared_ptr<batch_state>*>(context);
    batch_state& state = **held;
    {
        std::unique_lock<std::mutex> hold(batches().lock);
        while (state.step_ready()) state.step(hold);
        state.scheduled = false;
    }
    delete held;
}

// Hands a step of the live batch to the file-work threads when one is
// ready and none is handed over yet; under the lock.
void schedule(const std::shared_ptr<batch_state>& state) {
    if (!state->threaded || state->scheduled || !state->step_ready()) return;
    state->scheduled = true;
    run_on_file_work(run_batch_step, new std::shared_ptr<batch_state>(state));
}

// Syncs files or folders by their names, side by side (core/file_work.h):
// the error of each (logged), 0 for one that worked or was removed since
// (nothing to keep).
std::vector<int> sync_by_names(const std::vector<str>& paths, bool folder) {
    std::vector<int> errors(paths.size(), 0);
    std::vector<int> descriptors;
    std::vector<size_t> opened;
    for (size_t i = 0; i < paths.size(); ++i) {
        const str p = paths[i].empty() ? str(".") : paths[i];
        const int fd = open_path(p, folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
        if (fd >= 0) {
            descriptors.push_back(fd);
            opened.push_back(i);
        } else if (errno != ENOENT) {
            errors[i] = errno;
        }
    }
    const std::vector<int> synced = sync_side_by_side(descriptors);
    for (size_t k = 0; k < opened.size(); ++k) {
        close(descriptors[k]);
        errors[opened[k]] = synced[k];
    }
    for (size_t i = 0; i < paths.size(); ++i)
        if (errors[i] != 0)
            log_file_failure(folder ? "Could not sync the folder" : "Could not sync",
                             paths[i].empty() ? str(".") : paths[i], errors[i]);
    return errors;
}

str own_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }
}  // namespace

bool batch_files::batch_state::hand_over(const str& path, const str& data, int32_t mode) {
    if (!threaded) return false;
    const std::string_view name = held_name(path.view());
    std::lock_guard<std::mutex> hold(batches().lock);
    if (closed || !take_handed(name, data, mode)) return false;
    batches().notify();
    return true;
}

batch_state::held_file& batch_files::batch_state::hold_contents(std::string_view name, const str& data,
                                                                int32_t mode) {
    auto it = files.find(name);
    if (it == files.end()) it = files.emplace(std::string(name), held_file{}).first;
    held_file& f = it->second;
    f.data.assign(data.view());
    f.mtime = static_cast<int32_t>(time(nullptr));
    f.mode = mode;
    if (!f.queued) {
        f.queued = true;
        ++waiting;
        if (!f.writing) order.push_back(it->first);
    }
    return f;
}

bool batch_files::job_batch::takes(const str& target, bool existed) {
    std::lock_guard<std::mutex> hold(batches().lock);
    if (!existed) {
        created.emplace(target.view());
        return true;
    }
    return created.contains(target.view());
}

void batch_files::batch_state::write_held(std::string_view path, std::unique_lock<std::mutex>& hold) {
    auto it = files.find(path);
    if (it == files.end() || !it->second.queued || it->second.writing) return;
    it->second.queued = false;
    it->second.writing = true;
    --waiting;
    write_taken(it, hold);
}

void batch_files::batch_state::leave() {
    batch_registry& r = batches();
    // The step that runs holds the batch still.
    std::erase_if(r.live, [this](const std::shared_ptr<batch_state>& s) { return s.get() == this; });
    r.live_count.store(static_cast<int32_t>(r.live.size()), std::memory_order_release);
}

void batch_files::batch_registry::notify() {
    changed.notify_all();
    for (const std::shared_ptr<batch_state>& s : live) schedule(s);
}

// Readers are still answered from the contents meanwhile; the strings
// written are the calling thread's own.
void batch_files::job_batch::write_taken(std::map<std::string, held_file, std::less<>>::iterator it,
                                         std::unique_lock<std::mutex>& hold) {
    held_file& f = it->second;
    const str data(f.data.data(), static_cast<int>(f.data.size()));
    const str p(it->first.data(), static_cast<int>(it->first.size()));
    hold.unlock();
    bool written;
    {
        durable_writes pass;
        written = replace_now(data, p, -1, this, &pass);
    }
    hold.lock();
    f.writing = false;
    if (!written) unwritten.push_back(it->first);
    if (f.queued)
        order.push_back(it->first);
    else
        files.erase(it);
    batches().notify();
}

bool batch_files::job_batch::step_ready() const {
    return !finished.load(std::memory_order_relaxed) && (!order.empty() || (closed && files.empty()));
}

void batch_files::job_batch::step(std::unique_lock<std::mutex>& hold) {
    if (order.empty()) {
        // Closed, and every file written: the batch's one sync.
        hold.unlock();
        const bool synced = sync_file_system();
        hold.lock();
        end(synced);
        leave();
        return;
    }
    const std::string path = std::move(order.front());
    order.pop_front();
    write_held(path, hold);
}

void batch_files::job_batch::end(bool synced) {
    ok.store(synced && unwritten.empty(), std::memory_order_relaxed);
    finished.store(true, std::memory_order_release);
}

void batch_files::start_batch_work(const std::shared_ptr<batch_state>& state, serving_state* serving) {
    // While start-up runs on one thread no lock is taken (the string
    // pools' shared lists included): a second thread then would race it.
    if (!file_work_ready()) {
        if (!locking_disabled) log_message(log_category::general, 2, "No thread for a batch of writes: written in place");
        return;
    }
    batch_registry& r = batches();
    std::lock_guard<std::mutex> hold(r.lock);
    state->threaded = true;
    r.live.push_back(state);
    if (serving) r.serving.push_back(serving);
    r.live_count.store(static_cast<int32_t>(r.live.size()), std::memory_order_release);
}

write_batch::write_batch() : state_(std::make_shared<job_batch>()) { start_batch_work(state_); }

write_batch::~write_batch() { close(); }

void write_batch::close() {
    batch_registry& r = batches();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (state_->closed) return;
        state_->closed = true;
        r.notify();
        if (state_->threaded) return;
    }
    // Written in place: the sync is the caller's.
    state_->end(sync_file_system());
}

bool write_batch::closed() const {
    std::lock_guard<std::mutex> hold(batches().lock);
    return state_->closed;
}

int32_t write_batch::waiting() const {
    std::lock_guard<std::mutex> hold(batches().lock);
    return state_->waiting;
}

bool write_batch::finished() const { return state_->finished.load(std::memory_order_acquire); }

bool write_batch::threaded() const { return state_->threaded; }

bool write_batch::succeeded() const { return finished() && state_->ok.load(std::memory_order_relaxed); }

std::vector<str> write_batch::unwritten() const {
    if (!finished()) return {};
    std::lock_guard<std::mutex> hold(batches().lock);
    std::vector<str> files;
    for (const std::string& file : state_->unwritten) files.emplace_back(file.data(), static_cast<int>(file.size()));
    return files;
}

write_batch_scope::write_batch_scope(write_batch& batch)
    : write_batch_scope(batch.state_.get(), batch.state_.get(), nullptr) {}

write_batch_scope::write_batch_scope(serving_state* state) : write_batch_scope(state, nullptr, state) {}

write_batch_scope::write_batch_scope(batch_state* state, job_batch* job, serving_state* serving)
    : outer_(batch_in_scope), outer_job_(job_in_scope), outer_serving_(serving_in_scope) {
    batch_in_scope = state;
    job_in_scope = job;
    serving_in_scope = serving;
}

write_batch_scope::~write_batch_scope() {
    batch_in_scope = outer_;
    job_in_scope = outer_job_;
    serving_in_scope = outer_serving_;
}

void settle_batched_file(const str& path) { settle(unix_path(path)); }

void write_held_files() {
    batch_registry& r = batches();
    if (r.live_count.load(std::memory_order_acquire) == 0) return;
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (serving_state* s : r.serving) s->close_answer();
        for (const std::shared_ptr<batch_state>& s : r.live)
            for (const auto& [file, contents] : s->files) held.push_back(file);
    }
    settle_all(held);
    // The serving writer's syncs of appends and folders are its work's.
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait_for(hold, std::chrono::seconds(10), [&] {
        for (const serving_state* s : r.serving)
            if (!s->outstanding.empty()) return false;
        return true;
    });
    for (serving_state* s : r.serving) s->remove_spares();
}

bool sync_file_system() {
    int fd = open_path(str("."), O_RDONLY | O_DIRECTORY);
    bool ok = fd >= 0 && syncfs(fd) == 0;
    int error = errno;
    if (fd >= 0) close(fd);
    if (!ok) log_file_failure("Could not sync the file system of", str("."), error);
    return ok;
}

namespace batch_files {
// Calls `visit(dir, entry)` for every entry of the directory except "." and
// "..", with `dir` the directory's path without a trailing "/".
template <class Visit>
void walk_directory(const str& path, Visit visit) {
    str dir = unix_path(path);
    if (dir.length() > 1 && dir.at(dir.length() - 1) == '/') dir = dir.left(dir.length() - 1);
    str d = os_path(dir);
    DIR* h = opendir(d.c_str());
    if (!h) return;
    while (dirent* e = readdir(h)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        visit(dir, e);
    }
    closedir(h);
}
}  // namespace

void read_directory(std::vector<dir_entry>& list, const str& path) {
    settle_directory(path);
    walk_directory(path, [&](const str& dir, const dirent* e) {
        dir_entry entry;
        entry.name = str(e->d_name);
        str full = os_path(str("%s/%s", format_arg_str(dir), format_arg_str(entry.name)));
        struct stat st;
        if (lstat(full.c_str(), &st) == 0) {
            entry.is_directory = S_ISDIR(st.st_mode);
            entry.size = static_cast<uint32_t>(st.st_size);
            if (S_ISLNK(st.st_mode)) {
                char target[PATH_MAX];
                ssize_t n = readlink(full.c_str(), target, sizeof target);
                if (n > 0 && n < static_cast<ssize_t>(sizeof target)) {
                    // A relative target is relative to the link's directory.
                    str t(target, static_cast<int>(n));
                    if (t.at(0) != '/') t = str("%s/%s", format_arg_str(dir), format_arg_str(t));
                    t += nul_str;
                    struct stat ts;
                    if (lstat(t.c_str(), &ts) == 0) {
                        entry.is_directory = S_ISDIR(ts.st_mode);
                        entry.size = static_cast<uint32_t>(ts.st_size);
                    }
                }
            }
        }
        list.push_back(entry);
    });
}

void read_directory_names(std::vector<dir_entry>& list, const str& path) {
    settle_directory(path);
    walk_directory(path, [&](const str& dir, const dirent* e) {
        dir_entry entry;
        entry.name = str(e->d_name);
        if (e->d_type == DT_DIR) {
            entry.is_directory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // stat follows a link, as `read_directory` does.
            str full = os_path(str("%s/%s", format_arg_str(dir), format_arg_str(entry.name)));
            struct stat st;
            entry.is_directory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        list.push_back(entry);
    });
}

void remove_file(const str& path, bool quiet) {
    // A zero byte would make the operating system see a shorter path.
    bool ok = !path.empty() && !path.contains_char('\0');
    int error = EINVAL;
    if (ok) {
        take_back(unix_path(path));
        str p = os_path(path);
        ok = unlink(p.c_str()) == 0;
        error = errno;
    }
    if (!ok && !quiet) log_problem("Cannot remove file %s", path);
    // The serving writer's answer waits for the folder that lost the name;
    // a file that stays (a read-only disk) fails it.
    serving_state* serving = serving_in_scope;
    if (!serving || path.empty() || path.contains_char('\0')) return;
    if (ok)
        hand_sync(*serving, directory_of(unix_path(path)), true, false);
    else if (error != ENOENT)
        hand_failure(*serving, unix_path(path), error, true);
}

void rename_file(const str& old_path, const str& new_path) {
    bool ok = !old_path.contains_char('\0') && !new_path.contains_char('\0');
    int error = EINVAL;
    if (ok) {
        settle(unix_path(old_path));
        settle(unix_path(new_path));
        str a = os_path(old_path);
        str b = os_path(new_path);
        ok = rename(a.c_str(), b.c_str()) == 0;
        error = errno;
    }
    // A file new to the pass is still to be synced, now by its new name.
    if (ok && durable_pass && durable_pass->created(old_path)) durable_pass->created_file(new_path);
    if (!ok)
        log_message(log_category::general, 1, "Cannot rename file %s to %s: %s", format_arg_str(old_path),
                    format_arg_str(new_path), format_arg_str(errno_text(error)));
    serving_state* serving = serving_in_scope;
    if (!serving) return;
    if (!ok) return hand_failure(*serving, unix_path(new_path), error, true);
    hand_sync(*serving, directory_of(unix_path(old_path)), true, false);
    hand_sync(*serving, directory_of(unix_path(new_path)), true, false);
}

bool is_temporary_file_name(const str& name) {
    std::string_view v = name.view();
    if (v.size() < 8 || v[0] != '.' || !v.ends_with(".tmp")) return false;
    v.remove_suffix(4);
    size_t dot = v.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return false;
    // "<pid>-<counter>", or "<pid>-<run>-<counter>".
    std::string_view tag = v.substr(dot + 1);
    size_t first = tag.find('-'), last = tag.rfind('-');
    if (first == std::string_view::npos) return false;
    if (!all_bytes_are(tag.substr(0, first), is_tag_digit) || !all_bytes_are(tag.substr(last + 1), is_tag_digit))
        return false;
    return first == last || all_bytes_are(tag.substr(first + 1, last - first - 1), is_run_char);
}

int remove_stale_temporary_files(const str& directory) {
    std::vector<dir_entry> entries;
    read_directory_names(entries, directory);
    str dir = unix_path(directory);
    int removed = 0;
    for (const dir_entry& e : entries) {
        if (e.is_directory || !is_temporary_file_name(e.name)) continue;
        str path = str("%s/%s", format_arg_str(dir), format_arg_str(e.name));
        str p = os_path(path);
        if (unlink(p.c_str()) != 0) continue;
        ++removed;
        log_message(log_category::general, 1, "Removed %s, left by an interrupted write", format_arg_str(path));
    }
    return removed;
}

void remove_directory_files(const str& directory) {
    std::vector<dir_entry> entries;
    read_directory_names(entries, directory);
    str dir = unix_path(directory);
    for (const dir_entry& e : entries) {
        str path = str("%s/%s", format_arg_str(dir), format_arg_str(e.name));
        if (!e.is_directory) {
            remove_file(path, true);
            continue;
        }
        // A link to a directory is removed like a file, not followed, so a
        // link can neither lead the walk out of the tree nor make it endless.
        struct stat st;
        str p = os_path(path);
        if (lstat(p.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode))
            remove_file(path, true);
        else if (e.name.at(0) != '.')
            remove_directory_files(path);
    }
}
