// The tiers of callers (see the header).
#include "web/access_tier.h"

access_tier tier_of_level(int32_t level) {
    return level >= 0 && level < static_cast<int32_t>(access_tier::anyone) ? static_cast<access_tier>(level)
                                                                           : access_tier::anyone;
}

str tier_record(access_tier tier) { return str(static_cast<int32_t>(tier), 0); }

access_tier recorded_tier(const str& record, access_tier unrecorded) {
    if (record.length() == 1 && record.at(0) >= '0' && record.at(0) <= '3') return tier_of_level(record.at(0) - '0');
    return unrecorded;
}

access_tier lowest_tier_storing_at(const str& domain, const str& account) {
    if (!account.empty()) return access_tier::user;
    return domain.empty() ? access_tier::system_admin : access_tier::domain_admin;
}
