// Where a call from a trunk goes: the trunk's destination rules
// ("dial_extension") turn the called number (or the To, caller or Diversion
// address, the caller's display name or host, or the trunk's leg count) into
// an account of the trunk's domain, of any domain for a trunk shared by all
// domains, or an outside destination for an inter-office trunk.
//
// The rules are a blank-separated list: "!" alone (the default
// destination), plain account names, and rewrite rules "dPATTERNdREPLdFLAGSd"
// with an optional fallback name as fourth field.  Rules come from the
// administrator; the texts they are matched against come from the caller
// and are bounded by the matcher.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/name_addr.h"
#include "sip/sip_uri.h"

struct trunk_destination {
    int32_t domain = 0;  // 0 when none
    int32_t account = 0;
    int32_t alias = 0;
    str destination;  // empty when none
};

// The destination of a call from the trunk; all empty when no rule settles
// it.  The addresses are read, not changed.
trunk_destination find_trunk_destination(int32_t trunk, const sip_uri& called, const name_addr& to,
                                         const name_addr& caller, const name_addr& diversion);
