#include "rest/login/session_login.h"

#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/address_maps.h"
#include "billing/extension_lastcall.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "rest/login/login_names.h"
#include "rest/login/second_factor.h"
#include "rest/login/session_cookie.h"
#include "rest/login/web_login_history.h"
#include "rest/rest_access.h"
#include "system/blacklist.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/http/address_whitelists.h"
#include "web/http/http_authentication.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// The challenge form: how far its time may be from the server's clock,
// either side; the longest nonce; and the nonces remembered at most.
constexpr int64_t challenge_skew_s = 300;
constexpr int challenge_nonce_length = 128;
constexpr size_t challenge_nonce_limit = 100000;

// A stored password against the proof: never an empty one.
bool proof_matches(const str& password, const str& proof) {
    return !password.empty() && secret_equals(md5_hex(password), proof);
}

struct attempt {
    const str& name;
    const str& proof;
    const str& code;
    const str& host;
    bool challenge;
    const str& nonce;
    const str& time;
    const str& validity;
};

// What the tests found: a level and whom it is for, or the channel list of
// a missing second factor.
struct grant {
    int32_t level = session_level_none;
    int32_t admin_row = 0;
    int32_t domain = 0;
    int32_t account = 0;
    str comment;
    bool second_factor_missing = false;
    str channels;
};

bool super_admin(http_request& c, const attempt& a) {
    if (!(a.name == ctrl_read_registry(setting_pw_user)) || !super_password_matches(a.proof) ||
        !peer_on_whitelist(c, ctrl_read_registry(setting_pw_adr)))
        return false;
    renew_super_password(a.proof);
    return true;
}

// The first "admins" row of that name and domain text whose password
// matches and whose whitelist lets the peer in.
int32_t admin_row(http_request& c, const str& name, const str& domain, const str& proof) {
    if (name.empty()) return 0;
    db_table& admins = memory_table(table_id::admins);
    for (int32_t row : admins.select2(str("name"), name, str("domain"), domain))
        if (proof_matches(admins.get(row, str("password")), proof) &&
            peer_on_whitelist(c, admins.get(row, str("adr"))))
            return row;
    return 0;
}

// The nonces of the challenge proofs that logged in, each kept until no
// proof with it could pass the time test again.
struct used_nonces {
    std::set<str> nonces;
    std::deque<std::pair<int64_t, str>> forget;  // (second, nonce), oldest first
};

used_nonces& used() {
    static no_destroy<used_nonces> u;
    return u.value;
}

// Records the nonce of a proof that passed at `now_s`; false when it logged
// in before, or when the record is full.
bool first_use(const str& nonce, int64_t now_s) {
    used_nonces& u = used();
    while (!u.forget.empty() && u.forget.front().first <= now_s) {
        u.nonces.erase(u.forget.front().second);
        u.forget.pop_front();
    }
    if (u.nonces.count(nonce)) return false;
    if (u.nonces.size() >= challenge_nonce_limit) {
        log_message(log_category::webserver, 3, "Challenge login refused: %d nonces in use",
                    format_arg_int(static_cast<int32_t>(u.nonces.size())));
        return false;
    }
    u.nonces.insert(nonce);
    // A proof passes while its time is at most `challenge_skew_s` behind the
    // clock, and the time was at most that far ahead of it now.
    u.forget.emplace_back(now_s + 2 * challenge_skew_s, nonce);
    return true;
}

bool challenge_passes(const attempt& a, const str& web_pass) {
    if (web_pass.empty() || a.nonce.empty() || a.nonce.length() > challenge_nonce_length) return false;
    str expected = md5_hex(str("%s%s%s%s%s", format_arg_str(a.name), format_arg_str(web_pass), format_arg_str(a.nonce),
                               format_arg_str(a.time), format_arg_str(a.validity)));
    if (!secret_equals(expected, a.proof.to_lower())) return false;
    const int64_t now = static_cast<int64_t>(now_ms() / 1000);
    const int64_t time = a.time.to_int64();
    if (time < now - challenge_skew_s || time > now + challenge_skew_s) return false;
    if (now - time >= a.validity.to_int64()) return false;
    return first_use(a.nonce, now);
}

// The temporary password of "PASSWORD EXPIRY reset", used once.
bool temporary_password_passes(int32_t account, const str& local, const str& proof) {
    std::vector<str> fields = split(get_account_setting(account, str("web_recover")), ' ');
    if (fields.size() <= 2 || !(fields[2] == "reset") || !proof_matches(fields[0], proof)) return false;
    if (now_ms() >= parse_seconds_ms(fields[1])) return false;
    log_domain_message(log_category::webserver, 4, account_domain(account), "User %s logged in with temporary password",
                       format_arg_str(local));
    set_account_settings(account, str("web_recover"), str("true"));
    return true;
}

