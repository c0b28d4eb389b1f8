// Action URLs: the HTTP requests that telephony events send to outside web
// services.  What to send is a JSON parameter block stored in an "acturl_"
// column ("url", "method", "body", "encoding", "headers", "contimeout",
// "readtimeout", "auth", "user", "pass", "region"); the event supplies its
// variables, which replace the "{name}" placeholders of the URL
// (percent-encoded) and of the body (escaped by the block's encoding).
//
// Authentication: HTTP Basic (by "auth" "basic", or a "user" without
// "auth"), a cloud identity token obtained first ("rackspace"), or an
// HMAC-SHA1 signed date ("dnsme", the digest as lower-case hex: raw digest
// bytes could hold CR or LF and break the request).  The cloud identity service has no host
// unless one is set (`set_action_url_identity_host`, for tests): without
// it a "rackspace" block fails as a refused token request would, and
// nothing leaves the machine.
//
// Every request makes one attempt on the outbound HTTP client; the standard
// callback logs the answer.  The authentication headers are never logged.
//
// Hazards: control half only, under `ctrl_run_mutex` (the HTTP client's
// callbacks arrive there too).
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/variable_text.h"
#include "net/http_message.h"

// The domain's events: the answer is logged for the domain when its row
// exists, else only globally.
void send_action_url(int32_t domain, const str& parameters, const variable_map& variables);
// The fail-over monitor's block, without variables.
void send_action_url_without_variables(int32_t domain, const str& parameters);
// A request with the caller's own callback and context.
void action_url_request(int32_t domain, const str& parameters, const variable_map& variables,
                        webclient_callback callback, const str& context);
// The standard callback: "Action URL response" with the body (WEBCLIENT 5).
void action_url_response(const str& context, const str& host, const str& path, int32_t status, const str& body,
                         const http_header_list& headers);
// {"rackspace_requests":N}: the token requests waiting for an answer.
str action_url_stats();

// The "https" host (with port) of the cloud identity service; empty (the
// default) refuses "rackspace" blocks.
void set_action_url_identity_host(const str& host);
