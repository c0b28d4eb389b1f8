// Wallboards of agent groups: the live board of one or more groups for the
// current day (counters, agents, current calls, the day's finished calls),
// built by the agent-group code and kept there for a few seconds.
//  - /rest/acd/{group}/wallboard: one group, for its domain's
//    administrators, in the group's time zone;
//  - /rest/user/{account}/wallboard: the groups the user may put on a
//    wallboard (agent of, or the "acd" permission on; disabled ones too);
//  - /rest/user/{account}/wallboard/{names}: the board of the named groups
//    (comma-separated, each counted once) that the user may see, in the
//    user's time zone; 404 when none of them is such a group.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The day of a wallboard: its local date "%04d%02d%02d" and its window in
// milliseconds since 1970, from local midnight for 86400 s (also on days
// when daylight-saving time begins or ends).
struct wallboard_day {
    str date;
    uint64_t from = 0, to = 0;
};
wallboard_day wallboard_day_at(uint64_t now_ms, const str& zone);

void rest_acd_wallboard(http_request& connection, int32_t group, const str& method);
void rest_user_wallboard(http_request& connection, int32_t account, const str& method, const str& names,
                         const str& body);
