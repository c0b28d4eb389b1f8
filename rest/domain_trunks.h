// The trunks of a domain: /rest/domain/{domain}/domain_trunks lists the
// trunks the domain can use (its own, "own":true, and the global trunks of
// other domains), creates and changes trunks (with their inbound numbers),
// deletes them and restarts a trunk's registration; /rest/domain/{domain}/
// edit_trunk/{trunk} reads every setting of one trunk, defaults filled in
// for empty ones, and writes settings back.
//
// Tenancy: only a system administrator writes a trunk's "global" (another
// domain's administrator would offer his trunk to every domain); a
// registration restart applies to a trunk of the domain (a system
// administrator may name any); `edit_trunk` reads a trunk of the domain or
// a global trunk, and writes only a trunk of the domain.  Encrypted
// columns (the registration password) are never answered.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/str.h"

struct http_request;

// The values a trunk's empty columns are answered with, by value.
struct trunk_column_default {
    const char* value;
    std::initializer_list<const char*> columns;
};
inline const trunk_column_default trunk_defaults[] = {
    {"false", {"global",  "trusted",  "redirect",    "rfcrtp",         "behind_nat", "rtcpxr",         "analog",
               "ice",     "use_epid", "dtmf",        "pidflo",         "info_agent", "reregister_dns", "use_history",
               "ring180", "dis",      "interoffice", "ignore_18x_sdp", "teams",      "codec_lock",     "tel"}},
    {"true", {"prack", "use_uuid", "t38_enabled", "earlymedia", "spam"}},
    {"never", {"failover"}},
    {"500 Line Unavailable", {"cobusy"}},
    {"3600", {"expires"}},
    {"128", {"fraction"}},
    {"10", {"minimum"}},
};

void rest_domain_trunks(http_request& connection, int32_t domain, const str& method, const str& body, const str& query);
void rest_domain_edit_trunk(http_request& connection, int32_t domain, const str& method, const str& body,
                            const str& trunk);
