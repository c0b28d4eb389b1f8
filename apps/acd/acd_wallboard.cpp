// The queue rows of one agent group and the wallboard of a set of groups.
#include <map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "accounts/dial_plan_form.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability_history.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_finished_calls.h"
#include "apps/acd/acd_live_views.h"
#include "apps/extension/do_not_disturb.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

// The wallboard holds no more of the day's finished calls than this.
constexpr size_t history_limit = 1000;
// Seconds for which a computed answer is served again.
constexpr int64_t cache_seconds = 9;

// One agent's day, summed over all groups of the request. The durations and `calls` cover served
// calls only, while `missed` also grows with calls nobody served.
struct agent_figures {
    int32_t calls = 0, missed = 0, talk = 0, hold = 0, idle = 0;
};

// One group's day. `count` takes every finished call, `served` only those an agent served; the
// durations are summed over the served ones, so `served` is the divisor of their averages. Calls
// not served go to `exits` instead.
struct group_figures {
    exit_counters exits;
    int32_t ivr = 0, ring = 0, talk = 0, hold = 0, idle = 0;
    int32_t count = 0, served = 0;
};

// Whole-number mean with the fraction dropped, 100 over 3 calls being 33. A group or agent without
// calls gets 0 instead of a division by zero.
int32_t average(int32_t sum, int32_t divisor) { return divisor == 0 ? 0 : sum / divisor; }

// Account 0 stands for no agent, as in a call that still waits, and gives an empty text.
str name_or_empty(int32_t account) { return account == 0 ? str() : account_name(account); }

