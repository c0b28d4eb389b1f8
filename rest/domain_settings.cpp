/*
 * Reads and changes a domain's row for its administrators, adding the logged-in administrator's
 * own contact row. A change runs in a fixed order: all values are checked, a rename is tried, each
 * member is stored in memory and its side effect carried out, and only then is the row written
 * once. Work that several columns can call for, such as number normalisation and the pickup
 * watchers, is merely flagged on the way and done once after the write.
 */
#include "rest/domain_settings.h"

#include <map>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/deletion_services.h"
#include "accounts/domain_columns.h"
#include "accounts/domain_creation.h"
#include "accounts/domain_log_levels.h"
#include "accounts/domain_numbers.h"
#include "accounts/value_checks.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "presence/key_states.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/registry.h"
#include "web/http/access_tiers.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Used for hiding columns when reading. Writing is governed separately by
// is_system_admin_domain_column, so a new billing column has to be known in both places.
constexpr const char* billing_columns[] = {"bill_admin", "bill_data", "bill_plan", "billing_start"};
// Columns of the logged-in administrator's "admins" row.
constexpr const char* admin_columns[] = {"email", "phone", "adr", "password"};

template <size_t N>
bool listed(const char* const (&names)[N], const str& name) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

str pair(const str& name, const str& value) { return str("%j:%j", format_arg_str(name), format_arg_str(value)); }

// A provisioning credential is shown only when the system generated it.
bool generated_credential(const str& value) { return value.length() >= 3 && !(value.left(2) == "m:"); }

