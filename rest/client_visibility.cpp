// The browser client's visibility facts and style sheet (see the header).
#include "rest/client_visibility.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "rest/kept_lists.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

// Only the exact text counts: an empty or differently written value is false, so the members built
// from it are proper JSON booleans.
bool is_true(const str& text) { return text == "true"; }

// The four settings that let domain administrators change their domain.
constexpr int domain_admin_switches[] = {setting_ani_dom_admin, setting_trunk_dom_admin, setting_dp_dom_admin,
                                         setting_ac_dom_admin};

// The value goes in unquoted, so callers must pass finished JSON: a string already formatted with
// %j, or the bare word true.
str setting_member(int index, const str& value) {
    return str("\"%s\":%s", format_arg_str(setting_name(index)), format_arg_str(value));
}

// The members of a "domain" query.
void add_domain_members(http_request& c, const str& name, const str& user, std::vector<str>& members) {
    const int32_t domain = find_domain(name);
    // The user is looked up only inside a domain that was found. An account other than 0 therefore
    // implies a valid domain, on which the column reads below rely.
    const int32_t account = domain != 0 && !user.empty() ? find_account(domain, user) : 0;
    const bool as_user = account != 0 && rest_is_user(c, account);
    const bool as_admin = domain != 0 && rest_is_domain_admin(c, domain);
    auto column = [&](const char* name) { return memory_table(table_id::domains).get(domain, str(name)); };
    // This member is given without any role check; an unknown domain gets 0 instead of an error.
    members.push_back(str("\"pinlength\":%d", format_arg_int(domain != 0 ? column("mb_pinsize").to_int() : 0)));
    if (as_user || as_admin) {
        members.push_back(str("\"country\":%j", format_arg_str(column("country_code"))));
        members.push_back(str("\"area\":%j", format_arg_str(column("area_code"))));
        members.push_back(str("\"spamreject\":%s", format_arg_cstr(is_true(column("spamreject")) ? "true" : "false")));
        members.push_back(str("\"lastdigits\":%s", format_arg_cstr(is_true(column("lastdigits")) ? "true" : "false")));
    }
    // Administrators of the domain see the switches as the settings' own texts in JSON strings, so
    // a client must expect "false" or "" here as well.
    if (as_admin)
        for (int index : domain_admin_switches)
            members.push_back(setting_member(index, str("%j", format_arg_str(ctrl_read_registry(index)))));
    // An extension's own language goes before the domain's, even when the caller is an
    // administrator too. The branches exclude each other, so "lang" appears at most once.
    if (as_user && account_is_extension(account))
        members.push_back(str("\"lang\":%j", format_arg_str(account_language(account))));
    else if (as_user || as_admin)
        members.push_back(str("\"lang\":%j", format_arg_str(domain_language(domain))));
}

// One rule of the sheet.
str hidden(const char* class_name) { return str(".pbx-%s{display:none !important}\n", format_arg_cstr(class_name)); }

// The rules that a setting of "false" adds.
struct switch_rule {
    int setting;
    // Without the "pbx-" prefix, which hidden() adds.
    const char* class_name;
};
// These rules apply to every caller, system administrators included; those in domain_admin_rules
// are skipped for system administrators.
constexpr switch_rule user_change_rules[] = {
    {setting_cdr_url_global, "cdr-url-global"}, {setting_usr_change_watch, "change-watch"},
    {setting_usr_change_sippass, "change-sippass"}, {setting_usr_change_webpass, "change-webpass"},
    {setting_usr_change_iac, "change-iac"}, {setting_usr_change_cfnat, "change-cfnat"},
    {setting_usr_change_mbe, "change-mbe"}, {setting_usr_change_tumpu, "change-tumpu"},
    {setting_usr_change_mnom, "change-mnom"}, {setting_usr_change_mea, "change-mea"},
    {setting_usr_change_sammbe, "change-sammbe"}, {setting_usr_change_asam, "change-asam"},
    {setting_usr_change_adrbook, "change-adrbook"}, {setting_usr_del_recs, "del-recs"},
    {setting_perm_sip_pass, "perm-sip-pass"},
};
constexpr switch_rule domain_admin_rules[] = {
    {setting_ani_dom_admin, "ani-dom-admin"}, {setting_trunk_dom_admin, "trunk-dom-admin"},
    {setting_dp_dom_admin, "dp-dom-admin"}, {setting_ac_dom_admin, "ac-dom-admin"},
};

