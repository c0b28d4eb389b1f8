#include "web/classic/account_forms.h"

#include <set>
#include <tuple>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/mac_binding.h"
#include "accounts/password_rules.h"
#include "accounts/registration_rows.h"
#include "accounts/user_creation.h"
#include "accounts/value_checks.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/registry.h"
#include "web/classic/account_actions.h"
#include "web/classic/account_csv.h"
#include "web/http/request_author.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

account_form_services af_services;

// The refusal words of `create_user`, each a session property when set.
constexpr const char* refusal_words[] = {"user_exists",   "no_username",   "invalid_user_type",
                                         "limit_reached", "weak_password", "weak_pin"};

std::vector<str> names_of(const str& item) {
    std::vector<str> names;
    for (const str& name : split_words(item, '/')) names.push_back(name);
    return names;
}

void add_extension(http_request& c, http_session& session, const account_form& f, account_form_result& result) {
    // The passwords and the PIN pass the policy before anything is made.
    for (const auto& [column, value] : {std::pair<const char*, const str*>{"password", &f.password},
                                        {"web_pass", &f.web_pass},
                                        {"mb_pin", &f.mb_pin}})
        if (const char* word = weak_secret(str(column), *value); *word) {
            log_domain_message(log_category::config, 4, c.domain_id, "Create user: the %s of %s is too weak",
                               format_arg_cstr(column), format_arg_str(f.extension_names));
            session.properties[str(word)] = str("true");
            return;
        }
    // So do the other values, each in the form of its column.
    for (const auto& [member, column, value] : {std::tuple<const char*, const char*, const str*>{"cell", "cell_dis", &f.cell},
                                                {"email", "email_address", &f.email}})
        if (const char* word = refused_column_value(table_id::extensions, str(column), *value); *word) {
            log_domain_message(log_category::config, 4, c.domain_id, "Create user: the %s of %s is refused: %s",
                               format_arg_cstr(member), format_arg_str(f.extension_names), format_arg_cstr(word));
            result.refused = {word, str(member)};
            return;
        }
    // A phone address that the binding could not take refuses the whole
    // form, rather than the extension being made without its phone.
    if (const char* word = refused_account_value(str("extensions"), str("mac"), f.macs); *word) {
        log_domain_message(log_category::config, 4, c.domain_id, "Create user: the MAC of %s is refused: %s",
                           format_arg_str(f.extension_names), format_arg_cstr(word));
        result.refused = {word, str("mac")};
        return;
    }
    int32_t account = create_user_from_form(session, names_of(f.extension_names), str("extensions"));
    if (account == 0) return;
    ++result.created;
    db_table& users = memory_table(table_id::users);
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    users.set(account, str("epid"), new_unique_epid(), db_write::silent);
    users.set(account, str("id"), str(row, 0), db_write::silent);
    users.set(account, str("dial_plan"), f.dial_plan, db_write::silent);
    users.set(account, str("department"), f.department, db_write::silent);
    users.set(account, str("building"), f.building, db_write::silent);
    users.set(account, str("location"), f.location, db_write::notify);
    const std::pair<const char*, const str*> settings[] = {
        {"first_name", &f.first_name}, {"display_name", &f.last_name}, {"position", &f.position},
        {"password", &f.password},     {"web_pass", &f.web_pass},      {"mb_pin", &f.mb_pin},
        {"cell_dis", &f.cell},         {"email_address", &f.email},
    };
    for (const auto& [column, value] : settings) set_account_settings(account, str(column), *value);
    std::set<str> macs = split_words_to_set(f.macs, ' ');
    set_user_mac_addresses(account, c.domain_id, macs);
    extensions.write_row(row, true);
    db_table& phones = memory_table(table_id::macs);
    for (const str& mac : macs) {
        int32_t phone = phones.find(str("adr"), mac.to_upper().replace_all(str(":"), str()));
        if (phone == 0) continue;
        phones.set(phone, str("vendor"), f.vendor, db_write::silent);
        phones.set(phone, str("model"), f.model, db_write::notify);
    }
    // Signed with the request's login and address, as the other changes of
    // the creating administrator are.
    if (f.macs.length() >= 12 && ctrl_read_registry(setting_pnp_open_on_creation) == "true") {
        int32_t minutes = ctrl_read_registry(setting_pnp_duration).to_int();
        open_plug_and_play(account, minutes > 0 ? minutes : 10, request_author(c));
    }
    if (!f.location.empty() && af_services.js_location_change)
        af_services.js_location_change(c.domain_id, str("assign"), account);
}

