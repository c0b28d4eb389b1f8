// The billing data of a domain over REST: /rest/domain/{domain}/billing,
// for the domain's administrators and the system administrators.  The
// billing script keeps the data and answers: GET asks it to "retrieve",
// POST to do the query's "action" ("update" when absent or empty) with
// the body.  The connection waits for the script's answer, which comes
// through `answer_billing_request`.  When no bill function runs (no
// script, or its bill function missing or failing) GET answers 204 (no
// data: billing is not set up) and POST 501.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_billing(http_request& connection, int32_t domain, const str& method, const str& body,
                         const str& query);
// The script's answer for the waiting connection: 200 "Ok" with the JSON
// body, any other status 404 "Not Found" with an empty body; nothing when
// the connection is gone.
void answer_billing_request(int32_t connection, int32_t status, const str& body);
