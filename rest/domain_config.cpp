/*
 * Reads and changes a tenant's names, settings and administrators, and lets a domain administrator
 * maintain his own record. A configuration POST is checked completely before change_config runs,
 * because that function writes step by step and undoes nothing. It takes the names first, then the
 * settings, then the administrator list, and writes the domain row last. Both resources store
 * administrator data through write_admin, so the password rule is the same on either path.
 */
#include "rest/domain_config.h"

#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/domain_creation.h"
#include "accounts/domain_numbers.h"
#include "accounts/password_rules.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/domain_settings.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http/access_tiers.h"
#include "web/http_request.h"

namespace {

db_table& domains() { return memory_table(table_id::domains); }
db_table& admins() { return memory_table(table_id::admins); }

void unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}

// The password is left out on purpose of this fixed member list; a column added here becomes
// visible in both resources.
str admin_json(int32_t row) {
    auto cell = [&](const char* column) { return format_arg_str(admins().get(row, str(column))); };
    return str("{\"name\":%j,\"email\":%j,\"phone\":%j,\"adr\":%j}", cell("name"), cell("email"), cell("phone"),
               cell("adr"));
}

// Gives the value in effect, which for "voice2text" can differ from the stored one. Without a
// system-wide Google key the answer is "false" whatever the domain holds. With a key, the domain's
// own value wins, and an empty one falls back to the system default: stored "" with default "true"
// shows "true".
str shown_setting(int32_t domain, const str& column) {
    str value = domains().get(domain, column);
    if (column != "voice2text") return value;
    if (ctrl_read_registry(setting_google_voice2text_key).empty()) return str("false");
    return value.empty() ? ctrl_read_registry(setting_google_voice2text_default) : value;
}

str config_json(int32_t domain) {
    std::vector<str> names, listed, settings;
    db_table& aliases = memory_table(table_id::domain_alias);
    for (int row : aliases.select(str("domain"), decimal(domain)))
        names.push_back(str("%j", format_arg_str(aliases.get(row, str("name")))));
    for (int row : admins().select(str("domain"), decimal(domain))) listed.push_back(admin_json(row));
    bool show_secrets = ctrl_read_registry(setting_rest_show_passwords) == "true";
    for (const char* name : domain_config_columns) {
        str column(name);
        // A hidden setting is missing from the answer altogether, so a reader can tell it from one
        // that is empty.
        if (domains().is_encrypted(column) && !show_secrets) continue;
        settings.push_back(str("\"%s\":%j", format_arg_str(column), format_arg_str(shown_setting(domain, column))));
    }
    // The settings are joined as bare members of the outer object. The comma in front of them
    // needs at least one shown setting, or the JSON would be malformed.
    return str("{\"primary\":%j,\"alias\":[%s],\"admins\":[%s],%s}", format_arg_str(domain_name(domain)),
               format_arg_str(join(names, ',')), format_arg_str(join(listed, ',')),
               format_arg_str(join(settings, ',')));
}

// Contact data always (missing members empty), the password only when
// given and strong; false when a given password was refused.
bool write_admin(int32_t row, const json_value& element) {
    // The password is judged before the first cell is set, so a refusal leaves the row as it was.
    if (element.has_string(str("password"))) {
        str password = element.get_string(str("password"));
        if (!password_strength(password)) return false;
        admins().set(row, str("password"), password, db_write::none);
    }
    // A request that carries only a new password therefore clears phone, address and email;
    // callers must send the contact data along each time.
    for (const char* column : {"phone", "adr", "email"})
        admins().set(row, str(column), element.get_string(str(column)), db_write::none);
    admins().write_row(row, false);
    return true;
}

// Makes the domain's administrators match the list by name. "current" starts with the stored names
// and loses each one the list mentions; what remains is deleted. With a and b stored and b and c
// given, b is updated, c is created if its password is strong, and a is removed. An empty list
// removes them all.
void replace_admins(int32_t domain, const json_value& list) {
    str id = decimal(domain);
    std::set<str> current;
    for (int row : admins().select(str("domain"), id)) current.insert(admins().get(row, str("name")));
    for (const json_value& element : list.items()) {
        str name = element.get_string(str("name"));
        if (name.empty()) continue;
        if (current.erase(name) != 0) {
            write_admin(admins().find2(str("domain"), id, str("name"), name), element);
            continue;
        }
        // A new administrator needs a strong password, while an existing one may come without.
        // Testing it before new_row avoids leaving a row behind that has a name but no password.
        if (!password_strength(element.get_string(str("password")))) continue;
        int32_t row = admins().new_row(false);
        admins().set(row, str("domain"), id, db_write::none);
        admins().set(row, str("name"), name, db_write::none);
        write_admin(row, element);
    }
    for (const str& name : current) admins().delete_where2(str("domain"), id, str("name"), name);
}

