// Loaded into the server program (LD_PRELOAD) by the tests of a busy or
// failing disk: every fsync and fdatasync first waits
// CALVORN_SYNC_DELAY_MS milliseconds (250 when unset), as a sync does on a
// disk whose journal other writers keep busy, then syncs.  With
// CALVORN_SYNC_DELAY_FILE the wait is the number that file holds at each
// sync (none while it is missing), so that a test can start the program
// quickly and slow its disk down later.  With CALVORN_SYNC_FAULT_FILE a
// sync fails with EIO while that file exists, as on a disk whose device
// fails the writes it had taken.
#include <dlfcn.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool failing() {
    const char* file = std::getenv("CALVORN_SYNC_FAULT_FILE");
    return file && access(file, F_OK) == 0;
}

template <typename F>
F next_of(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
    static auto real = next_of<int (*)(int)>("fsync");
    wait_as_a_busy_disk();
    if (failing()) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = next_of<int (*)(int)>("fdatasync");
    wait_as_a_busy_disk();
    if (failing()) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