void extension_login(const attempt& a, int32_t account, const str& local, grant& g) {
    if (!account_is_extension(account) || !has_permission(account, str(permission_word::web))) return;
    str web_pass = get_account_setting(account, str("web_pass"));
    bool passes = false;
    if (a.challenge) {
        passes = challenge_passes(a, web_pass) && check_second_factor(account, a.code);
    } else {
        str app_pass = get_account_setting(account, str("app_pass"));
        if (!app_pass.empty() && (secret_equals(app_pass, a.proof) || proof_matches(app_pass, a.proof))) {
            passes = true;
        } else if (proof_matches(web_pass, a.proof)) {
            if (!check_second_factor(account, a.code)) {
                g.second_factor_missing = true;
                g.channels = second_factor_channels(account);
                return;
            }
            passes = true;
        } else {
            passes = temporary_password_passes(account, local, a.proof);
        }
    }
    if (!passes) return;
    g.level = session_level_user;
    g.account = account;
    g.domain = account_domain(account);
    g.comment = account_address(account);
}

grant find_grant(http_request& c, const attempt& a) {
    grant g;
    if (super_admin(c, a)) {
        g.level = session_level_super_admin;
        g.comment = a.name;
        return g;
    }
    if (int32_t row = admin_row(c, a.name, str(), a.proof)) {
        g.level = session_level_system_admin;
        g.admin_row = row;
        g.comment = a.name;
        return g;
    }
    str local, domain_part;
    split_login_name(a.name, a.host, local, domain_part);
    int32_t domain = find_domain(domain_part);
    if (domain != 0) {
        if (int32_t row = admin_row(c, local, str(domain, 0), a.proof)) {
            g.level = session_level_domain_admin;
            g.admin_row = row;
            g.domain = domain;
            g.comment = memory_table(table_id::admins).get(row, str("name"));
            return g;
        }
    }
    int32_t account = domain != 0 ? find_account(domain, local) : 0;
    if (account == 0) account = email_to_account(a.name, host_without_port(a.host));
    if (account != 0) extension_login(a, account, local, g);
    return g;
}

void set_properties(http_request& c, const attempt& a, const grant& g, http_session& s) {
    s.level = g.level;
    s.admin_id = g.admin_row;
    auto& p = s.properties;
    p[str("ip")] = c.peer.to_string();
    switch (g.level) {
    case session_level_super_admin:
    case session_level_system_admin:
        p[str("login_name")] = a.name;
        p[str("lang")] = system_web_language();
        break;
    case session_level_domain_admin: {
        str d(g.domain, 0);
        str name = memory_table(table_id::admins).get(g.admin_row, str("name"));
        p[str("login_name")] = str("[%s@%s]", format_arg_str(name), format_arg_str(domain_name(g.domain)));
        p[str("login_domain")] = d;
        p[str("domain")] = d;
        p[str("login_admin")] = login_name_part(a.name.field(0, '@'));
        p[str("lang")] = system_web_language();
        break;
    }
    default: {
        str d(g.domain, 0), u(g.account, 0);
        p[str("login_name")] = account_address(g.account);
        p[str("login_domain")] = d;
        p[str("domain")] = d;
        p[str("id")] = u;
        p[str("login_id")] = u;
        p[str("lang")] = account_language(g.account);
        break;
    }
    }
}

// The domain a failed attempt belongs to: the one its name names (after
// the at sign, else the host it came to), so that a domain's
// administrators see the failed logins of their accounts in the domain's
// log and login history; none for the super administrator's name.
int32_t failure_domain(const attempt& a) {
    if (a.name == ctrl_read_registry(setting_pw_user)) return 0;
    str local, domain_part;
    split_login_name(a.name, a.host, local, domain_part);
    return find_domain(domain_part);
}

str fail(http_request& c, const attempt& a) {
    int32_t domain = failure_domain(a);
    log_domain_message(log_category::webserver, 4, domain, "Login failed for %s", format_arg_str(a.name));
    report_failed_authentication(clock_ns(), c.peer, get_dos_score(c.host), ipfilter_transport::http, str("REST"),
                                 str(), login_name_part(a.name));
    http_session s;
    if (domain != 0) s.properties[str("login_domain")] = str(domain, 0);
    s.properties[str("login_name")] = a.name;
    s.properties[str("ip")] = c.peer.to_string();
    record_web_login(c, s, false);
    return str("false");
}
}  // namespace

str session_login(http_request& c, const str& name, const str& proof, const str& code, const str& host,
                  bool challenge, const str& nonce, const str& time, const str& validity) {
    attempt a{name, proof, code, host, challenge, nonce, time, validity};
    grant g = find_grant(c, a);
    if (g.second_factor_missing) return g.channels;
    if (g.level == session_level_none) return fail(c, a);
    admit_session_peer(c, g.comment, a.name);
    http_session s;
    set_properties(c, a, g, s);
    record_web_login(c, s, true);
    if (g.level == session_level_user) set_extension_lastcall(g.account);
    start_rest_session(c, s);
    return str("true");
}
