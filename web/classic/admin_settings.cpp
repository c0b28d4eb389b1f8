// The system settings page (see the header).
#include "web/classic/admin_settings.h"

#include <utility>

#include "accounts/administrator_names.h"
#include "accounts/password_rules.h"
#include "accounts/value_checks.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"

namespace {

// Saves the posted system settings in two passes over the same map: the first only checks values,
// the second writes them, so one bad value stops the page before anything is stored. The super
// administrator's login fields leave the general path early and have their own tests.
// Administrator rows come next, and the settings file is written once at the end. Replacing
// administrators also has two halves: the new rows are gathered in full while the old ones can
// still be read, then the old ones are deleted.
const str blanks(" \t\r\n");

struct administrator {
    str password, email, phone, address;
};

// A password that fails the strength test returns here without a log line, and the old one stays.
// The text is built once because the log and the host's syslog get the same words.
void change_admin_password(const str& password, const http_session& session) {
    if (!password_strength(password)) return;
    replace_super_password(password);
    const str text("Admininistrator password changed from %s", format_arg_str(form_value(session.properties, "ip")));
    log_message(log_category::app, 0, text);
    host_syslog_notice(text);
}

// Whether another administrator holds the name (the refusal is logged).
bool name_held(const str& name, int32_t own_row) {
    if (!administrator_name_taken(name, own_row)) return false;
    log_message(log_category::webserver, 4, "Web Server: The administrator name %s is taken", format_arg_str(name));
    return true;
}

}  // namespace

void save_admin_settings(const std::map<str, str>& params, const http_session& session) {
    const bool super_admin = session.level == session_level_super_admin;
    // A value of the wrong form for its setting refuses the whole page.
    value_refusal refused;
    // Once a refusal is held the remaining values are not checked, so the log names the first bad
    // field in the map's key order, not in the order of the form.
    for (const auto& [name, value] : params)
        if (!refused.refused()) refused = {refused_setting_value(name, value, {super_admin}), name};
    if (logged_refusal(refused, 0, "Settings form")) return;
    for (const auto& [name, value] : params) {
        if (name == "pw_user" || name == "pw_pass") {
            if (!super_admin) continue;
            if (name == "pw_pass")
                change_admin_password(value, session);
            else if (!value.empty() && !name_held(value, 0))
                ctrl_write_registry(setting_pw_user, value, false);
            // Keeps both login fields away from the general write at the end of the loop, where
            // neither the strength test nor the name check applies. It is also reached when the
            // name was empty or held by someone else.
            continue;
        }
        // Eight is the length of "provpass", so whatever follows that prefix is covered. Other
        // settings are cleared by an empty field, which is why these need the exception.
        if (name.left(8) == "provpass" && value.empty()) continue;
        // A posted name that is no setting, such as "save_admin" or "admin_name0", gives
        // setting_count and is passed over below. The super administrator test sees the index
        // first, so it has to accept setting_count too.
        const int index = setting_index(name);
        // So are the key of the enciphered values and where the server
        // writes files.
        if (is_super_admin_setting(index) && !super_admin) {
            log_message(log_category::webserver, 4, "Settings form: %s is the super administrator's",
                        format_arg_str(name));
            continue;
        }
        if (index != setting_count) ctrl_write_registry(index, value, false);
    }
    // Only the presence of "save_admin" counts, not its value. Without it the administrator rows
    // are left alone, even if groups were posted.
    if (super_admin && params.count(str("save_admin")) != 0) save_administrators(params, 0);
    save_settings();
}

void save_administrators(const std::map<str, str>& params, int32_t domain) {
    db_table& admins = memory_table(table_id::admins);
    // System administrators' rows carry an empty domain column, not "0", so the lookup, the delete
    // and the new rows must all use this text.
    const str domain_text = domain == 0 ? str() : str(domain, 0);
    std::map<str, administrator> wanted;
    // Groups are counted from 0 up to the first missing number: with admin_name0, admin_name1 and
    // admin_name3 posted, group 3 is not read. With no admin_name0 nothing is gathered, and the
    // delete below still empties the domain's list.
    for (int32_t n = 0; params.count(str("admin_name%d", format_arg_int(n))) != 0; n++) {
        const auto field = [&](const char* prefix) {
            return form_value(params, str("%s%d", format_arg_cstr(prefix), format_arg_int(n))).trim_set(blanks);
        };
        const str name = field("admin_name");
        // An empty name does not end the loop. It is how the form removes an administrator: the
        // old row is deleted below and no new one is made.
        if (name.empty()) continue;
        str password = field("admin_pass");
        // The old row is found by name, so a renamed administrator counts as a new one and takes
        // over no stored password, e-mail or address list.
        const int32_t stored = admins.find2(str("name"), name, str("domain"), domain_text);
        // A system administrator's name is nobody else's.
        if (domain == 0 && name_held(name, stored != 0 ? stored : new_administrator)) continue;
        // A new password passes the policy, or the stored one stays (and a
        // new administrator with a weak one is not made).
        if (!password.empty() && *weak_secret(str("admin_password"), password)) {
            log_message(log_category::webserver, 4, "Web Server: The password for the administrator %s is too weak",
                        format_arg_str(name));
            if (stored == 0) continue;
            // Emptying the weak password sends it through the same step as a field left blank,
            // which fetches the stored one.
            password = str();
        }
        if (password.empty()) password = admins.get(stored, str("password"));
        // An address list or e-mail of the wrong form keeps the stored one.
        str email = field("admin_email"), address = field("admin_adr");
        for (auto [column, value] : {std::pair<const char*, str*>{"email", &email}, {"adr", &address}})
            if (logged_refusal({refused_column_value(table_id::admins, str(column), *value), str(column)}, domain,
                               "Administrator form"))
                *value = admins.get(stored, str(column));
        wanted[name] = {password, email, field("admin_phone"), address};
    }
    // Has to wait until all groups are gathered, because kept passwords, e-mails and address lists
    // are read from the rows that go here.
    admins.delete_where(str("domain"), domain_text);
    for (const auto& [name, a] : wanted) {
        const int32_t row = admins.new_row(false);
        admins.set(row, str("domain"), domain_text, db_write::none);
        admins.set(row, str("name"), name, db_write::none);
        admins.set(row, str("email"), a.email, db_write::none);
        admins.set(row, str("phone"), a.phone, db_write::none);
        admins.set(row, str("adr"), a.address, db_write::none);
        admins.set(row, str("password"), a.password, db_write::none);
        admins.write_row(row, true);
    }
}
