#include "accounts/account_settings.h"

#include "core/time_zone.h"

str get_account_setting(int32_t, const str&) { return str(); }

void install_time_zone_account_setting() { set_time_zone_account_setting(get_account_setting); }
