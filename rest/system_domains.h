// /rest/system/domains and /rest/system/domains/{name}: the system
// administrator's view of the tenants.
//
// GET lists every domain (id, name, display name, names, country and area
// code); GET with a name downloads the domain's backup archive, PUT restores
// one into an existing domain, POST creates a domain from a JSON array of
// names (answering the creation's result word), DELETE removes the domains
// of a comma-separated list.  A domain whose "visible" is "false" is
// listed and handled for the super administrator only.  Every method
// needs a system administrator (403 otherwise); other cases answer 404.
// The deletion, download and restore go through the REST services and
// answer 501 "Not Implemented" while theirs are empty.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_domains(http_request& connection, const str& method, const str& body, const str& name);
