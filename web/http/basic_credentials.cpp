/*
 * Turns a request's Authorization header into a name and password kept on the connection, and
 * finds out whom they fit. The checks come in two layers: the first compares passwords, the second
 * calls the first and adds the address whitelist or the second factor. basic_tier walks the second
 * layer from the highest tier down, while basic_names_anyone stays on the first and so needs no
 * connection. Rows and accounts are plain ids in which 0 means no match.
 */
#include "web/http/basic_credentials.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/super_admin_password.h"
#include "web/http/address_whitelists.h"
#include "web/http/request_routes.h"
#include "web/http/verified_credentials.h"
#include "web/http_request.h"

namespace {
// `read` is set before the header is looked for, so a request without one is remembered too and is
// not parsed again for the same head.
basic_credentials read_credentials(const str& head) {
    basic_credentials out;
    out.read = true;
    out.head = head;
    str value = header_value(head, "Authorization", {}, ':', whitespace_str.view());
    if (value.empty()) return out;
    out.present = true;
    out.basic_scheme = value.field(0, ' ') == "Basic";
    str decoded = base64_decode(value.field(1, ' '));
    // The first colon divides: "bob:a:b" gives the name "bob" and the password "a:b". Without a
    // colon the whole text is the name and the password is empty.
    int colon = decoded.find_char(':');
    out.user = colon < 0 ? decoded : decoded.left(colon);
    out.password = colon < 0 ? str() : decoded.mid(colon + 1);
    return out;
}

// The "admins" row's password (never an empty one).
bool is_admin_password(int32_t row, const str& password) {
    str stored = memory_table(table_id::admins).get(row, str("password"));
    return !stored.empty() && secret_equals(stored, password);
}

// The extension's web password (never an empty one).
bool is_web_password(int32_t account, const str& password) {
    if (!account_is_extension(account)) return false;
    str web_pass = get_account_setting(account, str("web_pass"));
    return !web_pass.empty() && secret_equals(web_pass, password);
}

// The "admins" row's whitelist lets the connection's peer in.
bool admin_row_allows_peer(http_request& c, int32_t row) {
    return peer_on_whitelist(c, memory_table(table_id::admins).get(row, str("adr")));
}
}  // namespace

basic_credentials& request_basic_credentials(http_request& c) {
    // The returned reference points into the connection, so forgetting the credentials or serving
    // another head changes what an earlier caller holds.
    if (!c.basic.read || !(c.basic.head == c.request)) c.basic = read_credentials(c.request);
    return c.basic;
}

void forget_basic_credentials(http_request& c) { c.basic = basic_credentials{}; }

bool basic_names_settings_admin(const basic_credentials& b) {
    if (!b.present || !(b.user == ctrl_read_registry(setting_pw_user))) return false;
    if (verified_settings_admin(b.user, b.password)) return true;
    // The kept pass was asked first; the slower hash check runs on a miss, and a password is kept
    // only after it matched.
    if (!super_password_matches(md5_hex(b.password))) return false;
    keep_verified_settings_admin(b.user, b.password);
    return true;
}

int32_t basic_admin_row(const basic_credentials& b, const str& domain) {
    if (b.user.empty() || b.password.empty()) return 0;
    // Names may repeat: a row with another password does not end the search.
    for (int32_t row : memory_table(table_id::admins).select2(str("name"), b.user, str("domain"), domain))
        if (is_admin_password(row, b.password)) return row;
    return 0;
}

int32_t basic_extension(const basic_credentials& b, int32_t domain) {
    if (b.user.empty() || domain == 0) return 0;
    int32_t account = find_account(domain, b.user);
    return account != 0 && is_web_password(account, b.password) ? account : 0;
}

bool basic_passes_settings_admin(http_request& c, const basic_credentials& b) {
    if (!basic_names_settings_admin(b) || !peer_on_whitelist(c, ctrl_read_registry(setting_pw_adr))) return false;
    // Renewal needs the digest of the password just given, so it happens during a login, and it
    // waits until name, password and address have passed.
    renew_super_password(md5_hex(b.password));
    return true;
}

int32_t basic_passing_admin_row(http_request& c, const basic_credentials& b, const str& domain) {
    const int32_t row = basic_admin_row(b, domain);
    return row != 0 && admin_row_allows_peer(c, row) ? row : 0;
}

int32_t basic_passing_extension(const basic_credentials& b, int32_t domain) {
    const int32_t account = basic_extension(b, domain);
    return account != 0 && second_factor_passes(account) ? account : 0;
}

access_tier basic_tier(http_request& c, const basic_credentials& b, int32_t domain) {
    if (!b.present || b.user.empty()) return access_tier::anyone;
    // The first check that passes decides, so a name that fits both an administrator of the domain
    // and an extension gets domain_admin.
    if (basic_passes_settings_admin(c, b)) return access_tier::super_admin;
    if (basic_passing_admin_row(c, b, str()) != 0) return access_tier::system_admin;
    if (domain != 0) {
        if (basic_passing_admin_row(c, b, str(domain, 0)) != 0) return access_tier::domain_admin;
        return basic_passing_extension(b, domain) != 0 ? access_tier::user : access_tier::anyone;
    }
    // The rows of a domain: the system's were tried above.
    db_table& admins = memory_table(table_id::admins);
    // A row whose whitelist refuses the peer does not end the loop; a later row of the same name
    // may still pass.
    for (int32_t row : admins.select(str("name"), b.user))
        if (!admins.get(row, str("domain")).empty() && is_admin_password(row, b.password) &&
            admin_row_allows_peer(c, row))
            return access_tier::domain_admin;
    for (int32_t account : find_accounts_any_domain(b.user.to_lower()))
        if (is_web_password(account, b.password) && second_factor_passes(account)) return access_tier::user;
    return access_tier::anyone;
}

bool basic_names_anyone(const basic_credentials& b) {
    if (!b.present || b.user.empty()) return false;
    if (basic_names_settings_admin(b)) return true;
    for (int32_t row : memory_table(table_id::admins).select(str("name"), b.user))
        if (is_admin_password(row, b.password)) return true;
    for (int32_t account : find_accounts_any_domain(b.user.to_lower()))
        if (is_web_password(account, b.password)) return true;
    // The name as a sign-in writes it: "NAME@DOMAIN".
    const int at = b.user.find_char('@');
    const int32_t domain = at > 0 ? find_domain(b.user.mid(at + 1).to_lower()) : 0;
    if (domain == 0) return false;
    // The copy takes the short name, "bob" here, and the connection's kept reading retains the
    // full one.
    basic_credentials local = b;
    local.user = b.user.left(at);
    return basic_admin_row(local, str(domain, 0)) != 0 || basic_extension(local, domain) != 0;
}
