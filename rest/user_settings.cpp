/*
 * Reads and changes the settings of one account as a list of name and value pairs. A GET gathers
 * columns from the users, extensions and domains tables into one JSON object. A change first
 * checks all its elements, then stores them one by one; each name picks its own table or is held
 * in a pending-work record until the loop ends. Work that needs several settings together, such as
 * do-not-disturb, the location and contact synchronisation, therefore runs last. Services outside
 * this code are reached through hooks that may be unset and are tested before use.
 */
#include "rest/user_settings.h"

#include <map>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/password_rules.h"
#include "accounts/permission_checks.h"
#include "accounts/value_checks.h"
#include "apps/address_maps.h"
#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/caller_id_policy.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "rest/user_setting_columns.h"
#include "web/http/access_tiers.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

// The order is part of the contract with the `update_location` hook, which receives the values by
// position without their names. The list also decides which settings are checked against the
// locations table.
constexpr const char* location_fields[] = {"name",  "comment", "street",  "apartment", "city",
                                           "state", "zip",     "country", "latitude",  "longitude"};

template <size_t N>
bool listed(const char* const (&names)[N], const str& name) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

bool has_column(table_id t, const str& name) { return memory_table(t).column_index(name) >= 0; }

// The name is inserted as it is and only the value is JSON-quoted, so pass names that need no
// escaping; the callers here take them from the constant column lists.
str column_entry(const str& name, const str& value) {
    return str("\"%s\":{\"name\":\"%s\",\"value\":%j}", format_arg_str(name), format_arg_str(name),
               format_arg_str(value));
}

str domain_entry(const str& name, const str& value, const str& domain_value) {
    return str("\"%s\":{\"name\":\"%s\",\"value\":%j,\"domain\":%j}", format_arg_str(name), format_arg_str(name),
               format_arg_str(value), format_arg_str(domain_value));
}

// Tells for each vendor whether an access token is stored, without giving the token:
// [{"vendor":"Google","access_token":"x"}] becomes "google": true. Text that is not a JSON array
// gives an empty object.
str oauth_list(const str& text) {
    json_value list(text);
    std::vector<str> connections;
    if (list.type() == json_type::array)
        for (const json_value& item : list.items())
            connections.push_back(str("\"%s\": %j", format_arg_str(item.get_string(str("vendor")).to_lower()),
                                      format_arg_bool(!item.get_string(str("access_token")).empty())));
    return str("\"oauthlist\":{\"name\":\"oauthlist\",\"value\": {%s}}", format_arg_str(join(connections, ',')));
}

// An empty `only` selects everything, and a name that matches nothing gives an empty "settings"
// object. The emergency numbers come from the domain passed in, the domain values beside "fani"
// and "faxname" from the account's own domain.
str settings_answer(int32_t domain, int32_t account, const str& only) {
    auto selects = [&](const char* name) { return only.empty() || only == name; };
    db_table& users = memory_table(table_id::users);
    db_table& domains = memory_table(table_id::domains);
    int32_t own_domain = account_domain(account);
    std::vector<str> entries;
    if (users.exists(account)) {
        for (const char* name : shown_user_columns) {
            if (!selects(name) || !has_column(table_id::users, str(name))) continue;
            str value = users.get(account, str(name));
            if (str(name) == "fani")
                entries.push_back(domain_entry(str(name), value, domains.get(own_domain, str("fani"))));
            else
                entries.push_back(column_entry(str(name), value));
        }
    }
    if (account_is_extension(account)) {
        db_table& extensions = memory_table(table_id::extensions);
        // The "id" of the users row is the row number in the extensions table, so the account
        // number must not be used there.
        int32_t row = users.get(account, str("id")).to_int();
        for (const char* name : shown_extension_columns) {
            if (!selects(name)) continue;
            str value = extensions.get(row, str(name));
            if (str(name) == "faxname")
                entries.push_back(domain_entry(str(name), value, domains.get(own_domain, str("faxname"))));
            else
                entries.push_back(column_entry(str(name), value));
        }
        if (selects("dnd_cust_reason"))
            entries.push_back(str("\"dnd_cust_reason\":{\"name\":\"dnd_cust_reason\",\"value\":\"\"}"));
        // Granted is a single space here and refused is an empty word, unlike "use_app", which
        // answers "true" or "false".
        if (selects("acd_manager"))
            entries.push_back(str("\"acd_manager\":{\"name\":\"acd_manager\",\"value\":%j}",
                                  format_arg_str(str(has_permission(account, str(permission_word::acd)) ? " " : ""))));
        if (selects("use_app"))
            entries.push_back(
                str("\"use_app\":{\"name\":\"use_app\",\"value\":%j}",
                    format_arg_str(str(has_permission(account, str(permission_word::app)) ? "true" : "false"))));
        // This entry is left out, not answered as false, when "web_recover" is not "true".
        if (selects("change_password") && extensions.get(row, str("web_recover")) == "true")
            entries.push_back(str("\"change_password\":{\"name\":\"change_password\",\"value\":true}"));
    }
    if (selects("oauthlist")) entries.push_back(oauth_list(users.get(account, str("oauth_list"))));
    if (selects("emergency_numbers"))
        entries.push_back(str("\"emergency_numbers\":{\"name\":\"emergency_numbers\",\"value\": %j}",
                              format_arg_str(domains.get(domain, str("e911")))));
    return str("{\"table\":\"users\",\"settings\":{%s}}", format_arg_str(join(entries, ',')));
}

