// Making accounts and writing their settings for SOAP (see the header).
#include "interfaces/soap/soap_account_writes.h"

#include <vector>

#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/password_rules.h"
#include "accounts/value_checks.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "web/classic/account_forms.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"

namespace {

bool declares(const db_table& table, const str& column) { return table.column_index(column) >= 0; }

}  // namespace

// soap_apply_account_parameters asks this before it looks at the "users" columns; asked later,
// these names could be written like any other column of that table.
bool soap_ties_account_to_rows(const str& column) {
    return column == "id" || column == "type" || column == "alias" || column == "domain";
}

// Stops at the first refusal and changes nothing. It has to run before an account is made or
// written, because soap_apply_account_parameters does not repeat these checks.
bool soap_refused_parameters(int32_t account, const str& kind, const soap_parameters& parameters) {
    for (const auto& [column, value] : parameters)
        if (const char* word = refused_account_value(kind, column, value); *word) {
            log_message(log_category::soap, 3, "Refused %s: %s", format_arg_str(column), format_arg_cstr(word));
            return true;
        }
    // Runs after the single values have passed, and gets the whole map together with the account.
    if (const value_refusal refused = refused_account_by_action(kind, account, parameters); refused.refused()) {
        log_message(log_category::soap, 3, "Refused %s: %s", format_arg_str(refused.name), format_arg_cstr(refused.word));
        return true;
    }
    if (kind != "extensions") return false;
    for (const auto& [column, value] : parameters) {
        // A weak secret that the account already holds may be sent again, so a client can return
        // all settings unchanged. A new account holds nothing yet, so there an empty value counts
        // as unchanged.
        const bool unchanged = account == 0 ? value.empty() : get_account_setting(account, column) == value;
        if (unchanged || !*weak_secret(column, value)) continue;
        log_message(log_category::soap, 3, "Refused a weak %s", format_arg_str(column));
        return true;
    }
    return false;
}

int32_t soap_create_account(int32_t domain, const str& names, const str& kind) {
    // The form code takes its rights and its domain from a session, so one is made up for this
    // call; it is a local variable and ends with it.
    http_session session;
    session.level = session_level_super_admin;
    session.properties[str("domain")] = str(domain, 0);
    std::vector<str> list;
    for (const str& name : split_words(names, ' ')) list.push_back(name);
    return create_user_from_form(session, list, kind);
}

// The first table that declares a column gets the value: a name found in both "users" and the
// kind's table goes to "users" alone. `row` matters just for kinds other than extensions, whose
// settings are stored by account number.
void soap_apply_account_parameters(int32_t account, const str& kind, int32_t row, const soap_parameters& parameters,
                                   const char* change_log) {
    db_table& users = memory_table(table_id::users);
    db_table& extensions = memory_table(table_id::extensions);
    for (const auto& [column, value] : parameters) {
        if (soap_ties_account_to_rows(column)) {
            log_message(log_category::soap, 5, "Unknown parameter %s", format_arg_str(column));
        } else if (declares(users, column)) {
            users.set(account, column, value, db_write::notify);
        } else if (kind == "extensions" && declares(extensions, column)) {
            // The mask replaces the value in the log line alone; the real one is stored below.
            str shown = extensions.is_encrypted(column) ? str(log_mask) : value;
            add_extlog_entry(account, extlog_author(), str(change_log, format_arg_str(column), format_arg_str(shown)));
            set_account_settings(account, column, value);
        } else if (kind != "extensions" && is_table_name(kind) && declares(table_by_name(kind), column)) {
            table_by_name(kind).set(row, column, value, db_write::notify);
        } else {
            log_message(log_category::soap, 5, "Unknown parameter %s", format_arg_str(column));
        }
    }
}
