// The CSTA server's request dispatcher: the handler of each request kind of
// the link's request table (web/streams/csta_link.h), installed in
// `csta_request_services.handle`.  Each handler leaves one framed reply in
// the request; the requests the system does not serve are answered
// "serviceNotSupported".
//
// `csta_handle_request` is a plain function: other entries (a REST or SOAP
// request carrying a CSTA document) may call it with a request of their own.
//
// Control half, main thread, under ctrl_run_mutex.
#pragma once

#include "web/streams/csta_link.h"

void csta_handle_request(csta_request& request);
// The answer of a request that is not served: "serviceNotSupported".
void csta_unsupported_request(csta_request& request);
