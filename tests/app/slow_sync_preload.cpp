// Loaded into the server program (LD_PRELOAD) by the tests of a busy or
// failing disk: every fsync and fdatasync first waits
// CALVORN_SYNC_DELAY_MS milliseconds (250 when unset), as a sync does on a
// disk whose journal other writers keep busy, then syncs.  With
// CALVORN_SYNC_DELAY_FILE the wait is the number that file holds at each
// sync (none while it is missing), so that a test can start the program
// quickly and slow its disk down later.  With CALVORN_SYNC_FAULT_FILE a
// step of the disk work fails with EIO while that file exists, as on a
// disk whose device fails the writes it had taken.  The file names the
// step: "write" (a write into a temporary file, a name ending in ".tmp"),
// "file-sync" (a sync of a file), "rename" (a rename of a temporary file
// into place, with a second word only onto a path that holds it),
// "folder-sync" (a sync of a folder); anything else fails every sync.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
long delay_ms() {
    if (const char* file = std::getenv("CALVORN_SYNC_DELAY_FILE")) {
        long ms = 0;
        if (FILE* f = std::fopen(file, "r")) {
            if (std::fscanf(f, "%ld", &ms) != 1) ms = 0;
            std::fclose(f);
        }
        return ms;
    }
    if (std::getenv("CALVORN_SYNC_FAULT_FILE")) return 0;
    const char* text = std::getenv("CALVORN_SYNC_DELAY_MS");
    return text ? std::atol(text) : 250;
}

void wait_as_a_busy_disk() {
    long ms = delay_ms();
    timespec delay{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

// The step that fails now, and a part of the paths it fails for ("" for
// any); false while nothing fails.
bool failing_step(std::string& step, std::string& part) {
    const char* file = std::getenv("CALVORN_SYNC_FAULT_FILE");
    if (!file) return false;
    FILE* f = std::fopen(file, "r");
    if (!f) return false;
    char a[64] = "", b[PATH_MAX] = "";
    const int words = std::fscanf(f, "%63s %4095s", a, b);
    std::fclose(f);
    step = words >= 1 ? a : "";
    part = words >= 2 ? b : "";
    return true;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_step(const std::string& step) {
    return step == "write" || step == "file-sync" || step == "rename" || step == "folder-sync";
}

// Whether a sync of the descriptor fails now.
bool sync_fails(int fd) {
    std::string step, part;
    if (!failing_step(step, part)) return false;
    if (!is_step(step)) return true;
    struct stat s;
    if (fstat(fd, &s) != 0) return false;
    return step == (S_ISDIR(s.st_mode) ? "folder-sync" : "file-sync");
}

// The path of the descriptor ("" when it has none).
std::string descriptor_path(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

template <typename F>
F next_of(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
    static auto real = next_of<int (*)(int)>("fsync");
    wait_as_a_busy_disk();
    if (sync_fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = next_of<int (*)(int)>("fdatasync");
    wait_as_a_busy_disk();
    if (sync_fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static auto real = next_of<ssize_t (*)(int, const void*, size_t)>("write");
    std::string step, part;
    if (failing_step(step, part) && step == "write" && ends_with(descriptor_path(fd), ".tmp")) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, size);
}

extern "C" int rename(const char* from, const char* to) {
    static auto real = next_of<int (*)(const char*, const char*)>("rename");
    std::string step, part;
    if (failing_step(step, part) && step == "rename" && ends_with(from, ".tmp") && !ends_with(to, ".tmp") &&
        std::strstr(to, part.c_str())) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}