void add_other_accounts(http_request& c, http_session& session, const account_form& f, account_form_result& result) {
    for (const str& item : split_words(f.other_names, ' ')) {
        int32_t account = create_user_from_form(session, names_of(item), f.type);
        if (account == 0) continue;
        ++result.created;
        int32_t row = add_kind_row(account, f.type);
        if (f.type == "colines") {
            auto trunk = c.params.find(str("trunk"));
            table_by_name(f.type).set(row, str("trunk"), trunk == c.params.end() ? str() : trunk->second,
                                      db_write::notify);
        }
    }
}

}  // namespace

account_form_services& account_form_services_to_install() { return af_services; }

int32_t add_kind_row(int32_t account, const str& kind) {
    db_table& rows = table_by_name(kind);
    int32_t row = rows.new_row(true);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return row;
}

int32_t create_user_from_form(http_session& session, const std::vector<str>& names, const str& kind, str* refusal) {
    auto property = session.properties.find(str("domain"));
    const int32_t domain = property == session.properties.end() ? 0 : property->second.to_int();
    if (!names.empty() && !domain_has_room_for(domain, kind)) {
        session.properties[str("limit_reached")] = str("true");
        str& over = session.properties[str("over_limit")];
        over += (over.empty() ? str() : str(" ")) + names.front();
        log_domain_message(log_category::config, 4, domain, "Create user: the domain has no room for %s of %s",
                           format_arg_str(names.front()), format_arg_str(kind));
        if (refusal) *refusal = str("limit_reached");
        return 0;
    }
    str answer = create_user(domain, 0, names, kind, is_system_admin_level(session.level), false);
    int32_t account = answer.is_integer() ? answer.to_int() : 0;
    if (account == 0) {
        session.properties[answer] = str("true");
        if (refusal) *refusal = answer;
        return 0;
    }
    session.properties[str("user_created")] = str("true");
    session.properties[str("user_primary")] = account_name(account);
    return account;
}

const account_form_field account_form_fields[20] = {
    {"account_ext", &account_form::extension_names}, {"account", &account_form::other_names},
    {"type", &account_form::type},                   {"first_name", &account_form::first_name},
    {"last_name", &account_form::last_name},         {"position", &account_form::position},
    {"department", &account_form::department},       {"building", &account_form::building},
    {"password", &account_form::password},           {"web_pass", &account_form::web_pass},
    {"mb_pin", &account_form::mb_pin},               {"cell", &account_form::cell},
    {"email", &account_form::email},                 {"mac", &account_form::macs},
    {"vendor", &account_form::vendor},               {"model", &account_form::model},
    {"dialplan", &account_form::dial_plan},          {"location", &account_form::location},
    {"csv", &account_form::csv},                     {"csv1", &account_form::csv1},
};

void generate_missing_passwords(account_form& f) {
    if (f.password.empty()) f.password = random_token16();
    if (f.web_pass.empty()) f.web_pass = random_token16();
}

account_form_result add_accounts_from_form(http_request& c, const account_form& f) {
    http_session session;
    session.level = c.get_session().level;
    session.properties[str("domain")] = str(c.domain_id, 0);
    account_form_result result;
    if (f.type == "extensions") {
        if (!f.extension_names.empty()) add_extension(c, session, f, result);
        else session.properties[str("no_username")] = str("true");
    } else if (f.type.empty()) {
        if (!f.csv.empty()) result.line_errors = create_accounts_from_csv(f.csv, session, result.created);
    } else if (f.type == "modify") {
        if (!f.csv1.empty()) result.line_errors = update_accounts_from_csv(f.csv1, session);
    } else if (!is_creatable_kind(f.type) || !is_table_name(f.type)) {
        session.properties[str("invalid_user_type")] = str("true");
    } else {
        add_other_accounts(c, session, f, result);
        if (result.created == 0 && f.other_names.trim_set(str(" ")).empty())
            session.properties[str("no_username")] = str("true");
    }
    for (const char* word : refusal_words)
        if (session.properties.contains(str(word))) result.refusal = str(word);
    for (const str& name : split_words(session.properties[str("over_limit")], ' ')) result.over_limit.push_back(name);
    return result;
}
