/*
 * Keeps a call's wait, ring and talk clocks in its memory row and turns each finished segment into
 * one stored record. State changes come in through `update_call_state_times`, which books the time
 * since "ds" to the state being left and then either stamps the new state or closes the segment.
 * Closing runs in a fixed order: the hold ends, an agent group's next call is offered,
 * `write_call_segment` reports and stores the sums, and the columns are emptied. A non-empty "ss"
 * is the mark of an open segment for every step. Holds run on their own clock beside the states.
 */
#include "calls/call_state_times.h"

#include <set>
#include <vector>

#include "calls/call_lookups.h"
#include "calls/call_state_services.h"
#include "calls/crm_call_events.h"
#include "calls/number_variables.h"
#include "calls/call_account_services.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "core/date_text.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& cst_cobjs() { return memory_table(table_id::cobjs); }

// Milliseconds from a stored time to now; 0 for no time or one ahead.
int64_t ms_since(const str& time, uint64_t now) {
    // The test for a later start comes before the subtraction because both values are unsigned: a
    // start 5 ms ahead of `now` would otherwise wrap to a huge duration.
    uint64_t t = parse_seconds_ms(time);
    return t == 0 || t > now ? 0 : static_cast<int64_t>(now - t);
}

// Sums rather than replaces, so a state entered twice in one segment counts both stays: 3250 ms of
// ringing followed later by 1000 ms leaves 4250 in "dr".
void add_to_column(int32_t call, const str& column, int64_t ms) {
    db_table& c = cst_cobjs();
    c.set(call, column, str(c.get(call, column).to_int64() + ms, 0), db_write::none);
}

// The idle time of the answering account before this call's talk: from
// the end of its last connected leg, below the domain's limit; else empty.
str idle_time(const str& answering, const str& segment_start, int64_t waited, int64_t rang, int32_t domain) {
    disk_table& cdre = disk_table_of(table_id::cdre);
    std::vector<int> rows;
    for (int row : cdre.select(str("u"), answering)) rows.push_back(row);
    // Walks the selected rows backwards and lets the first one with a non-empty "c" decide. Older
    // rows are not consulted, even when that one gives an idle time over the limit.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (cdre.get(*it, str("c")).empty()) continue;
        // The talk start is not stored, so it is rebuilt from the segment's start plus the waiting
        // and ringing sums: a start at 1000.000 with 4000 ms waited and 6000 ms rung gives 1010000
        // ms. An earlier leg that ended at 950.000 then means 60000 ms idle.
        int64_t talk_start = static_cast<int64_t>(parse_seconds_ms(segment_start)) + waited + rang;
        int64_t idle = talk_start - static_cast<int64_t>(parse_seconds_ms(cdre.get(*it, str("e"))));
        // A previous leg may end after this talk began; the overlap counts as no idle time.
        if (idle < 0) idle = 0;
        int64_t limit = memory_table(table_id::domains).get(domain, str("max_idle")).to_int64();
        // The limit is in seconds, and a domain without one gets 43200, twelve hours. The
        // comparison is strict: with a limit of 600, an idle time of 599999 ms is kept and 600000
        // ms gives the empty text.
        if (limit <= 0) limit = 43200;
        return idle < limit * 1000 ? str(idle, 0) : str();
    }
    return str();
}

