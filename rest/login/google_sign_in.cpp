/*
 * Logs a connection in from a Google ID token in two steps joined by the connection id. The first
 * step checks the request, asks the token service and parks what the answer will be judged by; the
 * callback takes that entry out, judges the answer and completes the held HTTP response. The
 * address is tried as an "admins" row first and as an extension second, and both ways end in
 * start_rest_session. The pending map and the host are shared by both steps without a lock of
 * their own, so callers need ctrl_run_mutex.
 */
#include "rest/login/google_sign_in.h"

#include <map>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/address_maps.h"
#include "billing/extension_lastcall.h"
#include "core/json.h"
#include "core/no_destroy.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "provisioning/languages.h"
#include "rest/deferred_answers.h"
#include "rest/login/session_cookie.h"
#include "rest/login/web_login_history.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/address_whitelists.h"
#include "web/http/url_encode.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
constexpr int32_t google_timeout_ms = 5000;

// What a pending lookup needs when its answer comes.
struct google_lookup {
    // Kept from the time of the request, so the "aud" of the answer is compared with the id that
    // was configured when the lookup began.
    str client_id;
    str host;  // the request's Host, for the extension's address
};

// Keyed by connection id. Entries leave only in google_token_callback, so the google_max_pending
// limit counts on that callback running once for each request that was sent.
std::map<int32_t, google_lookup>& pending() {
    static no_destroy<std::map<int32_t, google_lookup>> lookups;
    return lookups.value;
}

str& token_host() {
    static no_destroy<str> host(google_token_host);
    return host.value;
}

str refuse(http_request& c, const str& address) {
    rest_count_failed_login(c, address);
    return str("false");
}

// The row's "domain" cell decides the level: 0 makes a system administrator, while 3 makes a
// domain administrator with "domain" and "login_domain" set to "3". The history entry is written
// from the session, so its properties must be complete by then.
str log_in_admin(http_request& c, int32_t row) {
    db_table& admins = memory_table(table_id::admins);
    str name = admins.get(row, str("name"));
    admit_session_peer(c, name, name);
    http_session s;
    s.admin_id = row;
    auto& p = s.properties;
    p[str("login_admin")] = name;
    int32_t domain = admins.get(row, str("domain")).to_int();
    if (domain == 0) {
        s.level = session_level_system_admin;
        p[str("login_name")] = name;
        p[str("lang")] = system_web_language();
    } else {
        s.level = session_level_domain_admin;
        p[str("domain")] = p[str("login_domain")] = str(domain, 0);
        p[str("login_name")] = str("[%s@%s]", format_arg_str(name), format_arg_str(domain_name(domain)));
        p[str("lang")] = domain_language(domain);
    }
    p[str("ip")] = c.peer.to_string();
    record_web_login(c, s, true);
    start_rest_session(c, s);
    return str("%j", format_arg_str(c.session_id));
}

str log_in_extension(http_request& c, int32_t account) {
    http_session s;
    s.level = session_level_user;
    auto& p = s.properties;
    p[str("id")] = p[str("login_id")] = str(account, 0);
    p[str("domain")] = p[str("login_domain")] = str(account_domain(account), 0);
    p[str("login_name")] = account_address(account);
    p[str("ip")] = c.peer.to_string();
    p[str("lang")] = account_language(account);
    set_extension_lastcall(account);
    start_rest_session(c, s);
    // The id exists only once start_rest_session has run, so this read has to come after it.
    return str("%j", format_arg_str(c.session_id));
}

// The flag is accepted both as the text "true" and as a JSON boolean.
bool verified(const json_value& answer) {
    return answer.get_string(str("email_verified")) == "true" || answer.get_bool(str("email_verified"));
}

str sign_in(http_request& c, const google_lookup& lookup, int32_t status, const str& body) {
    json_value answer(body);
    str address = answer.get_string(str("email"));
    // The body is parsed before the status is looked at because a refusal carries the address,
    // which stays empty when the answer names none.
    if (status != 200 || address.empty() || !(answer.get_string(str("aud")) == lookup.client_id) || !verified(answer))
        return refuse(c, address);
    db_table& admins = memory_table(table_id::admins);
    int32_t row = admins.find(str("email"), address);
    // A row whose address list keeps the peer out does not end the login: the same address may
    // still belong to an extension, which then gets only a user session.
    if (row != 0 && peer_on_whitelist(c, admins.get(row, str("adr")))) return log_in_admin(c, row);
    int32_t account = email_to_account(address, lookup.host);
    if (account != 0) return log_in_extension(c, account);
    return refuse(c, address);
}

void google_token_callback(const str& context, const str&, const str&, int32_t status, const str& body,
                           const http_header_list&) {
    auto it = pending().find(context.to_int());
    if (it == pending().end()) return;
    // Copied and erased before the answer is built, so the slot is free again even when the
    // connection has gone and no login takes place.
    google_lookup lookup = it->second;
    pending().erase(it);
    if (http_request* c = take_deferred_answer(context.to_int()))
        rest_answer_secret_json(*c, sign_in(*c, lookup, status, body));
}
}  // namespace

void google_sign_in(http_request& c, const str& id_token) {
    str client_id = memory_table(table_id::domains).get(find_domain(c.host), str("google_client_id"));
    // The last test keeps a second request on the same connection from overwriting the entry of
    // the first. A token of exactly 4096 passes the length test, and with 16 lookups pending the
    // next one is refused.
    if (client_id.empty() || id_token.empty() || id_token.length() > google_token_max_length ||
        static_cast<int>(pending().size()) >= google_max_pending || pending().count(c.connection_id))
        return rest_answer_json(c, refuse(c, str()));
    // Encoding keeps a character such as "&" in the token from starting another query parameter.
    str path("/oauth2/v3/tokeninfo?id_token=%s", format_arg_str(url_encode(id_token)));
    if (!webclient::send_request(0, str(c.connection_id, 0), str("https"), token_host(), path, str("GET"), str(),
                                 http_header_list(), google_token_callback, google_timeout_ms, google_timeout_ms, 1,
                                 true, false, str("/oauth2/v3/tokeninfo"), false))
        return rest_answer_json(c, str("false"));
    // Stored only after the send was accepted, so a failed send leaves no entry behind. This
    // relies on the callback coming after this function has returned, since it ignores an id that
    // it does not find.
    pending()[c.connection_id] = google_lookup{client_id, c.host};
    expect_deferred_answer(c);
}

void set_google_token_host_for_test(const str& host) { token_host() = host; }
