// What kind an account is, the enabled accounts of a selection, durations
// written with a unit, and names that belong to no account.
//
// An account's kind is its "users" row's "type", spelled as the table that
// holds the kind's own row and compared exactly.  Nothing here writes a row
// or remembers anything between calls.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

class name_addr;

// One predicate per kind; account 0 (and an account without a row) is of no
// kind.
bool account_is_extension(int32_t account);
bool account_is_attendant(int32_t account);
bool account_is_acd(int32_t account);
bool account_is_hunt_group(int32_t account);
bool account_is_hoot(int32_t account);
bool account_is_orbit(int32_t account);
bool account_is_conference(int32_t account);
bool account_is_ivr_node(int32_t account);
bool account_is_service_flag(int32_t account);
bool account_is_calling_card(int32_t account);
bool account_is_alert(int32_t account);

// The "users" rows whose column(s) hold the value(s), less the disabled ones
// ("disabled" exactly "true"), in id order.
id_set select_enabled_accounts(const str& column, const str& value);
id_set select_enabled_accounts2(const str& column1, const str& value1, const str& column2, const str& value2);

// Seconds of a duration: a whole number with an optional unit "s", "m", "h",
// "d" or "w" (lower case) after it; blanks around are ignored, text that is
// no number counts 0.  Results beyond 32 bits are clamped.
int32_t parse_duration(const str& text);

// True when the address's user part names no account of the domain and is
// no plausible number: anything but digits (with one leading '+'), or at
// most two characters.
bool is_unknown_name_address(int32_t domain, const name_addr& address);

// The bindings through which the enabled extensions of the domain can be
// called now (expired ones are deleted on the way).
int32_t count_domain_registrations(int32_t domain);

// The domain of the account whose kind is the table name and whose kind row
// is that row; 0 when no account has that row.
int32_t typed_row_domain(int32_t row, const str& table);
