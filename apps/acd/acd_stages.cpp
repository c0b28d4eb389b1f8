// The stage step of a queued call, the choice of the agents it rings, the
// usage order of the "idle" algorithm and the return of an unanswered call
// to the queue.  Every column is read afresh at each step: the group's
// settings may change while calls wait.
#include "apps/acd/acd_stages.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_vocabulary.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state_services.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/prepaid_charging.h"
#include "channel/audio_posters.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// The music command's gain change that stops the queue music at once.
constexpr int32_t st_music_stop_step = -512;
// The stage delay while a call holds the group's turn without ringing.
constexpr int64_t st_next_delay_s = 1;

// The member lists in the order the "list" algorithm reads them.
constexpr const char* st_list_columns[] = {"all_agents", "pool1", "pool2", "pool3", "pool4", "pool5"};

// The names of the agents, in ascending id, joined by `separator`.
str st_names(const id_set& agents, const str& separator) {
    std::vector<str> names;
    for (int32_t agent : agents) names.push_back(account_name(agent));
    return join(names, separator);
}

str st_names(const std::vector<int32_t>& agents) {
    std::vector<str> names;
    for (int32_t agent : agents) names.push_back(account_name(agent));
    return join(names, ' ');
}

// The connected calls of the group.
int32_t st_connected_calls(int32_t group) {
    // Counts by the "state" column, which is separate from the queue state in "is" that the stage
    // step writes.
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t count = 0;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0)))
        if (cobjs.get(call, str("state")) == "connected") ++count;
    return count;
}

// The caller's preferred agent when it is a candidate, else 0.
int32_t st_preferred_agent(const acd_cobj& handle, const id_set& candidates) {
    // Returns 0 when the call has no address-book entry, the entry names no agent, or that agent
    // is not available now. An unknown name needs no test of its own, as the account lookup then
    // gives 0.
    if (handle.adrbook == 0) return 0;
    str name = memory_table(table_id::adrbook).get(handle.adrbook, str("agent"));
    if (name.empty()) return 0;
    int32_t agent = find_account(handle.domain, name);
    return candidates.contains(agent) ? agent : 0;
}

// The "idle" order: the candidates never used (highest id first), then
// those of "usage", least recently used first.
std::vector<int32_t> st_idle_order(const acd_cobj& handle, int32_t group, const id_set& candidates, int32_t limit) {
    // "usage" holds account ids with the most recently used last, as acd_note_agent_used() leaves
    // it. With usage "12 15 11" and candidates 11, 12, 13 and 14, `used` becomes 12, 11 and
    // `unused` becomes 14, 13, so the order is 14, 13, 12, 11. Agent 15 is no candidate and drops
    // out.
    std::vector<int32_t> used;
    std::vector<int32_t> usage;
    for (const str& entry : split_words(acd_column(group, "usage"), ' ')) {
        int32_t agent = entry.to_int();
        if (agent <= 0) continue;
        // Keeps non-candidates too: the full list decides below who counts as never used, and it
        // goes into the log.
        usage.push_back(agent);
        if (candidates.contains(agent)) used.push_back(agent);
    }
    std::vector<int32_t> unused;
    for (int32_t agent : candidates)
        if (std::find(usage.begin(), usage.end(), agent) == usage.end()) unused.insert(unused.begin(), agent);
    // The name lists are built for the log alone, so this test saves the account lookups when
    // neither the domain nor the global level asks for them.
    if (log_enabled_domain(log_category::app, 9, handle.domain) || log_enabled(log_category::app, 9)) {
        log_domain_message(log_category::app, 9, handle.domain, "Agents for idle algorithm: %s",
                           format_arg_str(st_names(usage)));
        if (unused.empty())
            log_domain_message(log_category::app, 9, handle.domain,
                               "Agents for the idle algorithm are: %s (limit is %d)", format_arg_str(st_names(used)),
                               format_arg_int(limit));
        else
            log_domain_message(log_category::app, 9, handle.domain,
                               "Agents for the idle algorithm are: %s and %s (limit is %d)",
                               format_arg_str(st_names(unused)), format_arg_str(st_names(used)), format_arg_int(limit));
    }
    // Never used agents go in front, so a new agent gets a call before the others get another
    // turn.
    unused.insert(unused.end(), used.begin(), used.end());
    return unused;
}

