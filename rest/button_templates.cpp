/*
 * Answers requests for key templates from the rows of a table and reloads what is derived from
 * them whenever a row changes. The entry point checks the caller, then passes GET on with a flag
 * for administrators, which opens two extra cases, and lets POST through only with that flag. GET
 * is a chain of cases in which the first match answers and the full list comes last. POST creates,
 * changes or deletes depending on whether the id belongs to the domain and whether name and
 * buttons are filled; each path that changes a row ends in load_template.
 */
#include "rest/button_templates.h"

#include <set>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/function_keys.h"
#include "provisioning/key_resolution.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/http_request.h"

namespace {

db_table& templates() { return memory_table(table_id::btmpl); }

// Ties an id to the domain: a template of another domain counts as not existing. The tests run
// from left to right, so the cell is read only for a positive id whose row exists.
bool template_of(int32_t id, int32_t domain) {
    return id > 0 && templates().exists(id) && templates().get(id, str("domain")).to_int() == domain;
}

// The names of the extensions on the phones bound to the template, once
// each by account id, unquoted as the web pages read them.
str template_users(const str& id) {
    // The user cell of a phone can hold several account ids separated by blanks, and an account
    // can be on several phones; the set merges them. Words that are not the id of an extension are
    // skipped.
    std::set<int32_t> accounts;
    db_table& macs = memory_table(table_id::macs);
    for (int phone : macs.select(str("templ"), id))
        for (const str& word : split(macs.get(phone, str("user")), ' '))
            if (int32_t account = word.to_int(); account > 0 && account_is_extension(account)) accounts.insert(account);
    std::vector<str> names;
    for (int32_t account : accounts) names.push_back(account_name(account));
    return str("[%s]", format_arg_str(join(names, ',')));
}

str template_list(int32_t domain, bool names_only) {
    std::vector<str> items;
    for (int id : templates().select(str("domain"), decimal(domain))) {
        auto cell = [&](const char* column) { return format_arg_str(templates().get(id, str(column))); };
        items.push_back(names_only
                            ? str("{\"id\":%d,\"name\":%j}", format_arg_int(id), cell("name"))
                            : str("{\"id\":%d,\"name\":%j,\"models\":%j,\"defaults\":%j,\"buttons\":%j}",
                                  format_arg_int(id), cell("name"), cell("models"), cell("defaults"), cell("buttons")));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// When several parameters are given, the earlier case wins: vendor with model hides the id, and an
// id that is neither a keyword nor a template of this domain ends in the full list.
void answer_get(http_request& c, int32_t domain, bool admin, const str& query) {
    str id, mac, user, vendor, model;
    get_query_params5(query, str("id"), id, str("mac"), mac, str("user"), user, str("vendor"), vendor, str("model"),
                      model);
    int32_t n = id.to_int();
    if (admin && !mac.empty() && !id.empty()) {
        // The phone must be entered under this domain, otherwise the answer is a bare false and no
        // keys are worked out.
        bool ours = memory_table(table_id::macs).find2(str("adr"), mac, str("domain"), decimal(domain)) != 0;
        return rest_answer_json(
            c, ours ? template_buttons_json(domain, find_account(domain, user), n, mac) : str("false"));
    }
    if (admin && user == "all" && template_of(n, domain)) return rest_answer_json(c, template_users(id));
    const rest_services& services = rest_dispatch_services();
    if (!vendor.empty() && !model.empty()) {
        if (!services.js_get_buttons) return rest_answer_not_implemented(c);
        return rest_answer_json(c, services.js_get_buttons(vendor, model));
    }
    if (id == "all") {
        if (!services.js_get_vendor_and_models) return rest_answer_not_implemented(c);
        return rest_answer_json(c, services.js_get_vendor_and_models());
    }
    if (id == "names") return rest_answer_json(c, template_list(domain, true));
    if (template_of(n, domain)) {
        auto cell = [&](const char* column) { return format_arg_str(templates().get(n, str(column))); };
        return rest_answer_json(
            c, str("{\"id\":%d,\"name\":%j,\"buttons\":%j}", format_arg_int(n), cell("name"), cell("buttons")));
    }
    rest_answer_json(c, template_list(domain, false));
}

// Keeps the two derived copies together. After a delete it is called with two empty strings, which
// replace the content loaded under that id.
void load_template(int32_t domain, int32_t id, const str& buttons, const str& defaults) {
    load_button_profile(id, buttons);
    set_model_button_defaults(domain, id, defaults);
}

void answer_post(http_request& c, int32_t domain, const str& body, const str& query) {
    str given;
    get_query_param(query, str("id"), given);
    int32_t n = given.to_int();
    json_value request(body);
    str name = request.get_string(str("name")), models = request.get_string(str("models"));
    str buttons = request.get_string(str("buttons")), defaults = request.get_string(str("defaults"));
    bool complete = !name.empty() && !buttons.empty();
    if (!template_of(n, domain)) {
        // Without a name or buttons there is nothing to create, so no row is made and the number
        // from the request goes back.
        if (!complete) return rest_answer_json(c, decimal(n));
        n = templates().new_row(false);
        templates().set(n, str("domain"), decimal(domain), db_write::none);
    } else if (!complete) {
        // With id=7 of this domain and an empty name, row 7 is deleted, empty buttons and defaults
        // are loaded for it, and the answer is 7.
        templates().delete_row(n);
        load_template(domain, n, str(), str());
        return rest_answer_json(c, decimal(n));
    }
    templates().set(n, str("name"), name, db_write::none);
    templates().set(n, str("models"), models, db_write::none);
    templates().set(n, str("defaults"), defaults, db_write::none);
    templates().set(n, str("buttons"), buttons, db_write::silent);
    load_template(domain, n, buttons, defaults);
    rest_answer_json(c, decimal(n));
}

}  // namespace

void rest_button_templates(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                           const str& query) {
    if (!rest_is_domain_admin(c, domain) && !rest_is_user(c, account)) return rest_answer_denied(c);
    bool admin = rest_caller_is_admin(c, domain);
    if (method == "GET") return answer_get(c, domain, admin, query);
    if (method == "POST" && admin) return answer_post(c, domain, body, query);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain button templates");
    rest_answer_not_found(c);
}
