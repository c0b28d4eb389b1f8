/*
 * Answers whether the caller of a request may act on a system, domain, account or agent group.
 * Each check looks at the request's Basic credentials first and turns to the web session only when
 * there are none, so the two never mix within one decision. Checks that pass end in grant_access,
 * and failing Basic credentials mostly end in refuse, which settles the failure. The helpers that
 * only identify the caller do neither, so handlers can ask them after a check has passed.
 */
#include "rest/rest_access.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "core/clock.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/login/login_names.h"
#include "system/blacklist.h"
#include "system/registry.h"
#include "web/http/basic_credentials.h"
#include "web/http/http_authentication.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// A refused check.
bool refuse(http_request& c) {
    rest_settle_refusal(c);
    return false;
}

// Tries the settings' administrator, then the system administrator rows, then the rows of the
// domain; for domain 0 the last step is left out. It neither grants nor settles anything, so
// rest_is_user can go on to other credentials after a false.
bool domain_credentials(http_request& c, const basic_credentials& b, int32_t domain) {
    return basic_passes_settings_admin(c, b) || basic_passing_admin_row(c, b, str()) != 0 ||
           (domain > 0 && basic_passing_admin_row(c, b, str(domain, 0)) != 0);
}

int32_t session_level(const http_request& c) { return c.has_session() ? c.get_session().level : session_level_none; }

// Whether the member list of a group (blank-separated names and patterns,
// "*" for every extension) holds the account of its domain.
bool member_list_holds(int32_t domain, const str& list, int32_t account) {
    if (!account_is_extension(account) || account_is_disabled(account) || account_domain(account) != domain)
        return false;
    // The first pass resolves each word as an account name. Only a word that names no extension
    // can be a pattern, and only then is the second pass needed. With the list "40 41", both being
    // extensions, account 45 is turned down without any pattern matching.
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

bool rest_is_system_admin(http_request& c) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present)
        return basic_passes_settings_admin(c, b) || basic_passing_admin_row(c, b, str()) != 0 ? c.grant_access()
                                                                                               : refuse(c);
    // A session of too low a level just returns false: without Basic credentials there is no
    // failed login to settle.
    return is_system_admin_level(session_level(c)) && c.grant_access();
}

// 0 is also the result when nobody passes, so the value alone proves no right.
int32_t rest_system_admin_row(http_request& c) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return basic_passes_settings_admin(c, b) ? 0 : basic_passing_admin_row(c, b, str());
    return session_level(c) == session_level_system_admin ? c.get_session().admin_id : 0;
}

bool rest_is_super_admin(http_request& c, bool require_password) {
    // Comes before either source of identity is read, so it stops sessions too, and it returns
    // without settling a refusal.
    if (require_password && ctrl_read_registry(setting_pw_pass).empty()) return false;
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return basic_passes_settings_admin(c, b) ? c.grant_access() : refuse(c);
    return session_level(c) == session_level_super_admin && c.grant_access();
}

bool rest_is_domain_admin(http_request& c, int32_t domain) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return domain_credentials(c, b, domain) ? c.grant_access() : refuse(c);
    if (!c.has_session()) return false;
    return c.get_session().is_admin_of(domain) && c.grant_access();
}

bool rest_caller_is_admin(http_request& c, int32_t domain) {
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) return domain_credentials(c, b, domain);
    return c.has_session() && c.get_session().is_admin_of(domain);
}

int32_t rest_caller_account(http_request& c, int32_t domain) {
    const basic_credentials& b = request_basic_credentials(c);
    // When Basic credentials are present, the session's account is ignored, even if they match no
    // extension.
    return b.present ? basic_extension(b, domain) : c.user_id;
}

bool rest_session_in_domain(const http_request& c, int32_t domain) {
    if (!c.has_session()) return true;
    const http_session& session = c.get_session();
    if (session.level == session_level_none || is_system_admin_level(session.level)) return true;
    // A logged-in session without a "domain" property is turned away. One whose property is "7"
    // passes for domain 7 and fails for domain 8.
    auto own = session.properties.find(str("domain"));
    return own != session.properties.end() && own->second.to_int() == domain;
}

// The rights are tried from broad to narrow: administrator, the account itself, then the agent
// group permission. With Basic credentials a failed step only leads to the next one; the refusal
// is settled once, at the end.
bool rest_is_user(http_request& c, int32_t account) {
    if (account == 0) return false;
    int32_t domain = account_domain(account);
    const basic_credentials& b = request_basic_credentials(c);
    if (b.present) {
        if (domain_credentials(c, b, domain)) return c.grant_access();
        int32_t own = basic_passing_extension(b, domain);
        if (own != 0 && own == account) return c.grant_access();
        // The agent group's permission: only for an agent who proved its
        // own password.
        if (own != 0 && account_is_acd(account) && has_permission_on(own, account, str(permission_word::acd)))
            return c.grant_access();
        return refuse(c);
    }
    if (!c.has_session()) return false;
    const http_session& session = c.get_session();
    if (session.is_admin_of(domain)) return c.grant_access();
    if (session.level == session_level_user && c.user_id == account) return c.grant_access();
    // The session's account may come from any domain, so its domain is compared here. The Basic
    // branch needs no such test, as it looks the extension up in the group's domain.
    if (account_is_acd(account) && c.user_id != 0 && account_domain(c.user_id) == domain &&
        has_permission_on(c.user_id, account, str(permission_word::acd)))
        return c.grant_access();
    return false;
}

// An administrator gets through rest_is_user for any account of the domain, but the agent list and
// the permission are still tested for the account named, not for the administrator.
bool rest_is_acd_manager(http_request& c, int32_t account, int32_t acd) {
    if (!rest_is_user(c, account) || account_domain(acd) != account_domain(account)) return false;
    str agents = get_account_setting(acd, str("all_agents"));
    return member_list_holds(account_domain(account), agents, account) ||
           has_permission_on(account, acd, str(permission_word::acd));
}

bool rest_has_acd_permission(http_request& c, int32_t account, int32_t acd) {
    return rest_is_user(c, account) && account_domain(acd) == account_domain(account) &&
           has_permission_on(account, acd, str(permission_word::acd));
}

bool rest_is_trunk_admin(http_request& c, int32_t domain) {
    // Only the exact text "false" limits trunks to system administrators; an empty or other value
    // leaves them open to the domain's administrators.
    bool allowed =
        ctrl_read_registry(setting_trunk_dom_admin) == "false" ? rest_is_system_admin(c) : rest_is_domain_admin(c, domain);
    if (!allowed) c.send_response(403, str("Permission Denied"), str(), str());
    return allowed;
}

// Basic credentials that name nobody at all are a failed login of the
// user they name, counted once for the request however many of its checks
// refuse them; right credentials without the right, and no credentials,
// count nothing.  Credentials that name someone show a valid caller: the
// connection is granted whatever the answer.
void rest_settle_refusal(http_request& c) {
    // Taken by reference, because failure_decided must stay set on the request's own credentials
    // for its later checks. It is set before the outcome is worked out, so a second refusal stops
    // at the test above it.
    basic_credentials& b = request_basic_credentials(c);
    if (!b.present || b.failure_decided) return;
    b.failure_decided = true;
    if (basic_names_anyone(b))
        c.grant_access();
    else
        rest_count_failed_login(c, login_name_part(b.user));
}

// Does not look at failure_decided, so each call reports a failure. The limit of one per request
// is kept by rest_settle_refusal.
void rest_count_failed_login(http_request& c, const str& name) {
    report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("REST"),
                                 str(), name);
}
