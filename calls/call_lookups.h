// Small decisions that many call paths share: the live legs of a call, the
// language of its prompts, whether an extension can be offered another call
// (call waiting and line limits), the external call reported for an
// extension, and the expansion of an account's destination templates.
//
// Hazards: control half only, under `ctrl_run_mutex`.  `active_external_call`
// clears an expired report (one account-setting write).
#pragma once

#include <cstdint>

#include "core/str.h"

// The lowest leg of the call, other than `skip`, whose state is not
// "terminated"; 0 when none.  A `skip` of 0 skips the call's primary leg.
int32_t first_active_leg(int32_t call, int32_t skip);

// The Call-ID under which the call's records are kept: its "cdrid" (the
// one an attended transfer gives both calls it joins), else its "id".
str call_record_id(int32_t call);

// The party at the far end of the leg's dialog: its "from" when the leg is
// inbound, else its "to".
str leg_remote_party(int32_t leg);

// The name-addr text of scheme:user@host with the display name (none when
// empty).
str make_name_addr(const str& display, const str& scheme, const str& user, const str& host);

// The call's "lang"; else its domain's prompt language (not for call 0);
// else the system's; else "en".
str get_call_language(int32_t call);

// How the call is to be offered to an extension.
struct offer_check {
    bool call_waiting = false;  // honour the account's call-waiting setting
    bool single_call = false;   // any leg of the account refuses the call
    bool external = false;      // the call comes from outside
};

// True when the account may be offered the call: call waiting ("cw"), an
// external call reported elsewhere, and the line limit ("lines", counted in
// distinct calls).  Account 0 may always.
bool extension_can_take_call(int32_t account, const offer_check& check);

// The extension's "extcall" while its "extts" (scheduler clock, 16
// hexadecimal digits) has not passed; else empty, and an expired "extts" is
// cleared.
str active_external_call(int32_t account);

// The template with "$$", "$a"/"$A" (outbound number), "$u"/"$U" (name),
// "$1".."$3" (the account's "param1".."param3") expanded; "$f"/"$F" ends the
// expansion with the user part of `from` alone.  Any other "$x" (or a "$" at
// the end) is dropped.  Empty when the account is 0 or a needed value is
// empty.
str expand_destination_template(const str& text, int32_t account, const str& from);
