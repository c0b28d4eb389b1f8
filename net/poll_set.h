// The descriptor set of one event loop.
//
// Each loop owns one poll_set and in every pass: `clear`, one `add` per
// socket with its read and write interest, releases its half's lock, `wait`,
// retakes the lock, then asks `readable` and `writable` socket by socket.
// Adding and asking are constant-time array operations: `index` maps a
// descriptor number to its slot.  Neither array shrinks, so once a loop has
// reached its size a pass allocates nothing.
//
// A descriptor whose poll result is an error or hang-up (POLLERR, POLLHUP,
// POLLNVAL) counts as readable: its owner then reads, meets the error or the
// end of the stream and closes it.  Otherwise poll would report the same
// condition at once in every pass and the loop would spin.
//
// No lock: a set belongs to the thread of its loop.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

class poll_set {
public:
    // Forgets every descriptor; the slots keep their storage.
    void clear();
    // A negative descriptor is ignored.  The same descriptor added twice in
    // one pass takes two slots and the queries answer from the later one.
    void add(int fd, bool read, bool write);
    // poll() over the descriptors added since `clear`: the number of ready
    // slots, 0 on time-out, -1 with errno on failure.  With no descriptor it
    // sleeps for the time-out and returns 0.
    int wait(int timeout_ms);
    // POLLIN (or an error or hang-up) reported for the descriptor.
    bool readable(int fd) const;
    // POLLOUT reported for the descriptor.
    bool writable(int fd) const;
    bool empty() const { return count_ == 0; }
    int32_t size() const { return count_; }

private:
    bool has(int fd, short events) const;

    int32_t count_ = 0;
    std::vector<pollfd> slots_;
    std::vector<int32_t> index_;  // by descriptor: its slot this pass, or -1
};
