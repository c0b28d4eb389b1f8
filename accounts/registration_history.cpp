// The registration history and its JSON forms.
#include "accounts/registration_history.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/mac_account_index.h"
#include "core/clock.h"
#include "core/format.h"

namespace {

// One change in an account's registration state. The calculations below judge an entry by its
// registrations count, where 0 means an outage begins; the registered flag is passed through to
// the JSON.
struct history_entry {
    int64_t time_ms = 0;
    bool registered = false;
    str user_agent, address, contact;
    int32_t registrations = 0;
    // Cuts off the fraction: 1999 ms is second 1.
    int64_t seconds() const { return time_ms / 1000; }
};

// The one store behind every function here, built on first use.
std::map<int32_t, std::deque<history_entry>>& reg_histories() {
    static std::map<int32_t, std::deque<history_entry>> histories;
    return histories;
}

str entry_json(const history_entry& e) {
    return str("{\"time\":%u,\"registered\":%j,\"ua\":%j,\"adr\":%j,\"contact\":%j,\"registrations\":%d}",
               format_arg_uint(static_cast<uint32_t>(e.seconds())), format_arg_bool(e.registered),
               format_arg_str(e.user_agent), format_arg_str(e.address), format_arg_str(e.contact),
               format_arg_int(e.registrations));
}

// The filter is a plain function pointer, so a lambda passed to it cannot capture anything; the
// limit is handed through as an argument instead.
str entries_json(const std::vector<history_entry>& entries, bool (*wanted)(const history_entry&, int64_t),
                 int64_t limit) {
    std::vector<str> items;
    for (const history_entry& e : entries)
        if (wanted(e, limit)) items.push_back(entry_json(e));
    return str("%j", format_arg_list(items));
}

// Leaves out the outages shorter than the gap: an unregistration followed
// by a registration within it (both entries), and a newest unregistration
// younger than it.
void drop_short_outages(std::vector<history_entry>& entries, int64_t gap_s, int64_t now_s) {
    // Entries are marked first and removed later, so each pair is judged on its original
    // neighbours. With a gap of 60, counts 1, 0, 1 at seconds 100, 200 and 230 lose the last two,
    // and the account reads as registered since 100. An outage of exactly 60 seconds stays.
    std::vector<bool> marked(entries.size(), false);
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const history_entry& a = entries[i];
        const history_entry& b = entries[i + 1];
        if (a.registrations == 0 && b.registrations > 0 && b.seconds() - a.seconds() < gap_s)
            marked[i] = marked[i + 1] = true;
    }
    // An outage still running has no following entry to pair with, so it is measured against now:
    // begun at 200 and seen at 240, it is left out, and from 260 on it shows.
    if (!entries.empty() && entries.back().registrations == 0 && now_s - entries.back().seconds() < gap_s)
        marked.back() = true;
    std::vector<history_entry> kept;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!marked[i]) kept.push_back(entries[i]);
    entries.swap(kept);
}

// Seconds before now, never negative (a wall clock set back) and at most
// the period.
int64_t age_within(int64_t now_s, int64_t time_s, int64_t period_s) {
    // With a period of 3600, an entry 5000 seconds old gives 3600 and one in the future gives 0.
    // std::clamp needs a period that is not negative, which view_of ensures.
    return std::clamp<int64_t>(now_s - time_s, 0, period_s);
}

// The total is in seconds. The flag covers the whole period, not just the present moment, unless
// the period is 0.
struct history_summary {
    bool registered = false;
    int64_t total = 0;
    int64_t percent = 0;
    str json() const {
        return str("{\"registered\":%j,\"total\":%j,\"percent\":%j}", format_arg_bool(registered),
                   format_arg_int(static_cast<int32_t>(total)), format_arg_int(static_cast<int32_t>(percent)));
    }
};

// Adds up the registered stretches, each running from its entry to the next one. With now 1000, a
// period of 100 and counts 1, 0, 1 at 850, 960 and 980, the ages are 100 (cut from 150), 40 and
// 20; the total is 60 + 20 = 80, so the account does not count as registered throughout.
history_summary summarize(const std::vector<history_entry>& entries, int64_t period_s, int64_t now_s) {
    history_summary s;
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].registrations > 0)
            s.total += age_within(now_s, entries[i].seconds(), period_s) -
                       age_within(now_s, entries[i + 1].seconds(), period_s);
    const bool registered_now = !entries.empty() && entries.back().registrations > 0;
    if (registered_now) s.total += age_within(now_s, entries.back().seconds(), period_s);
    s.total = std::clamp<int64_t>(s.total, 0, period_s);
    // A period of 0, as for an account without entries, leaves no time to measure, so the newest
    // entry decides; the next line avoids dividing by it.
    s.registered = period_s > 0 ? s.total >= period_s : registered_now;
    s.percent = period_s > 0 ? (s.total * 100 + 50) / period_s : 0;
    return s;
}