// Puts commas between the items only, so an empty list gives an empty text and the surrounding
// brackets still form a valid empty JSON array or object.
str joined(const std::vector<str>& items) {
    str out;
    for (const str& item : items) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

// The age is cut to whole seconds, so an answer serves until 9999 ms and is stale at 10000 ms. The
// signed difference keeps an entry computed slightly after `now` fresh, where an unsigned one
// would wrap to a huge age.
bool fresh(const wallboard_cache_entry& e, uint64_t now) {
    return (static_cast<int64_t>(now) - static_cast<int64_t>(e.computed)) / 1000 <= cache_seconds;
}

// Returns a pointer into the domain's cache list, valid only until that list changes; the caller
// copies the text out at once.
const wallboard_cache_entry* cached_answer(int32_t domain, const id_set& groups, const str& date, uint64_t now) {
    for (const wallboard_cache_entry& e : acd_cache()[domain])
        if (e.groups == groups && e.date == date && fresh(e, now)) return &e;
    return nullptr;
}

// Walks all call objects of the domain and keeps those whose "iu" column names a requested group,
// leaving out calls marked "nolog". Nothing here depends on the report date: these are the calls
// that exist now.
str current_calls(int32_t domain, const id_set& groups) {
    db_table& cobjs = memory_table(table_id::cobjs);
    std::vector<str> calls;
    for (int32_t call : cobjs.select(str("domain"), str(domain, 0))) {
        int32_t group = cobjs.get(call, str("iu")).to_int();
        if (!cobjs.get(call, str("nolog")).empty() || !groups.contains(group)) continue;
        calls.push_back(str("{\"start\":%j,\"from\":%j,\"acd\":%j,\"agent\":%j}",
                            format_arg_str(cobjs.get(call, str("i7"))), format_arg_str(cobjs.get(call, str("from"))),
                            format_arg_str(account_name(group)),
                            format_arg_str(name_or_empty(cobjs.get(call, str("ia")).to_int()))));
    }
    return joined(calls);
}

// `begin` and `end` bound only the availability part; the call figures arrive already summed in
// `f`. In the format, %j writes a value as JSON, while %s inserts text that is JSON already.
str agent_json(int32_t agent, const agent_figures& f, const id_set& groups, uint64_t now, uint64_t begin,
               uint64_t end) {
    bool one_group = groups.size() == 1;
    int32_t group = one_group ? *groups.begin() : 0;
    bool jumpin = false;
    // "jumpin" is worked out only when a single group is asked for and is false otherwise. The
    // "jump" column holds account names parted by blanks, or "*" for every agent. Empty words are
    // skipped so that they can't match an empty account name.
    if (one_group)
        for (const str& word : split(acd_column(group, "jump"), ' '))
            if (word == "*" || (!word.empty() && word == account_name(agent))) jumpin = true;
    return str(
        "{\"account\":%j,\"name\":%j,\"dnd\":%j,\"login\":%j,\"jumpin\":%j,\"work\":%s,\"calls\":%j,\"missed\":%j,"
        "\"duration\":{\"talk\":%j,\"hold\":%j,\"idle\":%j},\"average\":{\"talk\":%j,\"hold\":%j,\"idle\":%j}}",
        format_arg_str(account_name(agent)), format_arg_str(account_display_name(agent)),
        format_arg_bool(extension_in_dnd(agent, 0)), format_arg_bool(is_acd_agent(agent, group)),
        format_arg_bool(jumpin), format_arg_str(agent_availability_json(agent, now, begin, end)),
        format_arg_int(f.calls), format_arg_int(f.missed), format_arg_int(f.talk), format_arg_int(f.hold),
        format_arg_int(f.idle), format_arg_int(average(f.talk, f.calls)), format_arg_int(average(f.hold, f.calls)),
        format_arg_int(average(f.idle, f.calls)));
}

// Builds one member of the "acds" object, keyed by the group's account name. The managers are
// those of `extensions` that hold the acd permission on this group. Averages divide by the served
// calls, whereas "completed" is all calls less those the exit counters class as not completed.
str group_json(int32_t group, const group_figures& g, const id_set& extensions) {
    std::vector<str> managers;
    for (int32_t extension : extensions)
        if (has_permission_on(extension, group, str(permission_word::acd)))
            managers.push_back(str("%j", format_arg_str(account_name(extension))));
    const exit_counters& x = g.exits;
    return str(
        "%j:{\"managers\":[%s],\"redirect\":{\"waiting\":%j,\"ringing\":%j,\"anonymous\":%j},"
        "\"hangup\":{\"waiting\":%j,\"ringing\":%j},"
        "\"exit\":{\"user\":%j,\"admin\":%j,\"max-calls\":%j,\"application\":%j,\"other\":%j},"
        "\"duration\":{\"sum\":{\"ivr\":%j,\"ring\":%j,\"talk\":%j,\"hold\":%j,\"idle\":%j},"
        "\"average\":{\"ivr\":%j,\"ring\":%j,\"talk\":%j,\"hold\":%j,\"idle\":%j}},"
        "\"calls\":{\"count\":%j,\"completed\":%j}}",
        format_arg_str(account_name(group)), format_arg_str(joined(managers)), format_arg_int(x.redirect_waiting),
        format_arg_int(x.redirect_ringing), format_arg_int(x.redirect_anonymous), format_arg_int(x.hangup_waiting),
        format_arg_int(x.hangup_ringing), format_arg_int(x.user), format_arg_int(x.admin), format_arg_int(x.max_calls),
        format_arg_int(x.application), format_arg_int(x.other), format_arg_int(g.ivr), format_arg_int(g.ring),
        format_arg_int(g.talk), format_arg_int(g.hold), format_arg_int(g.idle),
        format_arg_int(average(g.ivr, g.served)), format_arg_int(average(g.ring, g.served)),
        format_arg_int(average(g.talk, g.served)), format_arg_int(average(g.hold, g.served)),
        format_arg_int(average(g.idle, g.served)), format_arg_int(g.count),
        format_arg_int(g.count - x.not_completed()));
}

}  // namespace

// Lists the group's present calls, whatever their state, except those marked "nolog". The time
// shown runs from the entry into the group, for connected calls too.
str acd_call_table_rows(int32_t domain, int32_t group, const str& connected_label, const str& ringing_label,
                        const str& other_label) {
    db_table& cobjs = memory_table(table_id::cobjs);
    uint64_t now = now_ms();
    std::map<str, str> rows;
    for (int32_t call : cobjs.select2(str("type"), str("acd"), str("iu"), str(group, 0))) {
        if (!cobjs.get(call, str("nolog")).empty()) continue;
        str from = describe_caller(cobjs.get(call, str("from")), domain, str());
        str to =
            describe_caller(cobjs.get(call, str("to")), domain, name_or_empty(cobjs.get(call, str("ia")).to_int()));
        str state = cobjs.get(call, str("is"));
        const str& label = state == "connected" ? connected_label : state == "ringing" ? ringing_label : other_label;
        uint64_t entered = parse_seconds_ms(cobjs.get(call, str("i7")));
        // Compared before subtracting, as the unsigned difference would wrap if the entry time lay
        // after `now`. The resulting 0 shows as an empty cell, 75 seconds as "01:15".
        int32_t waiting = now > entered ? static_cast<int32_t>((now - entered) / 1000) : 0;
        // The key is padded to nine digits so that the map's text order is the numeric order of
        // the calls: unpadded, "10" would sort before "9".
        rows[str("%09d", format_arg_int(call))] = str(
            "<td>%s</td><td>%s</td><td>%s</td><td>%s</td><td></td>", format_arg_str(html_escape_text(from)),
            format_arg_str(html_escape_text(to)), format_arg_str(label), format_arg_str(acd_duration_text(waiting)));
    }
    return format_table_rows(rows, true);
}

