#include "billing/cdr_delivery_log.h"

#include "core/log.h"

void log_cdr_delivery(int32_t domain, const str& line, const str& detail) {
    if (log_enabled(log_category::soap, 9)) log_add_message_global(log_category::soap, 9, domain, line, detail);
    if (domain > 0 && log_enabled_domain(log_category::soap, 9, domain))
        log_add_message_domain(log_category::soap, 9, domain, line, detail);
}
