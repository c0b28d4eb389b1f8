// The variables of one outgoing trunk call that the trunk's header
// templates (trunks/header_templates.h) may name: the destination, the
// domain, the calling account, the trunk's registration settings, the kind
// of call, the names and numbers of the call's From and To and of the
// identities the caller presented, the caller ID the caller-ID rules choose,
// and the caller's location.  The names are the administrators' vocabulary
// and fixed.
//
// Many values come from the caller (display names, From users): the headers
// built from them are checked before they are sent
// (trunks/trunk_call_headers.h).
//
// Hazards: control half only, under `ctrl_run_mutex`; the caller-ID choice
// may store a new EPID for the account.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "trunks/caller_id_rules.h"
#include "trunks/header_templates.h"

struct trunk_call_request {
    int32_t trunk = 0;
    int32_t domain = 0;
    int32_t account = 0;  // the calling account; 0 for none
    int32_t call = 0;     // the "cobjs" row
    str destination;      // the Request-URI the dial plan chose
    bool blocked = false; // the caller's identity is withheld
};

void build_header_variables(const trunk_call_request& request, header_variables& variables);

// The family of one name-addr under `prefix`: -display, -scheme, -user-raw,
// -user, -host, -hostport, -uri-raw, -port (empty), -uri, -noclip and the
// prefix itself; with `use_number` the styled `number` is the family's
// number and "-number".
void add_name_addr_variables(const str& prefix, const str& value, header_variables& variables, int32_t call,
                             int32_t trunk, const str& number, bool use_number);

// The caller ID the call presents on its trunk (the caller-ID rules and the
// DID policy) for the called number in global form.
caller_id trunk_caller_id(const trunk_call_request& request, const str& destination);

// The account's location row: an extension's own when that row exists in
// the domain, else the domain's default under the same test, else 0.
int32_t account_location(int32_t domain, int32_t account);
