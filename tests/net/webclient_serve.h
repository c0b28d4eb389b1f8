// The loop that serves the HTTP client in tests that run no main loop: it
// polls the client's sockets (and the resolver's test transport when open)
// with short real waits, moves the hand clock by `step_ms` per round and
// runs the timers that are due, until `done` holds or `limit_ms` of real
// time passed.
#pragma once

#include <functional>

#include "core/timer.h"
#include "net/webclient.h"
#include "tests/hand_clock.h"
#include "tests/net/dns_test_util.h"

inline bool serve_webclients_until(const std::function<bool()>& done, uint64_t limit_ms, int step_ms = 0) {
    uint64_t end = real_ms() + limit_ms;
    while (!done() && real_ms() < end) {
        poll_set set;
        webclient_poll_fill(set);
        int dns = dns_test_transport::socket().fd();
        if (dns >= 0) set.add(dns, true, false);
        set.wait(10);
        if (dns >= 0 && set.readable(dns)) {
            str datagram;
            ip_adr source;
            while (dns_test_transport::socket().receive(datagram, source))
                server_dns_resolver.on_pdu_available(datagram, source);
        }
        webclient_poll_serve(set);
        advance_clock_ms(step_ms);
        run_due_timers(http_thread_queue);
    }
    return done();
}
