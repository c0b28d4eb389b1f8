// From a change of an account's calls to one recalculation and, when the
// result differs from what was last told, to every channel: SIP watchers,
// browsers, scripts, CSTA monitors and status URLs.
//
// However many events hit an account before its turn, it is calculated
// once: the queue holds an account at most once, and a timer on the control
// queue drains it 10 ms after the first schedule, at most "notify_count"
// accounts per tick (at least one).
//
// Hazards: control half only, under `ctrl_run_mutex`; the control timer
// thread takes it before the callback runs.
#pragma once

#include <cstdint>

// Queues the account; returns at once.
void schedule_dialog_state(int32_t account);
// The timer callback.
void notification_callback();
// Recalculates and tells at once.
void calculate_dialog_state(int32_t account);
// The accounts waiting now, in queue order (for the statistics and tests).
int32_t queued_dialog_states();
