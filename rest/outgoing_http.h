// /rest/system/http: the system administrator has the system itself send
// an HTTP or HTTPS request and gets the server's answer back as
// {"code":STATUS,"data":BODY,"headers":[{"name":..,"value":..},..]}.
//
// POST takes {"url", "method" (GET when empty), "body", "header" (lines
// "Name: value", a line beginning with a blank continuing the one before),
// "validate" (check the server's certificate name; true unless false)}.
// The request goes out through the outbound HTTP client with 5 s to
// connect and 5 s to answer, once; the REST request is answered when the
// client calls back, as long as that connection still waits.  A failure of
// the outgoing request is "code" 408 (time-out), 503 (certificate, or a
// full queue, answered at once) and so on, with empty "data" and headers.
//
// Header lines that could break the request's framing are left out: a name
// that is no HTTP token, a value with CR, LF or NUL, and "Host",
// "Content-Length", "Transfer-Encoding" and "Connection", which the client
// writes itself.  A URL that is neither http nor https, or has no host, is
// not sent (404, as an unsupported request).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

class http_header_list;
struct http_request;

void rest_system_http(http_request& connection, const str& method, const str& body);
// The headers of the "header" text that the request may carry.
http_header_list outgoing_request_headers(const str& text);
