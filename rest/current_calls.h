// /rest/domain/D/calls: the domain's current calls, for its
// administrators: one {"id","from","to","start","connect","cmc","state"}
// per call object of the domain, in the order they were made, every
// member a string; calls kept out of lists ("nolog") are left out.  Any
// other method than GET is logged ("REST: Unsupported call for domain
// admins") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_calls(http_request& connection, int32_t domain, const str& method, const str& body,
                       const str& query);
