// Finding domains and accounts by name, and the account facts that the
// table database asks for.
//
// Stand-in for the account lookups of the account services.
// The least of them, straight over the "users", "user_alias", "domains" and
// "domain_alias" tables.
#pragma once

#include <cstdint>

#include "core/str.h"

// The domain of that name or alias (lower-cased); 0 when none.
int32_t find_domain(const str& name);
// The account of that name (lower-cased) in the domain; 0 when there is no
// such alias or the account is disabled (users.disabled is "true").
int32_t find_account(int32_t domain, const str& name);
// The account of a "name@domain" text; 0 when either is not found or the
// text has no "@".
int32_t find_account_by_address(const str& address);
// True when the account's users row has the type "srvflags".
bool account_is_service_flag(int32_t account);
// The domain of the users row whose type is the table name and whose id is
// the row id; 0 when no users row matches.
int32_t typed_row_domain(int32_t row, const str& table);
