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
// New REGISTERs over UDP are decided earlier still, on the thread that
// reads them (receipt_shedding.h), with a gate of their own that follows
// the same rules; the server half does not decide those again.
//
// `shed_new_request` and `answer_overloaded`: server timer thread, under
// srv_run_mutex.  A `shed_gate` belongs to the thread that uses it.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/sip_message.h"

constexpr int32_t shed_wait_ms = 50;
constexpr int32_t shed_hard_wait_ms = 200;
constexpr int32_t shed_backlog_requests = 64;

// The decision for the requests that would open a transaction, in the order
// they come: the backlog count, the share owed and the spell of shedding.
class shed_gate {
public:
    // True when the request is to be shed, given how far the core runs
    // behind now and whether the request carries credentials; a request not
    // to be shed may end a spell (logged).
    bool due(uint64_t behind_ns, bool credentials);
    // Counts a refusal that `due` asked for, and logs a spell's start.
    void count_shed(uint64_t behind_ns);
    // `due`, and when so `count_shed`.
    bool decide(uint64_t behind_ns, bool credentials) {
        if (!due(behind_ns, credentials)) return false;
        count_shed(behind_ns);
        return true;
    }
    // Requests this gate shed since start.
    uint64_t shed() const { return shed_; }

private:
    bool share_due(uint64_t behind_ns);

    uint64_t shed_ = 0;
    uint64_t spell_start_ = 0;  // `shed_` when the present spell began
    uint64_t last_shed_ns_ = 0;
    int32_t late_in_a_row_ = 0;  // up to shed_backlog_requests
    // The new requests' shares summed while the core is full; a request is
    // shed each time the sum reaches a whole one, which spreads the
    // refusals evenly.
    uint64_t owed_ = 0;
    bool shedding_ = false;
};

// True when the request carries digest credentials (Authorization or
// Proxy-Authorization).
bool carries_credentials(const sip_message& request);

// True when the request was shed (answered 503 here); false when it goes on.
bool shed_new_request(const sip_message& request);
// 503 "Service Unavailable" with a Retry-After of 5 to 14 s (spread so that
// the refused senders do not all return at once), sent back the way the
// request came without a transaction: the refusal keeps nothing.
void answer_overloaded(const sip_message& request);
// That answer's channel items (`sip_message::print`), for the request as
// received (its top Via with received and rport), with compact header
// names or not.  Any thread.
str overloaded_answer(const sip_message& request, bool compact);
// Requests shed since start, on receipt and in the server half (statistics
// and tests).
uint64_t shed_request_count();
