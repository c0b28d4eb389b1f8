// Agent login and logout of agent groups.
#include "apps/acd/acd_login.h"

#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "calls/call_hangup.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

id_set al_enabled_groups(int32_t domain) {
    return select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("acds"));
}

// The patterns are blank-separated and tested against the agent's account name; the first match
// decides.
bool al_matches_jump_list(int32_t agent, int32_t group) {
    str name = account_name(agent);
    for (const str& pattern : split(get_account_setting(group, str("jump")), ' '))
        if (!pattern.empty() && match_number_pattern(name, pattern)) return true;
    return false;
}

// Appends without looking for a duplicate, so callers first make sure that `acd_has_agent` is
// false. An empty list gets a leading blank, which readers that split at blanks must skip.
void al_add_to_main_list(int32_t agent, int32_t group) {
    set_account_settings(group, str("all_agents"),
                         get_account_setting(group, str("all_agents")) + " " + account_name(agent));
}

void al_set_acdani(int32_t agent, const str& value) {
    memory_table(table_id::users).set(agent, str("acdani"), value, db_write::notify);
}

// Without an installed service the key's state is left alone and the login or logout goes on.
void al_key_state(int32_t agent, const str& key, bool on) {
    if (const auto set_key = account_change_services_to_install().set_user_key_state) set_key(agent, key, on);
}

str al_toggle_key(int32_t agent) {
    return memory_table(table_id::domains).get(account_domain(agent), str("code_agent_toggle"));
}

// The domain's own value wins and the registry setting fills in when it is empty.
// `record_agent_login` compares the result with an age in seconds.
int32_t al_login_keep(int32_t domain) {
    str keep = memory_table(table_id::domains).get(domain, str("login_keep"));
    if (keep.empty()) keep = ctrl_read_registry(setting_login_keep);
    return parse_duration(keep);
}

}  // namespace

// With `strict` the agent must belong to the group or match its jump list, and must stay within
// "num_acds". Without it neither is checked, and an agent the group lacks is added. False is
// returned only for a strict refusal, before anything has been changed.
bool acd_agent_login(int32_t agent, int32_t group, bool strict) {
    int32_t domain = account_domain(agent);
    if (strict) {
        bool listed = acd_has_agent(agent, group);
        if (!listed && !al_matches_jump_list(agent, group)) {
            log_domain_message(log_category::app, 8, domain, "Agent %s is not part of jump in-out setting of %s",
                               format_arg_str(account_name(agent)), format_arg_str(account_name(group)));
            return false;
        }
        // Tested before the limit, so an agent who has reached it still gets true for a group
        // already joined. Nothing is recorded in that case. A login that isn't strict has no such
        // shortcut and writes a new history row each time.
        if (is_acd_agent(agent, group)) return true;
        str limit = get_account_setting(agent, str("num_acds"));
        if (!limit.empty()) {
            int32_t allowed = limit.to_int();
            int32_t logged_into = static_cast<int32_t>(agent_acd_set(agent).size());
            // An empty limit means no limit. With "2", an agent in one group may join another, and
            // an agent in two is refused; "0" refuses every new group.
            if (logged_into >= allowed) {
                log_domain_message(log_category::app, 5, domain,
                                   "Agent %s is allowed to login to only %d ACD but is already logged into %d ACD",
                                   format_arg_str(account_name(agent)), format_arg_int(allowed),
                                   format_arg_int(logged_into));
                return false;
            }
        }
        // Done only after the limit has passed, so a refused agent is not left on the group's
        // list.
        if (!listed) {
            al_add_to_main_list(agent, group);
            log_domain_message(log_category::app, 8, domain, "Adding agent %s to %s",
                               format_arg_str(account_name(agent)), format_arg_str(account_name(group)));
        }
    } else if (!acd_has_agent(agent, group)) {
        al_add_to_main_list(agent, group);
    }
    invalidate_wallboard_cache(domain);
    // Rebuilds the list of groups the agent is logged out of, dropping this group, empty words and
    // groups the agent is active in. Logging into 12 with "12 15 12 18" leaves "15 18" if the
    // agent is active in neither.
    std::vector<str> kept;
    for (const str& word : split(get_account_setting(agent, str("loggedout")), ' ')) {
        int32_t other = word.to_int();
        if (word.empty() || other == group || is_acd_agent(agent, other)) continue;
        kept.push_back(str(other, 0));
    }
    // Stored before `record_agent_login`, which ends by calling `agent_acd_cache_fill` for this
    // agent. Keep that order, here and in the logout.
    set_account_settings(agent, str("loggedout"), join(kept, ' '));
    // Names the group joined last; a logout clears it only if it still names the group being left.
    al_set_acdani(agent, str(group, 0));
    record_agent_login(agent, group, str("login"), true);
    log_domain_message(log_category::app, 8, domain, "Agent %s logged into ACD %s",
                       format_arg_str(account_name_addr(agent)), format_arg_str(account_name_addr(group)));
    str key = al_toggle_key(agent);
    al_key_state(agent, key, true);
    // Besides the general toggle key there is one per group, the code followed by the group id and
    // a colon: code "*5" and group 12 give "*512:".
    al_key_state(agent, str("%s%d:", format_arg_str(key), format_arg_int(group)), true);
    log_domain_message(log_category::app, 5, domain, "Agent %s logged into %s", format_arg_str(account_name(agent)),
                       format_arg_str(account_name(group)));
    return true;
}

