// /rest/system/billing: the billing configurations (table "billcfg": a
// plan's name, the configuration text for the billing script and its rate
// table) for the system administrator: list, read, create or change (only
// the string members given), delete; and the invoice run of a domain,
// either answered later through this connection by the billing script
// ("domain"; 404 at once without a valid plan or a script that takes it)
// or as a test run that keeps the month's usage ("test").
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_billing(http_request& connection, const str& method, const str& body, const str& query);
