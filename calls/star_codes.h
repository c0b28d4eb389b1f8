// The star codes of a domain: the feature codes users dial from their
// phones (park and retrieve, pickup, forwarding, do-not-disturb, ...).
// Each domain keeps its own set in the "code_*" columns of its row; an
// empty code is switched off and never matches.
//
// This file owns the tests that tell a star code from a number, and
// `handle_star_code`, which carries out the codes that act on other calls
// (retrieve from an orbit or from the user's own mailbox, directed and
// undirected pickup, pickup of the user's own trunk leg, connect to a leg)
// and hands every other code to the star-code application ("starcode").
// Nothing is kept between calls: every decision reads the rows as they are
// at the moment of dialling, and a code that is a prefix of another is
// taken by the earlier test.
//
// Hazards: control half only, under `ctrl_run_mutex`.  `handle_star_code`
// moves legs between calls and hangs calls up: the dialling call object may
// be gone when it returns.
#pragma once

#include <cstdint>

#include "core/str.h"

// What the star codes need of the park orbits and call pickup, which live
// above the call routing; an absent service finds nothing.
struct star_code_services {
    // The call object parked on the named orbit or IVR node that the user
    // may retrieve (empty name: the first occupied orbit of the user's
    // list); 0 when none.
    int32_t (*find_parked_call)(int32_t user, int32_t leg, const str& orbit) = nullptr;
    // The leg of a ringing call of the named account that the user may pick
    // up (`report`: log an account kind that cannot be picked up); 0 when
    // none.
    int32_t (*directed_pickup)(int32_t user, int32_t leg, const str& target, bool report) = nullptr;
    // The leg of any ringing call in the user's pickup scope; 0 when none.
    int32_t (*undirected_pickup)(int32_t user, int32_t leg) = nullptr;
};
star_code_services& star_code_services_to_install();

// True when `code` is not empty and `text` begins with it.
bool starts_with_code(const str& text, const str& code);
// Whether dialling must treat the number as a star code (a "*" first, or
// one of the domain's codes that may lack it) or as an emergency number;
// only for an emergency number is `emergency_index` set to its position.
bool is_star_or_emergency_number(int32_t domain, const str& number, int32_t& emergency_index);
// Whether the code is one that the star-code application takes.  A domain
// with a do-not-call code takes every code that reaches this test.
bool match_star_code(int32_t domain, const str& code);
// Carries the code out for the dialling call `call` (primary leg `leg`) of
// `user`; false only when the code matches none of the domain's codes (the
// caller then dials it as a number).  A failed direct action hands the code
// to the star-code application: the call is never left without one.
bool handle_star_code(int32_t call, int32_t leg, int32_t user, int32_t domain, const str& code);
// Whether some leg of the account runs through a trunk.
bool extension_has_trunk_leg(int32_t account);
