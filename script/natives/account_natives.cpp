/*
 * Lets scripts read and change domain and account settings, convert numbers, look up users, drop a
 * cached address book and import accounts. The natives take their arguments by stack index,
 * resolve domain and account to ids and pass the work to the tables or the account services.
 * Returning 1 hands the pushed value to the script, returning 0 gives it undefined. Ids that do
 * not resolve are skipped quietly by the setters.
 */
#include "script/natives/account_natives.h"

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "apps/acd/acd_agents.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "provisioning/number_formats.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"
#include "system/location_scope.h"
#include "trunks/caller_id_assignment.h"
#include "web/classic/account_csv.h"
#include "web/http/web_sessions.h"

namespace {

// The account kinds whose table is named like the kind.
constexpr const char* account_kind_tables[] = {"extensions", "attendants", "callingcards", "hunts",
                                               "hoots",      "srvflags",   "ivrnodes",     "alerts",
                                               "acds",       "conferences", "orbits"};

// Looks in "users" first, so a column found there hides one of the same name in the kind's table.
// Otherwise the row's "type" names the table and its "id" the row: type "hunts" with id 7 reads
// row 7 of "hunts". A kind outside the list gives the empty text.
str stored_account_setting(int32_t account, const str& setting) {
    db_table& users = memory_table(table_id::users);
    if (users.column_index(setting) >= 0) return users.get(account, setting);
    str kind = users.get(account, str("type"));
    for (const char* table : account_kind_tables)
        if (kind == table) return table_cell(kind, users.get(account, str("id")).to_int(), setting);
    return str();
}

}  // namespace

duk_ret_t js_domain_get(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 0);
    str column = js_value_str(ctx, 1);
    // With "*" a script can turn a domain name into its id, which arrives as text: "3", not 3.
    js_push_str(ctx, column == "*" ? str(domain, 0) : memory_table(table_id::domains).get(domain, column));
    return 1;
}

duk_ret_t js_domain_set(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 0);
    db_table& domains = memory_table(table_id::domains);
    // The existence test keeps an unknown name or a stale id from reaching the write.
    if (domain > 0 && domains.exists(domain)) domains.set(domain, js_value_str(ctx, 1), js_value_str(ctx, 2), db_write::notify);
    return 0;
}

duk_ret_t js_account_get(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 0);
    int32_t account = js_account_argument(ctx, 1, domain);
    str setting = js_value_str(ctx, 2);
    // These computed settings are tested before the stored ones, so they win over a column of the
    // same name.
    if (setting == "alias-name") {
        js_push_str(ctx, account_name(account));
    } else if (setting == "display-name") {
        js_push_str(ctx, account_display_name(account));
    } else if (setting == "language") {
        js_push_str(ctx, account_language(account));
    } else if (setting == "eani-number" || setting == "eani-name") {
        caller_id_request request;
        request.domain = domain;
        request.account = account;
        // Both the number and the name are taken from the caller id worked out for an emergency
        // call.
        request.emergency = true;
        caller_id id;
        check_ani_assignment(request, id);
        // For an account that is no agent group, "agents" falls through to the stored settings;
        // for a group the result is an array of numbers instead of text.
        js_push_str(ctx, setting == "eani-number" ? id.number : id.display);
    } else if (setting == "agents" && account_is_acd(account)) {
        std::vector<int32_t> agents;
        for (int agent : acd_agents(domain, account)) agents.push_back(agent);
        js_push_int_array(ctx, agents);
    } else {
        js_push_str(ctx, stored_account_setting(account, setting));
    }
    return 1;
}

duk_ret_t js_account_set(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 0);
    int32_t account = js_account_argument(ctx, 1, domain);
    // Account 0 means that the name was not found or the id belongs to another domain; nothing is
    // written then.
    if (account != 0) set_account_settings(account, js_value_str(ctx, 2), js_value_str(ctx, 3));
    return 0;
}

duk_ret_t js_domain_global_number(duk_context* ctx) {
    js_push_str(ctx, to_global_number(js_domain_argument(ctx, 0), js_value_str(ctx, 1)));
    return 1;
}

duk_ret_t js_domain_local_number(duk_context* ctx) {
    js_push_str(ctx, to_local_number(js_domain_argument(ctx, 0), js_value_str(ctx, 1)));
    return 1;
}

duk_ret_t js_global_number(duk_context* ctx) {
    // The script passes number, country, area, while the conversion takes the number last, hence
    // the indexes 1, 2, 0.
    js_push_str(ctx, to_global_number_cc(js_value_str(ctx, 1), js_value_str(ctx, 2), js_value_str(ctx, 0)));
    return 1;
}

duk_ret_t js_local_number(duk_context* ctx) {
    js_push_str(ctx, to_local_number_cc(js_value_str(ctx, 1), js_value_str(ctx, 2), js_value_str(ctx, 0)));
    return 1;
}

duk_ret_t js_find_user(duk_context* ctx) {
    int32_t account = 0;
    // Strict about types, unlike the other lookups: the domain "3" given as a string yields 0.
    if (duk_is_number(ctx, 0) && duk_is_string(ctx, 1)) account = find_account(duk_get_int(ctx, 0), js_value_str(ctx, 1));
    duk_push_int(ctx, account);
    return 1;
}

duk_ret_t js_invalidate_cache(duk_context* ctx) {
    int32_t account = duk_get_int(ctx, 2);
    // The hook may not be installed, so it is tested before the call. The domain argument is not
    // read.
    auto invalidate = account_change_services_to_install().adrbook_cache_invalidate;
    if (js_value_str(ctx, 0) == "adrbook" && account != 0 && invalidate) invalidate(account);
    // Returns the object the native was called on, so script calls can be chained.
    duk_push_this(ctx);
    return 1;
}

duk_ret_t js_create_accounts(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) return 0;
    str csv = js_prop_str(ctx, 0, "csv");
    // Counts the rows of the whole table, so an extension in any domain blocks the import.
    if (memory_table(table_id::extensions).row_count() > 0) return 0;
    location_scope scope("system.createAccounts", csv);
    http_session session;
    // The import gets its target domain through a session, so a temporary one is filled with the
    // first domain's id.
    session.properties[str("domain")] = str(memory_table(table_id::domains).first(), 0);
    int32_t created = 0;
    create_accounts_from_csv(csv, session, created);
    return 0;
}
