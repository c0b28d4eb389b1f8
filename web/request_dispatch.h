// The request dispatcher: every complete HTTP request of a connection.
//
// Stand-in for the HTTP request dispatcher (host check, sessions and logins, files, REST, WebSocket upgrade).
// It reads what the replies need from the request (head, reply protocol,
// host, Origin, User-Agent, Accept-Encoding, the parameters of the query
// and of a form body) and answers every request with the error page
// "404 Not Found".  Tests answer in its place through
// `request_dispatch_test_handler`.
//
// Main thread, under ctrl_run_mutex, inside on_input.
#pragma once

#include "core/str.h"

struct http_request;

// One complete request: the head and exactly the body that its
// Content-Length announced.
void process_request(http_request& connection, const str& request);

// A test's own answer to every request (after the request was read into
// the connection); none by default.
extern void (*request_dispatch_test_handler)(http_request& connection, const str& request);
