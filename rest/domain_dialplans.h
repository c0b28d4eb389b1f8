// The dial plans of a domain: /rest/domain/{domain}/dialplans lists the
// plans the domain can use (its own and the global ones, with whether
// something still uses each), creates a plan by name, deletes a plan that
// nothing uses, and lists the areas of the area-code table;
// /rest/domain/{domain}/edit_dialplan reads one plan with its entries and
// replaces its settings and its whole list of entries.
//
// Tenancy: only a system administrator makes a plan global; an entry may
// dial out only on a trunk of the plan's domain or a global trunk (a
// system administrator may name any), else the whole request is refused
// with 403 and nothing is written, so one domain's calls cannot leave
// through another domain's trunk.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_dialplans(http_request& connection, int32_t domain, const str& method, const str& body,
                           const str& query);
void rest_domain_edit_dialplan(http_request& connection, int32_t domain, const str& method, const str& body,
                               const str& query);
