// Creating domains, replacing their names, and the default star codes.
//
// A domain is a "domains" row with one "domain_alias" row per host name
// (lower case), the first being its primary name.  Both operations check the
// whole list before they write anything and answer with a result word:
// "ok" is the only success.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// Creates a domain from its names: "empty" for no name, "name" when a name
// is no valid domain name, "exists" when another domain has one of them;
// else the row with its defaults (fresh provisioning secrets, mailbox and
// forwarding defaults, park orbits, star codes), its aliases, the server
// half told, certificates ordered and the default group made, and "ok".
str create_domain(const std::vector<str>& names);
// Replaces every name of the domain: "empty", "invalid" (a name that is no
// valid domain name or belongs to another domain, or a domain that does
// not exist), else "ok".
str set_domain_names(int32_t domain, const std::vector<str>& names);
// Gives the domain a new primary name (lower-cased), keeping its other
// names: "name" when it is no valid domain name, "exists" when another
// domain has it (the checks of `create_domain`), else "ok", also when the
// name is the domain's own already.
str rename_domain(int32_t domain, const str& name);
// True when the (lower-case) name is no alias, or an alias of this domain.
bool domain_alias_free_for(int32_t domain, const str& name);
// Writes the default code of every star-code column and saves the row.
void set_default_star_codes(int32_t domain);
