// The finished calls of agent groups as the wallboard and the statistics
// report read them: one "cdri" row per finished group call (column "u" the
// group, "ds" the local start date "%04d%02d%02d", "s" the start as
// "%d.%03d" seconds, "f" and "t" the parties, "e" the agent who took it,
// "di", "dr", "dt", "dh", "dl" the milliseconds of waiting, ringing,
// talking, hold and the agent's idle time, "r" the exit reason, "im" the
// agents who missed it), the "cdr" marks of calls not to be logged, and
// the counters of calls by exit reason.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// One "cdri" row; durations in whole seconds, rounded half up.
struct finished_call {
    str start;
    str from;
    str to;
    int32_t agent = 0;
    int32_t ivr = 0, ring = 0, talk = 0, hold = 0, idle = 0;
    str reason;
    std::vector<int32_t> missed;

    // Taken by an agent and talked for at least a second.
    bool served() const { return agent != 0 && talk >= 1; }
};

// Milliseconds as whole seconds, rounded half up; 0 for an empty text.
int32_t rounded_seconds(const str& ms);

// The calls not to be logged: tested only while "cdr" has a row marked so.
class unlogged_calls {
public:
    unlogged_calls();
    // Whether the finished call of that "cdri" row is marked not to be logged.
    bool skipped(int32_t cdri_row) const;

private:
    bool any_ = false;
};

// The group's finished calls of one day, in ascending row id, without the
// ones not to be logged.
std::vector<finished_call> finished_calls_of_day(int32_t group, const str& date, const unlogged_calls& unlogged);

// Calls that were not served, by exit reason.
struct exit_counters {
    int32_t redirect_waiting = 0, redirect_ringing = 0, redirect_anonymous = 0;
    int32_t hangup_waiting = 0, hangup_ringing = 0;
    int32_t user = 0, admin = 0, max_calls = 0, application = 0, other = 0;

    // "rw", "rr", "ra", "hw", "hr", "user", "admin", "max", "soap"; any
    // other reason counts as other and is logged (APP, level 7).
    void count(const str& reason, int32_t domain);
    // The calls that the caller or the group did not end on purpose do not
    // count as completed: every counter but application and other.
    int32_t not_completed() const;
};
