/*
 * Tests the three secrets of an extension and replaces just the weak ones. All three tests are
 * done before the first replacement, so the log entry can name every secret about to change and is
 * written ahead of the new values.
 */
#include "accounts/extension_security.h"

#include <list>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/password_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/schema.h"

void secure_extension(int32_t account, const extlog_author& author) {
    // The "id" column of the users row is the row number in the extensions table, where the
    // secrets are read.
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    bool sip_weak = !password_strength(extensions.get(row, str("password")));
    bool web_weak = !password_strength(extensions.get(row, str("web_pass")));
    bool pin_weak = !pin_strength(extensions.get(row, str("mb_pin")));
    // With nothing to replace, a domain log message is written and the change log gets no entry.
    if (!sip_weak && !web_weak && !pin_weak) {
        log_domain_message(log_category::app, 5, account_domain(account), "User %s already has secure password and PIN",
                           format_arg_str(account_address(account)));
        return;
    }
    // Labels follow a fixed order: with a weak web password and a weak PIN the list holds "HTTP",
    // then "PIN".
    std::list<str> labels;
    if (sip_weak) labels.push_back(str("SIP"));
    if (web_weak) labels.push_back(str("HTTP"));
    if (pin_weak) labels.push_back(str("PIN"));
    add_extlog_entry(
        account, author,
        str("Secure extension by settings passwords and PIN (%s)", format_arg_str(join_list_blank(labels))));
    if (sip_weak) set_account_settings(account, str("password"), random_token16());
    if (web_weak) set_account_settings(account, str("web_pass"), random_token16());
    if (pin_weak) set_account_settings(account, str("mb_pin"), random_digits10());
}
