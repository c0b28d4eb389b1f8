#include "script/natives/file_natives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "script/js_values.h"
#include "system/audio_languages.h"

namespace {

// Closes the descriptor when it goes out of scope.
struct descriptor {
    int fd = -1;
    explicit descriptor(int value) : fd(value) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
};

// A zero-terminated copy for the system calls.
std::string c_name(const str& name) { return std::string(name.view()); }

// The segments of an allowed path; empty when the path is refused (and
// logged).
std::vector<str> confined_segments(const str& path) {
    std::vector<str> segments;
    if (!path.empty() && !path.contains_char('\0') && path.at(0) != '/' && path.at(0) != '\\') {
        segments = split(unix_path(path), '/');
        for (const str& s : segments)
            if (s.empty() || s == "." || s == "..") {
                segments.clear();
                break;
            }
    }
    if (segments.empty()) log_message(log_category::script, 1, "Script file path %s refused", format_arg_str(path));
    return segments;
}

// A component that is a symbolic link (or, on the way, no directory).
void log_link_refused(const std::vector<str>& segments) {
    if (errno != ELOOP && errno != ENOTDIR) return;
    str path;
    for (const str& s : segments) path += path.empty() ? s : str("/") + s;
    log_message(log_category::script, 1, "Script file path %s refused", format_arg_str(path));
}

// The directory that holds the last segment, opened component by component
// without following links; -1 when a component is missing (and not
// created), is a link or is no directory.
int open_parent(const std::vector<str>& segments, bool create) {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i + 1 < segments.size(); ++i) {
        std::string owned = c_name(segments[i]);
        const char* name = owned.c_str();
        int next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create && mkdirat(fd, name, 0755) == 0)
            next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) log_link_refused(segments);
        close(fd);
        fd = next;
    }
    return fd;
}

// The regular file at the allowed path, opened for reading, with its size;
// -1 when it is refused, missing or cannot be inspected (logged unless
// quiet).
int open_confined(const str& path, bool quiet, int& size) {
    std::vector<str> segments = confined_segments(path);
    if (segments.empty()) return -1;
    descriptor parent(open_parent(segments, false));
    if (parent.fd < 0) return -1;
    int fd = openat(parent.fd, c_name(segments.back()).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) log_link_refused(segments);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
        if (!quiet) log_message(log_category::general, 1, "Could not fstat %s", format_arg_str(path));
        close(fd);
        return -1;
    }
    size = static_cast<int>(info.st_size);
    return fd;
}

str read_confined(const str& path, bool quiet) {
    int size = 0;
    descriptor file(open_confined(path, quiet, size));
    if (file.fd < 0) return str();
    str data;
    data.writable(size);
    int done = 0;
    while (done < size) {
        ssize_t n = read(file.fd, data.c_str_writable() + done, static_cast<size_t>(size - done));
        if (n <= 0) break;
        done += static_cast<int>(n);
    }
    return data.left(done);
}

bool write_all(int fd, const str& data) {
    int done = 0;
    while (done < data.length()) {
        ssize_t n = write(fd, data.c_str() + done, static_cast<size_t>(data.length() - done));
        if (n <= 0) return false;
        done += static_cast<int>(n);
    }
    return true;
}

void write_confined(const str& path, const str& data) {
    std::vector<str> segments = confined_segments(path);
    if (segments.empty()) return;
    descriptor parent(open_parent(segments, true));
    std::string name = c_name(segments.back());
    std::string temporary = c_name(str(".%s.%s.tmp", format_arg_str(segments.back()), format_arg_str(random_alnum(12))));
    int fd = parent.fd < 0 ? -1
                           : openat(parent.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    0644);
    if (fd < 0) {
        log_message(log_category::general, 1, "Could not open %s for writing", format_arg_str(path));
        return;
    }
    bool written = write_all(fd, data);
    written = close(fd) == 0 && written;
    if (!written || renameat(parent.fd, temporary.c_str(), parent.fd, name.c_str()) != 0) {
        unlinkat(parent.fd, temporary.c_str(), 0);
        log_message(log_category::general, 1, "Could not write %s", format_arg_str(path));
    }
}

// "audio_X/name" with a name other than "." and "..".
bool is_audio_path(const str& path) {
    std::vector<str> segments = split(path, '/');
    return segments.size() == 2 && segments[0].view().starts_with("audio_") && !segments[1].empty() &&
           segments[1] != "." && segments[1] != "..";
}

}  // namespace

duk_ret_t js_read_file(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    str data;
    if (count == 1 || count == 2)
        data = read_confined(js_value_str(ctx, 0), count == 2 && duk_get_boolean(ctx, 1) != 0);
    js_push_str(ctx, data);
    return 1;
}

duk_ret_t js_write_file(duk_context* ctx) {
    str data = js_value_text_or_bytes(ctx, 1);
    write_confined(js_value_str(ctx, 0), data);
    return 0;
}

duk_ret_t js_delete_file(duk_context* ctx) {
    std::vector<str> segments = confined_segments(js_value_str(ctx, 0));
    if (segments.empty()) return 0;
    descriptor parent(open_parent(segments, false));
    if (parent.fd >= 0) unlinkat(parent.fd, c_name(segments.back()).c_str(), 0);
    return 0;
}

duk_ret_t js_has_audio_file(duk_context* ctx) {
    str path = js_value_str(ctx, 0);
    int size = 0;
    descriptor file(is_audio_path(path) ? open_confined(path, true, size) : -1);
    duk_push_boolean(ctx, file.fd >= 0 && size > 0);
    return 1;
}

duk_ret_t js_add_audio_file(duk_context* ctx) {
    str path = js_value_str(ctx, 0);
    if (!is_audio_path(path)) return 0;
    write_confined(path, js_value_str(ctx, 1));
    if (path.ends_with(str("/ringback.wav")) || path.ends_with(str("/bi_1.wav"))) scan_audio_languages();
    return 0;
}