// False means that the agent doesn't belong to the group or that a strict logout would break the
// minimum staff. An agent who is already logged out gets true, without a history row or key
// change.
bool acd_agent_logout(int32_t agent, int32_t group, bool strict) {
    int32_t domain = account_domain(agent);
    if (!acd_has_agent(agent, group)) return false;
    str group_id(group, 0);
    if (!is_acd_agent(agent, group)) {
        if (memory_table(table_id::users).get(agent, str("acdani")) == group_id) al_set_acdani(agent, str());
        return true;
    }
    str minimum = get_account_setting(group, str("minstaff"));
    if (strict && !minimum.empty()) {
        int32_t required = minimum.to_int();
        // Counts who would remain, leaving out the agent who asks. With "minstaff" 2 and three
        // agents logged in, two remain and the logout passes; with two logged in, one remains and
        // it is refused.
        int32_t others = 0;
        for (int32_t other : acd_agents(account_domain(group), group))
            if (other != agent && is_acd_agent(other, group)) ++others;
        if (others < required) {
            log_domain_message(log_category::app, 6, domain,
                               "Agent %s attempted to to log out from %s, but the minimum number of %d agents in "
                               "the queue does not allow that",
                               format_arg_str(account_name(agent)), format_arg_str(account_name(group)),
                               format_arg_int(required));
            return false;
        }
    }
    invalidate_wallboard_cache(domain);
    str left = get_account_setting(agent, str("loggedout"));
    // An empty list gets a leading blank here; the login skips the empty word when it rebuilds the
    // list.
    set_account_settings(agent, str("loggedout"), left + " " + group_id);
    if (memory_table(table_id::users).get(agent, str("acdani")) == group_id) al_set_acdani(agent, str());
    record_agent_login(agent, group, str("login"), false);
    log_domain_message(log_category::app, 8, domain, "Agent %s logged out from ACD %s",
                       format_arg_str(account_name_addr(agent)), format_arg_str(account_name_addr(group)));
    str key = al_toggle_key(agent);
    // The general key stays on while the agent is still active in some other group, so this is
    // asked only after the logout has been stored. The group's own key always goes off.
    al_key_state(agent, key, is_agent_of_any_acd(agent));
    al_key_state(agent, str("%s%d:", format_arg_str(key), format_arg_int(group)), false);
    return true;
}

// Each login is strict and is checked against "num_acds" by itself. A refusal is ignored and the
// loop goes on to the next group.
void acd_agent_login_all(int32_t agent) {
    invalidate_wallboard_cache(account_domain(agent));
    for (int32_t group : al_enabled_groups(account_domain(agent)))
        if (acd_has_agent(agent, group) && !is_acd_agent(agent, group)) acd_agent_login(agent, group, true);
}

// With `strict`, a group that would fall below its minimum staff keeps the agent while the others
// let go.
void acd_agent_logout_all(int32_t agent, bool strict) {
    invalidate_wallboard_cache(account_domain(agent));
    for (int32_t group : al_enabled_groups(account_domain(agent)))
        if (acd_has_agent(agent, group) && is_acd_agent(agent, group)) acd_agent_logout(agent, group, strict);
}

// Adds one history row, then prunes this agent's old ones. `reason` tells real logins ("login")
// from availability changes ("dnd"), and `login` is the on or off value in both cases.
void record_agent_login(int32_t agent, int32_t group, const str& reason, bool login) {
    disk_table& history = disk_table_of(table_id::login);
    uint64_t now = now_ms();
    int row = history.new_row(false);
    history.set(row, str("e"), str(agent, 0), false);
    history.set(row, str("g"), str(group, 0), false);
    history.set(row, str("a"), str(login ? "true" : "false"), false);
    history.set(row, str("r"), reason, false);
    history.set(row, str("t"), format_seconds_ms(now), true);
    int64_t keep = al_login_keep(account_domain(agent));
    int64_t now_s = static_cast<int64_t>(now / 1000);
    id_set old;
    for (int32_t id : history.select(str("e"), str(agent, 0))) {
        // Stopping at the first row that is young enough relies on the rows coming oldest first.
        // With a keep time of 86400 and ages of 200000, 90000 and 50 seconds, the first two are
        // collected and the third ends the loop. With 0 no row is young enough, so the new one
        // goes too.
        if (now_s - history.get(id, str("t")).to_int() < keep) break;
        old.insert(id);
    }
    // Deleted in one go after the loop, so the table isn't changed while its rows are being
    // walked.
    history.delete_rows(old);
    if (ctrl_read_registry(setting_login_cdr_record) == "true") record_agent_login_cdr(agent, group, reason, login);
    agent_acd_cache_fill(agent);
}

// Writes a row for each enabled group the agent belongs to, logged in or not. Only the history
// records the change: the agent's "loggedout" list is left alone.
void record_agent_dnd(int32_t agent, bool available) {
    for (int32_t group : al_enabled_groups(account_domain(agent)))
        if (acd_has_agent(agent, group)) record_agent_login(agent, group, str("dnd"), available);
}

// On unless "autologout" is exactly "false", so an empty setting logs agents out. The handle's own
// leg and legs without an account number are passed over.
void acd_cobj::logout_unanswering_agents() {
    if (acd_column(acd, "autologout") == "false") return;
    db_table& legs = memory_table(table_id::legs);
    for (int32_t agent_leg : legs.select(str("ref"), str(cobj, 0))) {
        if (agent_leg == leg) continue;
        int32_t agent = legs.get(agent_leg, str("ext")).to_int();
        if (agent == 0) continue;
        // Takes the agent out of every group, not just this one, and is not strict, so the minimum
        // staff can't hold back an agent who doesn't answer.
        acd_agent_logout_all(agent, false);
        log_call(5, "Logout agent %s who did not answer the call", format_arg_str(account_name(agent)));
    }
}
