#include "net/loop_wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {
std::atomic<bool> pending{false};

int wakeup_fd() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}
}  // namespace

int control_loop_wakeup_fd() { return wakeup_fd(); }

void wake_control_loop() {
    if (pending.exchange(true)) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = wakeup_fd() >= 0 ? write(wakeup_fd(), &one, sizeof one) : 0;
}

void drain_control_loop_wakeup() {
    // Cleared before reading, so that a wake after the read is never
    // skipped as still pending.  A wake between the two wrote what the read
    // took and left the flag set: every later wake would be skipped and the
    // loop would sleep its full poll.  So the descriptor is made readable
    // again whenever the flag is set after the read (at worst one pass too
    // many).
    pending.store(false);
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(wakeup_fd(), &count, sizeof count);
    if (!pending.load()) return;
    uint64_t one = 1;
    n = write(wakeup_fd(), &one, sizeof one);
}
