/*
 * Works out the text shown for a function key and counts a device's line keys. button_label tries
 * the key's own label, then tests the type from top to bottom, passing watched accounts to
 * blf_label and own lines to private_line_label. Both fill a domain or system format through
 * expand_names. Remaining types come from a fixed table of dictionary texts, and a type found
 * nowhere gets an empty label.
 */
#include "provisioning/key_labels.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/registration_credentials.h"
#include "core/format.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "provisioning/description_translations.h"
#include "provisioning/key_resolution.h"
#include "provisioning/languages.h"
#include "provisioning/number_display.h"
#include "system/registry.h"

namespace {
// The domain's format in the column, else the system setting.
str label_format(int32_t domain, const char* column, int setting) {
    str format = memory_table(table_id::domains).get(domain, str(column));
    return format.empty() ? ctrl_read_registry(setting) : format;
}
// A format "{user}: {name}" for account "40" displayed as "Sales" gives "40: Sales".
str expand_names(const str& format, int32_t account) {
    variable_map variables;
    variables[str("user")] = account_name(account);
    variables[str("name")] = account_display_name(account);
    return expand_variables(format, variables);
}
// Includes "park" and "page", unlike watches_other_account, because their labels also come from
// the account named in the parameter. A type missing here falls through to the later tests in
// button_label.
bool watches_account(const str& type) {
    return type == "attendant" || type == "hunt" || type == "queue" || type == "extension" || type == "conference" ||
           type == "flag" || type == "park" || type == "ivrnode" || type == "coline" || type == "page";
}
struct dictionary_label {
    const char* type;
    const char* page;
    const char* item;
};
// Types that button_label handles before its final loop need no row here. Page and item together
// select the dictionary text.
constexpr dictionary_label dictionary_labels[] = {
    {"group", "buttons", "group"},
    {"ldap", "dom_adrbook.htm", "3"},
    {"dnd", "g", "dnd"},
    {"minibrowser", "buttons", "minibrowser"},
    {"redirect", "g", "redirection"},
    {"cell", "g", "cell"},
    {"transfer", "usr_core_feature_codes.htm", "trans"},
    {"hold", "buttons", "hold"},
    {"mute", "buttons", "mute"},
    {"redial", "usr_core_feature_codes.htm", "10"},
    {"record", "buttons", "record"},
    {"url", "dom_header.htm", "acturl"},
};
}  // namespace

str blf_label(int32_t domain, const str& name) {
    int32_t account = find_account(domain, name);
    if (account == 0) return name;
    return expand_names(label_format(domain, "blf_private_format", setting_blf_private_format), account);
}

str private_line_label(int32_t domain, int32_t account, const str& fallback) {
    if (!memory_table(table_id::users).exists(account)) return fallback;
    str format = label_format(domain, "line_private_format", setting_line_private_format);
    str name = account_name(account);
    // If an extension is found for the line's name, its label comes first and the line follows:
    // extension "40" and line "trunk1" with the format "{user}" give "40 (@trunk1)".
    int32_t extension = find_extension_by_cfr(domain, name);
    if (extension == 0) return expand_names(format, account);
    return str("%s (@%s)", format_arg_str(expand_names(format, extension)), format_arg_str(name));
}

str button_label(int32_t account, int32_t domain, const button& key) {
    if (!key.label.empty()) return key.label;
    const str& type = key.type;
    if (type == "private") return private_line_label(domain, account, key.parameter);
    if (watches_account(type)) return blf_label(domain, key.parameter);
    if (type == "intercom") return str("> ") + blf_label(domain, key.parameter);
    // Read only after the types above have returned, since none of them uses dictionary text.
    str language = account_language(account);
    if (type == "vm")
        return str("%s %s", format_arg_str(translated_text(str("g"), str("mailbox"), language)),
                   format_arg_str(key.parameter));
    if (type == "login") {
        str login = translated_text(str("g"), str("login"), language);
        // Without a parameter there is no account to name, so the bare word stands alone.
        if (key.parameter.empty()) return login;
        return str("%s %s", format_arg_str(login), format_arg_str(blf_label(domain, key.parameter)));
    }
    if (type == "speed") return format_number_display(domain, normalize_number(domain, key.parameter));
    for (const dictionary_label& d : dictionary_labels)
        if (type == d.type) return translated_file_text(str(d.page), str(d.item), language);
    return str();
}

void count_private_lines(int32_t account, const str& mac, int32_t& counter) {
    button_list keys;
    load_model_buttons(account_domain(account), account, mac, keys);
    // Counts the same resolved list the key writers use. The local list starts empty because
    // load_model_buttons may append to what it is given.
    counter = 0;
    for (const button& key : keys)
        if (key.type == "private") ++counter;
}