void add_false_rules(const switch_rule* rules, size_t count, str& sheet) {
    for (size_t i = 0; i < count; ++i)
        if (ctrl_read_registry(rules[i].setting) == "false") sheet += hidden(rules[i].class_name);
}

// One domain, and it has the alias "localhost": a customer's own box.
bool single_local_domain() {
    return memory_table(table_id::domains).size() == 1 &&
           memory_table(table_id::domain_alias).find(str("name"), str("localhost")) > 0;
}

}  // namespace

void rest_system_visibility(http_request& c, const str& method, const str& query) {
    if (!(method == "GET")) {
        log_message(log_category::webserver, 4, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    std::vector<str> members{str("\"version\":%j", format_arg_str(str(product_version()))),
                             str("\"password_policy\":%j", format_arg_str(ctrl_read_registry(setting_password_policy)))};
    str domain, user;
    get_query_params2(query, str("domain"), domain, str("user"), user);
    // A "domain" in the query settles the branch even when no such domain exists: a system
    // administrator gets the system's members only by leaving it out.
    if (!domain.empty()) {
        add_domain_members(c, domain, user, members);
    } else if (rest_is_system_admin(c)) {
        members.push_back(str("\"lang\":%j", format_arg_str(system_web_language())));
        for (int index : domain_admin_switches) members.push_back(setting_member(index, str("true")));
    }
    rest_answer_json(c, str("{%s}", format_arg_str(join(members, ','))));
}

namespace {
// The style sheet's key: the caller's domain and whether it is a system
// administrator and a super administrator, all that the sheet shows of the
// caller.
str sheet_key(int32_t domain, bool system_admin, bool super_admin) {
    // The two lowest bits hold the roles and the rest the domain: domain 7 with a system
    // administrator who is no super administrator gives 7 * 4 + 2 = 30. style_sheet reads this
    // back as 30 / 4 = 7, with bit 2 set and bit 1 clear.
    return str(domain * 4 + (system_admin ? 2 : 0) + (super_admin ? 1 : 0), 0);
}

// Builds the sheet from the key and the current settings alone. A rule that depends on anything
// else about the caller needs that fact added to sheet_key, and both functions must keep the same
// packing.
str style_sheet(const str& key) {
    const int32_t domain = key.to_int() / 4;
    const bool system_admin = (key.to_int() & 2) != 0, super_admin = (key.to_int() & 1) != 0;
    // These two classes are hidden from everybody, whatever the settings.
    str sheet = hidden("router") + hidden("iop");
    if (ctrl_read_registry(setting_email_global) == "true") sheet += hidden("email-local");
    add_false_rules(user_change_rules, std::size(user_change_rules), sheet);
    if (!system_admin) {
        sheet += hidden("sys-admin");
        add_false_rules(domain_admin_rules, std::size(domain_admin_rules), sheet);
    }
    if (!super_admin) sheet += hidden("super-admin");
    if (ctrl_read_registry(setting_billing_setup).empty()) sheet += hidden("billing");
    if (ctrl_read_registry(setting_provuser7).empty()) sheet += hidden("counterpath");
    if (!(ctrl_read_registry(setting_provenabled8) == "true")) sheet += hidden("zoiper");
    if (!single_local_domain()) sheet += hidden("cpe");
    // The domain's value goes first and the system default fills in for an empty one. "false"
    // hides both SMS classes, "domain" hides neither, and other values hide only "sms-local".
    str sms = memory_table(table_id::domains).get(domain, str("sms_enabled"));
    if (sms.empty()) sms = ctrl_read_registry(setting_sms_default_enabled);
    if (sms == "false") sheet += hidden("sms");
    if (!(sms == "domain")) sheet += hidden("sms-local");
    return sheet;
}
}  // namespace

void rest_system_css(http_request& c, const str& method) {
    if (!(method == "GET")) {
        log_message(log_category::webserver, 4, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    // style_sheet is handed over as a function, together with the key it takes, so the sheet is
    // not built in this handler itself.
    answer_kept_list(c, kept_list_kind::style_sheet,
                     sheet_key(c.domain_id, rest_is_system_admin(c), rest_is_super_admin(c, false)), style_sheet);
}
