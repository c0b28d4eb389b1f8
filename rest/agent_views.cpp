/*
 * Serves the agent-group views of a user, either at once from accounts and live group state or
 * later through a script. The acdinfo handler checks the user first, then tries the built-in
 * questions in turn and hands whatever is left to the script service. That path parks the request
 * as a deferred answer under its connection id, and acd_info_answer picks it up again by the same
 * id. The calls view is always answered directly.
 */
#include "rest/agent_views.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_live_views.h"
#include "apps/acd/acd_services.h"
#include "apps/acd/acd_wait_estimate.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "rest/deferred_answers.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/http_request.h"

namespace {

void av_refuse(http_request& c) { c.send_response_cacheable(403, str("Permission Denied"), str(), str()); }

// The agent group of that name in the domain, 0 for none.
int32_t group_named(int32_t domain, const str& name) {
    // An account of another kind with that name also gives 0, so callers have a single value to
    // test.
    int32_t group = name.empty() ? 0 : find_account(domain, name);
    return account_is_acd(group) ? group : 0;
}

id_set domain_accounts(int32_t domain, const char* type) {
    return select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str(type));
}

// Being listed in the group or holding its permission is enough; the user need not be logged in.
str visible_groups(int32_t account) {
    std::vector<str> items;
    for (int32_t group : domain_accounts(account_domain(account), "acds"))
        if (acd_has_agent(account, group) || has_permission_on(account, group, str(permission_word::acd)))
            items.push_back(str("{\"display\":%j,\"name\":%j}",
                                format_arg_str(get_account_setting(group, str("display"))),
                                format_arg_str(account_name(group))));
    return str("[%s]", format_arg_str(join(items, ',')));
}

// Group 0 gives two empty arrays instead of an error. An extension can stand in both lists, since
// agents come from the group's own list and managers from a permission test on each enabled
// extension of the domain. The "login" member tells which listed agents are logged in now.
str agents_and_managers(int32_t domain, int32_t group) {
    std::vector<str> agents, managers;
    if (group > 0) {
        for (int32_t agent : acd_agents(domain, group))
            agents.push_back(str("{\"account\":%j,\"login\":%j,\"name\":%j}", format_arg_str(account_name(agent)),
                                 format_arg_bool(is_acd_agent(agent, group)),
                                 format_arg_str(account_display_name(agent))));
        for (int32_t extension : domain_accounts(domain, "extensions"))
            if (has_permission_on(extension, group, str(permission_word::acd)))
                managers.push_back(str("%j", format_arg_str(account_name(extension))));
    }
    return str("{\"agents\":[%s],\"managers\":[%s]}", format_arg_str(join(agents, ',')),
               format_arg_str(join(managers, ',')));
}

str waiting_time(int32_t group) {
    int32_t seconds = group > 0 ? acd_estimate_wait(group, now_ms()) : 0;
    int64_t waiting = group > 0 ? static_cast<int64_t>(acd_waiting_callers(group).size()) : 0;
    return str("{\"waittime\":%j,\"waiting\":%j}", format_arg_int(seconds), format_arg_long(waiting));
}

}  // namespace

void rest_user_acdinfo(http_request& c, int32_t account, const str& method, const str&, const str& query) {
    if (!rest_is_user(c, account)) return av_refuse(c);
    if (method != "GET") return rest_answer_unsupported(c, "REST: Unsupported call for ACD info");
    str info, name;
    get_query_params2(query, str("info"), info, str("group"), name);
    int32_t domain = account_domain(account);
    if (info == "groups") return rest_answer_json(c, visible_groups(account));
    // With an empty group name, "agents" and "wait" fall through to the script; with an unknown
    // one they are answered here, empty or zero.
    if (info == "agents" && !name.empty())
        return rest_answer_json(c, agents_and_managers(domain, group_named(domain, name)));
    if (info == "wait" && !name.empty()) return rest_answer_json(c, waiting_time(group_named(domain, name)));
    const rest_services& services = rest_dispatch_services();
    if (!services.js_get_acd_info) return rest_answer_not_found(c);
    // The request is parked before the script runs, because the script may answer during the call
    // itself. If the call then reports failure, the 404 goes out only while the parked entry can
    // still be taken, so a request already answered does not get a second response.
    expect_deferred_answer(c);
    if (!services.js_get_acd_info(c.connection_id, account, domain, query) && take_deferred_answer(c.connection_id))
        rest_answer_not_found(c);
}

void acd_info_answer(int32_t connection_id, const str& text) {
    if (http_request* c = take_deferred_answer(connection_id)) rest_answer_json(*c, text);
}

void rest_user_acdcalls(http_request& c, int32_t account, const str& method, const str&, const str& query) {
    str name;
    get_query_param(query, str("acd"), name);
    int32_t group = group_named(account_domain(account), name);
    // An unknown group gets the same 403 as a missing right, and both are decided before the
    // method is looked at.
    if (group == 0 || !rest_is_acd_manager(c, account, group)) return av_refuse(c);
    if (method == "GET") return rest_answer_json(c, acd_call_list_json(group));
    rest_answer_unsupported(c, "REST: Unsupported call for ACD status");
}
