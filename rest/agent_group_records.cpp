/*
 * Reports on the calls of an agent group from the "cdri" table on disk: paged lists, summed
 * statistics and a report sent by e-mail. The handlers check the caller's rights, then pass the
 * query text to a function that selects the group's records and renders JSON. Lists and statistics
 * leave out records whose call is marked hidden in the "cdr" table, which takes a lookup in that
 * second table through the record's "cid". The e-mail handler only chooses the report's period and
 * format and leaves the rest to a service hook.
 */
#include "rest/agent_group_records.h"

#include <algorithm>
#include <map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/date_text.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/http_request.h"

namespace {

// The days "stat" counts at most: ten years.
constexpr int32_t max_stat_days = 3660;

// Whether the call records of the domain need a look at each call's "cdr"
// row: only when the domain hides at least one call.
bool domain_hides_calls(int32_t domain) {
    // One count per request lets the callers skip the "cdr" lookup for each record in the usual
    // case of nothing hidden.
    return disk_table_of(table_id::cdr).count2(str("d"), str(domain, 0), str("n"), str("true")) > 0;
}

// The "cdr" row of the record's call, 0 for none.
int32_t call_row(disk_table& records, int32_t record) {
    return disk_table_of(table_id::cdr).find(str("i"), records.get(record, str("cid")));
}

// A record whose call has no "cdr" row counts as visible.
bool record_hidden(disk_table& records, int32_t record) {
    int32_t call = call_row(records, record);
    return call != 0 && disk_table_of(table_id::cdr).get(call, str("n")) == "true";
}

str call_rating(disk_table& records, int32_t record) {
    int32_t call = call_row(records, record);
    return call != 0 ? disk_table_of(table_id::cdr).get(call, str("r")) : str();
}

// Rounds halves up: 1499 ms gives 1 and 1500 ms gives 2.
int64_t rounded_seconds(int64_t ms) { return (ms + 500) / 1000; }

// The text as a JSON number when it is one ("1700000000.123"), else 0.
str json_decimal(const str& text) {
    // The result goes into the JSON without quotes, so text that is not a plain number has to
    // become 0 to keep the answer parseable. "12.", "-5" and the empty text all give 0.
    std::string_view v = text.view();
    size_t i = 0, digits = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    digits = i;
    if (digits > 0 && i < v.size() && v[i] == '.') {
        size_t point = ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == point) return str("0");
    }
    return digits > 0 && i == v.size() ? text : str("0");
}

// The empty text stands for a record without an agent, or one whose account has no name; the
// statistics rely on this to tell answered calls from the others.
str agent_of(disk_table& records, int32_t record) {
    int32_t agent = records.get(record, str("e")).to_int();
    return agent > 0 ? account_name(agent) : str();
}

// The start is inserted with %s as a bare number after json_decimal has checked it. The stored
// durations are milliseconds and are sent as whole seconds.
str cdr_item(disk_table& records, int32_t record) {
    int32_t agent = records.get(record, str("e")).to_int();
    return str(
        "{\"start\":%s,\"from\":%j,\"to\":%j,\"agent\":%j,\"rating\":%j,"
        "\"duration\":{\"ivr\":%j,\"ring\":%j,\"talk\":%j,\"hold\":%j}}",
        format_arg_str(json_decimal(records.get(record, str("s")))), format_arg_str(records.get(record, str("f"))),
        format_arg_str(records.get(record, str("t"))), format_arg_str(agent > 0 ? account_name_addr(agent) : str()),
        format_arg_str(call_rating(records, record)),
        format_arg_long(rounded_seconds(records.get(record, str("di")).to_int64())),
        format_arg_long(rounded_seconds(records.get(record, str("dr")).to_int64())),
        format_arg_long(rounded_seconds(records.get(record, str("dt")).to_int64())),
        format_arg_long(rounded_seconds(records.get(record, str("dh")).to_int64())));
}

