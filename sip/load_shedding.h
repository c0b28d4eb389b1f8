// Load shedding: new requests answered early and cheaply while the core is
// full.
//
// The server half runs behind when the command it is handling waited
// longer than `shed_wait_ms` since it arrived (a UDP packet's wait in the
// kernel before the control half read it included); the control half runs
// behind when its oldest report waited that long.  A pause of the whole
// process (a machine busy with other work) leaves a few late requests
// behind it, not a backlog: the core counts as full only once
// `shed_backlog_requests` requests in a row that would open a transaction
// found either half that far behind.  While it is, a share of the requests
// that would open a new REGISTER or INVITE transaction (no To tag, no call
// port) is answered at once with 503 "Service Unavailable" and a
// Retry-After (RFC 3261 section 21.5.4), without a transaction, binding or
// call port, so that the work already accepted finishes in time instead of
// all of it arriving late.  The share rises with the wait: none at
// `shed_wait_ms`, all from `shed_hard_wait_ms` on, in between in
// proportion; so a core a little over its capacity sheds a little, the
// excess, and serves the rest.  The refusals are spread evenly over the
// requests (every fourth at a quarter), not bunched.  A request that
// carries credentials answers a challenge this system gave and finishes an
// exchange already begun: it is shed only from `shed_hard_wait_ms` on.
// Retransmissions of requests in progress never get here: the transaction
// match absorbs them first.  A spell of shedding is logged when it begins
// and, with its count, once a second has passed without a refusal.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/sip_message.h"

constexpr int32_t shed_wait_ms = 50;
constexpr int32_t shed_hard_wait_ms = 200;
constexpr int32_t shed_backlog_requests = 64;

// True when the request was shed (answered 503 here); false when it goes on.
bool shed_new_request(const sip_message& request);
// 503 "Service Unavailable" with a Retry-After of 5 to 14 s (spread so that
// the refused senders do not all return at once), sent back the way the
// request came without a transaction: the refusal keeps nothing.
void answer_overloaded(const sip_message& request);
// Requests shed since start (statistics and tests).
uint64_t shed_request_count();
