// The calls the system places later: wake-up calls of extensions, call-backs
// to callers (calling cards, the call-me menu, cell phones) and the calls
// that bring participants into a scheduled conference.  They wait in one
// process-wide list ordered by due time (equal times in the order they were
// added) and are served when an element is added and on every keep-alive
// tick, at most `wakeup_calls_per_pass` calls per pass so that a burst is
// spread over the following ticks.
//
// The list lives in memory only: a restart keeps the extensions' wake-up
// times ("wakeup" setting, rebuilt by `load_wakeup_times`) and the call-outs
// of scheduled conferences (rebuilt from their table); everything else is
// lost.  A served element is gone whatever becomes of its call; there is no
// retry.
//
// Hazards: control half only, under `ctrl_run_mutex`; the list has no lock
// of its own.  Placing a call can store account settings, which add and
// remove elements while a pass runs: each step of a pass reads the head of
// the list anew.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

constexpr int wakeup_calls_per_pass = 10;

struct wakeup_element {
    uint64_t due = 0;  // wall clock, ms since 1970
    int32_t account = 0;
    str kind;    // "wakeup", "callback", "cell_callback" or "conf_join"
    str number;  // empty for "wakeup"
    str ref;     // "callback": the calling-card account; "conf_join": the schedule id
};

// Adds the element and serves what is due (the new one included).
void add_wakeup_element(uint64_t due, int32_t account, const str& kind, const str& number, const str& ref);
// With `id` 0 the account's first element of that kind in list order; else
// every element of the account and kind whose `ref` is the decimal `id`.
void remove_wakeup_elements(int32_t account, const str& kind, int32_t id);
// The next moment (wall clock, ms) at which the zone's clock shows the time
// of day "H:MM"; now when it shows that minute already.  The seconds of the
// current minute are kept.  Fields that do not read as numbers count 0.
uint64_t next_wakeup_time(const str& time_of_day, const str& zone);
// At start: the wake-up elements of every extension whose "wakeup" setting
// holds a time (those due now are called at once).  Elements of the other
// kinds stay.
void load_wakeup_times();
// Places the calls of the due elements, at most `wakeup_calls_per_pass`.
void process_wakeup_elements();

// What is waiting, in due order (read by the tests).
const std::multimap<uint64_t, wakeup_element>& wakeup_list();
// Forgets every element, as a new process has none; for tests, which run
// many cases in one process.
void reset_wakeup_list_for_test();

// The list's slots in the folders below.
void install_wakeup_list();
