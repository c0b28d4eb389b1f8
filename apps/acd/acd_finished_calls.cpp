// Reading the finished calls of agent groups and counting them by reason.
#include "apps/acd/acd_finished_calls.h"

#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"

// 1499 gives 1 and 1500 gives 2. Negative values give 0 as well, and the addition is done in 64
// bits.
int32_t rounded_seconds(const str& ms) {
    int64_t n = ms.to_int64();
    return n <= 0 ? 0 : static_cast<int32_t>((n + 500) / 1000);
}

// The count is taken once, when the object is built. A mark set later goes unnoticed if there was
// none at that moment, so build a new object for each report and don't keep one.
unlogged_calls::unlogged_calls() { any_ = disk_table_of(table_id::cdr).count(str("n"), str("true")) > 0; }

// The "cid" of the finished call is looked up as "i" in "cdr". Several rows may share that id, and
// one marked row is enough to hide the call. `any_` spares these lookups for every call in the
// usual case without marks.
bool unlogged_calls::skipped(int32_t cdri_row) const {
    if (!any_) return false;
    disk_table& cdr = disk_table_of(table_id::cdr);
    str call_id = disk_table_of(table_id::cdri).get(cdri_row, str("cid"));
    for (int32_t row : cdr.select(str("i"), call_id))
        if (cdr.get(row, str("n")) == "true") return true;
    return false;
}

std::vector<finished_call> finished_calls_of_day(int32_t group, const str& date, const unlogged_calls& unlogged) {
    disk_table& cdri = disk_table_of(table_id::cdri);
    std::vector<finished_call> calls;
    for (int32_t row : cdri.select2(str("u"), str(group, 0), str("ds"), date)) {
        if (unlogged.skipped(row)) continue;
        finished_call c;
        c.start = cdri.get(row, str("s"));
        c.from = cdri.get(row, str("f"));
        c.to = cdri.get(row, str("t"));
        c.agent = cdri.get(row, str("e")).to_int();
        c.ivr = rounded_seconds(cdri.get(row, str("di")));
        c.ring = rounded_seconds(cdri.get(row, str("dr")));
        c.talk = rounded_seconds(cdri.get(row, str("dt")));
        c.hold = rounded_seconds(cdri.get(row, str("dh")));
        c.idle = rounded_seconds(cdri.get(row, str("dl")));
        c.reason = cdri.get(row, str("r"));
        // Doubled or trailing blanks yield empty words, which are dropped so that they don't
        // become agent 0: "41  57 " gives 41 and 57.
        for (const str& id : split(cdri.get(row, str("im")), ' '))
            if (!id.empty()) c.missed.push_back(id.to_int());
        calls.push_back(std::move(c));
    }
    return calls;
}

// Each word is paired with a pointer to the counter it raises, so one call raises exactly one
// counter. A new reason needs a row here and, if it means an unserved call, a term in
// `not_completed`.
void exit_counters::count(const str& reason, int32_t domain) {
    struct named {
        const char* word;
        int32_t exit_counters::*counter;
    };
    static constexpr named reasons[] = {
        {"rw", &exit_counters::redirect_waiting},   {"rr", &exit_counters::redirect_ringing},
        {"ra", &exit_counters::redirect_anonymous}, {"hw", &exit_counters::hangup_waiting},
        {"hr", &exit_counters::hangup_ringing},     {"user", &exit_counters::user},
        {"admin", &exit_counters::admin},           {"max", &exit_counters::max_calls},
        {"soap", &exit_counters::application},
    };
    for (const named& n : reasons)
        if (reason == n.word) {
            ++(this->*n.counter);
            return;
        }
    // Reached by an empty reason too, and by "hc", the reason of a normally ended conversation.
    ++other;
    log_domain_message(log_category::app, 7, domain, "Don't count redirect reason %s", format_arg_str(reason));
}

// With 2 in `redirect_waiting`, 1 in `hangup_ringing`, 4 in `application` and 3 in `other`, the
// result is 3.
int32_t exit_counters::not_completed() const {
    return redirect_waiting + redirect_ringing + redirect_anonymous + hangup_waiting + hangup_ringing + user + admin +
           max_calls;
}
