#include "rest/rest_access.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "core/address_text.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "rest/login/login_names.h"
#include "system/blacklist.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/http_authentication.h"
#include "web/http_request.h"
#include "web/request_routes.h"
#include "web/web_sessions.h"

namespace {
const char loopback_v4[] = {127, 0, 0, 1};

// The request's Basic credentials; `present` is false without an
// "Authorization" header.
struct basic_credentials {
    bool present = false;
    str user;
    str password;
};

basic_credentials read_credentials(const http_request& c) {
    basic_credentials out;
    str value = header_value(c.request, str("Authorization"), ':', whitespace_str);
    if (value.empty()) return out;
    out.present = true;
    str decoded = base64_decode(value.field(1, ' '));
    int colon = decoded.find_char(':');
    out.user = colon < 0 ? decoded : decoded.left(colon);
    out.password = colon < 0 ? str() : decoded.mid(colon + 1);
    return out;
}

// A Basic check that failed counts against the peer, as a failed web login
// of the user it names.
bool refuse(http_request& c) {
    rest_count_failed_login(c, login_name_part(read_credentials(c).user));
    return false;
}

// The settings' administrator: name, password (never an empty stored
// one; `pw_pass` in its old form is renewed once it passed), then the
// whitelist.
bool system_credentials(http_request& c, const basic_credentials& b) {
    str user = ctrl_read_registry(setting_pw_user);
    const str proof = md5_hex(b.password);
    if (!(b.user == user) || !super_password_matches(proof) || !rest_check_whitelist(c, ctrl_read_registry(setting_pw_adr)))
        return false;
    renew_super_password(proof);
    return true;
}

// The first "admins" row of that name, domain text and password (never an
// empty one) when its whitelist lets the peer in; 0 for none.
int32_t admin_credentials_row(http_request& c, const basic_credentials& b, const str& domain) {
    if (b.user.empty() || b.password.empty()) return 0;
    db_table& admins = memory_table(table_id::admins);
    for (int32_t row : admins.select2(str("name"), b.user, str("domain"), domain)) {
        str stored = admins.get(row, str("password"));
        if (!stored.empty() && secret_equals(stored, b.password))
            return rest_check_whitelist(c, admins.get(row, str("adr"))) ? row : 0;
    }
    return 0;
}

bool admin_credentials(http_request& c, const basic_credentials& b, const str& domain) {
    return admin_credentials_row(c, b, domain) != 0;
}

bool domain_credentials(http_request& c, const basic_credentials& b, int32_t domain) {
    return system_credentials(c, b) || admin_credentials(c, b, str()) ||
           (domain > 0 && admin_credentials(c, b, str(domain, 0)));
}

bool second_factor_passes(int32_t account) {
    const request_routes& routes = web_request_routes();
    return !routes.check_second_factor || routes.check_second_factor(account, str());
}

// The extension's own web password (never an empty one), when the account
// has no second factor to ask for.
bool web_password_matches(int32_t account, const str& password) {
    if (!account_is_extension(account)) return false;
    str web_pass = get_account_setting(account, str("web_pass"));
    return !web_pass.empty() && secret_equals(web_pass, password) && second_factor_passes(account);
}

int32_t session_level(const http_request& c) { return c.has_session() ? c.get_session().level : session_level_none; }

// Whether the member list of a group (blank-separated names and patterns,
// "*" for every extension) holds the account of its domain.
bool member_list_holds(int32_t domain, const str& list, int32_t account) {
    if (!account_is_extension(account) || account_is_disabled(account) || account_domain(account) != domain)
        return false;
    std::list<str> words = split_words(list, ' ');
    bool patterns = false;
    for (const str& word : words) {
        if (word == "*") return true;
        if (word.empty()) continue;
        int32_t named = find_account(domain, word);
        if (named == account) return true;
        if (named == 0 || !account_is_extension(named)) patterns = true;
    }
    if (!patterns) return false;
    str name = account_name(account);
    for (const str& word : words)
        if (match_number_pattern(name, word)) return true;
    return false;
}

}  // namespace

bool rest_check_whitelist(http_request& c, const str& whitelist) {
    if (whitelist_allows(whitelist, c.peer.address)) return true;
    log_domain_message(log_category::webserver, 4, c.domain_id, "Address %s in not on whitelist %s",
                       format_arg_str(ip_bytes_to_string(c.peer.address, true)), format_arg_str(whitelist));
    return false;
}

