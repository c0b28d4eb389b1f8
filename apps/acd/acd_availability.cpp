// Agent availability, pool conditions and the group-wide agent tests.
#include "apps/acd/acd_availability.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/extension/cell_phones.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_lookups.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// Agent selection here is a chain of filters over shared in-memory tables, read afresh on each
// call and never written. A list of names becomes account ids, then login is checked, then
// agent_is_available runs its tests and stops at the first refusal. Pool conditions are evaluated
// between the lists, and every list adds to one result set, so a later list sees what an earlier
// one found. The group-wide tests at the end bypass that chain and look only at login,
// do-not-disturb, contacts or current calls.
constexpr const char* av_pools[5] = {"pool1", "pool2", "pool3", "pool4", "pool5"};
constexpr const char* av_conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};
constexpr const char* av_parameters[5] = {"parm1", "parm2", "parm3", "parm4", "parm5"};
// The four arrays run in parallel: index n picks the list, condition, parameter and log label of
// the same pool, so their order must stay aligned.
constexpr const char* av_pool_labels[5] = {"pool 1", "pool 2", "pool 3", "pool 4", "pool 5"};

db_table& av_acds() { return memory_table(table_id::acds); }
db_table& av_cobjs() { return memory_table(table_id::cobjs); }

// Logs why the agent is not available (APP 8, the agent's domain); false.
template <class... A>
bool av_refuse(int32_t agent, const char* format_text, A... args) {
    // The arguments are formatted for the agent's domain, which need not be passed in; returning
    // false lets callers refuse and log in one statement.
    log_domain_message(log_category::app, 8, account_domain(agent), format_text, args...);
    return false;
}

// The group's calls in a waiting state ("init", "waiting", "next").
int32_t av_waiting_calls(int32_t group) {
    db_table& cobjs = av_cobjs();
    int32_t count = 0;
    for (int32_t call : cobjs.select2(str("iu"), str(group, 0), str("type"), str("acd")))
        if (acd_state_is_waiting(cobjs.get(call, str("is")))) ++count;
    return count;
}

// Whole seconds from the wall-clock time (ms) to now, truncated.
int64_t av_seconds_since(uint64_t then_ms) {
    // Both operands are made signed before subtracting, so a time slightly in the future gives
    // zero or a negative number instead of a huge unsigned one. 30,900 ms gives 30.
    return (static_cast<int64_t>(now_ms()) - static_cast<int64_t>(then_ms)) / 1000;
}

// "Call %d: [ACD %s] " and the formatted text, in the domain.
template <class... A>
void av_log_call(int level, int32_t domain, int32_t call, int32_t group, const char* format_text, A... args) {
    // The lambda runs only if the level passes, and formatting the text there uses up the
    // arguments. The flag records whether that happened; if not, the arguments are released by
    // hand below, so exactly one of the two paths handles them.
    bool formatted = false;
    log_domain_message_lazy(log_category::app, level, domain, [&] {
        formatted = true;
        str message(format_text, args...);
        return str("Call %d: [ACD %s] %s", format_arg_int(call), format_arg_str(account_name(group)),
                   format_arg_str(message));
    });
    if (!formatted) {
        // The array takes its size from the argument pack, so callers must pass at least one
        // argument after the format text.
        const format_arg slots[] = {args...};
        release_format_args(slots, static_cast<int>(sizeof...(A)));
    }
}

// A service flag of the domain named by the parameter, or 0.
int32_t av_domain_flag(int32_t domain, const str& name, int32_t& named) {
    // `named` keeps whatever account was found even when the function returns 0, so that the
    // caller can still log its name.
    named = find_account(domain, name);
    return named != 0 && account_is_service_flag(named) && account_domain(named) == domain ? named : 0;
}

// The agent has no call of its own that forbids another one; the first
// failing reason is logged.
bool av_legs_allow(int32_t call, int32_t row, const str& name, int32_t agent, bool ignore_multicall) {
    db_table& legs = memory_table(table_id::legs);
    id_set own = legs.select(str("ext"), str(agent, 0));
    if (own.empty()) return true;
    // Unless the group allows several calls, any leg at all refuses the agent. The call waiting
    // and same-call tests below therefore matter only when "multicall" is "true" and not
    // overridden.
    if (ignore_multicall || av_acds().get(row, str("multicall")) != "true") {
        if (own.size() == 1)
            return av_refuse(agent, "Extension %s has 1 more call (Call %d)", format_arg_str(name),
                             format_arg_int(legs.get(*own.begin(), str("ref")).to_int()));
        return av_refuse(agent, "Extension %s has %d more calls", format_arg_str(name), format_arg_int64(own.size()));
    }
    // Only the exact value "false" refuses; an empty or other setting lets the agent through.
    if (get_account_setting(agent, str("cw")) == "false")
        return av_refuse(agent, "Extension %s has call waiting disabled", format_arg_str(name));
    // Call 0 means no particular call, so there is nothing to compare the legs with.
    if (call != 0)
        for (int32_t leg : own)
            if (legs.get(leg, str("ref")).to_int() == call)
                return av_refuse(agent, "Extension %s is already in the call", format_arg_str(name));
    return true;
}

