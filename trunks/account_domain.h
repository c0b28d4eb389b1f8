// The domain and the primary name of an account.
//
// Stand-in for the account names and addresses of the trunk and dial-plan code.
// The least of them, straight over the "users" and "user_alias" tables.
#pragma once

#include <cstdint>

#include "core/str.h"

// The account's domain id: users.domain; when that is 0, the domain of the
// account's primary alias, which this reader writes back into users.domain
// (the repair of an account whose domain was never recorded; only an
// existing users row is written, none is created).  0 for account 0 and for
// an account without one.
int32_t account_domain(int32_t account);
// The name of the account's primary alias; "" when the users row does not
// exist.
str account_name(int32_t account);

// "name@domain" of the account: its primary alias name and the name of its
// domain.
str account_address(int32_t account);