bool whitelist_allows(const str& whitelist, const str& address) {
    if (whitelist.trim_set(whitespace_str).empty()) return true;
    if (address == str(loopback_v4, 4)) return true;
    return address_in_networks(address, whitelist);
}

bool rest_is_system_admin(http_request& c) {
    basic_credentials b = read_credentials(c);
    if (b.present) return system_credentials(c, b) || admin_credentials(c, b, str()) ? c.grant_access() : refuse(c);
    return is_system_admin_level(session_level(c)) && c.grant_access();
}

int32_t rest_system_admin_row(http_request& c) {
    basic_credentials b = read_credentials(c);
    if (b.present) return system_credentials(c, b) ? 0 : admin_credentials_row(c, b, str());
    return session_level(c) == session_level_system_admin ? c.get_session().admin_id : 0;
}

bool rest_is_super_admin(http_request& c, bool require_password) {
    if (require_password && ctrl_read_registry(setting_pw_pass).empty()) return false;
    basic_credentials b = read_credentials(c);
    if (b.present) return system_credentials(c, b) ? c.grant_access() : refuse(c);
    return session_level(c) == session_level_super_admin && c.grant_access();
}

bool rest_is_domain_admin(http_request& c, int32_t domain) {
    basic_credentials b = read_credentials(c);
    if (b.present) return domain_credentials(c, b, domain) ? c.grant_access() : refuse(c);
    if (!c.has_session()) return false;
    return c.get_session().is_admin_of(domain) && c.grant_access();
}

bool rest_caller_is_admin(http_request& c, int32_t domain) {
    basic_credentials b = read_credentials(c);
    if (b.present) return domain_credentials(c, b, domain);
    return c.has_session() && c.get_session().is_admin_of(domain);
}

bool rest_session_in_domain(const http_request& c, int32_t domain) {
    if (!c.has_session()) return true;
    const http_session& session = c.get_session();
    if (session.level == session_level_none || is_system_admin_level(session.level)) return true;
    auto own = session.properties.find(str("domain"));
    return own != session.properties.end() && own->second.to_int() == domain;
}

bool rest_is_user(http_request& c, int32_t account) {
    if (account == 0) return false;
    int32_t domain = account_domain(account);
    basic_credentials b = read_credentials(c);
    if (b.present) {
        if (domain_credentials(c, b, domain)) return c.grant_access();
        int32_t named = b.user.empty() ? 0 : find_account(domain, b.user);
        if (named == account && web_password_matches(account, b.password)) return c.grant_access();
        // The agent group's permission: only for an agent who proved its
        // own password.
        if (account_is_acd(account) && named != 0 && account_domain(named) == domain &&
            web_password_matches(named, b.password) && has_permission_on(named, account, str("acd")))
            return c.grant_access();
        return refuse(c);
    }
    if (!c.has_session()) return false;
    const http_session& session = c.get_session();
    if (session.is_admin_of(domain)) return c.grant_access();
    if (session.level == session_level_user && c.user_id == account) return c.grant_access();
    if (account_is_acd(account) && c.user_id != 0 && account_domain(c.user_id) == domain &&
        has_permission_on(c.user_id, account, str("acd")))
        return c.grant_access();
    return false;
}

bool rest_is_acd_manager(http_request& c, int32_t account, int32_t acd) {
    if (!rest_is_user(c, account) || account_domain(acd) != account_domain(account)) return false;
    str agents = get_account_setting(acd, str("all_agents"));
    return member_list_holds(account_domain(account), agents, account) || has_permission_on(account, acd, str("acd"));
}

bool rest_has_acd_permission(http_request& c, int32_t account, int32_t acd) {
    return rest_is_user(c, account) && account_domain(acd) == account_domain(account) &&
           has_permission_on(account, acd, str("acd"));
}

bool rest_is_trunk_admin(http_request& c, int32_t domain) {
    bool allowed =
        ctrl_read_registry(setting_trunk_dom_admin) == "false" ? rest_is_system_admin(c) : rest_is_domain_admin(c, domain);
    if (!allowed) c.send_response(403, str("Permission Denied"), str(), str());
    return allowed;
}

void rest_count_failed_login(http_request& c, const str& name) {
    report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("REST"),
                                 str(), name);
}
