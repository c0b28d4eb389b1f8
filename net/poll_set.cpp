#include "net/poll_set.h"

#include <ctime>

void poll_set::add(int fd, bool read, bool write) {
    if (fd < 0) return;
    short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    fds_.push_back(pollfd{fd, events, 0});
}

int poll_set::wait(int ms) {
    if (fds_.empty()) {
        if (ms > 0) {
            timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
            while (nanosleep(&t, &t) != 0) {
            }
        }
        return 0;
    }
    for (pollfd& p : fds_) p.revents = 0;
    return poll(fds_.data(), fds_.size(), ms);
}

bool poll_set::readable(int fd) const {
    for (const pollfd& p : fds_)
        if (p.fd == fd) return (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return false;
}