// The random order: a distinct draw of `rand` per candidate, ascending.
std::vector<int32_t> st_random_order(const id_set& candidates) {
    // Each candidate gets a random key and the keys are sorted. Drawing again on a repeated value
    // keeps the keys distinct; with equal keys the pair order would fall back to the id and favour
    // the lower one.
    std::vector<std::pair<int, int32_t>> drawn;
    std::set<int> given;
    for (int32_t agent : candidates) {
        int value = std::rand();
        while (given.contains(value)) value = std::rand();
        given.insert(value);
        drawn.emplace_back(value, agent);
    }
    std::sort(drawn.begin(), drawn.end());
    std::vector<int32_t> order;
    for (const auto& [value, agent] : drawn) order.push_back(agent);
    return order;
}

}  // namespace

int32_t acd_speed_limit(const str& text) {
    // "4/2" gives 4, while "0/5" and an empty text give 1, so a stage can choose at least one
    // agent.
    int32_t limit = text.field(0, '/').to_int();
    return limit > 0 ? limit : 1;
}

// The result is a set: the algorithm's order decides who gets in before the limit is reached, not
// the order in which they ring. Candidates must already be available, as availability is not
// tested again here.
id_set acd_select_agents(const acd_cobj& handle, int32_t group, const id_set& candidates) {
    const int64_t limit = acd_speed_limit(acd_column(group, "speed_limit"));
    id_set result;
    int32_t preferred = st_preferred_agent(handle, candidates);
    // The preferred agent goes in before the algorithm runs and uses up one place: with a limit of
    // 1, nobody else is chosen.
    if (preferred != 0) result.insert(preferred);
    str algorithm = acd_column(group, "algorithm");
    if (algorithm == "list") {
        for (const char* column : st_list_columns) {
            for (const str& word : split_words(acd_column(group, column), ' ')) {
                // Tested before each word, on the number of distinct agents, so an agent named in
                // two columns takes one place. With limit 2, "all_agents" as "41 42", "pool1" as
                // "43" and 41 not available, the result is 42 and 43.
                if (result.size() >= limit) return result;
                int32_t agent = find_account(handle.domain, word);
                if (agent == 0 || !account_is_extension(agent)) {
                    // A word that resolves to no extension is logged and passed over; it does not
                    // use up a place.
                    log_domain_message(log_category::app, 3, handle.domain, "User %s not found", format_arg_str(word));
                    continue;
                }
                if (candidates.contains(agent)) result.insert(agent);
            }
        }
        return result;
    }
    std::vector<int32_t> order = algorithm == "idle"
                                     ? st_idle_order(handle, group, candidates, static_cast<int32_t>(limit))
                                     : st_random_order(candidates);
    // Meeting the preferred agent again adds nothing. With limit 2, preferred 12 and order 14, 13,
    // 12, 11, the loop adds 14 and stops, which leaves 12 and 14.
    for (int32_t agent : order) {
        if (result.size() >= limit) break;
        result.insert(agent);
    }
    return result;
}

