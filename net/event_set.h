// An epoll set kept from pass to pass: the descriptors of a loop that holds
// many sockets, most of them quiet (the media sockets of the call ports).
//
// A socket joins when it opens and leaves when it closes, so a wait costs
// the kernel work of the sockets that have input, not of all of them, and
// nothing is rebuilt between waits.  Each member carries a 64-bit token
// that its owner chooses (which object and which of its sockets); a wait
// hands back the tokens of the ready members.  Level-triggered: a member
// whose input was not read is reported again by the next wait.
//
// Hazards: a token handed back by a wait may name a socket that was closed
// since (and its descriptor number reused), so the owner checks that the
// token still names an open member before it reads.  A descriptor closed
// without `remove` leaves the kernel's set by itself (the set holds no
// other reference to it).
//
// Adding and removing may happen from any thread while another waits (the
// kernel orders them); `wait` belongs to one thread.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <vector>

class event_set {
public:
    event_set();
    ~event_set();
    event_set(const event_set&) = delete;
    event_set& operator=(const event_set&) = delete;

    // Read interest in the descriptor with this token; a member already in
    // the set takes the new token.  False when the kernel refuses.
    bool add(int fd, uint64_t token);
    void remove(int fd);
    // Members in the set.
    int32_t size() const { return members_.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }

    // Waits at most `timeout_ms` (0: only looks) for input: the number of
    // ready members (their tokens by `token`), 0 on time-out, -1 with errno
    // on failure.  At most `capacity` members are reported per wait.
    int wait(int timeout_ms);
    uint64_t token(int i) const { return ready_[static_cast<size_t>(i)].data.u64; }
    static constexpr int capacity = 1024;

private:
    int fd_ = -1;
    std::atomic<int32_t> members_{0};
    std::vector<epoll_event> ready_;
};