// The agent can be reached: a registration, a presence account or a push
// token, else its cell phone as the group and the agent allow.
bool av_reachable(int32_t call, int32_t row, const str& name, int32_t agent) {
    registered_contacts reach = get_registered_contacts(agent);
    bool hours = cell_phone_rings_now(agent);
    if (!hours) {
        log_domain_message(log_category::app, 8, account_domain(agent), "Extension %s is outside of working hours",
                           format_arg_str(name));
        // Outside working hours only the push routes are dropped, and this must happen before the
        // count below. A desk phone with an ordinary registration still counts, so such an agent
        // stays reachable at night.
        reach.contacts.erase_all(reach.webrtc_push);
        reach.push_tokens.clear();
    }
    if (reach.count() != 0) return true;
    // From here on only the cell phone is left, and it does not ring outside working hours.
    if (!hours) return av_refuse(agent, "Extension %s is outside working hours", format_arg_str(name));
    int32_t domain = account_domain(agent);
    // The caller's number is brought to global form first, because the cell phone test may depend
    // on who is calling.
    str caller = call_to_global_number(domain, name_addr(av_cobjs().get(call, str("from"))).uri().get_user());
    if (!cell_phone_rings_for_caller(agent, caller))
        return av_refuse(agent, "Extension %s cell phone is not enabled", format_arg_str(name));
    if (av_acds().get(row, str("ncf")) == "true")
        return av_refuse(agent, "Extension %s has no registrations and will not get calls on cell phone in this ACD",
                         format_arg_str(name));
    // The group's "ncf" has already had its say; now the agent must have opted in with "unreg" or
    // "true". Any other value, empty included, refuses.
    str cell = get_account_setting(agent, str("cell_acd"));
    if (cell != "unreg" && cell != "true")
        return av_refuse(agent, "Extension %s has no registrations and does not include the cell phone",
                         format_arg_str(name));
    return true;
}

// No group of higher priority that the agent is logged into has callers
// waiting for it.
bool av_priority_allows(int32_t row, const str& name, int32_t agent) {
    int32_t priority = av_acds().get(row, str("prio")).to_int();
    // Priority 0 means the group takes no part in the ranking, so its agents are never held back
    // for another group.
    if (priority == 0) return true;
    id_set groups = select_enabled_accounts2(str("domain"), str(account_domain(agent), 0), str("type"), str("acds"));
    for (int32_t group : groups) {
        int32_t other_row = acd_row_of(group);
        if (other_row == row) continue;
        int32_t other = av_acds().get(other_row, str("prio")).to_int();
        // A smaller number ranks higher: for a group with priority 3, groups with 1 or 2 can hold
        // the agent back, while 0, 3 and 5 are skipped. The agent must really be logged into the
        // other group, whatever "ignore_login" says. Counting calls comes last because it selects
        // and reads call rows.
        if (other == 0 || other >= priority || !is_acd_agent(agent, group) || av_waiting_calls(group) == 0) continue;
        return av_refuse(agent, "Free agent %s is not selected because a higher priority ACD has calls waiting for it",
                         format_arg_str(name));
    }
    return true;
}

}  // namespace