// What a change request leaves for after its last element.
struct us_pending_work {
    // The state and its reason arrive as separate elements in either order, so both wait here. If
    // a name is sent twice, the last value wins.
    str dnd, dnd_reason;
    std::map<str, str> location;
};

void change_log(http_request& c, int32_t account, table_id t, const str& name, const str& value) {
    bool secret = memory_table(t).is_encrypted(name);
    add_extlog_entry(account, request_author(c),
                     str("Change %s: %s", format_arg_str(name), format_arg_str(secret ? str("********") : value)));
}

// Stores one accepted element by the first rule that applies.
// Whether the caller's write of the name is taken: never of the columns
// that bind the account; a user writes the columns of its settings and
// its secrets, nothing an administrator sets (the recording of its calls,
// its codecs, its limits, its action URLs).
bool taken_from(bool admin, const str& name) {
    // Tested before `admin`, so these names are refused to administrators as well.
    if (listed(bound_account_columns, name)) return false;
    const bool column = has_column(table_id::users, name) || has_column(table_id::extensions, name);
    // A name that is a column of neither table passes for every caller; without that, a location
    // field sent by a plain user would never reach its rule.
    return admin || !column || listed(shown_user_columns, name) || listed(shown_extension_columns, name) ||
           listed(user_secret_columns, name);
}

// The order of the rules matters. A users column wins over an extensions column of the same name,
// and "dnd" and "dnd_reason" must be caught before the general extensions rule, which would store
// them as plain values and bypass `set_extension_dnd`. A name that no rule knows is dropped
// silently.
void store_setting(http_request& c, int32_t domain, int32_t account, bool admin, const str& name, const str& value,
                   us_pending_work& work) {
    if (!taken_from(admin, name)) return;
    db_table& users = memory_table(table_id::users);
    bool extension_name = has_column(table_id::extensions, name);
    if (has_column(table_id::users, name)) {
        // The comparison has to come before the write, while the old value can still be read. An
        // unchanged value is written again but leaves no log entry.
        if (!(users.get(account, name) == value)) change_log(c, account, table_id::users, name, value);
        users.set(account, name, value, db_write::notify);
        auto eani_change = account_change_services_to_install().js_eani_change;
        if (name == "ani" && eani_change) eani_change(domain, account, value, false);
        // The map is rebuilt after the write above, so that the new number is already in the
        // table.
        if (name == "sani") rebuild_sms_number_map();
    } else if (name == "dnd") {
        work.dnd = value;
    } else if (name == "dnd_reason") {
        work.dnd_reason = value;
    } else if (extension_name) {
        if (!(get_account_setting(account, name) == value)) change_log(c, account, table_id::extensions, name, value);
        set_account_settings(account, name, value);
    } else if (has_column(table_id::locations, name)) {
        work.location[name] = value;
    }
}

// The follow-up of a few names, whatever rule stored them.
void follow_up(int32_t domain, int32_t account, const str& name, const str& value) {
    const rest_services& s = rest_dispatch_services();
    if (name == "carddav_authcode" && s.carddav_authcode) s.carddav_authcode(domain, account, value);
    if (name == "carddav_logout" && value == "logout" && s.carddav_logout) s.carddav_logout(account);
    constexpr std::pair<const char*, const char*> oauth_events[] = {{"zoho_oauth_code", "zoho-oauth-code"},
                                                                    {"google_oauth_code", "google-oauth-code"},
                                                                    {"google_calendar_code", "google-calendar-code"}};
    for (const auto& [setting, event] : oauth_events)
        if (name == setting && s.js_emit_oauth_code) s.js_emit_oauth_code(str(event), account, domain, value);
}

