// /rest/domain/{domain}/WORD: the domain administrator's read-only lists of
// the domain's call objects of one kind, disabled ones included, in name
// order as text ("1000" < "700"), paged by "page" and "size", one by
// "account", or only their count with "size=0":
//   srvflags      name, display, mode, state (on now)
//   paging        account id, name, display, mode
//   callingcards  name, display
//   orbits        name, display, the From of every call parked on it
//   acds          name, display, the agents logged in, all its agents, calls
//   hunts         name, display, the members of the first three stages
//                 (each once), calls
//   conferences   name, display, type, calls
//   attendants    name, display, calls
//   ivrnodes      name, display
//   colines       name, trunk, type, the extension holding the line,
//                 display, 1 while a call occupies it
// "calls" counts the call objects the account's application owns.  GET
// only; any other method is answered 404 (logged, but for agent groups and
// IVR nodes, as "REST: Unsupported call for ...").
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_srvflags(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_paging(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_callingcards(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_orbits(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_acds(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_hunts(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_conferences(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_attendants(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_ivrnodes(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_domain_colines(http_request& connection, int32_t domain, const str& method, const str& query);