// Filters the row column by column. A column that is held back is left out of the object
// altogether rather than shown empty, so a client can tell the two apart.
str settings_answer(http_request& c, int32_t domain) {
    db_table& domains = memory_table(table_id::domains);
    bool system_admin = rest_caller_is_admin(c, 0);
    bool show_secrets = system_admin && ctrl_read_registry(setting_rest_show_passwords) == "true";
    std::map<str, str> row;
    domains.get_row(domain, row);
    std::vector<str> members;
    for (const auto& [name, value] : row) {
        // Tested before the encryption branch, so these two follow the rule of their mark and do
        // not depend on show_secrets.
        if (name == "prov_pass" || name == "prov_pin") {
            // The two-character mark is cut off: "a:4711" is shown as "4711", "m:4711" is left
            // out, and so is a bare "a:", which is too short.
            if (generated_credential(value)) members.push_back(pair(name, value.mid(2)));
        } else if (domains.is_encrypted(name)) {
            if (show_secrets) members.push_back(pair(name, value));
        } else if (!listed(billing_columns, name) || system_admin) {
            members.push_back(pair(name, value));
        }
    }
    // The password is a column that can be written but is deliberately absent from this list.
    // Without an administrator's row none of the three members appears.
    if (int32_t admin = session_admin_row(c, domain); admin > 0)
        for (const char* name : {"email", "phone", "adr"})
            members.push_back(pair(str(name), memory_table(table_id::admins).get(admin, str(name))));
    members.push_back(pair(setting_name(setting_email_global), ctrl_read_registry(setting_email_global)));
    members.push_back(pair(setting_name(setting_spam_provider), ctrl_read_registry(setting_spam_provider)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

// Changes the row in memory only; change_settings must call write_row afterwards. The two flags
// are only ever raised, so a request with both "country_code" and "area_code" still normalises
// once.
void store_column(int32_t domain, const str& name, str value, bool& normalize, bool& watchers) {
    // An administrator's credential carries its mark; an empty one stays
    // empty, so that no credential is left that is only a mark.
    if ((name == "prov_pass" || name == "prov_pin") && !value.empty()) value = str("m:") + value;
    memory_table(table_id::domains).set(domain, name, value, db_write::none);
    if (name == "country_code" || name == "area_code") normalize = true;
    if (name == "pickups") watchers = true;
    auto eani_change = account_change_services_to_install().js_eani_change;
    // The hook may be unset, hence the test. The last argument tells the emergency number from the
    // ordinary one, and the 0 stands where an account would, as the change is to the domain.
    if ((name == "e911_ani" || name == "ani") && eani_change) eani_change(domain, 0, value, name == "e911_ani");
}

// The side effect of a name, whether or not it was stored.
void side_effect(http_request& c, int32_t domain, const str& name, const str& value) {
    db_table& domains = memory_table(table_id::domains);
    const rest_services& s = rest_dispatch_services();
    if (name == "uhll_adr") {
        // Taken from the row and not from the request: when the caller was not allowed to store
        // the column, the link follows the address that is still in force. An empty address closes
        // the link.
        str address = domains.get(domain, str("uhll_adr"));
        if (!address.empty() && s.pms_connect)
            s.pms_connect(domain, address, domains.get(domain, str("uhll_dmm")), domains.get(domain, str("uhll_type")));
        if (address.empty() && s.pms_disconnect) s.pms_disconnect(domain);
    } else if (name == "log_level") {
        apply_log_levels(domain, domains.get(domain, str("log_level")), false);
    } else if (listed(admin_columns, name)) {
        // The value goes to the administrator found through the session. A caller without such a
        // row, for instance one with no session, has it dropped without an error.
        if (int32_t admin = session_admin_row(c, domain); admin > 0)
            memory_table(table_id::admins).set(admin, name, value, db_write::notify);
    } else if (name == "include_local") {
        if (auto invalidate = deletion_services().adrbook_cache_invalidate_domain) invalidate(domain);
    }
}

// A body that is not an object stores no column, yet passes on to the write and is answered with
// an empty object.
void change_settings(http_request& c, int32_t domain, const str& body) {
    json_value request(body);
    bool system_admin = rest_caller_is_admin(c, 0);
    bool normalize = false, watchers = false;
    db_table& domains = memory_table(table_id::domains);
    // A value of the wrong form for its column refuses the whole request, as
    // does a refused rename: nothing is written.
    value_refusal refused =
        refused_members(table_id::domains, request, {caller_tier(c, 0) == access_tier::super_admin, domain});
    // These names belong to another table, so their form is checked against the "admins" columns.
    // The first refusal found is kept, and members that are not strings are passed over.
    for (const char* name : admin_columns)
        if (!refused.refused() && request.has_string(str(name)))
            refused = {refused_column_value(table_id::admins, str(name), request.get_string(str(name))), str(name)};
    if (refused.refused()) return rest_answer_refused(c, refused);
    // Follows the checks and precedes the first stored cell, because a rename can itself be
    // refused and must then leave the other columns untouched. The loop below skips "name", so for
    // anyone but a system administrator it is ignored.
    if (system_admin && request.type() == json_type::object && request.members().count(str("name"))) {
        str refusal = rename_domain(domain, request.get_string(str("name")));
        if (!(refusal == "ok"))
            return c.send_response(400, str("Bad Request"), str("application/json"),
                                   str("{\"error\":%j}", format_arg_str(refusal)));
    }
    if (request.type() == json_type::object) {
        for (const auto& [name, member] : request.members()) {
            // A number, boolean or null counts as empty text: if it passes the checks,
            // {"pickups":5} empties the column.
            str value = member.type() == json_type::string ? member.string_ref() : str();
            if (domains.column_index(name) >= 0 && !(name == "name") &&
                (system_admin || !is_system_admin_domain_column(name)))
                store_column(domain, name, value, normalize, watchers);
            // Must come after store_column, since several effects read the cell that has just been
            // set.
            side_effect(c, domain, name, value);
        }
    }
    // Saves all the cells set without saving above in one go, ahead of the follow-up work for the
    // domain.
    domains.write_row(domain, true);
    if (normalize) normalize_domain_numbers(domain, true);
    if (watchers) update_domain_watchers(domain);
    rest_answer_json(c, str("{}"));
}

}  // namespace

int32_t session_admin_row(http_request& c, int32_t domain) {
    if (!c.has_session()) return 0;
    const auto& properties = c.get_session().properties;
    auto name = properties.find(str("login_admin"));
    // An absent or empty login name ends the search here, so that it cannot match a row whose own
    // name is empty.
    if (name == properties.end() || name->second.empty()) return 0;
    // The domain is part of the search, so an administrator of the same name in another domain is
    // not found.
    return memory_table(table_id::admins).find2(str("domain"), str(domain, 0), str("name"), name->second);
}

void rest_domain_settings(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    // The answer may hold the domain's secrets (`rest_show_passwords`).
    if (method == "GET") return rest_answer_secret_json(c, settings_answer(c, domain));
    if (method == "POST" || method == "PUT") return change_settings(c, domain, body);
    // The session's domain is used for the log only when there is a session; otherwise the message
    // is filed under 0.
    int32_t session_domain = c.has_session() ? c.domain_id : 0;
    log_domain_message(log_category::webserver, 4, session_domain, "REST: Unsupported call for domain settings");
    rest_answer_not_found(c);
}
