// The domain and the primary name of an account.
//
// Stand-in: the least of the account services of the trunk and dial-plan
// code, straight over the "users" and "user_alias" tables.  Those services
// replace it.
#pragma once

#include <cstdint>

#include "core/str.h"

// The account's domain id: users.domain; when that is 0, the domain of the
// account's primary alias, which is then written back into users.domain.
// 0 for account 0 and for an account without one.
int32_t account_domain(int32_t account);
// The name of the account's primary alias; "" when the users row does not
// exist.
str account_name(int32_t account);

// "name@domain" of the account: its primary alias name and the name of its
// domain.
str account_address(int32_t account);

// Gives the time-zone code the account domains.  Called once at start-up.
void install_time_zone_account_domain();
// Gives the table database the account services (owning domains and the
// translation of row references).  Called once at start-up.
void install_db_account_services();
// Gives the database start-up the account address.  Called once at start-up.
void install_trunk_start_services();
