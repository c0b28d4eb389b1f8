// The registration history: per account, the last changes of its bindings
// (a new contact, a removed binding), kept in memory so that monitoring can
// see phones that drop out, as the raw changes or as the share of a period
// that the extension was registered.
//
// At most 61 entries per account (the oldest go first); nothing is stored,
// a restart starts with an empty history.  Summaries divide by the period;
// a period of 0 (none given and no history older than this second) reports
// a total and a percent of 0, and "registered" as the newest state.
//
// Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

inline constexpr int32_t registration_history_limit = 61;

// Appends one change (time: wall clock, ms since 1970); `registrations` is
// the number of the account's bindings just after it.
void add_registration_history(int32_t account, uint64_t time_ms, bool registered, const str& user_agent,
                              const str& address, const str& contact, int32_t registrations);
// The account's history as JSON: format "raw" every entry; "summary" the
// registered time over the last `period_s` seconds (0: since the oldest
// entry), outages shorter than `gap_s` seconds left out; any other format
// the entries of the period, outages left out likewise.
str registration_history_json(int32_t account, int64_t period_s, int64_t gap_s, const str& format);
// {"registered":B,"extensions":{"name":summary,...}} for the accounts in
// ascending id; B is true when every summary says registered.
str domain_registration_history_json(const id_set& accounts, int64_t period_s, int64_t gap_s);
// The memory report's "registration": the accounts with a history and the
// accounts with bound phones, each member only when not 0.
str registration_stats_json();
// Forgets every history.
void reset_registration_history();
