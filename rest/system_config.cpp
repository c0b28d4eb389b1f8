/*
 * Reads and writes the settings registry, with `pw_user` and `pw_pass` redirected to the caller's
 * own "admins" row where there is one. The entry point works out that row once and passes it down
 * as own_row; 0 stands for the super administrator, whose name and password live in the settings.
 * Reads filter out withheld settings before any value is fetched. Writes run in two phases: every
 * check goes over the whole request first, and only then are the members written one by one and
 * the settings saved.
 */
#include "rest/system_config.h"

#include "accounts/administrator_names.h"
#include "accounts/password_rules.h"
#include "accounts/value_checks.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/location_scope.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// The order here is the order of the members in the public answer, and a setting added here is
// readable without logging in.
constexpr int public_settings[] = {setting_app_link, setting_app_login_text, setting_app_copyright, setting_app_doc,
                                   setting_app_product};

// Settings whose values never leave through this resource: the
// passwords and keys, and `random`, from which the key of every
// enciphered column and setting is made.
bool withheld(int index) { return index == setting_pw_pass || index == setting_random || is_encrypted_setting(index); }

// The "admins" column of the caller's own row; empty when the row is gone.
str own_column(int32_t row, const char* column) {
    // The row number comes from the caller's login, so the row is looked up again before its cells
    // are read.
    db_table& admins = memory_table(table_id::admins);
    return admins.exists(row) ? admins.get(row, str(column)) : str();
}

// The value shown for a setting that is not withheld.
str shown_value(int index, int32_t own_row) {
    if (index == setting_pw_user && own_row != 0) return own_column(own_row, "name");
    return ctrl_read_registry(index);
}

void answer_public(http_request& c) {
    str out;
    for (int index : public_settings) {
        if (!out.empty()) out += ',';
        out += str("%j:%j", format_arg_str(setting_name(index)), format_arg_str(ctrl_read_registry(index)));
    }
    rest_answer_json(c, str("{%s}", format_arg_str(out)));
}

void answer_all(http_request& c, int32_t own_row) {
    str out;
    for (int index = 0; index < setting_count; ++index) {
        str name = setting_name(index);
        // An index without a name has no key to be shown under and is left out.
        if (name.empty()) continue;
        if (!out.empty()) out += ',';
        // Withheld settings read as the bare JSON value false, which a client can tell from a
        // setting whose text is "false", since that one is quoted.
        if (withheld(index))
            out += str("%j:false", format_arg_str(name));
        else
            out += str("%j:%j", format_arg_str(name), format_arg_str(shown_value(index, own_row)));
    }
    rest_answer_json(c, str("{%s}", format_arg_str(out)));
}

void answer_one(http_request& c, const str& name, int32_t own_row) {
    int index = setting_index(name);
    // Must stay ahead of the withheld() test below, which also covers `pw_pass` and would answer
    // false for every password. An empty stored password gives false without asking
    // password_strength().
    if (index == setting_pw_pass) {
        str stored = own_row != 0 ? own_column(own_row, "password") : ctrl_read_registry(setting_pw_pass);
        return rest_answer_json(c, str(!stored.empty() && password_strength(stored) ? "true" : "false"));
    }
    if (withheld(index)) return rest_answer_json(c, str("false"));
    // setting_index() gives setting_count for an unknown name. Such a name is answered with an
    // empty JSON string, and the registry is not asked for an index past its last setting.
    rest_answer_json(c, str("%j", format_arg_str(index == setting_count ? str() : shown_value(index, own_row))));
}

// A profiling value by its exact name; false for any other name.
bool set_profiling_value(const str& name, const str& value) {
    // Kilobytes become bytes, and the cast comes before the multiplication: 2097152 * 1024 is
    // 2147483648, one more than a 32-bit int holds. "write_location" is switched on by exactly
    // "true" and off by any other text.
    if (name == "time_threshold")
        location_time_threshold = value.to_int();
    else if (name == "memory_threshold")
        location_memory_threshold = static_cast<int64_t>(value.to_int()) * 1024;
    else if (name == "write_location")
        location_log_switch = value == "true";
    else
        return false;
    return true;
}

void set_own_column(int32_t row, const char* column, const str& value) {
    db_table& admins = memory_table(table_id::admins);
    // Does nothing when the row is gone, so a write on behalf of a deleted administrator does not
    // bring the row back.
    if (!admins.exists(row)) return;
    admins.set(row, str(column), value, db_write::notify);
}

