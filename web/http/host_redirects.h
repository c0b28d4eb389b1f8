// The early stages of the request dispatcher that look only at the host a
// request names and whether its connection is encrypted: refusing host
// names that belong to no domain (`ignore_wrong_domain`), answering a
// browser's insecure-request upgrade with 307, and moving plain requests
// to HTTPS with 301 and Strict-Transport-Security when `hsts` is set.
// Neither redirect is ever sent over TLS.  Each returns whether it
// answered.  Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

bool refuse_unknown_host(http_request& connection, const str& target);
bool upgrade_insecure_request(http_request& connection, const str& head);
bool redirect_to_https(http_request& connection, const str& target);