str cdr_page(int32_t group, const str& query) {
    str size_text("30"), page_text("1");
    get_query_params2(query, str("size"), size_text, str("page"), page_text);
    int64_t size = size_text.to_int(), page = page_text.to_int();
    std::vector<str> items;
    // A size or page below 1 gives an empty list rather than an error.
    if (size > 0 && page > 0) {
        disk_table& records = disk_table_of(table_id::cdri);
        bool hides = domain_hides_calls(account_domain(group));
        // Pages count from 1: page 2 with size 30 gives first = 30, so the visible records
        // numbered 30 to 59 are sent. The walk stops once the page is full.
        int64_t first = (page - 1) * size, number = 0;
        id_set rows = records.select(str("u"), str(group, 0));
        for (auto it = rows.rbegin(); it != rows.rend() && static_cast<int64_t>(items.size()) < size; --it) {
            // Hidden records are skipped before numbering, so they take no place on a page.
            if (hides && record_hidden(records, *it)) continue;
            if (number++ >= first) items.push_back(cdr_item(records, *it));
        }
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// What "stat" sums for one agent, in milliseconds.
struct agent_figures {
    // The idle time has its own call count because calls with a long idle time are left out of it,
    // so it can be lower than calls.
    int64_t calls = 0, missed = 0, ivr = 0, ring = 0, talk = 0, hold = 0, idle_calls = 0, idle_sum = 0;
};

// How the calls that no agent talked in left the queue, by exit reason.
constexpr const char* exit_reasons[] = {"rw", "rr", "ra", "hw", "hr", "user", "admin", "max", "soap"};
// Runs parallel to exit_reasons, with "other" as the extra last name: reason "rr" at index 1
// counts as "redirect_ringing". A new reason has to go to the same position in both arrays, and
// exit_other has to grow with them.
constexpr const char* exit_counters[] = {
    "redirect_waiting", "redirect_ringing",  "redirect_anonymous", "hangup_waiting", "hangup_ringing",
    "user_interaction", "admin_interaction", "max_calls",          "soap",           "other"};
constexpr int exit_other = 9;

// Collects the records one by one through count and renders the sums with json. idle_limit_ms must
// be set before the first record, since with 0 no positive idle time would be counted.
struct group_statistics {
    std::map<str, agent_figures> agents;
    int64_t counters[exit_other + 1] = {};
    int64_t idle_limit_ms = 0;

    void count(disk_table& records, int32_t record) {
        // "im" holds account ids separated by blanks. Each one adds a missed call to its agent,
        // even if another agent took the call in the end. Ids that no longer give a name are
        // passed over.
        for (const str& id : split(records.get(record, str("im")), ' ')) {
            str name = id.empty() ? str() : account_name(id.to_int());
            if (!name.empty()) ++agents[name].missed;
        }
        str agent = agent_of(records, record);
        int64_t talk = records.get(record, str("dt")).to_int64();
        // A call belongs to an agent only when there was talk time. One that was assigned but
        // never talked in goes on to the exit counters below.
        if (!agent.empty() && talk > 0) {
            agent_figures& a = agents[agent];
            ++a.calls;
            a.ivr += records.get(record, str("di")).to_int64();
            a.ring += records.get(record, str("dr")).to_int64();
            a.talk += talk;
            a.hold += records.get(record, str("dh")).to_int64();
            int64_t idle = records.get(record, str("dl")).to_int64();
            // An idle time at or above the limit is taken as a break from work rather than
            // waiting, so it enters neither the idle sum nor the idle count.
            if (idle < idle_limit_ms) {
                ++a.idle_calls;
                a.idle_sum += idle;
            }
            // Keeps answered calls out of the exit counters, so each record counts either for its
            // agent or for one exit reason.
            return;
        }
        str reason = records.get(record, str("r"));
        // Unknown and empty reasons stay at this index and count as "other".
        int which = exit_other;
        for (int i = 0; i < exit_other; ++i)
            if (reason == exit_reasons[i]) which = i;
        ++counters[which];
    }

    str json() const {
        std::vector<str> items;
        for (const auto& [name, a] : agents)
            items.push_back(
                str("{\"agent\":%j,\"calls\":%j,\"missed\":%j,\"ivr\":%j,\"ring\":%j,\"talk\":%j,"
                    "\"hold\":%j,\"idle\":{\"calls\":%j,\"duration\":%j}}",
                    format_arg_str(name), format_arg_long(a.calls), format_arg_long(a.missed),
                    format_arg_long(rounded_seconds(a.ivr)), format_arg_long(rounded_seconds(a.ring)),
                    format_arg_long(rounded_seconds(a.talk)), format_arg_long(rounded_seconds(a.hold)),
                    format_arg_long(a.idle_calls),
                    format_arg_long(a.idle_calls > 0 ? (a.idle_sum + 500) / a.idle_calls : 0)));
        str out("{\"agents\":[%s]", format_arg_str(join(items, ',')));
        for (int i = 0; i <= exit_other; ++i)
            out += str(",%j:%j", format_arg_str(str(exit_counters[i])), format_arg_long(counters[i]));
        out += '}';
        return out;
    }
};

str group_statistics_json(int32_t group, const str& query) {
    str date, days_text, idle_text;
    get_query_params3(query, str("date"), date, str("days"), days_text, str("idle"), idle_text);
    group_statistics stats;
    // The query gives the limit in seconds, 28800 (eight hours) when absent. The value is widened
    // before the multiplication, so a large number can't overflow 32 bits.
    stats.idle_limit_ms = (idle_text.empty() ? 28800 : static_cast<int64_t>(idle_text.to_int())) * 1000;
    int32_t days = days_text.to_int();
    if (days == 0) days = 1;
    if (days > max_stat_days) days = max_stat_days;
    disk_table& records = disk_table_of(table_id::cdri);
    bool hides = domain_hides_calls(account_domain(group));
    // Goes back one day per round: days=3 counts the given date and the two days before it. Each
    // day is a select of its own, which is why the number of days is capped. A negative number
    // runs no round and leaves all sums at 0.
    for (; days > 0; --days) {
        id_set rows = date.empty() ? records.select(str("u"), str(group, 0))
                                   : records.select2(str("u"), str(group, 0), str("ds"), date);
        for (int32_t record : rows)
            if (!hides || !record_hidden(records, record)) stats.count(records, record);
        // Without a date the first select has already fetched all records of the group, so another
        // round would count them again.
        if (date.empty()) break;
        date = previous_date(date);
    }
    return stats.json();
}

// Unlike cdr_item, this sends the start and the durations as the stored text, without rounding.
// The missed list keeps only ids that are still extensions.
str acdcdr_item(disk_table& records, int32_t record) {
    std::vector<str> missed;
    for (const str& id : split(records.get(record, str("im")), ' '))
        if (!id.empty() && account_is_extension(id.to_int()))
            missed.push_back(str("%j", format_arg_str(account_name(id.to_int()))));
    return str(
        "{\"id\":%j,\"extension\":%j,\"from\":%j,\"to\":%j,\"language\":%j,\"code\":%j,\"start\":%j,"
        "\"ivr\":%j,\"ring\":%j,\"talk\":%j,\"hold\":%j,\"idle\":%j,\"reason\":%j,\"codec\":%j,"
        "\"rating\":%j,\"missed\":[%s]}",
        format_arg_str(records.get(record, str("cid"))), format_arg_str(agent_of(records, record)),
        format_arg_str(records.get(record, str("f"))), format_arg_str(records.get(record, str("t"))),
        format_arg_str(records.get(record, str("l"))), format_arg_str(records.get(record, str("c"))),
        format_arg_str(records.get(record, str("s"))), format_arg_str(records.get(record, str("di"))),
        format_arg_str(records.get(record, str("dr"))), format_arg_str(records.get(record, str("dt"))),
        format_arg_str(records.get(record, str("dh"))), format_arg_str(records.get(record, str("dl"))),
        format_arg_str(records.get(record, str("r"))), format_arg_str(records.get(record, str("ic"))),
        format_arg_str(call_rating(records, record)), format_arg_str(join(missed, ',')));
}

str agent_records(int32_t group, const str& query) {
    str day, page_text, size_text;
    get_query_params3(query, str("day"), day, str("page"), page_text, str("size"), size_text);
    disk_table& records = disk_table_of(table_id::cdri);
    id_set rows = day.empty() ? records.select(str("u"), str(group, 0))
                              : records.select2(str("u"), str(group, 0), str("ds"), day);
    // Without a page parameter the answer is a bare number, the count of visible records, which a
    // client can use to work out its pages.
    if (page_text.empty()) {
        int64_t count = rows.size();
        if (domain_hides_calls(account_domain(group)))
            for (int32_t record : rows)
                if (record_hidden(records, record)) --count;
        return str("%d", format_arg_long(count));
    }
    // The query counts pages from 1 and the code from 0; a page below 1 becomes the first, and a
    // size below 1 becomes 50. For page 2 of size 50, first is 50 and end is 100.
    int64_t page = page_text.to_int() - 1, size = size_text.to_int();
    if (page < 0) page = 0;
    if (size < 1) size = 50;
    int64_t number = 0, first = page * size, end = (page + 1) * size;
    std::vector<str> items;
    // Positions include hidden records, which are left out only when an item would be added, so a
    // page can hold fewer items than its size.
    for (auto it = rows.rbegin(); it != rows.rend() && number < end; --it, ++number)
        if (number >= first && !record_hidden(records, *it)) items.push_back(acdcdr_item(records, *it));
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

// The right is checked before the method, so a caller without it is refused whatever the method;
// the statistics handler works the same way.
void rest_acd_cdr(http_request& c, int32_t group, const str& method, const str&, const str& query) {
    if (!rest_is_domain_admin(c, account_domain(group))) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, cdr_page(group, query));
    rest_answer_unsupported(c, "REST: Unsupported call for ACD");
}

void rest_acd_stat(http_request& c, int32_t group, const str& method, const str&, const str& query) {
    if (!rest_is_domain_admin(c, account_domain(group))) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, group_statistics_json(group, query));
    rest_answer_unsupported(c, "REST: Unsupported call for ACD");
}

void rest_user_acdcdr(http_request& c, int32_t account, const str& method, const str&, const str& query) {
    str name;
    get_query_param(query, str("acd"), name);
    // The name is looked up in the account's own domain, so a group of another domain can't be
    // reached by its name. The kind is tested before the manager right, which makes sense only for
    // an agent group.
    int32_t group = find_account(account_domain(account), name);
    if (!account_is_acd(group) || !rest_is_acd_manager(c, account, group))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return rest_answer_json(c, agent_records(group, query));
    rest_answer_unsupported(c, "REST: Unsupported call for ACD info");
}

void rest_acd_email(http_request& c, int32_t group, const str& recipients, const str& days_text) {
    const int32_t domain = account_domain(group);
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    const rest_services& services = rest_dispatch_services();
    // The hook may be unset, and this is answered before the recipients are looked at.
    if (!services.send_acd_report_email) return rest_answer_not_implemented(c);
    // Without recipients nothing is sent, yet the answer is still "true".
    if (!recipients.empty()) {
        // The group's own format comes first, then the domain's; if both are empty, the hook gets
        // the empty text.
        str format = memory_table(table_id::users).get(group, str("cdr_as_att"));
        if (format.empty()) format = memory_table(table_id::domains).get(domain, str("cdr_as_att"));
        const int32_t days = std::max(days_text.to_int(), 1);
        // Maps the number of days to the nearest named period: 1 and 2 give "day", 7 gives "week",
        // 30 gives "month" and 90 gives "quarter". Values below 1 were raised to 1 above.
        const char* period = days <= 2 ? "day" : days <= 20 ? "week" : days <= 60 ? "month" : "quarter";
        services.send_acd_report_email(group, recipients, days, str(period), format);
    }
    rest_answer_json(c, str("true"));
}
