/*
 * Lets an administrator create a token that someone else can exchange once for a web session.
 * create_auth_token stores the rights to lend in a shared map under a random key and arms a timer;
 * use_auth_token copies them into a session and removes the entry. Whichever of use and expiry
 * comes first ends the token.
 */
#include "rest/login/auth_tokens.h"

#include <map>

#include "accounts/account_lookup.h"
#include "billing/extension_lastcall.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "core/timer.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "rest/login/session_cookie.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/location_scope.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
constexpr int auth_token_length = 20;

// Ids are kept as text because they go into the session properties as they are. Administrator
// tokens leave id and login_id empty.
struct auth_token {
    int32_t level = session_level_none;
    int32_t admin_row = 0;  // the "admins" row of a system administrator's token
    str id, domain, login_id, login_domain;
    timeout expiry;
};

// Created at the first call. The entry here is a token's only record, so erasing it revokes the
// token.
std::map<str, auth_token>& authorized_tokens() {
    static no_destroy<std::map<str, auth_token>> tokens;
    return tokens.value;
}

void expire_auth_token(const str& token) {
    location_scope scope("Auth token expired");
    // Erasing by key does nothing when the token is already gone.
    authorized_tokens().erase(token);
}

// What the creator may lend: the super administrator's level, or an
// "admins" row's own session.
void lend_admin(http_request& c, auth_token& t) {
    int32_t row = rest_system_admin_row(c);
    if (row == 0 && rest_is_super_admin(c, false)) {
        t.level = session_level_super_admin;
    } else {
        // Also reached by a caller with neither a row nor super rights; admin_row then stays 0,
        // which choose_kind reports as false.
        t.level = session_level_system_admin;
        t.admin_row = row;
    }
}

// Fills the token from the body; false when it names nothing.
bool choose_kind(http_request& c, const json_value& body, auth_token& t) {
    int32_t domain = find_domain(body.get_string(str("domain")));
    int32_t account = domain != 0 ? find_account(domain, body.get_string(str("username"))) : 0;
    str domain_id = domain != 0 ? str(domain, 0) : str();
    // Takes precedence over a username: the domain, if found, is only recorded and the account is
    // ignored.
    if (body.get_bool(str("admin"))) {
        lend_admin(c, t);
        t.domain = t.login_domain = domain_id;
        return t.level == session_level_super_admin || t.admin_row != 0;
    }
    if (account != 0) {
        t.level = session_level_user;
        t.id = t.login_id = str(account, 0);
        t.domain = t.login_domain = domain_id;
        set_extension_lastcall(account);
        return true;
    }
    // A username that was given but not found must not end up here, or a mistyped name would yield
    // a domain administrator's token.
    if (!body.has_string(str("username")) && domain != 0) {
        t.level = session_level_domain_admin;
        t.domain = t.login_domain = domain_id;
        return true;
    }
    return false;
}

str session_language(const auth_token& t) {
    if (t.level == session_level_user) return account_language(t.id.to_int());
    if (t.level == session_level_domain_admin) return domain_language(t.domain.to_int());
    return system_web_language();
}
}  // namespace

void create_auth_token(http_request& c, const json_value& body) {
    if (!rest_is_system_admin(c)) return rest_answer_json(c, str("false"));
    // Filled outside the map, so a body that names nothing leaves no entry behind.
    auth_token made;
    if (!choose_kind(c, body, made)) return rest_answer_not_found(c);
    str token = random_alnum(auth_token_length);
    auth_token& t = authorized_tokens()[token];
    t = made;
    // Armed on the map's own entry, after the copy. The callback carries the token text and finds
    // the entry by key.
    t.expiry.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(auth_token_lifetime_s)),
                      callback_argument(expire_auth_token, token));
    rest_answer_secret_json(c, str("%j", format_arg_str(token)));
}

str use_auth_token(http_request& c, const str& token) {
    auto it = authorized_tokens().find(token);
    // An empty token is refused like an unknown one, and both count as a failed login.
    if (token.empty() || it == authorized_tokens().end()) {
        rest_count_failed_login(c, str());
        return str("false");
    }
    const auth_token& t = it->second;
    http_session s;
    s.level = t.level;
    s.admin_id = t.admin_row;
    auto& p = s.properties;
    p[str("id")] = t.id;
    p[str("domain")] = t.domain;
    p[str("login_id")] = t.login_id;
    p[str("login_domain")] = t.login_domain;
    p[str("lang")] = session_language(t);
    // The name is read at the time of use, so it reflects the admins table as it is now.
    if (t.admin_row != 0) p[str("login_admin")] = memory_table(table_id::admins).get(t.admin_row, str("name"));
    // Removed before the session starts, so the token works once. t refers into this entry and
    // must not be read below.
    authorized_tokens().erase(it);
    start_rest_session(c, s);
    return str("true");
}

int32_t auth_token_count() { return static_cast<int32_t>(authorized_tokens().size()); }
