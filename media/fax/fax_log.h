// The fax cores' log lines: category MEDIA, to the global log when the level
// is enabled globally and to the domain's log when a domain is known and
// enabled for it.  The text is built only when one of the two takes it.
#pragma once

#include <cstdint>

#include "core/log.h"
#include "core/str.h"

inline bool fax_log_wanted(int level, int32_t domain) {
    return log_enabled(log_category::media, level) ||
           (domain > 0 && log_enabled_domain(log_category::media, level, domain));
}

inline void fax_log_add(int level, int32_t domain, const str& text) {
    if (log_enabled(log_category::media, level))
        log_add_message_global(log_category::media, level, domain, text, str());
    if (domain > 0 && log_enabled_domain(log_category::media, level, domain))
        log_add_message_domain(log_category::media, level, domain, text, str());
}

// Usage: FAX_LOG(9, domain, str("...", format_arg_int(n)));
#define FAX_LOG(level, domain, text)                                   \
    do {                                                               \
        if (fax_log_wanted((level), (domain))) fax_log_add((level), (domain), (text)); \
    } while (0)
