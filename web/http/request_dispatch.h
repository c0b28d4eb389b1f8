// The request dispatcher: the one entry of HTTP requests into the web
// server.  Each complete request that the connection input cut from a
// connection passes a fixed sequence of stages; each stage answers and
// ends the request, or changes the request's derived values or the
// connection and passes on.  The order is behaviour: a path that two
// routes could take goes to the earlier one.
//
//   host check, responses ignored, insecure-request upgrade (307), session
//   cookie, HTTP/1.0 closes, ACME challenge, HTTPS redirect (301), Origin
//   and Basic credentials, Connection options and the WebSocket upgrade,
//   REST, the script app interface, device files, SMS webhooks, SOAP and
//   JSON, "robots.txt" and "favicon.ico", the "tftp" folder, the web file
//   store, the loop guard "x.cgi", the parameters, "post.htm", "ajax.htm",
//   the remote call pages, logins by credentials and by parameters, the
//   public pages with the style sheets, scripts, images and fonts they
//   link, session downloads, the login form, and the pages and
//   forms of a logged-in session.
//
// The routes that other parts answer are entries of `request_routes`
// (web/http/request_routes.h).  Every answer is queued on the connection before
// the dispatcher returns; it never waits for the network.
//
// Main thread, under ctrl_run_mutex, inside on_input.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// Files of the "tftp" folder above this size are streamed.
constexpr int32_t tftp_stream_threshold = 239999;

// One complete request: the head and exactly the body that its
// Content-Length announced.
void process_request(http_request& connection, const str& request);
// The requests that entered the dispatcher since the start.
uint64_t http_requests_handled();

// A test's own answer to every request (after the request was read into
// the connection); none by default.
extern void (*request_dispatch_test_handler)(http_request& connection, const str& request);
