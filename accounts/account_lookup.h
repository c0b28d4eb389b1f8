// Finding domains and accounts by their names, and the rules for the names
// that may be stored.
//
// Every name of a domain is a "domain_alias" row (domain id, lower-case host
// name); every name of an account is a "user_alias" row (account id, domain
// id, lower-case name).  The lookups are plain reads over the value indexes
// of those columns and keep nothing between calls; 0 (or the pair 0, 0)
// means "none" in every result.
//
// Hazards: control half only, under `ctrl_run_mutex` (the table reads
// assert it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// An account found under one of its names: the account id and the id of the
// "user_alias" row it was found by; both 0 when none.
struct account_alias {
    int32_t account = 0;
    int32_t alias = 0;
};

// The domain of that name (lower-cased); for a non-empty name that is no
// alias, the domain that carries the alias "localhost", if any; 0 for the
// empty name and when nothing matches.
int32_t find_domain(const str& name);
// The domain of that name (lower-cased), without the "localhost" fallback.
int32_t find_domain_exact(const str& name);
// The enabled account of that name (lower-cased) in the domain; 0 when there
// is none or the account is disabled.
int32_t find_account(int32_t domain, const str& name);
// The same for a name compared byte for byte (the caller lower-cases), with
// the alias row it was found by.
account_alias find_account_alias(int32_t domain, const str& name);
// The same over the aliases of every domain (the lowest alias row wins).
account_alias find_account_alias_any_domain(const str& name);
// Every enabled account of any domain that a name compared byte for byte
// (the caller lower-cases) names, in the order of their alias rows.
std::vector<int32_t> find_accounts_any_domain(const str& name);
// The account of a "user@domain" text (fields split at '@'); the
// "localhost" fallback of `find_domain` applies.
int32_t find_account_by_address(const str& address);
// True when the account's "disabled" is exactly "true".
bool account_is_disabled(int32_t account);
// "<sip:user@domain-name>" for a user part in the domain.
str domain_user_uri(int32_t domain, const str& user);

// Whether a (lower-cased) name may be stored as a domain name: labels of
// 'a'..'z' and '0'..'9' joined by single dots, with inner hyphens not next to
// a dot; a trailing dot is allowed.
bool valid_domain_name(const str& name);
// Whether a name may be stored as an account name: '+' followed by digits,
// or only 'a'..'z', '0'..'9', '_', '+', '-' and '.'.
bool valid_account_name(const str& name);
