// CDR format strings: literal text with "$" variables for the values of a
// leg's record, as the TCP CDR targets ("cdr_format", "$w$5g$10c$5d" by
// default, or the target's own) and the CDR files ("file_format") write
// their lines.  A variable is "$", an optional width, then one letter or a
// "(name)": $d, $5d, $(duration), $5(duration).  A width right-aligns the
// value in exactly that many characters, cutting a longer one from the
// left; "$$" is a "$"; an unknown variable gives nothing.  CR and LF of a
// value become blanks, so a line stays one record.  "$(sip_referred_by)"
// and "$(referred_by)" name who transferred the call (its name-addr, its
// user part), empty for a call nobody transferred.
//
// Hazards: control half only, under `ctrl_run_mutex` (account and trunk
// rows are read).
#pragma once

#include <cstdint>

#include "billing/leg_cdr.h"
#include "core/str.h"

str expand_cdr_format(const str& format, const leg_cdr& record);
// Width 0: the value; else the value right-aligned in `width` characters,
// only its last `width` kept.
str pad_cdr_field(const str& value, int32_t width);
// The user part (a "tel" URI's number) of the name-addr's URI, with "@" and
// the lower-case host when asked; the domain's word for an anonymous
// caller when the text is empty or has no user part.
str cdr_party_user(int32_t domain, const str& address, bool with_host);
// The name of the account whose id the text holds; empty for an empty text.
str cdr_account_name(const str& account);
// Milliseconds as whole seconds, rounded; empty stays empty.
str cdr_rounded_seconds(const str& milliseconds);