bool agent_is_available(int32_t call, int32_t row, const str& name, int32_t agent, int32_t wrap_up,
                        bool ignore_multicall) {
    if (extension_in_dnd(agent, 0)) return av_refuse(agent, "Extension %s is on DND", format_arg_str(name));
    str avail = get_account_setting(agent, str("avail"));
    // "avail" is a hexadecimal nanosecond clock value, so it is compared with clock_ns and not
    // with the wall clock. The comparison is strict: with a wrap-up of 5, a difference of 4
    // seconds refuses and 5 passes.
    if (!avail.empty() && ns_diff_s(clock_ns(), hex_to_u64(avail)) < wrap_up)
        return av_refuse(agent, "Extension %s is in wrap-up time", format_arg_str(name));
    if (get_account_setting(agent, str("euse")) == "resident")
        return av_refuse(agent, "Extension %s is residential", format_arg_str(name));
    if (!av_legs_allow(call, row, name, agent, ignore_multicall)) return false;
    offer_check incoming;
    incoming.call_waiting = true;
    if (!extension_can_take_call(agent, incoming))
        return av_refuse(agent, "Extension %s cannot have more calls", format_arg_str(name));
    // The short circuit keeps the scan over other groups from running for an agent that cannot be
    // reached.
    return av_reachable(call, row, name, agent) && av_priority_allows(row, name, agent);
}

bool evaluate_acd_condition(int32_t domain, int32_t group, int32_t call, const str& word, const str& parameter) {
    int32_t limit = parameter.to_int();
    if (word == acd_condition::flag || word == acd_condition::flagn) {
        int32_t named = 0;
        int32_t flag = av_domain_flag(domain, parameter, named);
        // The flag must exist for either word to hold. With an existing flag that is off, "flag"
        // gives false and "flagn" gives true; with an unknown name, or a flag of another domain,
        // both give false.
        bool set = flag != 0 && srvflag_state(flag) == "true";
        bool positive = word == acd_condition::flag;
        bool result = flag != 0 && set == positive;
        av_log_call(9, domain, call, group,
                    positive ? "Condition (positive) for flag %s is %j" : "Condition (negative) for flag %s is %j",
                    format_arg_str(account_name(named)), format_arg_bool(result));
        return result;
    }
    if (word == acd_condition::wait) {
        int64_t waited = av_seconds_since(parse_seconds_ms(av_cobjs().get(call, str("i7"))));
        // Strictly more than the limit: with parameter 30 the condition is still false at 30.9
        // seconds, which truncates to 30, and becomes true at 31.
        bool result = limit < waited;
        av_log_call(9, domain, call, group, "Wait condition %d > %d is %j", format_arg_int64(waited),
                    format_arg_int(limit), format_arg_bool(result));
        return result;
    }
    if (word == acd_condition::calls) {
        // The call being evaluated is itself counted while it is in a waiting state. With
        // parameter 3 the condition needs a fourth waiting call.
        int32_t waiting = av_waiting_calls(group);
        bool result = limit < waiting;
        av_log_call(9, domain, call, group, "Calls condition %d > %d is %j", format_arg_int(waiting),
                    format_arg_int(limit), format_arg_bool(result));
        return result;
    }
    if (word == acd_condition::ringing) {
        uint64_t since = parse_seconds_ms(av_cobjs().get(call, str("ds")));
        // A call that is not ringing, or has no ringing start time, fails before any arithmetic
        // and without a log line.
        if (av_cobjs().get(call, str("st")) != "dr" || since == 0) return false;
        int64_t rung = av_seconds_since(since);
        // Unlike the wait and calls conditions this one includes the limit: parameter 20 holds
        // from 20 whole seconds on.
        bool result = rung >= limit;
        av_log_call(9, domain, call, group, "Ringing condition %d >= %d is %j", format_arg_int64(rung),
                    format_arg_int(limit), format_arg_bool(result));
        return result;
    }
    return false;
}

void collect_available_agents(int32_t domain, int32_t group, int32_t row, const str& label, int32_t call,
                              id_set& result, const str& words, bool ignore_login, int32_t wrap_up) {
    for (const str& word : split(words, ' ')) {
        if (word.empty()) continue;
        int32_t agent = find_account(domain, word);
        // An agent already accepted from an earlier list is not tested or logged again. One that
        // was refused earlier is tested afresh if a later list names it too.
        if (agent != 0 && result.contains(agent)) continue;
        // A word that matches no account leaves the id 0 and is meant to end here, before the
        // login and availability tests use the id.
        if (!account_is_extension(agent)) {
            av_log_call(5, domain, call, group, "Account %s in %s is not an extension", format_arg_str(word),
                        format_arg_str(label));
            continue;
        }
        if (!ignore_login && !is_acd_agent(agent, group)) {
            av_log_call(9, domain, call, group, "Agent %s from %s is not logged in", format_arg_str(word),
                        format_arg_str(label));
            continue;
        }
        bool available = agent_is_available(call, row, word, agent, wrap_up, false);
        av_log_call(9, domain, call, group,
                    available ? "Agent %s from %s is available" : "Agent %s from %s is not available",
                    format_arg_str(word), format_arg_str(label));
        if (available) result.insert(agent);
    }
}

