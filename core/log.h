// Logging: categories, levels and the calling convention.
//
// Every message belongs to a category and has a level from 0 (most
// important) to 9.  Test first, format once, then add:
//
//   if (log_enabled(log_category::sip, 5))
//       log_add_message_global(log_category::sip, 5, 0, str("...", ...), str());
//
// Stand-in: thresholds and the test only; messages go to standard error.
// The logging service with its in-memory logs, file and syslog replaces it.
#pragma once

#include <cstdint>

#include "core/str.h"

enum class log_category : int32_t {
    general = 0, sip = 1, media = 2, app = 3, email = 4, webserver = 5, reg = 6, snmp = 7, trunk = 8, soap = 9,
    prov = 10, webclient = 11, pstn = 12, tls = 13, ldap = 14, packets = 15, config = 16, acme = 17, dns = 18,
    bill = 19, script = 20, csta = 21, crm = 22, rps = 23,
};
constexpr int log_category_count = 24;

extern bool logging_active;

bool log_enabled(log_category category, int level);
void log_add_message_global(log_category category, int level, int32_t domain, const str& text,
                            const str& attachment);
// The global threshold of a category from a setting's text.
void set_log_level(log_category category, const str& text);