// An outgoing trunk call of a domain account: its account's and then the
// domain's call action URL, with the talk time in whole minutes.
void send_call_action_urls(int32_t domain, const str& from, const str& to, const str& type, const str& talked) {
    if (type != "extcall") return;
    const action_url_services& s = action_url_services_to_install();
    if (!s.send_action_url) return;
    str caller = name_addr(from).uri().get_user().to_lower();
    if (caller.empty()) return;
    db_table& aliases = memory_table(table_id::user_alias);
    // The caller's lower-cased user part must be an alias name in this very domain; otherwise
    // neither URL is sent, the domain's included.
    int alias = aliases.find2(str("domain"), str(domain, 0), str("name"), caller);
    if (alias <= 0) return;
    action_variables v;
    v[str("domain")] = memory_table(table_id::domains).get(domain, str("name"));
    v[str("from")] = from;
    v[str("to")] = to;
    // Integer division drops the started minute: 119999 ms is sent as 1, and a call under a
    // minute, or one that never talked, as 0.
    v[str("duration")] = str(talked.to_int64() / 60000, 0);
    int32_t account = aliases.get(alias, str("user")).to_int();
    str account_url = call_account_setting(account, "acturl_call");
    if (!account_url.empty()) s.send_action_url(domain, account_url, v);
    str domain_url = memory_table(table_id::domains).get(domain, str("acturl_call"));
    if (!domain_url.empty()) s.send_action_url(domain, domain_url, v);
}

// The missed accounts less the one that answered a group's call.
str missed_list(const str& missed, const str& answering, const str& talked, const str& type) {
    // Going through a set merges an account that was noted as missed more than once.
    std::set<str> accounts = split_words_to_set(missed, ' ');
    // For other call types, or when nobody talked, the answering account stays in the list if it
    // was noted there.
    if (!talked.empty() && (type == "acd" || type == "hunt" || type == "attendant")) accounts.erase(answering);
    str out;
    for (const str& a : accounts) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

}  // namespace

// Does its reporting first, while the columns still describe the segment, then stores the row and
// clears them. Clearing "ss" makes a second call for the same segment return at once, so a segment
// gets one row.
void write_call_segment(int32_t call) {
    db_table& c = cst_cobjs();
    str start = c.get(call, str("ss"));
    if (start.empty()) return;
    int32_t domain = c.get(call, str("domain")).to_int();
    str from = c.get(call, str("from")), to = c.get(call, str("to")), type = c.get(call, str("type"));
    str served = c.get(call, str("iu")), answering = c.get(call, str("ia"));
    str waited = c.get(call, str("dw")), rang = c.get(call, str("dr")), talked = c.get(call, str("dt"));
    str cmc = c.get(call, str("cmc"));
    // The record's local date "ds" follows the served account's time zone, not the answering
    // account's.
    str zone = account_timezone_in_domain(domain, served.to_int());
    raise_call_state_events(call, domain, from, to, type, answering, talked, cmc, true, str());
    str idle;
    // Idle time is meant for answered calls with talk time; without both, "dl" stays empty.
    if (!answering.empty() && !talked.empty())
        idle = idle_time(answering, start, waited.to_int64(), rang.to_int64(), domain);
    send_call_action_urls(domain, from, to, type, talked);
    str missed = missed_list(c.get(call, str("missed")), answering, talked, type);

    disk_table& cdri = disk_table_of(table_id::cdri);
    int row = cdri.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"cid", call_record_id(call)},
        {"y", type},
        {"u", served},
        {"e", answering},
        {"f", from},
        {"t", to},
        {"d", str(domain, 0)},
        {"l", c.get(call, str("lang"))},
        {"c", c.get(call, str("sc"))},
        {"s", start},
        {"ds", format_local_date(static_cast<uint32_t>(parse_seconds_ms(start) / 1000), zone)},
        {"di", waited},
        {"dr", rang},
        {"dt", talked},
        {"dh", c.get(call, str("dh"))},
        {"dl", idle},
        {"r", c.get(call, str("tr"))},
        {"im", missed},
    };
    // The last argument is true for the final cell alone, and the test goes by the array's size,
    // so a column added at the end takes that role over without a change here.
    for (size_t i = 0; i < std::size(cells); ++i)
        cdri.set(row, str(cells[i].first), cells[i].second, i + 1 == std::size(cells));
    // "st" is cleared too, so that the next segment may begin in the state this one ended in;
    // otherwise the equal-state test in `update_call_state_times` would ignore it. "hs" is not in
    // the list, as `end_call_hold` clears it.
    for (const char* column : {"ss", "st", "ds", "dw", "dr", "dt", "dh", "tr", "missed"})
        c.set(call, str(column), str(), db_write::none);
}

