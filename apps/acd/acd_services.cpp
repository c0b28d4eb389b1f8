// Agent-group operations for other subsystems.
#include "apps/acd/acd_services.h"

#include <algorithm>
#include <utility>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "accounts/group_rows.h"
#include "accounts/permission_checks.h"
#include "accounts/registered_contacts.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/extension/do_not_disturb.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

// The group's calls in a waiting state, by queue entry (then id).
std::vector<int32_t> as_waiting_calls(int32_t group) {
    // Each call is paired with its "i7" time in milliseconds, so the default pair order sorts by
    // time first and uses the id for equal times: (1000, 9), (1000, 4), (500, 12) come out as 12,
    // 4, 9. The result is a list of its own, so close_agent_group() can redirect calls while
    // walking it.
    db_table& cobjs = memory_table(table_id::cobjs);
    std::vector<std::pair<uint64_t, int32_t>> calls;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0)))
        if (acd_state_is_waiting(cobjs.get(call, str("is"))))
            calls.emplace_back(parse_seconds_ms(cobjs.get(call, str("i7"))), call);
    std::sort(calls.begin(), calls.end());
    std::vector<int32_t> ordered;
    for (const auto& entry : calls) ordered.push_back(entry.second);
    return ordered;
}

}  // namespace

// Walks the permission rows named "acd"; "ref" is the permission group, which must belong to the
// account's own domain and have a scope that covers the account. The users of the groups that pass
// are united in a set, so a user in two of them appears once.
id_set agent_group_managers(int32_t account) {
    int32_t domain = account_domain(account);
    db_table& permissions = memory_table(table_id::group_permissions);
    id_set managers;
    for (int32_t row : permissions.select(str("name"), str(permission_word::acd))) {
        int32_t group = permissions.get(row, str("ref")).to_int();
        if (memory_table(table_id::groups).get(group, str("domain")).to_int() != domain) continue;
        if (permission_scope_allows(group, account)) managers.insert_all(expand_permission_users(group));
    }
    return managers;
}

// An unknown name and an account that is not an agent of this group give the same "agentNull". A
// "recover_time" that is empty, zero or negative counts as 5 seconds.
str acd_agent_state(int32_t domain, int32_t group, const str& agent_name) {
    int32_t agent = find_account(domain, agent_name);
    if (agent == 0 || !acd_agents(domain, group).contains(agent)) return str("agentNull");
    int32_t recover = get_account_setting(group, str("recover_time")).to_int();
    return agent_state_word(agent, recover > 0 ? recover : 5);
}

// The first test that holds decides, so the order is the precedence: an agent in do-not-disturb
// with no registration reports "dnd". "avail" is a hexadecimal nanosecond time; with 5 recovery
// seconds, a time 3 seconds back gives "agentWorkingAfterCall", while one 5 seconds back goes on
// to the leg test.
str agent_state_word(int32_t agent, int32_t recover_seconds) {
    if (extension_in_dnd(agent, 0)) return str("dnd");
    if (get_registered_contacts(agent).count() == 0) return str("not registered");
    str avail = get_account_setting(agent, str("avail"));
    if (!avail.empty() && ns_diff_s(clock_ns(), hex_to_u64(avail)) < recover_seconds)
        return str("agentWorkingAfterCall");
    if (!memory_table(table_id::legs).select(str("ext"), str(agent, 0)).empty()) return str("agentBusy");
    return str("agentReady");
}

std::set<str> acd_waiting_callers(int32_t group) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t domain = account_domain(group);
    std::set<str> callers;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0))) {
        // Selecting by "iu" also yields calls of the group that are past waiting; they are dropped
        // here. The set orders callers by their text, not by their place in the queue.
        if (!acd_state_is_waiting(cobjs.get(call, str("is")))) continue;
        str caller = describe_caller(cobjs.get(call, str("from")), domain, str());
        if (!caller.empty()) callers.insert(caller);
    }
    return callers;
}

str acd_recording_path(const str& number, int32_t group) {
    return str("recordings/acd%s_%d.wav", format_arg_str(number), format_arg_int(group));
}

str acd_file_path(int32_t group, const str& reference) {
    if (!(reference.left(7) == "wavfile")) return str();
    str number = reference.mid(7);
    // The number must survive the trip to an integer and back unchanged: "wavfile12" passes, while
    // "wavfile007" turns into "7" and is refused. Thus no slash, dot or other extra text gets into
    // the path.
    if (number.empty() || !(str(number.to_int(), 0) == number)) return str();
    return acd_recording_path(number, group);
}

void close_agent_group(int32_t group, const str& destination) {
    log_domain_message(log_category::app, 4, account_domain(group), "Closing ACD %s and redirect calls to %s",
                       format_arg_str(account_name_addr(group)), format_arg_str(destination));
    for (int32_t call : as_waiting_calls(group)) {
        // The event comes before the redirect, so it carries the state in which the call was still
        // waiting. It is posted with an empty destination too.
        post_acd_event(group, call, memory_table(table_id::cobjs).get(call, str("is")), acd_reason::admin);
        if (destination.empty()) continue;
        acd_cobj handle(call, 0);
        handle.redirect(destination, acd_reason::admin);
    }
}