// Reads the settings back from the store instead of from the request, so it must run after the
// elements are stored. It also picks up a change of just one of them, such as the timer. Without a
// user name or a password nothing is started.
void restart_activesync(int32_t domain, int32_t account) {
    auto start = rest_dispatch_services().activesync_start;
    auto get = [account](const char* name) { return get_account_setting(account, str(name)); };
    str user = get("actsync_username"), password = get("actsync_password");
    if (!start || user.empty() || password.empty()) return;
    str interval = get("actsync_timer");
    // An empty or non-numeric timer is passed on as "0".
    if (!interval.is_integer()) interval = str("0");
    // The defaults differ: the certificate flag is on unless the setting is exactly "false", so an
    // empty setting means on, while the calendar flag is on only for "true".
    start(domain, account, user, password, get("actsync_address"), !(get("actsync_cert") == "false"),
          get("actsync_calendar") == "true", get("actsync_room"), interval);
}

// The first new secret of the request that the password policy refuses,
// with its setting's name; none (an empty word) when every one passes.
std::pair<str, str> weak_setting(int32_t account, const json_value& settings) {
    if (!account_is_extension(account)) return {};
    for (const json_value& element : settings.items()) {
        str name = element.get_string(str("name"));
        str value = element.get_string(str("value")).trim_set(whitespace_str);
        const char* word = weak_secret(name, value);
        // A secret equal to the stored one passes even if the policy would refuse it now, so a
        // client can send back an old password together with other changes.
        if (*word && !(get_account_setting(account, name) == value)) return {str(word), name};
    }
    return {};
}

void change_settings(http_request& c, int32_t domain, int32_t account, const str& body) {
    json_value request(body);
    us_pending_work work;
    if (request.has_string(str("table")) && request.has_array(str("settings")) &&
        request.get_string(str("table")) == "users" && memory_table(table_id::users).exists(account)) {
        // A weak password or PIN refuses the whole request: nothing of it is
        // stored, and the answer names the setting.
        const auto [word, name] = weak_setting(account, request.get_array(str("settings")));
        if (!word.empty()) return rest_answer_weak_secret(c, word, name);
        // So does a value of the wrong form for a column it would write.
        bool admin = rest_caller_is_admin(c, domain);
        const str kind = memory_table(table_id::users).get(account, str("type"));
        // This pass only checks. If it were merged with the storing loop below, a bad third
        // element would be refused after the first two had been written. Both loops trim the value
        // in the same way, so what is judged is what is stored.
        for (const json_value& element : request.get_array(str("settings")).items()) {
            const str setting = element.get_string(str("name"));
            // An element that will not be stored is not judged either, so an ignored column cannot
            // make the request fail.
            if (!taken_from(admin, setting)) continue;
            const str value = element.get_string(str("value")).trim_set(whitespace_str);
            const char* wrong =
                refused_account_value(kind, setting, value, {caller_tier(c, 0) == access_tier::super_admin, account});
            // A member of the account's location is judged by its column.
            if (!*wrong && listed(location_fields, setting))
                wrong = refused_column_value(table_id::locations, setting, value);
            if (*wrong) return rest_answer_refused(c, value_refusal{wrong, setting});
        }
        for (const json_value& element : request.get_array(str("settings")).items()) {
            str name = element.get_string(str("name"));
            str value = element.get_string(str("value")).trim_set(whitespace_str);
            // A setting this account may not have is skipped alone; the remaining elements are
            // still handled.
            if (name.empty() || !user_setting_allowed(account, name, value)) continue;
            store_setting(c, domain, account, admin, name, value, work);
            follow_up(domain, account, name, value);
        }
    }
    restart_activesync(domain, account);
    // Runs once after the loop, when the reason is known wherever it stood in the list.
    if (!work.dnd.empty()) set_extension_dnd(account, work.dnd, work.dnd_reason, str());
    auto update_location = rest_dispatch_services().update_location;
    if (!work.location.empty() && update_location) {
        std::vector<str> fields;
        // Indexing the map creates an empty word for a field that was not sent, so the hook always
        // gets ten values: a request with only "city" fills the fifth and leaves the other nine
        // empty.
        for (const char* field : location_fields) fields.push_back(work.location[str(field)]);
        update_location(domain, account, fields);
    }
    rest_answer_json(c, str("{}"));
}

}  // namespace

void rest_user_settings(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                        const str& query) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") {
        str name;
        // Without a "name" parameter the word stays empty, which selects all settings.
        get_query_param(query, str("name"), name);
        return rest_answer_json(c, settings_answer(domain, account, name));
    }
    if (method == "POST" || method == "PUT") return change_settings(c, domain, account, body);
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