void write_password(http_request& c, const str& value, int32_t own_row) {
    // Only this member is skipped; the other members of the request are still written.
    if (value.empty()) {
        log_message(log_category::general, 1, "Refuse to set empty password");
        return;
    }
    // Leaves before the super administrator's password is touched, so the log and syslog lines
    // below are for that password only.
    if (own_row != 0) return set_own_column(own_row, "password", value);
    replace_super_password(value);
    // Stays empty when the request has no session or the session holds no "ipadr"; the change is
    // logged all the same.
    str from;
    if (c.has_session()) {
        auto it = c.get_session().properties.find(str("ipadr"));
        if (it != c.get_session().properties.end()) from = it->second;
    }
    log_message(log_category::app, 0, "Administrator password changed from %s", format_arg_str(from));
    host_syslog_notice(str("Administrator password changed from %s", format_arg_str(from)));
}

void write_member(http_request& c, const str& name, const json_value& value, int32_t own_row) {
    str text = value.type() == json_type::string ? value.string_ref() : str();
    int index = setting_index(name);
    // Names that are no setting may still be profiling values. One that is neither is ignored
    // without an error, as the result of set_profiling_value() is not used.
    if (index == setting_count) {
        set_profiling_value(name, text);
    } else if (index == setting_pw_user) {
        if (text.empty())
            log_message(log_category::general, 1, "Refuse to set empty administrator name");
        else if (own_row != 0)
            set_own_column(own_row, "name", text);
        else
            ctrl_write_registry(setting_pw_user, text, true);
    } else if (index == setting_pw_pass) {
        write_password(c, text, own_row);
    } else {
        // An empty text is stored like any other, so a member given as null or as a number clears
        // the setting.
        ctrl_write_registry(index, text, true);
    }
}

void write_settings(http_request& c, const str& body, int32_t own_row) {
    json_value request(body);
    // The super administrator's own settings (`random`, where the server
    // writes files): an "admins" row that names one gets 403, and nothing
    // is written.
    if (own_row != 0 && request.type() == json_type::object)
        for (const auto& [name, value] : request.members())
            if (is_super_admin_setting(setting_index(name))) return rest_answer_denied(c);
    // A new password that the policy refuses, or a name that another
    // administrator holds (an empty one of either is refused with its own
    // message below), refuses the whole request.
    if (request.type() == json_type::object)
        for (const auto& [name, value] : request.members()) {
            // Must turn a value into text just as write_member() does, or the checks would judge a
            // different text from the one that is written.
            const str text = value.type() == json_type::string ? value.string_ref() : str();
            const int index = setting_index(name);
            if (index == setting_pw_pass && !text.empty() && *weak_secret(str("admin_password"), text))
                return rest_answer_weak_secret(c, str("weak_password"), str("pw_pass"));
            // own_row goes along so that the check knows whose name is being set.
            if (index == setting_pw_user && !text.empty() && administrator_name_taken(text, own_row))
                return rest_answer_refused_value(c, str("name_taken"), str("pw_user"));
        }
    // So does a value of the wrong form for its setting.
    if (const value_refusal refused = refused_settings(request, {own_row == 0}); refused.refused()) return rest_answer_refused(c, refused);
    // Nothing has been written up to here, so each refusal above leaves the settings as they were.
    // From here on no member can refuse the request.
    if (request.type() == json_type::object)
        for (const auto& [name, value] : request.members()) write_member(c, name, value, own_row);
    // Also reached when the body is not a JSON object: no member is written then, and the answer
    // is still {}.
    save_settings();
    rest_answer_json(c, str("{}"));
}
}  // namespace

void rest_system_config(http_request& c, const str& method, const str& body, const str& query) {
    if (!rest_is_system_admin(c)) {
        if (method == "GET") return answer_public(c);
        return rest_answer_denied(c);
    }
    // Asked only after the administrator check has passed, so that 0 can be read as the super
    // administrator and not as a caller without rights.
    int32_t own_row = rest_system_admin_row(c);
    if (method == "GET") {
        str name;
        get_query_param(query, str("name"), name);
        if (name.empty()) return answer_all(c, own_row);
        return answer_one(c, name, own_row);
    }
    if (method == "POST" || method == "PUT") return write_settings(c, body, own_row);
    rest_answer_not_found(c);
}
