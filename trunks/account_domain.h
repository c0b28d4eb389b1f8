// The domain an account belongs to.
//
// Stand-in: no account table is linked yet, so no account has a domain.
// The account lookups of the trunk and dial-plan services replace it.
#pragma once

#include <cstdint>

// The account's domain id (the users row's domain, else its primary
// alias's); 0 for account 0 and for an account without one.
int32_t account_domain(int32_t account);

// Gives the time-zone code the account domains.  Called once at start-up.
void install_time_zone_account_domain();