// Answers from the cache if it can. Otherwise it creates an entry for each group and agent, runs
// once through the day's finished calls to fill them, turns them into JSON and stores the result
// for the next request.
str acd_wallboard_json(int32_t domain, const id_set& groups, const str& date, uint64_t now, uint64_t begin,
                       uint64_t end) {
    if (const wallboard_cache_entry* cached = cached_answer(domain, groups, date, now)) return cached->json;
    str current = current_calls(domain, groups);

    std::map<int32_t, group_figures> group_map;
    std::map<int32_t, agent_figures> agents;
    for (int32_t group : groups) {
        if (!account_is_acd(group)) continue;
        // Creates a zeroed entry, so a group without finished calls still appears. The agents
        // below get theirs the same way, and an agent of several groups has just one.
        group_map[group];
        for (int32_t agent : acd_agents(domain, group)) agents[agent];
    }
    id_set extensions = select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions"));

    unlogged_calls unlogged;
    // Sorted by start time. A multimap is needed because two calls may start in the same
    // millisecond and both must be kept.
    std::multimap<uint64_t, str> history;
    for (auto& [group, g] : group_map) {
        for (const finished_call& c : finished_calls_of_day(group, date, unlogged)) {
            ++g.count;
            // The limit cuts only the history list; the counts and sums below still take in every
            // call.
            if (history.size() < history_limit)
                history.emplace(
                    parse_seconds_ms(c.start),
                    str("{\"start\":%j,\"from\":%j,\"duration\":%j,\"agent\":%j}", format_arg_str(c.start),
                        format_arg_str(c.from), format_arg_int(c.talk), format_arg_str(name_or_empty(c.agent))));
            // Done before the served test, since a call can be missed by agents whether or not
            // somebody took it later. Ids that are not agents of the requested groups are passed
            // over.
            for (int32_t id : c.missed)
                if (auto a = agents.find(id); a != agents.end()) ++a->second.missed;
            // A call not served adds only its exit reason; leaving here keeps its times out of the
            // sums and averages.
            if (!c.served()) {
                g.exits.count(c.reason, domain);
                continue;
            }
            g.ivr += c.ivr, g.ring += c.ring, g.talk += c.talk, g.hold += c.hold, g.idle += c.idle;
            ++g.served;
            // The group keeps the call even if its agent is no longer in the table, so the agents'
            // calls may add up to less than the group's.
            if (auto a = agents.find(c.agent); a != agents.end()) {
                agent_figures& f = a->second;
                ++f.calls;
                f.talk += c.talk, f.hold += c.hold, f.idle += c.idle;
            }
        }
    }

    std::vector<str> group_texts, agent_texts, history_texts;
    for (const auto& [agent, f] : agents) agent_texts.push_back(agent_json(agent, f, groups, now, begin, end));
    for (const auto& [group, g] : group_map) group_texts.push_back(group_json(group, g, extensions));
    for (const auto& [start, entry] : history) history_texts.push_back(entry);
    str json("{\"acds\":{%s},\"agents\":[%s],\"current\":[%s],\"history\":[%s]}", format_arg_str(joined(group_texts)),
             format_arg_str(joined(agent_texts)), format_arg_str(current), format_arg_str(joined(history_texts)));

    // Answers that have aged never match again: they go now.
    std::vector<wallboard_cache_entry>& list = acd_cache()[domain];
    std::erase_if(list, [&](const wallboard_cache_entry& e) { return !fresh(e, now); });
    // Placed in front so that a search meets the newest answer first.
    list.insert(list.begin(), wallboard_cache_entry{groups, date, begin, end, now, json});
    return json;
}
