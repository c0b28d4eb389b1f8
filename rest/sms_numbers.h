// /rest/system/sms and /rest/domain/D/sms: the SMS numbers of the
// accounts, in byte order of the number, for the system administrator
// (every domain: {"number","domain","account","unread"}) and a domain's
// administrators (its own accounts: {"number","account","unread"}).
// "unread" is true when a chat conversation of the number is marked
// unread.  A refusal is answered without the no-cache line; any other
// method than GET is logged ("REST: Unsupported call for domain SMS") and
// answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_sms(http_request& connection, const str& method, const str& body);
void rest_domain_sms(http_request& connection, int32_t domain, const str& method, const str& body);
