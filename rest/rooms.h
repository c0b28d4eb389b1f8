// /rest/domain/{domain}/room/{room}/{command}: a front desk runs the hotel
// room whose extension is {room}, for the domain's administrators:
// "checkin", "checkout" (the extension reset for the next guest, keeping
// its SIP and web passwords and mailbox PIN), "setdnd", "cleardnd",
// "setwakeup" ({"wakeuptime":..}) and "clearwakeup".  Check-in and
// check-out also take guest parameters
// {"parameters":[{"name":N,"value":V},..]}: "name" ("Last,First"),
// "email", "dialplan" (a dial plan of the domain by name) and "credit"
// (added to the stored credit).  Every change leaves a change-log line
// with the request's session as its author.
//
// The answer is {"status":"ok"}, or {"status":"failed","errors":[{"reason":
// ..},..]} for an unknown room, a room that is no extension, a missing or
// incomplete wake-up time, an unknown command (nothing changes) or a dial
// plan the domain does not have (the other parameters still apply).  The
// parameters and the wake-up time take the forms of their descriptors
// (rest/descriptors_tool/room_action_fields.cpp: an e-mail address, an
// amount, "7:15"); a parameter of the wrong form is refused, 400
// {"error":WORD,"name":PARAMETER}, and nothing of the command done.  GET
// answers {}.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "accounts/extension_change_log.h"
#include "core/str.h"

struct http_request;

void rest_domain_room(http_request& connection, int32_t domain, const str& method, const str& body, const str& room,
                      const str& command, const str& further);
// The guest parameters of a check-in or check-out body, applied to the
// extension; failures are appended to `errors` (comma-separated JSON
// objects).
void apply_checkin_parameters(int32_t account, const extlog_author& author, const str& body, str& errors);
