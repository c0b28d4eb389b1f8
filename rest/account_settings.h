// /rest/domain/{domain}/user_settings/{account}: everything stored for one
// account of a domain, for the domain's administrators (and an agent
// group's manager for that group): the row of its kind table, its "users"
// row, its aliases, and by kind the phones of an extension, its
// do-not-disturb state, the manual state of a service flag and the agent
// list of an agent group.
//
// A change goes through the same writers and side effects as a change on
// the phone or in the web pages: extension settings with their checks and
// change-log lines (encrypted columns as "********"), alias changes that
// re-route the domain's trunks when its global numbers change, agent
// log-ins and log-outs, service-flag switching (never for a flag that
// follows its schedule).  "alias", "domain", "type", "id", "disabled" and
// "user" of "users" are not written here.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_user_settings(http_request& connection, int32_t domain, const str& method, const str& body,
                               const str& name);