// Rebuilds "usage" without the agent and then appends it: "12 15 11" with agent 15 becomes "12 11
// 15". st_idle_order() reads the list from the front, so this agent is now the last choice among
// the used ones.
void acd_note_agent_used(const acd_cobj& handle, int32_t group, int32_t agent) {
    std::vector<str> usage;
    std::vector<int32_t> agents;
    for (const str& entry : split_words(acd_column(group, "usage"), ' ')) {
        int32_t used = entry.to_int();
        // Entries whose account is no longer an extension are dropped as well, which keeps the
        // list from growing with stale ids.
        if (used == agent || !account_is_extension(used)) continue;
        usage.push_back(entry);
        agents.push_back(used);
    }
    // An agent that is not an extension is not added, in line with the filter above.
    if (account_is_extension(agent)) {
        usage.push_back(str(agent, 0));
        agents.push_back(agent);
    }
    memory_table(table_id::acds).set(acd_row_of(group), str("usage"), join(usage, ' '), db_write::notify);
    handle.log_call(9, "Putting %s to the end of the list, list now is: %s", format_arg_str(account_name(agent)),
                    format_arg_str(st_names(agents)));
}

// One step of a waiting call: look for available agents, ring the selected ones or try the
// fall-back destinations, then schedule the next step. A stage that reaches its end calls itself
// again through the timer, so the queue advances without an outer loop.
void acd_cobj::next_stage() {
    // A handle whose call has already left, marked by id 0, does nothing.
    if (cobj == 0) return;
    int64_t delay = acd_column(acd, "delay").to_int();
    // An empty, zero or negative "delay" means 5 seconds.
    if (delay < 1) delay = 5;
    update_color();
    str maxcall = acd_column(acd, "maxcall");
    // The limit is tested here only when "maxcall" is set and "max_call_action" is empty.
    if (!maxcall.empty() && acd_column(acd, "max_call_action").empty()) {
        int32_t most = maxcall.to_int();
        if (st_connected_calls(acd) > most) {
            log_domain_message(log_category::app, 7, domain, "Maximum calls %d reached", format_arg_int(most));
            return;
        }
    }
    db_table& cobjs = memory_table(table_id::cobjs);
    id_set available = available_agents_for_call(domain, cobj, acd);
    str group_name = account_name(acd);
    if (!available.empty()) {
        id_set selected = acd_select_agents(*this, acd, available);
        if (selected.empty())
            log_domain_message(log_category::app, 7, domain, "Next stage in %s has %d agents available, none selected",
                               format_arg_str(group_name), format_arg_int(static_cast<int32_t>(available.size())));
        else
            log_domain_message(log_category::app, 7, domain, "Next stage in %s has %d agents available, %s selected",
                               format_arg_str(group_name), format_arg_int(static_cast<int32_t>(available.size())),
                               format_arg_str(st_names(selected, str(", "))));
        int32_t rung = ring_agents(selected);
        // Entered on the change to ringing, not on later stages. A call that already rings can
        // have further agents rung by ring_agents(), but its timer is not armed again and its
        // ringback does not start over.
        if (rung > 0 && (state == acd_state::waiting || state == acd_state::next)) {
            arm_ring_timer();
            set_queue_state(acd_state::ringing);
            // Ringback is on by default: anything but the exact word "false", an empty column
            // included, plays it. The queue music is stopped first, so the ringback takes its
            // place.
            if (!(acd_column(acd, "ringback") == "false")) {
                post_set_mohfile(legid, str(), str(), 0, st_music_stop_step);
                answer_and_play(get_ringback_file(acd), true);
            }
            // The column is copied from the member `state`, so this write has to follow
            // set_queue_state(). The dialog state goes out last, when the table already holds the
            // new value.
            cobjs.set(cobj, str("is"), state, db_write::notify);
            // Reached when nobody new was rung or the call was in another state. A call already
            // ringing or in the next state keeps it, which avoids needless writes and
            // notifications on every stage.
            call_schedule_dialog_state(acd);
        } else if (!(state == acd_state::ringing) && !(state == acd_state::next)) {
            set_queue_state(acd_state::next);
            cobjs.set(cobj, str("is"), state, db_write::notify);
            call_schedule_dialog_state(acd);
        }
    } else {
        log_domain_message(log_category::app, 7, domain, "Next stage in %s has no agents available",
                           format_arg_str(group_name));
        std::vector<str> words = split(acd_column(acd, "flag"), ' ');
        std::vector<str> destinations = split(acd_column(acd, "night"), ' ');
        // Word and destination are paired by position, and surplus entries of the longer list are
        // ignored. The first pair whose condition holds wins, so the order in the columns is the
        // precedence.
        for (size_t i = 0; i < words.size() && i < destinations.size(); ++i) {
            // Lower case makes "#L" count like "#l". A destination that is empty after
            // normalization makes the pair void, and the search goes on with the next one.
            str word = words[i].to_lower();
            str destination = normalize_number(domain, destinations[i]);
            if (word.empty() || destination.empty()) continue;
            bool matched = false;
            if (word == "#l" && primary_agents_logged_out()) {
                matched = true;
                log_domain_message(log_category::app, 8, domain, "Primary agents are logged out. Send calls to %s",
                                   format_arg_str(destination));
            } else if (word == "#o" && all_agents_logged_out()) {
                matched = true;
                log_domain_message(log_category::app, 8, domain, "All agents are logged out. Send calls to %s",
                                   format_arg_str(destination));
            } else if (word == "#r" && all_agents_unregistered()) {
                matched = true;
                log_domain_message(log_category::app, 8, domain, "All agents are unregistered. Send calls to %s",
                                   format_arg_str(destination));
            }
            if (!matched) continue;
            int32_t leaving = cobj;
            dial_number(acd, select_dial_plan(acd), leaving, destination);
            post_acd_event(acd, leaving, state, "redirected");
            // Clearing the id makes a later next_stage() on this handle return at its first test.
            // The return also skips the scheduling below, so no further stage is set up for the
            // redirected call.
            cobj = 0;
            return;
        }
        // With nobody available and no fall-back taken, the call moves on to the next state unless
        // it is there or ringing already.
        if (!(state == acd_state::ringing) && !(state == acd_state::next)) {
            set_queue_state(acd_state::next);
            cobjs.set(cobj, str("is"), state, db_write::notify);
            call_schedule_dialog_state(acd);
        }
    }
    // Reads `state` as this stage has left it. A call in the next state is tried again after 1
    // second, so a "delay" of 5 gives 1000 ms there and 5000 ms for a call that rings.
    if (state == acd_state::next && delay > st_next_delay_s) delay = st_next_delay_s;
    schedule_call_object_callback(cobj, delay * 1000, str(acd_timer::next_stage), str(), false);
}

