// The global form of the numbers that trunks hand over: "+", country code and
// national number, by the number format an administrator chose for the trunk
// ("nanpa", "aus", "row", "noplus", "no0" or the national rules).
//
// `format_number` is a pure text rule (the server half's trunk
// identification runs it with domain 0); only its last rule consults the
// national numbering through the account services.  The others read trunk
// and domain rows: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/name_addr.h"

// The number in global form where a rule of the format applies, else the
// number unchanged (with its punctuation).  A number that begins with "+",
// holds a character other than digits and ". -()", or has fewer than six
// digits is never changed.
str format_number(int32_t domain, const str& number, const str& format, const str& country_code,
                  const str& area_code);

// `format_number` by the trunk's "glob", its country and area code, or both
// of its domain's when the trunk sets neither.
str format_number_for_trunk(int32_t trunk, const str& number);

// The address with its user part freed of fill characters and the domain's
// outbound prefix, in global form (by the trunk's format, or the domain's
// numbering without trunk), in the domain's namespace ("sip", the domain's
// name as host) and with a display name from the domain's accounts, address
// book or the number's display form.  Parameters and tag are not kept.
name_addr number_in_context(int32_t domain, int32_t trunk, const name_addr& address);
