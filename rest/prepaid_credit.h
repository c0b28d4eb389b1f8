// /rest/domain/D/credit: the prepaid credit of a domain or of one of its
// accounts ("?account=NAME"), and the domain's usage readout of a month
// ("?month=M&year=Y", false without one), for system administrators.
//
// GET answers the credit as a JSON string.  POST {"value":V} stores V as
// the credit, {"add":"true","value":V} adds V to it (exact decimal
// amounts); V must be empty or a decimal amount ("-", digits, "." and
// digits), else the answer is 400 and nothing changes.  An account name
// that names no account of the domain, and any other method, are logged
// ("REST: Unsupported call for domain admins") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_credit(http_request& connection, int32_t domain, const str& method, const str& body,
                        const str& query);
// Empty, or an optional "-", digits, and optionally "." and digits.
bool is_credit_amount(const str& text);
