// Load shedding of new REGISTERs on the thread that reads them from the SIP
// UDP sockets, before any hand-over to the server half.
//
// A refusal in the server half costs nearly what a served request costs in
// the halves' hand-overs and wake-ups (read, posted, parsed, answered,
// handed back, sent), so past the knee the refusals themselves eat the core
// that the accepted work needs.  Here a REGISTER is decided as it is read:
// a scan of its header lines finds the Call-ID, the CSeq and whether it
// carries credentials, and a gate of its own (load_shedding.h: the same
// backlog count, share and spells) decides it from how far the halves run
// behind (the oldest command the server half has not taken, the oldest
// report the control half has not taken, and the datagram's own wait in
// the kernel).  A REGISTER it sheds is parsed and answered 503 with
// Retry-After from here, the bytes the server half would have sent, and
// goes no further; one it lets pass is marked so, and the server half does
// not decide it again.
//
// Retransmissions: a request this path let pass is remembered by its
// Call-ID and CSeq for at least the longest gap between a phone's repeats
// (T2, 4 s) and a second more after it or its latest repeat came, so a
// repeat of it goes on to the server half, whose transaction match answers
// or absorbs it; nothing accepted is refused (the keys: repeat_keys.h).
// A REGISTER that this path cannot answer just as the server half would
// goes on unmarked, and the server half decides it as before: one with a To
// tag, a malformed one, one without Via or Call-ID, one of a listed scanner
// user agent, and every one while received REGISTERs (or this source's
// packets) go to the global log or requests to unknown domains are dropped
// for this source.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

enum class receipt_decision : uint8_t {
    handed_on,  // not decided here: the server half decides
    passed,     // decided here and let pass: the server half does not shed it
    shed,       // answered 503 here: goes no further
};

// The decision for one framed datagram of the SIP UDP socket `index` from
// `source`, which waited `waited_ns` in the kernel; `listed` when the IP
// access filter lists the source (white).
receipt_decision shed_on_receipt(int32_t index, const str& datagram, const ip_adr& source, uint64_t waited_ns,
                                 bool listed);

// Requests answered 503 here since start; any thread (statistics).
uint64_t receipt_shed_count();
// Keys of passed requests remembered now (tests).
int64_t receipt_remembered_count();
