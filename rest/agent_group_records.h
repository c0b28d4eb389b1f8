// The call records of agent groups ("cdri" rows, one per call through a
// group, written when the call ends) as REST resources:
//  - /rest/acd/{group}/cdr: a page of the group's records, newest first,
//    for the domain's administrators;
//  - /rest/acd/{group}/stat: the records of one or more days summed per
//    agent, with counters of how the other calls left the queue;
//  - /rest/user/{account}/acdcdr: the count or a page of one group's
//    records for its agents and managers;
//  - /rest/acd/{group}/email/{recipients}[/{days}]: the group's report
//    e-mail to the ";"-separated recipients over the days (1 when absent
//    or below 1), for the domain's administrators: "true", or 501 while no
//    report sender is installed.
//
// A record whose call is hidden (its "cdr" row has "n" = "true") is left
// out of every list and count; where the domain hides no call at all, no
// record is looked up.  The day count of "stat" is capped at 3660 days,
// since it runs on the thread that also routes calls; its sums are 64-bit.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_acd_cdr(http_request& connection, int32_t group, const str& method, const str& body, const str& query);
void rest_acd_stat(http_request& connection, int32_t group, const str& method, const str& body, const str& query);
void rest_acd_email(http_request& connection, int32_t group, const str& recipients, const str& days);
void rest_user_acdcdr(http_request& connection, int32_t account, const str& method, const str& body, const str& query);
