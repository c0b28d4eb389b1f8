// The two guards a new INVITE passes before it may open a call: the rate of
// admitted INVITEs (setting max_udp_invite, per 1000 ms, every transport)
// and the media thread's load (setting performance_limit, percent).
//
// The rate guard keeps the INVITEs it admitted within the last 1000 ms in a
// fixed ring of 256 entries (time stamp on the scheduler clock, source
// address, whether the source was trusted) with a head and a tail index: a
// check costs no allocation and one pass over the window.  With N the
// setting, the count taken before the new INVITE:
//  - never more than 254 pass in any 1000 ms;
//  - one source address has at most N + 1 of them;
//  - sources that are neither listed by the IP access filter nor
//    authenticated by their transport share at most N + 1, and one such
//    address at most N / 2 + 1 of those.
// So a flood from one address is refused by its own share first: it leaves
// room to the other unlisted sources, and it never stops a registered phone
// or a trunk from calling.  A refused INVITE is not recorded.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

// True when the INVITE from the source (its address counts, not its port)
// must be refused; records the admission otherwise.  `trusted`: the source
// is listed by the access filter or authenticated by its transport.
bool invite_rate_guard(const ip_adr& source, bool trusted);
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
