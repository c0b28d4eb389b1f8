// The domain's list actions over REST (see the header).
#include "rest/domain_action.h"

#include <map>

#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/decimal.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/classic/account_actions.h"
#include "web/classic/list_actions.h"
#include "web/http_request.h"

namespace {

bool is_list_word(const str& word) {
    return word == "delete_selected" || word == "enable_selected" || word == "disable_selected";
}

// Whether the domain's administrators may act on the type: accounts while
// "ac_dom_admin", trunks while "trunk_dom_admin", dial plans while both
// "ac_dom_admin" and "dp_dom_admin" are not "false"; address-book entries
// always.
bool delegated(const str& type) {
    auto allows = [](setting_id setting) { return !(ctrl_read_registry(setting) == "false"); };
    if (type == "trunks") return allows(setting_trunk_dom_admin);
    if (type == "dialplans") return allows(setting_ac_dom_admin) && allows(setting_dp_dom_admin);
    if (type == "adrbooks") return true;
    return allows(setting_ac_dom_admin);
}

bool may_act(http_request& c, int32_t domain, const str& type) {
    return delegated(type) ? rest_is_domain_admin(c, domain) : rest_is_system_admin(c);
}

// The plan that "set_dialplan" may set: none, or a dial plan of the domain.
bool own_plan(int32_t domain, const str& plan) {
    if (plan.empty()) return true;
    db_table& plans = memory_table(table_id::dial_plan);
    int32_t id = plan.to_int();
    return decimal(id) == plan && id > 0 && plans.exists(id) && plans.get(id, str("domain")).to_int() == domain;
}

// The selection under the parameter names of the classic lists.
std::map<str, str> selection_params(const str& type, const str& selected) {
    std::map<str, str> params;
    if (type == "accounts")
        params[str("accounts")] = selected;
    else if (type == "trunks")
        params[str("trunk")] = selected;
    else if (type == "adrbooks")
        params[str("adrbook")] = selected;
    else if (type == "dialplans")
        for (const str& id : split_words(selected, ' ')) {
            str name("dialplan_%s", format_arg_str(id));
            params[name] = name;
        }
    return params;
}

}  // namespace

void rest_domain_action(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, str("{}"));
    if (!(method == "POST" || method == "PUT")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain action");
        return rest_answer_not_found(c);
    }
    const json_value request(body);
    const str type = request.get_string(str("type"));
    const str action = request.get_string(str("action"));
    const str selected = request.get_string(str("selected"));
    if (action.empty()) {
        log_domain_message(log_category::webserver, 4, domain, "REST: domain action. No action found.");
        return rest_answer_json(c, str("{}"));
    }
    if (!may_act(c, domain, type)) return rest_answer_denied(c);
    if (is_list_word(action)) {
        run_list_action(domain, type, action, selection_params(type, selected));
    } else if (type == "accounts") {
        // The body's "set_dialplan" names the plan of that action.
        const str plan = request.get_string(str("set_dialplan"));
        if (action == "set_dialplan" && !own_plan(domain, plan)) return rest_answer_json(c, str("{}"));
        c.params[str("accounts")] = selected;
        c.params[str("set_dialplan")] = plan;
        account_action_by_name(c, domain, action);
    }
    rest_answer_json(c, str("{}"));
}
