// The administrator forms of a domain (see the header).
#include "web/classic/domain_forms.h"

#include <map>
#include <string_view>

#include "accounts/account_lookup.h"
#include "accounts/dial_plan_form.h"
#include "accounts/domain_columns.h"
#include "accounts/domain_creation.h"
#include "accounts/domain_deletion.h"
#include "accounts/domain_numbers.h"
#include "accounts/value_checks.h"
#include "channel/ctrl_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"
#include "trunks/dial_plan_deletion.h"
#include "trunks/edit_form_fills.h"
#include "trunks/trunk_creation.h"
#include "web/classic/account_forms.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// The limits of a domain, which no form writes.
constexpr const char* limit_columns[] = {"max_accounts", "max_extensions", "max_calls", "max_regs"};

bool is_limit_column(const str& column) {
    for (const char* name : limit_columns)
        if (column == name) return true;
    return false;
}

// The column a parameter names: the name itself, or the text after its
// first run of ":" up to the next one.
str column_of(const str& name) { return name.find_char(':') < 0 ? name : name.field(1, ':'); }

// Makes the domain the session's and the connection's, with no account.
void work_in_domain(http_request& c, int32_t domain) {
    http_session& s = c.get_session();
    s.properties[str("domain")] = str(domain, 0);
    s.properties[str("id")] = str();
    c.domain_id = domain;
    c.user_id = 0;
}

// The parameter's value as a row id; 0 unless it is a whole number.
int32_t whole_number(const http_request& c, const char* name) {
    const str value = form_value(c.params, name);
    return value.is_integer() ? value.to_int() : 0;
}
}  // namespace

void edit_domain_settings(http_request& c) {
    const int32_t domain = c.domain_id;
    db_table& domains = memory_table(table_id::domains);
    if (domain == 0 || !domains.exists(domain)) return;
    const bool system_admin = is_system_admin_request(c);
    const bool ani_allowed = system_admin || ctrl_read_registry(setting_ani_dom_admin) == "true";
    // A value of the wrong form for its column refuses the whole form.
    value_refusal refused;
    for (const auto& [name, value] : c.params)
        if (!refused.refused())
            refused = {refused_column_value(table_id::domains, column_of(name), value,
                                            {c.get_session().level == session_level_super_admin, domain}),
                       column_of(name)};
    if (logged_refusal(refused, domain, "Domain form")) return;
    bool written = false, renormalise = false;
    for (const auto& [name, value] : c.params) {
        const str column = column_of(name);
        if (domains.column_index(column) < 0 || is_limit_column(column)) continue;
        if (column == "ani" && !ani_allowed) continue;
        if (!system_admin && is_system_admin_domain_column(column)) continue;
        if (column == "name") {
            // The primary name moves with its alias, checked as a new name.
            rename_domain(domain, value);
            continue;
        }
        if (column == "country_code" && !(domains.get(domain, column) == value)) renormalise = true;
        domains.set(domain, column, value, db_write::none);
        written = true;
    }
    if (written) domains.write_row(domain, true);
    if (renormalise) normalize_domain_numbers(domain, true);
}

void switch_to_domain(http_request& c) {
    const str value = form_value(c.params, "gotodomain");
    int32_t domain = value.to_int();
    if (domain == 0 || !memory_table(table_id::domains).exists(domain)) domain = find_domain(value);
    if (domain != 0) work_in_domain(c, domain);
}

void open_domain_for_editing(http_request& c) {
    const int32_t domain = form_value(c.params, "domainedit").to_int();
    work_in_domain(c, domain);
    const str primary = memory_table(table_id::domains).get(domain, str("name"));
    db_table& aliases = memory_table(table_id::domain_alias);
    str others;
    for (int32_t alias : aliases.select(str("domain"), str(domain, 0))) {
        const str name = aliases.get(alias, str("name"));
        if (name == primary) continue;
        if (!others.empty()) others += ' ';
        others += name;
    }
    http_session& s = c.get_session();
    s.properties[str("primary_name")] = primary;
    s.properties[str("alias_name")] = others;
}

void delete_domain_name(http_request& c) {
    if (const int32_t alias = whole_number(c, "domaindel"); alias > 0) delete_domain_alias(alias);
}

void add_dial_plan(http_request& c) {
    db_table& plans = memory_table(table_id::dial_plan);
    const int32_t last = plans.last();
    std::map<str, str>& properties = c.get_session().properties;
    create_dial_plan_from_form(properties, form_value(c.params, "name"));
    // A new plan opens in the editor.
    if (plans.last() != last) properties[str("dialplan")] = str(plans.last(), 0);
}

void open_dial_plan(http_request& c) {
    c.get_session().properties[str("dialplan")] = form_value(c.params, "dialplanedit");
}

void delete_dial_plan(http_request& c) {
    const int32_t plan = form_value(c.params, "dialplandel").to_int();
    db_table& plans = memory_table(table_id::dial_plan);
    if (plan > 0 && plans.exists(plan) && plans.get(plan, str("domain")).to_int() == c.domain_id)
        delete_dial_plan_entries(plan);
}

void delete_dial_plan_rule(http_request& c) {
    const int32_t entry = form_value(c.params, "dialentrydel").to_int();
    db_table& entries = memory_table(table_id::dial_plan_entry);
    const int32_t plan = entry > 0 && entries.exists(entry) ? entries.get(entry, str("id")).to_int() : 0;
    db_table& plans = memory_table(table_id::dial_plan);
    if (plan > 0 && plans.exists(plan) && plans.get(plan, str("domain")).to_int() == c.domain_id) {
        delete_dial_plan_entry(entry);
        return;
    }
    log_domain_message(log_category::webserver, 5, c.domain_id, "Wrong domain: Trying to delete the dialplan entry");
}

void add_trunk(http_request& c) {
    std::map<str, str>& properties = c.get_session().properties;
    create_trunk(properties, c.params);
    const str trunk = form_value(c.params, "trunk");
    if (!trunk.empty()) fill_trunk_form(properties, trunk);
}

void reregister_trunk(http_request& c) {
    const int32_t trunk = form_value(c.params, "trunkreg").to_int();
    db_table& trunks = memory_table(table_id::trunks);
    if (trunk <= 0 || !trunks.exists(trunk) || trunks.get(trunk, str("domain")).to_int() != c.domain_id) return;
    log_domain_message(log_category::webserver, 2, c.domain_id, "Web interface triggered reregistration of trunk %d",
                       format_arg_int(trunk));
    post_reregister_trunk(str(trunk, 0));
}

void add_accounts(http_request& c) {
    // The form has no vendor and model: phones are added by MAC address.
    account_form f = read_account_form([&](const char* name) {
        return std::string_view(name) == "vendor" || std::string_view(name) == "model" ? str()
                                                                                        : form_value(c.params, name);
    });
    std::map<str, str>& properties = c.get_session().properties;
    for (const char* word : {"user_exists", "no_username", "invalid_user_type", "limit_reached", "weak_password",
                             "weak_pin", "user_created"})
        properties.erase(str(word));
    const account_form_result result = add_accounts_from_form(c, f);
    if (!result.refusal.empty()) properties[result.refusal] = str("true");
    if (result.created > 0) properties[str("user_created")] = str("true");
}
