// /rest/user/{address}/starcodes: the star codes of the account's domain
// as one object, each code's setting name with the code as stored in the
// domain's row (an empty text when none is stored), always the same 62
// members in the same order.  GET only; any other method is logged ("REST:
// Unsupported call for star codes") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/str.h"

struct http_request;

// The columns of "domains" that hold star codes, in the order of the answer
// (also the order of the browser client's star-code form).
inline constexpr const char* star_code_columns[] = {
    "code_park",         "code_retrieve",     "code_pickup",       "code_connect",   "code_return",
    "code_redial",       "code_cfr",          "code_cfaa",         "code_cfae",      "code_cfad",
    "code_cfat",         "code_cfbe",         "code_cfbd",         "code_cfne",      "code_cfnd",
    "code_bcide",        "code_bcidd",        "code_banoe",        "code_banod",     "code_dnde",
    "code_dndd",         "code_dndt",         "code_roomcleaned",  "code_agent_login", "code_agent_logout",
    "code_agent_toggle", "code_play_recs",    "code_clrvm",        "code_intercom",  "code_govm",
    "code_rec",          "code_transfer",     "code_conf",         "code_trace",     "code_vme",
    "code_vmd",          "code_barge",        "code_listen",       "code_teach",     "code_mixin",
    "code_white",        "code_black",        "code_dnc",          "code_page",      "code_seize",
    "code_unseize",      "code_readvm",       "code_callcell",     "code_wakeup",    "code_credit",
    "code_cleanup",      "code_c1",           "code_c2",           "code_c3",        "code_cm",
    "code_sa",           "record_start",      "record_end",        "park_call",      "end_call",
    "code_ob",           "code_echo",
};
static_assert(std::size(star_code_columns) == 62);

void rest_user_starcodes(http_request& connection, int32_t account, const str& method);
