// The outbound HTTP client: a GET of a URL, a POST of a document.
//
// Stand-in for the outbound HTTP client with its connections, time-outs and certificate checks.
// As far as the performance probe needs it: requests are recorded and
// logged but never sent and never answered.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

// The completion of a request: its context, two further texts of the
// request, the HTTP status, the body and the response headers.
using webclient_callback = void (*)(const str& context, const str& a, const str& b, int32_t status, const str& body,
                                    const str& headers);

struct webclient_request {
    str method;  // "GET", "POST"
    str scheme;  // "http", "https"
    str host;
    str path;
    str body;
    std::vector<std::pair<str, str>> headers;
    int32_t connect_timeout_ms = 15000;
    int32_t answer_timeout_ms = 15000;
};

// A GET of the URL with "Accept: */*".
void webclient_get_url(int32_t domain, const str& context, const str& url, webclient_callback done);
// Queues the request.
void webclient_send(const webclient_request& request, webclient_callback done);

// What was asked so far (tests): the number of requests and the last one,
// with a GET's URL in `path` and its context in `body`.
int32_t webclient_request_count();
const webclient_request& webclient_last_request();