// A copy of the account's entries, the period made concrete, and the short
// outages left out: what every form but "raw" reads.
struct history_view {
    std::vector<history_entry> entries;
    int64_t now_s = 0;
    int64_t period_s = 0;
};

// Uses find rather than the index operator, so that asking about an unknown account does not
// create an empty history, which the statistics would count.
std::vector<history_entry> entries_of(int32_t account) {
    auto found = reg_histories().find(account);
    if (found == reg_histories().end()) return {};
    return {found->second.begin(), found->second.end()};
}

history_view view_of(int32_t account, int64_t period_s, int64_t gap_s) {
    history_view v;
    v.entries = entries_of(account);
    v.now_s = static_cast<int64_t>(now_ms() / 1000);
    // Without a requested period, the span since the oldest entry is used: now 1000 and oldest 400
    // give 600. It is taken before short outages are dropped, so removing that first entry does
    // not shorten it.
    v.period_s = period_s > 0        ? period_s
                 : v.entries.empty() ? 0
                                     : std::max<int64_t>(0, v.now_s - v.entries.front().seconds());
    if (gap_s > 0) drop_short_outages(v.entries, gap_s, v.now_s);
    return v;
}

}  // namespace

// Room is made before the new entry is appended, so the list stays within the limit and loses its
// oldest entries first. Entries must arrive in time order, because the summaries subtract
// neighbouring times.
void add_registration_history(int32_t account, uint64_t time_ms, bool registered, const str& user_agent,
                              const str& address, const str& contact, int32_t registrations) {
    std::deque<history_entry>& list = reg_histories()[account];
    while (list.size() >= static_cast<size_t>(registration_history_limit)) list.pop_front();
    list.push_back({static_cast<int64_t>(time_ms), registered, user_agent, address, contact, registrations});
}

str registration_history_json(int32_t account, int64_t period_s, int64_t gap_s, const str& format) {
    // The raw form ignores both the period and the gap. Any format other than this and "summary"
    // falls through to the filtered list.
    if (format == "raw")
        return entries_json(
            entries_of(account), [](const history_entry&, int64_t) { return true; }, 0);
    history_view v = view_of(account, period_s, gap_s);
    if (format == "summary") return summarize(v.entries, v.period_s, v.now_s).json();
    // The entries whose age is within the period (limit: the oldest time).
    return entries_json(
        v.entries, [](const history_entry& e, int64_t oldest) { return e.seconds() >= oldest; }, v.now_s - v.period_s);
}

// One account that was not registered for its whole period makes the overall flag false. An empty
// set of accounts gives true with an empty "extensions" object.
str domain_registration_history_json(const id_set& accounts, int64_t period_s, int64_t gap_s) {
    bool all_registered = true;
    str members;
    for (int32_t account : accounts) {
        history_view v = view_of(account, period_s, gap_s);
        history_summary summary = summarize(v.entries, v.period_s, v.now_s);
        all_registered = all_registered && summary.registered;
        if (!members.empty()) members += ",";
        members += str("%j:%s", format_arg_str(account_name(account)), format_arg_str(summary.json()));
    }
    return str("{\"registered\":%j,\"extensions\":{%s}}", format_arg_bool(all_registered), format_arg_str(members));
}

str registration_stats_json() {
    str items;
    // Counts of zero are left out, so with nothing stored the result is "{}".
    auto add = [&](const char* name, int32_t count) {
        if (count == 0) return;
        if (!items.empty()) items += ",";
        items += str("\"%s\":%d", format_arg_cstr(name), format_arg_int(count));
    };
    add("reg_histories", static_cast<int32_t>(reg_histories().size()));
    add("user2mac", mac_index_account_count());
    return str("{%s}", format_arg_str(items));
}

// Drops the histories of all accounts; the MAC index counted in the statistics is not touched.
void reset_registration_history() { reg_histories().clear(); }
