// The tiers of callers (see the header).
#include "web/http/access_tiers.h"

#include "core/str.h"
#include "web/http/basic_credentials.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

access_tier tier_of_level(int32_t level) {
    return level >= session_level_super_admin && level < session_level_none ? static_cast<access_tier>(level)
                                                                            : access_tier::anyone;
}

str tier_record(access_tier tier) { return str(static_cast<int32_t>(tier), 0); }

access_tier recorded_tier(const str& record, access_tier unrecorded) {
    if (record.length() == 1 && record.at(0) >= '0' && record.at(0) <= '3') return tier_of_level(record.at(0) - '0');
    return unrecorded;
}

const char* tier_name(access_tier tier) {
    switch (tier) {
        case access_tier::super_admin:
            return "super_admin";
        case access_tier::system_admin:
            return "system_admin";
        case access_tier::domain_admin:
            return "domain_admin";
        case access_tier::user:
            return "user";
        case access_tier::anyone:
            return "anyone";
    }
    return "anyone";
}

access_tier caller_tier(http_request& c, int32_t domain) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return basic_tier(c, b, domain);
    return session_tier(c);
}

access_tier session_tier(const http_request& c) {
    return c.has_session() ? tier_of_level(c.get_session().level) : access_tier::anyone;
}
