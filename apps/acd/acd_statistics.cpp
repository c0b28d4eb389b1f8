// The statistics report of an agent group.
#include "apps/acd/acd_statistics.h"

#include <map>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "accounts/dial_plan_form.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability_history.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_finished_calls.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// 24 * 60 * 60 * 1000 milliseconds.
constexpr uint64_t day_ms = 86400000;

struct agent_figures {
    // `calls`, `talk`, `hold` and `idle` cover the calls this agent served, in seconds; `missed`
    // also counts calls that someone else served or nobody did.
    int32_t calls = 0, missed = 0, talk = 0, hold = 0, idle = 0;
};

// Collects the figures of one run: write_acd_statistics() sets the formats and the agents,
// add_call() adds one call at a time, and the totals are turned into text at the end.
struct report {
    int32_t domain = 0;
    str zone;
    bool twelve_hour = false;
    bool text = false;
    exit_counters exits;
    // Sums over served calls only, which is why their averages divide by `served` and not by
    // `calls`.
    int32_t ivr = 0, ring = 0, talk = 0, hold = 0, idle = 0;
    int32_t served = 0, calls = 0;
    std::map<int32_t, agent_figures> agents;
    // Keyed by the start second. Two calls can start in the same second, so a plain map would lose
    // a row.
    std::multimap<uint64_t, str> rows;
};

str duration(int32_t seconds) { return acd_duration_text(seconds); }
// Integer division drops the fraction, so 7 over 2 gives 3. A zero divisor, as on a day without
// served calls, gives 0.
int32_t average(int32_t sum, int32_t divisor) { return divisor == 0 ? 0 : sum / divisor; }

str missed_names(const finished_call& c) {
    str out;
    for (int32_t id : c.missed) {
        if (!out.empty()) out += ' ';
        out += account_name(id);
    }
    return out;
}

void add_call(report& r, const finished_call& c) {
    ++r.calls;
    // The parsed start is in milliseconds; seconds are needed for the time zone conversion and
    // serve as the row key.
    uint64_t start_s = parse_seconds_ms(c.start) / 1000;
    local_time local = get_localtime3(static_cast<uint32_t>(start_s), r.zone);
    str clock = format_clock_time(r.twelve_hour, local.hour, local.minute);
    str from = describe_caller(c.from, r.domain, str());
    str agent = c.agent == 0 ? str() : account_name(c.agent);
    str to = describe_caller(c.to, r.domain, agent);
    if (!r.text) from = html_escape_text(from), to = html_escape_text(to);
    // Looks agents up without inserting them, so an account that is no longer an agent of the
    // group gets no figures, although its name still appears in the row.
    for (int32_t id : c.missed)
        if (auto a = r.agents.find(id); a != r.agents.end()) ++a->second.missed;
    str missed = missed_names(c);
    str row;
    if (c.served()) {
        // These report totals include calls whose agent has since left the group; the agent's own
        // figures below do not. The agent table can therefore add up to less than the totals.
        r.ivr += c.ivr, r.ring += c.ring, r.talk += c.talk, r.hold += c.hold, r.idle += c.idle;
        ++r.served;
        if (auto a = r.agents.find(c.agent); a != r.agents.end()) {
            agent_figures& f = a->second;
            ++f.calls;
            f.talk += c.talk, f.hold += c.hold, f.idle += c.idle;
        }
        // Both forms have the same nine fields in the same order, so the one argument list below
        // serves either. A column added to one must be added to the other and to the arguments.
        const char* form = r.text ? "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\r\n"
                                  : "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                                    "<td style=\"text-align:right\">%s</td><td style=\"text-align:right\">%s</td>"
                                    "<td style=\"text-align:right\">%s</td><td style=\"text-align:right\">%s</td>"
                                    "<td style=\"text-align:right\">%s</td></tr>\r\n";
        // The HTML cell adds the agents who missed the call, as in "41 (42 43)" when 41 answered
        // after 42 and 43 had missed it. The text form names the answering agent alone.
        str cell = r.text || missed.empty() ? agent : str("%s (%s)", format_arg_str(agent), format_arg_str(missed));
        row = str(form, format_arg_str(from), format_arg_str(to), format_arg_str(clock), format_arg_str(cell),
                  format_arg_str(duration(c.ivr)), format_arg_str(duration(c.ring)), format_arg_str(duration(c.talk)),
                  format_arg_str(duration(c.hold)), format_arg_str(duration(c.idle)));
    } else {
        // A call that was not served counts by its exit reason, and its times stay out of the
        // sums.
        r.exits.count(c.reason, r.domain);
        // Such rows end after the ring time. The text form leaves the agent field empty with two
        // tabs, so the two durations stay in the same columns as in served rows; the HTML form
        // uses that cell for the agents who missed the call.
        if (r.text)
            row = str("%s\t%s\t%s\t\t%s\t%s\r\n", format_arg_str(from), format_arg_str(to), format_arg_str(clock),
                      format_arg_str(duration(c.ivr)), format_arg_str(duration(c.ring)));
        else
            row =
                str("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td style=\"text-align:right\">%s</td>"
                    "<td style=\"text-align:right\">%s</td></tr>\r\n",
                    format_arg_str(from), format_arg_str(to), format_arg_str(clock),
                    format_arg_str(missed.empty() ? str() : str("(%s)", format_arg_str(missed))),
                    format_arg_str(duration(c.ivr)), format_arg_str(duration(c.ring)));
    }
    // The map keeps rows sorted by start time whatever order the calls arrive in; rows of the same
    // second stay in the order they were added.
    r.rows.emplace(start_s, row);
}

