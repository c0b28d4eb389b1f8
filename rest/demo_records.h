// /rest/domain/D/demo/cdr: a call record given as JSON, written into the
// domain's call record tables, for filling a system with demonstration
// data.  System administrators only.
//
// The body is the "cdr" row with the arrays "ext", "ivr", "trunk" and
// "recs" of its leg and recording rows ("cdre", "cdri", "cdrt", "recs");
// each row takes the string members of its table's columns, its "d" (the
// domain) and the call's "i" as its link column.  The "cdr" row also gets
// "y", the day of its "t0" in the domain's time zone.  A body without a
// string "i", another segment than "cdr" or another method than POST is
// logged ("REST: Unsupported call") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_demo(http_request& connection, int32_t domain, const str& method, const str& body,
                      const str& segment);
