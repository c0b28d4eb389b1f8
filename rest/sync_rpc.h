// /rest/system/syncrpc, /rest/domain/{domain}/syncrpc and
// /rest/user/{address}/syncrpc: push the stored device MAC addresses again
// to the phone makers' redirection services, for every device, a domain's
// or an account's ("reset", then one "add" per device; see
// provisioning/rps_registration.h), and answer "true" at once.  The domain
// form also starts the domain's certificate work (`domain_acme`), at most
// once a minute per domain, so that repeated requests cannot order
// certificates without end; a request within that minute still
// resynchronises the devices.  POST only; any other method is logged
// ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_syncrpc(http_request& connection, const str& method, const str& body);
void rest_domain_syncrpc(http_request& connection, int32_t domain, const str& method, const str& body);
void rest_user_syncrpc(http_request& connection, int32_t account, const str& method, const str& body);
// For tests: forgets when each domain's certificate work last started.
void reset_syncrpc_for_test();
