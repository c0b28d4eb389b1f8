/*
 * Answers a GET with a JSON array of the agent groups an account belongs to and changes nothing.
 * rest_user_acd checks access before the method, then groups_json walks the domain's enabled
 * groups and builds one item for each group that has the account as an agent.
 */
#include "rest/user_agent_groups.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/caller_id_lists.h"
#include "apps/acd/acd_agents.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

str groups_json(int32_t account) {
    int32_t domain = account_domain(account);
    db_table& users = memory_table(table_id::users);
    // An account without a chosen group gives 0, which the test below excludes; otherwise at most
    // one item has "outbound" true.
    int32_t outbound = users.get(account, str("acdani")).to_int();
    std::vector<str> items;
    for (int32_t group : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("acds"))) {
        // Membership decides whether a group is listed; being logged in only sets the "login"
        // member, so a logged-out agent still sees the group.
        if (!acd_has_agent(account, group)) continue;
        items.push_back(str("{\"type\":\"acd\",\"name\":%j,\"number\":%j,\"id\":%j,\"login\":%j,\"outbound\":%j}",
                            format_arg_str(account_name_addr(group)),
                            format_arg_str(primary_ani_number(domain, users.get(group, str("ani")))),
                            format_arg_int(group), format_arg_bool(is_acd_agent(account, group)),
                            format_arg_bool(outbound != 0 && group == outbound)));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

// The body parameter is unnamed because no method here reads it.
void rest_user_acd(http_request& c, int32_t account, const str& method, const str&) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return rest_answer_json(c, groups_json(account));
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
