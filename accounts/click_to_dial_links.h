// Links into the web interface that mails and pages hand out.
//
// Stand-in for the web links and click-to-dial of domains.
// The base is the setting `c2d_root` as it stands, else "http://localhost";
// the domain's own host, its certificates and the server's listeners are
// not consulted yet.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The base URL of the domain's web interface, without a trailing "/" ("-"
// when `c2d_root` says so: links are then relative).
str domain_base_url(int32_t domain);
// The page "remote_call.htm" with the account's "name@domain" as "user" and
// the destination as "dest", both URL-encoded.
str click_to_dial_link(int32_t account, const str& destination);
