// The descriptor set of one event loop.
//
// Stand-in: add, wait and the readable test, as the server half's network
// thread needs them.  The network transport's poll set replaces it.
#pragma once

#include <poll.h>

#include <vector>

class poll_set {
public:
    void clear() { fds_.clear(); }
    // A negative descriptor is ignored.
    void add(int fd, bool read, bool write);
    // Polls the descriptors for at most `ms` milliseconds: negative on error
    // (errno set), 0 on time-out, else the number of ready descriptors.  With
    // no descriptor it sleeps for the time-out and returns 0.
    int wait(int ms);
    // True when the last wait reported the descriptor readable.
    bool readable(int fd) const;
    bool empty() const { return fds_.empty(); }

private:
    std::vector<pollfd> fds_;
};
