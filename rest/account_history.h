// What happened to one account, over REST under /rest/user/{user}/:
//
// - "log": GET the account's change log, oldest first, as
//   {"time","who","src","msg"} ("time" the seconds as a number, 0 when the
//   stored time is no decimal number); DELETE empties it ("true").
// - "pwhist": GET whether "hash" (the lower-case hexadecimal SHA-256 of a
//   password) is in the account's history of "pool" "sip" or "http";
//   anything else is false.
// - "pnp": POST {"minutes":"N"} opens the extension for plug-and-play for
//   N minutes, 0 or less (or a number that is no string) closes it; "true".
// - "generated": GET the provisioning files served to the account's
//   phones, the content of one ("id"), or with "reset" the history dropped.
//
// The first three are for the user and the domain's administrators, the
// last for the administrators only.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_log(http_request& connection, int32_t account, const str& method);
void rest_user_pwhist(http_request& connection, int32_t account, const str& method, const str& query);
void rest_user_pnp(http_request& connection, int32_t account, const str& method, const str& body);
void rest_user_generated(http_request& connection, int32_t account, const str& method, const str& body,
                         const str& query);
