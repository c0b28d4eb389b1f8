// The buttons resource of a user (see the header).
#include "rest/user_buttons.h"

#include "accounts/account_names.h"
#include "accounts/mac_account_index.h"
#include "accounts/phone_resync.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/function_keys.h"
#include "provisioning/key_resolution.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
str cell(int32_t row, const char* column) { return memory_table(table_id::macs).get(row, str(column)); }

// The stored keys are shown as they are. A phone with neither keys nor template gets keys
// converted from the old settings, if the registry setting is "true"; they go into the answer only
// and are not written to the row here.
str phone_item(int32_t domain, int32_t account, int32_t row) {
    str keys = cell(row, "buttons");
    if (keys.empty() && cell(row, "templ").empty() && ctrl_read_registry(setting_migrate_buttons) == "true")
        keys = migrate_old_buttons(domain, account, cell(row, "vendor"), cell(row, "model"));
    return str("{\"mac\":%j,\"buttons\":%j,\"template\":%j,\"vendor\":%j,\"model\":%j,\"version\":%j}",
               format_arg_str(cell(row, "adr")), format_arg_str(keys), format_arg_str(cell(row, "templ")),
               format_arg_str(cell(row, "vendor")), format_arg_str(cell(row, "model")),
               format_arg_str(cell(row, "version")));
}

// An account without phones gets "[]".
void list_phones(http_request& c, int32_t account) {
    const int32_t domain = account_domain(account);
    str items;
    for (int32_t row : macs_of_account(account)) {
        if (!items.empty()) items += ',';
        items += phone_item(domain, account, row);
    }
    rest_answer_json(c, str("[%s]", format_arg_str(items)));
}

bool template_exists(int32_t template_id) { return memory_table(table_id::btmpl).exists(template_id); }

// The "domain" column is compared as decimal text. A template that does not exist belongs to no
// domain, so the result is false for it.
bool template_of_domain(int32_t template_id, int32_t domain) {
    return template_exists(template_id) &&
           memory_table(table_id::btmpl).get(template_id, str("domain")) == str(domain, 0);
}

// "user" holds account ids separated by spaces. Comparing whole words keeps account 12 from
// matching a row that lists only 123.
bool bound_to(int32_t row, int32_t account) {
    return split_words_to_set(cell(row, "user"), ' ').contains(str(account, 0));
}

// Empty, or one whole JSON object.
bool usable_keys(const str& keys) {
    // Empty text is allowed so that a phone's keys can be cleared; an array, or an object followed
    // by more text, is turned down.
    json_value parsed;
    return keys.empty() || (json_value::parse_complete(keys, parsed) && parsed.type() == json_type::object);
}

// All conditions are tested before the first write, so a refusal leaves keys and template
// untouched. It is only logged: the function returns nothing, and the caller cannot tell the
// outcomes apart.
void set_phone_keys(int32_t account, int32_t row, int32_t template_id, const str& keys) {
    const int32_t domain = account_domain(account);
    // An id that names no template, such as the 0 from an empty member, passes, so keys can be set
    // without one. An existing template has to be of the account's domain.
    const bool template_fits = !template_exists(template_id) || template_of_domain(template_id, domain);
    if (!bound_to(row, account) || !template_fits || !usable_keys(keys)) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Buttons of %s not changed for %s",
                           format_arg_str(cell(row, "adr")), format_arg_str(account_name(account)));
        return;
    }
    db_table& macs = memory_table(table_id::macs);
    // The keys are set with db_write::none and the template after them with db_write::notify, so
    // both columns are in place when the change is announced.
    macs.set(row, str("buttons"), keys, db_write::none);
    macs.set(row, str("templ"), str(template_id, 0), db_write::notify);
    // The in-memory list is refreshed before the phones are asked to fetch their configuration, so
    // that they get the new keys.
    load_account_buttons(row, keys);
    resync_account_phones(account);
}

// Every phone of the account whose vendor and model the template lists
// takes the template; true when one did.
bool apply_template(int32_t account, int32_t template_id) {
    // "models" is a JSON list of objects with "vendor" and "model", and both must equal the
    // phone's columns exactly. The caller checks the template's domain and does the resync, once
    // for all phones.
    const json_value models(memory_table(table_id::btmpl).get(template_id, str("models")));
    db_table& macs = memory_table(table_id::macs);
    bool applied = false;
    for (int32_t row : macs_of_account(account)) {
        for (const json_value& model : models.items()) {
            if (!(model.get_string(str("vendor")) == cell(row, "vendor")) ||
                !(model.get_string(str("model")) == cell(row, "model")))
                continue;
            macs.set(row, str("templ"), str(template_id, 0), db_write::notify);
            // The phone keeps its own keys; they are loaded again because the template beside them
            // changed.
            load_account_buttons(row, cell(row, "buttons"));
            applied = true;
            // One match is enough, so a model listed twice does not write the row twice.
            break;
        }
    }
    return applied;
}

// A "mac" that names a phone changes that phone alone and answers "true"; otherwise the template
// is offered to all of the account's phones and the answer is "false".
void change_phone(http_request& c, int32_t account, const str& body) {
    const json_value request(body);
    const str mac = request.get_string(str("mac"));
    const int32_t template_id = request.get_string(str("template")).to_int();
    // The lookup covers every phone in the table, also those of other accounts; set_phone_keys
    // makes sure that this one is bound to the account.
    if (int32_t row = memory_table(table_id::macs).find(str("adr"), mac)) {
        set_phone_keys(account, row, template_id, request.get_string(str("buttons")));
        return rest_answer_json(c, str("true"));
    }
    // The phones are asked to fetch their configuration only when at least one took the template.
    if (template_of_domain(template_id, account_domain(account)) && apply_template(account, template_id))
        resync_account_phones(account);
    rest_answer_json(c, str("false"));
}
}  // namespace

void rest_user_buttons(http_request& c, int32_t account, const str& method, const str& body) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method == "GET") return list_phones(c, account);
    if (method == "POST") return change_phone(c, account, body);
    log_domain_message(log_category::webserver, 4, account_domain(account), "REST: Unsupported call for user buttons");
    rest_answer_not_found(c);
}
