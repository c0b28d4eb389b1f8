#include "script/natives/eani_natives.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "core/log.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "system/registry.h"
#include "trunks/header_variables.h"

namespace {

bool location_provider_set() { return !ctrl_read_registry(setting_location_provider).empty(); }

str domain_column(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

// The domain's extensions whose effective location is `id`, ascending.
std::vector<int32_t> affected_accounts(int32_t domain, int32_t id) {
    std::vector<int32_t> accounts;
    const db_table& users = memory_table(table_id::users);
    for (int32_t account : users.select2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        if (account_location(domain, account) == id) accounts.push_back(account);
    return accounts;
}

// The name the log shows for the change: the location's for "add" and
// "delete", the account's for "assign" and "revoke".
str changed_name(const str& operation, int32_t id) {
    if (operation == "add" || operation == "delete") return memory_table(table_id::locations).get(id, str("name"));
    return account_name(id);
}

// The emergency number (flag 1) or caller-ID list of an account, or of the
// domain for account 0.
void report_numbers(int32_t domain, int32_t account, const str& emergency, const str& caller_ids) {
    if (!emergency.empty()) {
        js_eani_change(domain, account, emergency, true);
    } else if (!caller_ids.empty()) {
        js_eani_change(domain, account, caller_ids, false);
    }
}

}  // namespace

void js_location_change(int32_t domain, const str& operation, int32_t id) {
    const js_callout callout{str("eani.js"),
                             str("location %s change", format_arg_str(changed_name(operation, id))),
                             str("Location change"), "JavaScript threw error for EANI operation", domain};
    js_call_system(js_context, callout, js_call_form::function, "location", [&](duk_context* ctx) {
        duk_push_object(ctx);
        js_set_prop_str(ctx, -1, "operation", operation);
        js_set_prop_int(ctx, -1, "domain", domain);
        js_set_prop_int(ctx, -1, "id", id);
        if (operation == "assign") {
            js_set_prop_int(ctx, -1, "location", account_location(domain, id));
        } else if (operation != "revoke") {
            js_push_int_array(ctx, affected_accounts(domain, id));
            duk_put_prop_string(ctx, -2, "affected");
        }
        return 1;
    });
}

void js_eani_change(int32_t domain, int32_t account, const str& text, bool emergency) {
    if (!location_provider_set()) return;
    if (js_context) js_load_script(js_context, str("eani.js"));
    if (!emergency) {
        const str own = account != 0 ? get_account_setting(account, str("eani")) : domain_column(domain, "e911_ani");
        if (!own.empty()) return;
    }
    if (text.empty()) return;
    const str number = normalize_number(domain, text.mid(text.find_last(str(" ")) + 1));
    const js_callout callout{str(), str("EANI %s change", format_arg_str(text)), str("EANI change"),
                             "JavaScript threw error for EANI changed", domain};
    js_call_system(js_context, callout, js_call_form::function, "eani", [&](duk_context* ctx) {
        js_push_str(ctx, domain_name(domain));
        js_push_str(ctx, account != 0 ? account_name(account) : str());
        js_push_str(ctx, number);
        return 3;
    });
}

void js_sync_eani() {
    if (!location_provider_set()) return;
    const id_set domains = memory_table(table_id::domains).all_rows();
    const id_set accounts = select_enabled_accounts(str("type"), str("extensions"));
    const int32_t wanted = static_cast<int32_t>(domains.size() + accounts.size());
    const int32_t allowed = ctrl_read_registry(setting_max_web_requests).to_int();
    if (allowed < wanted) {
        log_message(log_category::script, 1, "Sync EANI: Increasing the number of web requests from %d to %d",
                    format_arg_int(allowed), format_arg_int(wanted));
        ctrl_write_registry(setting_max_web_requests, str(wanted, 0), true);
    }
    for (int32_t domain : domains) report_numbers(domain, 0, domain_column(domain, "e911_ani"), domain_column(domain, "ani"));
    const db_table& users = memory_table(table_id::users);
    for (int32_t account : accounts)
        report_numbers(account_domain(account), account, get_account_setting(account, str("eani")),
                       users.get(account, str("ani")));
}
