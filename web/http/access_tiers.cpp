// The tier of a request's caller (see the header).
#include "web/http/access_tiers.h"

#include "web/http/basic_credentials.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

access_tier caller_tier(http_request& c, int32_t domain) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return basic_tier(c, b, domain);
    // The domain matters only for credentials; a session's tier is the same whichever domain is
    // asked about.
    return session_tier(c);
}

access_tier session_tier(const http_request& c) {
    return c.has_session() ? tier_of_level(c.get_session().level) : access_tier::anyone;
}
