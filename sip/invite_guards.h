// The two guards a new INVITE passes before it may open a call: the rate of
// admitted INVITEs (setting max_udp_invite, per 1000 ms, every transport)
// and the media thread's load (setting performance_limit, percent).
//
// The rate guard is a fixed ring of 256 time stamps on the scheduler clock
// with a head and a tail index: a check costs no allocation and at most one
// pass over the stamps that left the window.  At most N + 1 INVITEs pass in
// any 1000 ms (the count is taken before the new one), never more than 254;
// a refused INVITE is not recorded.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when the INVITE must be refused; records the admission otherwise.
bool invite_rate_guard();
// Forgets every recorded admission (the server half's reset, tests).
void reset_invite_rate_guard();
// True when the media load is above the limit: logs it and asks for the
// administrator's e-mail naming the call's From and To.
bool cpu_limit_exceeded(const str& from, const str& to);

// What the guards need of the call ports (media).  Empty: no legs.
struct invite_guard_services {
    // Entries of the call ports' Call-ID map (one per port in use).
    int32_t (*call_legs)() = nullptr;
};
invite_guard_services& invite_guard_services_to_install();
