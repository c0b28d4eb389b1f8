// /rest/domain/{domain}/macs: the desk phones of a domain known by their
// MAC address, with the extensions bound to them, their button template,
// vendor, model, firmware version and "rps" text.  A system administrator
// sees one phone of any domain with its provisioning password ("adr");
// everybody else gets the domain's list.  POST changes one phone of the
// domain ("mac"): "password" true gives it a new random provisioning
// password, false removes it (and withdraws it from the makers'
// redirection services); "vendor", "model", "version" and "rps" set those
// texts.  The answer says whether anything changed; a phone of another
// domain is never changed ("false").  Any other method is logged ("REST:
// Unsupported call for domain admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_macs(http_request& connection, int32_t domain, const str& method, const str& body, const str& query);