// Returns "ok", or the word with which set_domain_names turned the names down.
str change_config(int32_t domain, const str& body) {
    json_value request(body);
    if (request.has_array(str("alias"))) {
        std::vector<str> names;
        for (const json_value& name : request.get_array(str("alias")).items())
            if (name.type() == json_type::string) names.push_back(name.string_ref());
        str word = set_domain_names(domain, names);
        // Leaving here keeps settings and administrators untouched when the names are not
        // accepted.
        if (word != "ok") return word;
    }
    bool country = false;
    for (const char* name : domain_config_columns) {
        // Only string members are stored: "max_calls":"5" sets the column, whereas a missing
        // member keeps its old value.
        if (!request.has_string(str(name))) continue;
        domains().set(domain, str(name), request.get_string(str(name)), db_write::none);
        country = country || str(name) == "country_code";
    }
    // Runs after the loop, when the new country code is already in the row, and once however many
    // settings came with it. Giving the code is enough to trigger it, even if the value is
    // unchanged.
    if (country) normalize_domain_numbers(domain, true);
    if (request.has_array(str("admins"))) replace_admins(domain, request.get_array(str("admins")));
    domains().write_row(domain, true);
    return str("ok");
}

// The administrator row a caller may change: his own, or any of the
// domain's for a system administrator; 0 otherwise.
int32_t changeable_admin(http_request& c, int32_t domain, const str& name) {
    if (name.empty()) return 0;
    int32_t row = admins().find2(str("domain"), decimal(domain), str("name"), name);
    if (row == 0) return 0;
    // The condition of the conditional operator is the whole "or" expression, so either test
    // yields the row.
    return rest_caller_is_admin(c, 0) || row == session_admin_row(c, domain) ? row : 0;
}

}  // namespace

// A domain counts as hidden only when "visible" is exactly "false"; an empty cell leaves it open
// to system administrators.
void rest_domain_config(http_request& c, int32_t domain, const str& method, const str& body) {
    bool allowed =
        rest_is_super_admin(c, false) || (rest_is_system_admin(c) && domains().get(domain, str("visible")) != "false");
    if (!allowed) return rest_answer_denied(c);
    // The answer may hold the domain's secrets (`rest_show_passwords`).
    if (method == "GET") return rest_answer_secret_json(c, config_json(domain));
    if (method == "POST" || method == "PUT") {
        // A weak administrator password refuses the whole request, as on
        // every other path that takes one: nothing changes.
        const json_value request(body);
        if (request.has_array(str("admins")))
            for (const json_value& element : request.get_array(str("admins")).items())
                if (element.has_string(str("password")) && !password_strength(element.get_string(str("password"))))
                    return rest_answer_weak_secret(c, str("weak_password"), str("password"));
        // So does a value of the wrong form.
        value_refusal refused =
            refused_members(table_id::domains, request, {caller_tier(c, 0) == access_tier::super_admin, domain});
        // The loop keeps the first refusal found, so a bad domain setting is reported ahead of a
        // bad administrator value.
        for (const json_value& element : request.get_array(str("admins")).items())
            if (!refused.refused()) refused = refused_members(table_id::admins, element);
        if (refused.refused()) return rest_answer_refused(c, refused);
        // The word from change_config goes out as a JSON string, so a rejected name list arrives
        // as an ordinary answer and callers must compare it with "ok".
        return rest_answer_json(c, str("%j", format_arg_str(change_config(domain, body))));
    }
    unsupported(c);
}

void rest_domain_admin(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") {
        // A caller who has no administrator row in this domain gets an empty object under "admin".
        int32_t row = session_admin_row(c, domain);
        return rest_answer_json(c, str("{\"admin\":%s}", format_arg_str(row > 0 ? admin_json(row) : str("{}"))));
    }
    if (method == "POST" || method == "PUT") {
        json_value request(body);
        const json_value& admin = request.get_object(str("admin"));
        if (const value_refusal refused = refused_members(table_id::admins, admin); refused.refused())
            return rest_answer_refused(c, refused);
        int32_t row = changeable_admin(c, domain, admin.get_string(str("name")));
        // write_admin is skipped for row 0, so an unknown name, another administrator's name and a
        // weak password all end in the same empty answer.
        bool changed = row > 0 && write_admin(row, admin);
        return rest_answer_json(c, str(changed ? "\"ok\"" : "\"\""));
    }
    unsupported(c);
}
