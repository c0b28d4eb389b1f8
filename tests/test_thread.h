// The threads a test starts beside its own (a peer command waited for on a
// thread while the case serves or probes, a client against a server loop).
//
// A process starts with locking off (core/named_mutex.h): every lock
// returns at once, the string pools' shared lists included, and those lists
// serve every allocation of the test process (the global operator new), so a
// second thread that allocates beside the first corrupts them at random, a
// crash minutes later in an unrelated place.  A thread started here
// switches locking on first, as start-up does before the server's threads;
// the case joins its threads, and once they have all ended the harness
// (tests/test_main.cpp) switches it off again for the next case.
// Everything is inline.
#pragma once

#include <thread>
#include <utility>

#include "core/named_mutex.h"

template <class F>
std::thread test_thread(F&& body) {
    locking_disabled = false;
    return std::thread(std::forward<F>(body));
}