void acd_cobj::send_back_to_queue() {
    log_domain_message(log_category::app, 7, domain, "Send call back to the ACD");
    db_table& legs = memory_table(table_id::legs);
    db_table& cobjs = memory_table(table_id::cobjs);
    // "missed" is a list of account ids as text. Earlier entries are kept, so it adds up over
    // several rounds, and the set holds an agent once however often it missed the call.
    std::set<str> missed = split_words_to_set(cobjs.get(cobj, str("missed")), ' ');
    for (int32_t other : legs.select(str("ref"), str(cobj, 0))) {
        // The handle's own leg is skipped here and spared by disconnect_other_legs() below, so the
        // call itself stays up.
        if (other == leg) continue;
        str agent = legs.get(other, str("ext"));
        if (!account_is_extension(agent.to_int()) || missed.contains(agent)) continue;
        log_domain_message(log_category::app, 7, domain, "Agent %s missed a call",
                           format_arg_str(account_name(agent.to_int())));
        missed.insert(agent);
    }
    // The missed agents must be gathered before the next line ends the other legs, since those
    // legs are the source of the names.
    cobjs.set(cobj, str("missed"), join_set(missed, ' '), db_write::notify);
    disconnect_other_legs(cobj, leg, 486, str("Busy Here"));
    // The next attempt starts at once instead of waiting for the timer.
    next_stage();
}
