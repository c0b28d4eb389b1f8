// /rest/domain/{domain}/account/{account}/update_cdrs: the called-back mark
// of the account's own call records, set by the web client for missed
// calls it has handled or shown.  POST {"from","to","calledback"} sets the
// mark of the records from "from" to "to" ("calledback" missing clears
// it); "viewedcdrs", an array, marks each record whose Call-ID is one of
// its strings.  Only records of the account's domain that the account took
// part in change.  GET answers {}; other methods are logged ("REST:
// Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_account_update_cdrs(http_request& connection, int32_t domain, int32_t account, const str& method,
                              const str& body);
