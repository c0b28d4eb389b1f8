/*
 * Each function returns the first non-empty value on its way from the account to the domain to the
 * system, so callers need no default of their own.
 */
#include "provisioning/languages.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "db/schema.h"
#include "system/registry.h"

str account_language(int32_t account) {
    str language;
    if (account_is_extension(account)) {
        language = get_account_setting(account, str("lang_web"));
    } else if (account_is_conference(account)) {
        // A room's language is in the conferences table, in the row given by the account's "id".
        int32_t room = memory_table(table_id::users).get(account, str("id")).to_int();
        language = memory_table(table_id::conferences).get(room, str("language"));
    }
    // Accounts of other kinds arrive here with an empty language and take the domain's.
    return language.empty() ? domain_language(account_domain(account)) : language;
}

str domain_language(int32_t domain) {
    if (domain != 0) {
        str language = memory_table(table_id::domains).get(domain, str("lang_web"));
        if (!language.empty()) return language;
    }
    return system_web_language();
}

str system_web_language() {
    str language;
    ctrl_read_registry(setting_language_web, language);
    return language.empty() ? str("en") : language;
}

str system_audio_language() {
    str language;
    ctrl_read_registry(setting_language_audio, language);
    return language.empty() ? str("en") : language;
}
