// Loaded into the server program (LD_PRELOAD) by the tests of a busy disk:
// every fsync and fdatasync first waits CALVORN_SYNC_DELAY_MS milliseconds
// (250 when unset), as a sync does on a disk whose journal other writers
// keep busy, then syncs.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {
void wait_as_a_busy_disk() {
    const char* text = std::getenv("CALVORN_SYNC_DELAY_MS");
    long ms = text ? std::atol(text) : 250;
    timespec delay{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

template <typename F>
F next_of(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
    static auto real = next_of<int (*)(int)>("fsync");
    wait_as_a_busy_disk();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = next_of<int (*)(int)>("fdatasync");
    wait_as_a_busy_disk();
    return real(fd);
}