// The agent's unavailable periods of the day starting at `day_start`.
str unavailable_periods(int32_t agent, uint64_t day_start, bool twelve_hour) {
    // The window limits the lookup to 24 hours from `day_start`; availability_segments() fills in
    // the periods that are read back below.
    availability_window window;
    window.begin = day_start;
    window.end = day_start + day_ms;
    window.now = now_ms();
    availability_segments(agent, window);
    auto minute = [&](uint64_t time) {
        // Milliseconds since the start of the day become whole minutes: 5,400,000 ms are minute
        // 90, shown as "01:30" in the 24-hour style.
        return format_minute_of_day(static_cast<int32_t>((time - day_start) / 60000), twelve_hour);
    };
    str out;
    for (const auto& [start, end] : window.segments) {
        if (!out.empty()) out += ' ';
        out += str("%s-%s", format_arg_str(minute(start)), format_arg_str(minute(end)));
    }
    // A nonzero `since` adds a last entry with a start but no end, so a result can read
    // "09:00-09:30 14:05".
    if (window.since != 0) {
        if (!out.empty()) out += ' ';
        out += minute(window.since);
    }
    return out;
}

str agent_rows(const report& r, uint64_t day_start) {
    // Keyed by account name, so the table is ordered by name and not by the account ids that order
    // r.agents.
    std::map<str, str> rows;
    const char* right = "<td style=\"text-align:right\">%s</td>";
    for (const auto& [agent, f] : r.agents) {
        str name = account_name(agent);
        // An agent whose account has no name is left out of the table.
        if (name.empty()) continue;
        str row("<td>%s</td><td>%s</td><td>%s</td>", format_arg_str(html_escape_text(name)),
                format_arg_str(html_escape_text(account_display_name(agent))),
                format_arg_str(html_escape_text(unavailable_periods(agent, day_start, r.twelve_hour))));
        // The averages are per served call of this agent: 300 seconds of talk over 4 calls show as
        // 75 seconds, and an agent without calls shows zero.
        for (const str& cell : {str(f.calls, 0), str(f.missed, 0), duration(f.talk), duration(f.hold), duration(f.idle),
                                duration(average(f.talk, f.calls)), duration(average(f.hold, f.calls)),
                                duration(average(f.idle, f.calls))})
            row += str(right, format_arg_str(cell));
        rows[name] = row;
    }
    return format_table_rows(rows, true);
}

}  // namespace