id_set available_agents_for_call(int32_t domain, int32_t call, int32_t group) {
    int32_t row = acd_row_of(group);
    db_table& acds = av_acds();
    int32_t wrap_up = acds.get(row, str("recover_time")).to_int();
    // A missing, zero or negative "recover_time" becomes five seconds for queued calls.
    if (wrap_up < 1) wrap_up = 5;
    str ignore = acds.get(row, str("ignore_login"));
    id_set result;
    collect_available_agents(domain, group, row, str("pool 0"), call, result, acds.get(row, str("all_agents")),
                             ignore == "all", wrap_up);
    for (int n = 0; n < 5; ++n) {
        str condition = acds.get(row, str(av_conditions[n]));
        str list = acds.get(row, str(av_pools[n]));
        // A pool needs both a condition and a list; the check comes first so that an unused pool
        // does not evaluate or log its condition.
        if (condition.empty() || list.empty()) continue;
        // Each pool is judged on its own, so several can be active at once. With "wait" and 30 for
        // pool 1 and "wait" and 60 for pool 2, a call waiting 45 seconds adds pool 1 only, and one
        // waiting 70 adds both.
        if (!evaluate_acd_condition(domain, group, call, condition, acds.get(row, str(av_parameters[n])))) continue;
        collect_available_agents(domain, group, row, str(av_pool_labels[n]), call, result, list, !ignore.empty(),
                                 wrap_up);
    }
    return result;
}

id_set available_primary_agents(int32_t domain, int32_t group, bool ignore_multicall) {
    int32_t row = acd_row_of(group);
    db_table& acds = av_acds();
    bool ignore = acds.get(row, str("ignore_login")) == "all";
    int32_t wrap_up = acds.get(row, str("recover_time")).to_int();
    id_set result;
    for (int32_t agent : resolve_member_list(domain, acds.get(row, str("all_agents")))) {
        bool logged_in = ignore || is_acd_agent(agent, group);
        // Login is tested first, so a logged-out agent skips the availability tests and the log
        // line below can tell the two cases apart.
        if (logged_in && agent_is_available(0, row, account_name(agent), agent, wrap_up, ignore_multicall)) {
            result.insert(agent);
            continue;
        }
        log_domain_message_lazy(log_category::app, 9, domain, [&] {
            return acd_log_text(group, str(logged_in ? "Agent %s is not available" : "Agent %s is not logged in",
                                           format_arg_str(account_name(agent))));
        });
    }
    return result;
}

bool agents_all_unregistered(int32_t, int32_t group, const id_set& agents) {
    // Logged-out agents are passed over, so a non-empty set with nobody logged in also gives true.
    // Only registered contacts count here; push tokens and cell phones do not.
    for (int32_t agent : agents)
        if (is_acd_agent(agent, group) && !get_registered_contacts(agent).contacts.empty()) return false;
    return !agents.empty();
}

bool agents_all_logged_out(int32_t, int32_t group, const id_set& agents) {
    // An agent in do-not-disturb is treated like one who is logged out; a single logged-in agent
    // without it makes the result false.
    for (int32_t agent : agents)
        if (is_acd_agent(agent, group) && !extension_in_dnd(agent, 0)) return false;
    return true;
}

bool acd_all_agents_unregistered(int32_t group) {
    int32_t domain = account_domain(group);
    return agents_all_unregistered(domain, group, acd_agents(domain, group));
}

bool acd_primary_agents_logged_out(int32_t group) {
    int32_t domain = account_domain(group);
    return agents_all_logged_out(domain, group,
                                 resolve_member_list(domain, get_account_setting(group, str("all_agents"))));
}

bool acd_cobj::all_agents_unregistered() const { return agents_all_unregistered(domain, acd, acd_agents(domain, acd)); }

// Agents who are logged out or in do-not-disturb do not count as free, so the result is true when
// no remaining agent is idle. A group without agents is not busy.
bool acd_cobj::all_agents_busy() const {
    id_set agents = acd_agents(domain, acd);
    for (int32_t agent : agents)
        if (is_acd_agent(agent, acd) && !extension_in_dnd(agent, 0) && !extension_in_call(agent)) return false;
    return !agents.empty();
}

bool acd_cobj::all_agents_logged_out() const { return agents_all_logged_out(domain, acd, acd_agents(domain, acd)); }

bool acd_cobj::primary_agents_logged_out() const { return acd_primary_agents_logged_out(acd); }