// A hold leaves "st" and "ds" alone, so its time is counted in "dh" and also in the state that
// runs meanwhile: 60 s of talk with 10 s on hold gives "dt" 60000 and "dh" 10000.
void start_call_hold(int32_t call) {
    if (cst_cobjs().exists(call)) cst_cobjs().set(call, str("hs"), format_seconds_ms(now_ms()), db_write::none);
}

void end_call_hold(int32_t call) {
    db_table& c = cst_cobjs();
    if (!c.exists(call)) return;
    str hold = c.get(call, str("hs"));
    if (hold.empty()) return;
    add_to_column(call, str("dh"), ms_since(hold, now_ms()));
    c.set(call, str("hs"), str(), db_write::none);
}

void update_call_state_times(int32_t call, const str& state) { update_call_state_times(call, state, now_ms()); }

void update_call_state_times(int32_t call, const str& state, uint64_t at_ms) {
    db_table& c = cst_cobjs();
    if (!c.exists(call)) return;
    if (state.empty() && c.get(call, str("ss")).empty()) return;
    str current = c.get(call, str("st"));
    if (current == state) return;
    const uint64_t now = at_ms;
    // The domain's live call list holds the calls with a started segment:
    // one that starts or ends changes it, also where no leg of an
    // extension changes with it (a call parked on an orbit).
    const bool listed = !c.get(call, str("ss")).empty();
    // Read now because the hooks below may end with the call's row gone, and the domain is still
    // needed to schedule its list.
    const int32_t domain = c.get(call, str("domain")).to_int();
    // Has to run before "ds" is stamped again, as "ds" is still the start of the state being left.
    // With "ds" at 100.000 and `now` at 103250 ms, 3250 is added to the column named by the old
    // state.
    if (current == "dw" || current == "dr" || current == "dt")
        add_to_column(call, current, ms_since(c.get(call, str("ds")), now));
    if (state.empty()) {
        // A running hold is closed before the row is written, so that its last stretch is included
        // in "dh".
        end_call_hold(call);
        int32_t leg = c.get(call, str("leg")).to_int();
        // The hook is called while the segment's columns are still filled; after
        // `write_call_segment` they would be empty.
        if (c.get(call, str("type")) == "acd" && leg != 0 && call_state_hooks().offer_next_acd_call)
            call_state_hooks().offer_next_acd_call(call, leg);
        write_call_segment(call);
        c.set(call, str("st"), str(), db_write::none);
        c.set(call, str("ss"), str(), db_write::none);
    } else {
        str stamp = format_seconds_ms(now);
        c.set(call, str("st"), state, db_write::none);
        c.set(call, str("ds"), stamp, db_write::none);
        // "ss" is set by the first state of a segment and kept by later ones, whereas "ds" moves
        // with each state.
        if (c.get(call, str("ss")).empty()) c.set(call, str("ss"), stamp, db_write::none);
    }
    // Compares open before with open after: entering the first state or ending the segment
    // schedules the list, while a change such as "dr" to "dt" does not.
    if (listed != (c.exists(call) && !c.get(call, str("ss")).empty()) && call_state_hooks().schedule_call_state)
        call_state_hooks().schedule_call_state(domain);
    if (!c.exists(call)) return;
    // At the end of a segment this is the second report: `write_call_segment` has already raised
    // one with the talk time, and this one carries "0" and the empty state.
    raise_call_state_events(call, c.get(call, str("domain")).to_int(), c.get(call, str("from")),
                            c.get(call, str("to")), c.get(call, str("type")), c.get(call, str("ia")), str("0"),
                            c.get(call, str("cmc")), false, state);
}
