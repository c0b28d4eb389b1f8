/*
 * Settles what the caller may do with an extension's agent-group logins, then reads or changes
 * them. The entry function resolves the "group" query name to an account number, 0 standing for
 * all groups, and caller_right weighs caller, account and group. Its result travels on as one
 * manager flag: on GET it widens the history that history_json lists, on POST and PUT it relaxes
 * the group rules in change_login. No state is kept here between requests.
 */
#include "rest/agent_login.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_login.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// Who the caller is towards the account: refused, the agent itself, or a
// manager or administrator.
enum class login_right : uint8_t { refused, self, manager };

// The permission test comes before the test for the own account, so an agent who manages the group
// counts as manager for itself too. With group 0 an extension reaches only its own account:
// extension 12 asking about account 15 is refused without a group, but is manager if it holds
// "acd" on group 40 and both share a domain. A caller that is no extension must be a domain
// administrator.
login_right caller_right(http_request& c, int32_t domain, int32_t account, int32_t group) {
    int32_t caller = rest_caller_account(c, domain);
    if (caller > 0 && account_is_extension(caller)) {
        if (!rest_is_user(c, caller)) return login_right::refused;
        bool manager = group > 0 && has_permission_on(caller, group, str(permission_word::acd)) &&
                       account_domain(caller) == account_domain(account);
        if (manager) return login_right::manager;
        return caller == account ? login_right::self : login_right::refused;
    }
    return rest_is_domain_admin(c, domain) ? login_right::manager : login_right::refused;
}

str history_json(int32_t account, int32_t group, bool manager) {
    std::vector<str> items;
    if (account_is_extension(account)) {
        disk_table& log = disk_table_of(table_id::login);
        id_set rows = group > 0 ? log.select2(str("e"), str(account, 0), str("g"), str(group, 0))
                                : log.select(str("e"), str(account, 0));
        for (int32_t row : rows) {
            int32_t of = log.get(row, str("g")).to_int();
            if (!manager && !acd_has_agent(account, of)) continue;
            items.push_back(str("{\"time\":%j,\"active\":%j,\"acd\":%j,\"reason\":%j}",
                                format_arg_str(log.get(row, str("t"))), format_arg_str(log.get(row, str("a"))),
                                format_arg_str(of > 0 ? account_name(of) : str()),
                                format_arg_str(log.get(row, str("r")))));
        }
    }
    // The flag comes from the current agent state, not from the newest history row; without a
    // group, one login anywhere is enough.
    bool logged_in = group > 0 ? is_acd_agent(account, group) : is_agent_of_any_acd(account);
    return str("{\"loggedin\":%j,\"account\":%j,\"name\":%j,\"times\":[%s]}", format_arg_bool(logged_in),
               format_arg_str(account_name(account)), format_arg_str(account_display_name(account)),
               format_arg_str(join(items, ',')));
}

// True when the body asked for a change.
bool change_login(int32_t domain, int32_t account, int32_t group, bool manager, const str& body) {
    json_value request(body);
    if (request.type() != json_type::object || !request.has_bool(str("login")) || !account_is_extension(account))
        return false;
    bool login = request.get_bool(str("login"));
    int32_t agent = account;
    // The body can name another extension only when the path's account itself holds "acd" on the
    // given group; otherwise the name is ignored and the change applies to the account.
    if (request.has_string(str("extension"))) {
        int32_t candidate = find_account(domain, request.get_string(str("extension")));
        if (account_is_extension(candidate) && group > 0 &&
            has_permission_on(account, group, str(permission_word::acd)))
            agent = candidate;
    }
    bool strict = !manager;
    if (group > 0) {
        if (login)
            acd_agent_login(agent, group, strict);
        else
            acd_agent_logout(agent, group, strict);
    } else if (login) {
        acd_agent_login_all(agent);
    } else {
        acd_agent_logout_all(agent, strict);
    }
    return true;
}

}  // namespace

void rest_account_acd_login(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                            const str& query) {
    str name;
    get_query_param(query, str("group"), name);
    int32_t group = name.empty() ? 0 : find_account(domain, name);
    // An unknown name, or one of another kind of account, becomes 0 and so means all groups.
    if (!account_is_acd(group)) group = 0;
    login_right right = caller_right(c, domain, account, group);
    if (right == login_right::refused) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    bool manager = right == login_right::manager;
    if (method == "GET") return rest_answer_json(c, history_json(account, group, manager));
    if (method == "POST" || method == "PUT")
        return rest_answer_json(c, str(change_login(domain, account, group, manager, body) ? "true" : "false"));
    rest_answer_unsupported(c, "REST: Unsupported call for login/logout");
}
