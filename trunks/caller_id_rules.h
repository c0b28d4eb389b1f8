// The caller-ID rules: which caller number and display name a call that
// leaves the system presents.
//
// A rule set is rules separated by single blanks (two blanks make an empty
// rule that yields nothing).  A rule is conditions and a source separated by
// ':', the source last: "fax:ext-fani", "!from-trunk:dom-ani",
// "var=ext-ani:length=11:ext-ani", "4*:trunk-ani".  Conditions are read in
// lower case, a leading '!' negating them; the source is read as written,
// and a source that is no keyword is a literal number.  The first rule
// whose conditions hold and whose source yields a number wins.  The trunk's
// "ani_regular" or "ani_emergency" gives the set, else a built-in one; an
// emergency call that no rule serves is served by the ordinary rules.
//
// The only write is an account's new EPID ("ext-epid"), made and stored in
// one hold of the control lock.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct caller_id_request {
    int32_t domain = 0;
    int32_t account = 0;  // the account the call is placed for; 0 allowed
    int32_t trunk = 0;    // the outgoing trunk; 0 for none
    int32_t call = 0;     // the "cobjs" row; 0 reads every column empty
    bool emergency = false;
    bool blocked = false;  // the caller's identity is withheld
    str destination;       // the called number in global form; may be empty
};

struct caller_id {
    str number;
    str display;
};

// Writes `out` and returns true when a rule yields the caller ID; otherwise
// leaves `out` as it was and returns false.  Reached through
// `check_ani_assignment`, which it calls back for the emergency fall-back.
bool select_outbound_ani(const caller_id_request& request, caller_id& out);
