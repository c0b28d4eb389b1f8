// One extension's settings over SOAP (see the header).
#include "interfaces/soap/soap_extension_parameters.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/extension_change_log.h"
#include "accounts/extension_reset.h"
#include "accounts/phone_resync.h"
#include "apps/mailbox/message_waiting.h"
#include "billing/money_amount.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/soap/soap_account_writes.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"

namespace {

// Changes one setting of an extension, or resets the whole extension. Both requests resolve the
// address through `extension_of`, which turns an account of another type into 0, and nothing is
// written for 0. A single setting goes to `set_parameter`, which tries the special names first,
// then the columns of "extensions", then those of "users"; its result of "true", "false" or null
// decides what the reply contains.
db_table& users() { return memory_table(table_id::users); }

int32_t extension_of(const str& address) {
    int32_t account = find_account_by_address(address);
    return account != 0 && users().get(account, str("type")) == "extensions" ? account : 0;
}

// "dial_plan" and "location": the row of that name in the account's
// domain, written to the account's column of the same name.
void set_named_row(int32_t account, table_id table, const char* column, const char* missing, const str& name) {
    // Matching on name and domain together keeps a row of the same name in another domain from
    // being assigned.
    int32_t domain = account_domain(account);
    int32_t row = memory_table(table).find2(str("name"), name, str("domain"), decimal(domain));
    if (row != 0)
        users().set(account, str(column), decimal(row), db_write::notify);
    else
        log_message(log_category::soap, 4, missing, format_arg_str(name), format_arg_str(domain_name(domain)));
}

// The Ok of a parameter; none for the three that answer without one.
const char* set_parameter(int32_t account, const str& parameter, const str& value) {
    db_table& extensions = memory_table(table_id::extensions);
    if (parameter == "dial_plan") {
        set_named_row(account, table_id::dial_plan, "dial_plan",
                      "SetExtensionParameterRequest: Dial plan %s not found in domain %s", value);
        return nullptr;
    }
    if (parameter == "location") {
        set_named_row(account, table_id::locations, "location",
                      "SetExtensionParameterRequest: Location %s not found in domain %s", value);
        return nullptr;
    }
    // The prefix is exactly ten characters long, so "check-sync;reboot=true" matches as well.
    if (parameter.left(10) == "check-sync") {
        log_message(log_category::general, 1, "Anybody still set check-sync?");
        return nullptr;
    }
    if (parameter == "add-credit") {
        // The two amounts are added as `money_amount`, not as text: a credit of 5 and a Value of 3
        // store 8. The sum replaces the old credit, so nothing else may change it between the read
        // and the write.
        str credit = (money_amount::of(users().get(account, str("credit"))) + money_amount::of(value)).to_str();
        users().set(account, str("credit"), credit, db_write::notify);
        return "true";
    }
    // A name that ties the account to its rows fails this test, skips both column branches and
    // ends at the "Unknown parameter" line.
    const bool writable = !soap_ties_account_to_rows(parameter);
    if (writable && soap_refused_parameters(account, str("extensions"), {{parameter, value}})) return "false";
    // This table is asked before "users", so a column present in both is written through the
    // extension's settings.
    if (writable && extensions.column_index(parameter) >= 0) {
        // Only the change log gets the masked text; the real value is still passed to
        // `set_account_settings`.
        str shown = extensions.is_encrypted(parameter) ? str(log_mask) : value;
        add_extlog_entry(account, extlog_author(),
                         str("SOAP: Set %s to %s", format_arg_str(parameter), format_arg_str(shown)));
        set_account_settings(account, parameter, value);
        return "true";
    }
    if (writable && users().column_index(parameter) >= 0) {
        users().set(account, parameter, value, db_write::notify);
        return "true";
    }
    soap_log("Unknown parameter %s", parameter);
    return "false";
}

}  // namespace

str soap_api_set_extension_parameter(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    int32_t account = extension_of(soap_take(parameters, "extension"));
    str parameter = soap_take(parameters, "parameter");
    str value = soap_take(parameters, "value");
    // Null means a reply without an Ok, so it has to be tested before `ok` is made into a string.
    const char* ok = account == 0 ? "false" : set_parameter(account, parameter, value);
    return soap_reply("SetExtensionParameterResponse", ok ? soap_ok(str(ok) == "true") : str());
}

str soap_api_reset_extension_parameter(http_session& session, const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    int32_t account = extension_of(soap_take(parameters, "extension"));
    // Looked up with `find` to tell a missing element from an empty one: missing keeps the
    // credentials, while an empty text or "1" does not.
    auto keep_given = parameters.find(str("keeppassword"));
    bool keep = keep_given == parameters.end() || keep_given->second.equals_nocase("true");
    if (account != 0) {
        // The indicator is stored before the phones are notified, and `reset_extension` runs last,
        // so the steps ahead of it still work on an extension that has not been reset.
        add_extlog_entry(account, extlog_author(), str("SOAP: Reset extension"));
        set_account_settings(account, str("vm_indicator"), str("0/0 (0/0)"));
        notify_new_voicemail(account, 0);
        reboot_account_phones(account);
        reset_extension(account, extlog_author{session.properties[str("ip")], session.properties[str("login_name")]},
                        keep);
    }
    return soap_reply("SetExtensionParameterResponse", soap_ok(account != 0));
}
