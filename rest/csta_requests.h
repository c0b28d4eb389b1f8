// /rest/system/csta?domain=NAME: one CSTA XML request, run by the CSTA
// engine for the domain (the name's domain, "localhost" without one) as
// if it had come over a CSTA link, for system administrators.
//
// POST with the XML as the body.  The request runs under a new web session
// of the domain (no user), kept in the session map until it expires; the
// calling connection keeps its own session.  The engine's answer and
// events have no link to go to and are dropped: the REST answer is "true"
// once the request has been processed.  A body too long for one CSTA
// frame is answered 400 and not run; any other method is logged ("REST:
// Unsupported call for domain admins") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_csta(http_request& connection, const str& method, const str& body, const str& query);
// The CSTA frame that carries the body (invoke id "0001"); empty when it
// does not fit one frame.
str csta_request_frame(const str& body);
