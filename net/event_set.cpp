/*
 * Wraps one epoll descriptor: the constructor opens it, add and remove edit its membership, and
 * wait fills ready_, where the tokens stay readable until the next wait overwrites them.
 */
#include "net/event_set.h"

#include <unistd.h>

#include <cerrno>

#include "core/log.h"

event_set::event_set() : ready_(capacity) {
    fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (fd_ < 0) log_message(log_category::general, 0, "epoll_create1 failed with errno %d", format_arg_int(errno));
}

event_set::~event_set() {
    if (fd_ >= 0) ::close(fd_);
}

bool event_set::add(int fd, uint64_t token) {
    if (fd < 0 || fd_ < 0) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = token;
    if (epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &e) == 0) {
        members_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // A descriptor already in the set just takes the new token, so members_ is not raised again.
    return errno == EEXIST && epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &e) == 0;
}

void event_set::remove(int fd) {
    if (fd < 0 || fd_ < 0) return;
    if (epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr) == 0) members_.fetch_sub(1, std::memory_order_relaxed);
}

int event_set::wait(int timeout_ms) {
    if (fd_ < 0) return -1;
    return epoll_wait(fd_, ready_.data(), capacity, timeout_ms);
}