str format_minute_of_day(int32_t minute, bool twelve_hour) {
    int32_t hour = minute / 60, rest = minute % 60;
    if (!twelve_hour) return str("%02d:%02d", format_arg_int(hour), format_arg_int(rest));
    // Hour 0 and hour 12 are both shown as 12: minute 0 gives "12:00A", minute 720 gives "12:00P"
    // and minute 785 gives " 1:05P", padded to two places.
    int32_t shown = hour % 12 == 0 ? 12 : hour % 12;
    return str("%2d:%02d%s", format_arg_int(shown), format_arg_int(rest), format_arg_cstr(minute < 720 ? "A" : "P"));
}

void write_acd_statistics(int32_t group, variable_map& variables, int32_t days, const str& format) {
    report r;
    r.domain = account_domain(group);
    r.zone = domain_timezone(r.domain);
    r.twelve_hour = report_time_style(r.domain) == "12";
    r.text = format == "txt";
    // The bare index creates a zeroed entry, so agents without a call still get a row. It has to
    // come before add_call(), which does not add agents by itself.
    for (int32_t agent : acd_agents(r.domain, group)) r.agents[agent];

    int32_t year = 0, month = 0, day = 0;
    // Taking 1800 seconds off the clock keeps the report on the day before during the first half
    // hour after midnight: at 00:10 the time used is 23:40.
    uint64_t day_start = local_day_start(static_cast<uint32_t>(now_ms() / 1000 - 1800), r.zone, year, month, day);
    str date("%04d%02d%02d", format_arg_int(year), format_arg_int(month), format_arg_int(day));
    variables[str("date")] = format_report_date(r.domain, date);
    log_message(log_category::app, 5, "Get ACD statistics for %s", format_arg_str(date));

    // Declared outside the loop, so the same object is handed to the reading of every day.
    unlogged_calls unlogged;
    str read_date = date;
    // Goes back from the report's day: 3 days from "20240302" read that date, "20240301" and
    // "20240229". A count of zero or less reads no calls, and the report then shows zeros.
    for (int32_t n = 0; n < days; ++n, read_date = previous_date(read_date))
        for (const finished_call& c : finished_calls_of_day(group, read_date, unlogged)) add_call(r, c);

    const exit_counters& x = r.exits;
    // The "avg_" values divide by the served calls, and "total_completed" is the number of calls
    // less those that the exit counters hold as not completed.
    auto set = [&](const char* name, const str& value) { variables[str(name)] = value; };
    set("num_talk", str(r.served, 0));
    set("redirect_waiting", str(x.redirect_waiting, 0));
    set("redirect_ringing", str(x.redirect_ringing, 0));
    set("redirect_anonymous", str(x.redirect_anonymous, 0));
    set("hangup_waiting", str(x.hangup_waiting, 0));
    set("hangup_ringing", str(x.hangup_ringing, 0));
    set("user_interaction", str(x.user, 0));
    set("admin_interaction", str(x.admin, 0));
    set("max_calls", str(x.max_calls, 0));
    set("reason_soap", str(x.application, 0));
    set("reason_other", str(x.other, 0));
    set("total_ivr", duration(r.ivr));
    set("total_ring", duration(r.ring));
    set("total_talk", duration(r.talk));
    set("total_hold", duration(r.hold));
    set("total_idle", duration(r.idle));
    set("avg_ivr", duration(average(r.ivr, r.served)));
    set("avg_ring", duration(average(r.ring, r.served)));
    set("avg_talk", duration(average(r.talk, r.served)));
    set("avg_hold", duration(average(r.hold, r.served)));
    set("avg_idle", duration(average(r.idle, r.served)));
    set("total_calls", str(r.calls, 0));
    set("total_completed", str(r.calls - x.not_completed(), 0));
    // The days were read newest first, but the rows come out of the map from the earliest start to
    // the latest. The unavailable periods in "agents" cover just the newest day, even when `days`
    // is larger.
    str calls;
    for (const auto& [start, row] : r.rows) calls += row;
    set("calls", calls);
    set("agents", agent_rows(r, day_start));
}
