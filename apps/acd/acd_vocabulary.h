// The words of the agent-group call application: the queue states of its
// call objects (column "is"), the reasons a call leaves a group (column
// "tr", the finished-call table and the event posts), the condition words
// of its pools and colour rules, and the names of its call-object timers.
// The queue core, the reports, the wallboard, the event posts and the
// outbound lists all read these words from table columns, so every one of
// them names the word from here and none spells it again.
//
// Each list is one X-macro: the named constants and the table of all words
// come from it.
#pragma once

#include <iterator>

#include "core/str.h"

// clang-format off
// Queue states.  "init", "waiting" and "next" are the waiting states.
#define CALVORN_ACD_QUEUE_STATES(X) \
    X(init) X(waiting) X(next) X(ringing) X(connected) X(rejecting) X(cbreq) X(cbcon) X(cbent) \
    X(obs) X(obc) X(obp) X(wc) X(suv1) X(suv2)

// Reasons a call leaves or is redirected out of a group.
#define CALVORN_ACD_EXIT_REASONS(X) \
    X(hw) X(hr) X(hb) X(cb) X(hc) X(rw) X(rr) X(ra) X(user) X(max) X(admin) X(soap) X(same)

// Condition words of the pools and colour rules; "talking" and "holding"
// are timed only and never hold when evaluated.
#define CALVORN_ACD_CONDITIONS(X) X(flag) X(flagn) X(wait) X(calls) X(ringing) X(talking) X(holding)

// Call-object timer names of the group's calls.
#define CALVORN_ACD_TIMERS(X) X(next_stage) X(waittimeout) X(hangout_timeout) X(mute) X(prompt) X(user) X(endsurvey)
// clang-format on

#define CALVORN_ACD_WORD(w) inline constexpr const char* w = #w;
namespace acd_state {
CALVORN_ACD_QUEUE_STATES(CALVORN_ACD_WORD)
}
namespace acd_reason {
CALVORN_ACD_EXIT_REASONS(CALVORN_ACD_WORD)
}
namespace acd_condition {
CALVORN_ACD_CONDITIONS(CALVORN_ACD_WORD)
}
namespace acd_timer {
CALVORN_ACD_TIMERS(CALVORN_ACD_WORD)
}
#undef CALVORN_ACD_WORD

#define CALVORN_ACD_TEXT(w) #w,
inline constexpr const char* acd_queue_states[] = {CALVORN_ACD_QUEUE_STATES(CALVORN_ACD_TEXT)};
inline constexpr const char* acd_exit_reasons[] = {CALVORN_ACD_EXIT_REASONS(CALVORN_ACD_TEXT)};
#undef CALVORN_ACD_TEXT
static_assert(std::size(acd_queue_states) == 15 && std::size(acd_exit_reasons) == 13);

// "init", "waiting" or "next": the call counts as waiting in the queue.
inline bool acd_state_is_waiting(const str& state) {
    return state == acd_state::init || state == acd_state::waiting || state == acd_state::next;
}
