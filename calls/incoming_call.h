// The control half's entry for a new incoming call, once screened: who
// calls (domain, account, trunk, hot desking), which dial plan applies,
// what the caller wants to reach (Teams routing, night service, the
// trunk's destination rules), and whether the call is admitted (CO lines,
// call limits; emergency numbers always are).  An admitted call goes on to
// the call creation; a refused one only gets a final answer on its port
// and leaves no rows.
//
// Hazards: control half only, under `ctrl_run_mutex`; a single pass without
// waiting, no state between calls.
#pragma once

#include <cstdint>

#include "channel/incoming_call_record.h"
#include "core/str.h"

// Routes the call with the screening's score ("0", a spam score, or a list
// state) and ring melody.
void incoming_call(const incoming_call_record& record, const str& score, const str& melody);

// The lookup script's answer for a call it held: the message text as the
// server half sent it, the score, and the caller's and called party's
// display names and numbers (each replacing the message's when not empty).
// Texts longer than `lookup_text_limit` bytes are ignored.
struct lookup_answer {
    int32_t score = 0;
    str caller_display, caller_number;
    str called_display, called_number;
    str melody;
};
constexpr int lookup_text_limit = 256;
void resume_incoming_call(const str& message, const lookup_answer& answer);

// The dial plan of an incoming call, chosen before a trunk's "from_user"
// may change the calling account: the calling account's; an inter-office
// trunk's "dialplan" when that row exists, else the domain's default; the
// domain's default for the loopback; 0 for an ordinary trunk call.
int32_t incoming_call_dial_plan(int32_t domain, int32_t account, int32_t trunk, bool loopback, const str& port);

// Answers the caller's call port with a final status and no leg.
void answer_incoming_call(const str& port, int32_t code, const char* reason);

// The status and reason of a trunk's "cobusy" text ("486 Busy Here"): the
// first field as the code (500 outside 400..699), the rest as the reason
// ("Line Unavailable" when empty).
struct busy_answer {
    int32_t code = 500;
    str reason;
};
busy_answer co_line_busy_answer(const str& cobusy);

// The spam score that a trunk's "stir" settings give a caller number with
// parameters ("+4930123;verstat=TN-Validation-Passed"): the object's
// "default", then its "mapping" of the first "verstat" value; `score`
// unchanged when neither applies.
str stir_shaken_score(int32_t domain, const str& stir, const str& number, const str& score);
