/*
 * Fills the pollfd array that `wait` hands to the kernel and a reverse array from descriptor
 * number to slot, so a readiness question costs two array reads. Old contents stay behind in the
 * slots, and `count_` bounds what is valid, so `clear` has to undo the index entries before it
 * resets the count.
 */
#include "net/poll_set.h"

#include <cerrno>
#include <ctime>

void poll_set::clear() {
    // Only the descriptors of this pass hold an index entry.
    for (int32_t i = 0; i < count_; ++i) {
        int fd = slots_[static_cast<size_t>(i)].fd;
        if (fd >= 0 && static_cast<size_t>(fd) < index_.size()) index_[static_cast<size_t>(fd)] = -1;
    }
    count_ = 0;
}

void poll_set::add(int fd, bool read, bool write) {
    if (fd < 0) return;
    if (static_cast<size_t>(count_) == slots_.size()) slots_.resize(slots_.empty() ? 2 : slots_.size() * 2);
    pollfd& p = slots_[static_cast<size_t>(count_)];
    p.fd = fd;
    p.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    p.revents = 0;
    size_t need = static_cast<size_t>(fd) + 1;
    // Doubles until the descriptor fits: with 2 entries, descriptor 9 needs 10 and the size goes
    // 4, 8, 16. New entries are -1, no slot.
    if (index_.size() < need) {
        size_t size = index_.empty() ? 2 : index_.size();
        while (size < need) size *= 2;
        index_.resize(size, -1);
    }
    index_[static_cast<size_t>(fd)] = count_++;
}

int poll_set::wait(int timeout_ms) {
    if (count_ > 0) return poll(slots_.data(), static_cast<nfds_t>(count_), timeout_ms);
    if (timeout_ms > 0) {
        timespec t{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000};
        // nanosleep writes the remaining time back into `t`, so a sleep cut short by a signal
        // continues with the rest.
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    return 0;
}

bool poll_set::has(int fd, short events) const {
    if (fd < 0 || static_cast<size_t>(fd) >= index_.size()) return false;
    int32_t slot = index_[static_cast<size_t>(fd)];
    if (slot < 0 || slot >= count_) return false;
    return (slots_[static_cast<size_t>(slot)].revents & events) != 0;
}

bool poll_set::readable(int fd) const { return has(fd, POLLIN | POLLERR | POLLHUP | POLLNVAL); }

bool poll_set::writable(int fd) const { return has(fd, POLLOUT); }
