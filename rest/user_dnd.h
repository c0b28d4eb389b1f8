// /rest/user/{account}/dnd: an extension's do-not-disturb state.
//
// GET answers {"state":BOOL,"reason":TEXT,"default":WORD,"expires":TEXT}:
// "default" is the duration taken when none is given (the extension's
// "dnd_duration", else the domain's, else "eot"), "expires" the seconds
// left while an end is set (empty otherwise; negative when the end has
// passed and its timer has not run yet).  POST {"state":true,"reason":...,
// "expires":"eot"|"eod"|SECONDS} switches it through the do-not-disturb
// service (its notices and expiry timer included); "state" counts only as
// the JSON truth value, so anything else, a non-JSON body too, turns it
// off.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_dnd(http_request& connection, int32_t account, const str& method, const str& body, const str& query);
