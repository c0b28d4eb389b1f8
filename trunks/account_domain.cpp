#include "trunks/account_domain.h"

#include "core/time_zone.h"

int32_t account_domain(int32_t) { return 0; }

void install_time_zone_account_domain() { set_time_zone_account_domain(account_domain); }
