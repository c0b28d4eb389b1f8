/*
 * Checks device and account credentials on requests and sends the 401 challenges that ask for
 * them. send_challenge stores a new nonce in challenge_map and arms its timer; the client's answer
 * comes back through check_digest, which takes the entry out again, and expire_challenge removes
 * one that was not used in time. A Digest answer whose nonce is unknown, and any other scheme,
 * goes on to check_basic. Successful checks whitelist the peer through whitelist_peer.
 */
#include "web/http/http_authentication.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "sip/packet_log.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/http/request_routes.h"
#include "web/http/responses.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

void whitelist_peer(http_request& c, const char* comment) {
    // The prefix covers the address bits and the 16 bits of the port: a 4-byte address gives 4 * 8
    // + 16 = 48.
    ipfilter_add_address(c.peer, c.peer.address.length() * 8 + 16, true, ipfilter_transport::http,
                         session_timeout_seconds(), str(comment));
}

// The value of one parameter of a Digest header: a comma-separated list
// of name=value pairs, names without regard to case, quotes removed.
str digest_parameter(const str& list, const char* name) {
    int at = 0;
    while (at < list.length()) {
        int end = at;
        bool quoted = false;
        // A comma inside quotes does not end the pair, so qop="auth,auth-int" stays one piece.
        while (end < list.length() && (quoted || list.at(end) != ',')) {
            if (list.at(end) == '"') quoted = !quoted;
            ++end;
        }
        str pair = list.substr(at, end - at);
        int eq = pair.find_char('=');
        if (eq > 0 && pair.left(eq).trim_set(whitespace_str).equals_nocase(name))
            return pair.mid(eq + 1).trim_set(whitespace_str).trim('"');
        at = end + 1;
    }
    return str();
}

// The "macs" row of a device name (upper case), 0 for none.
int device_row(const str& user) {
    if (user.empty()) return 0;
    return memory_table(table_id::macs).find(str("adr"), user.to_upper());
}

bool check_digest_response(http_request& c, const str& request, const str& parameters, int32_t& account,
                           int32_t& domain, bool& device, bool& handled) {
    str nonce = digest_parameter(parameters, "nonce");
    auto it = challenge_map().find(nonce);
    str nc = digest_parameter(parameters, "nc");
    uint32_t count = 0;
    // Reads up to eight hex digits, as many as 32 bits hold: "0000000a" gives 10. Any other
    // character makes the count 0, which the test below refuses.
    for (int i = 0; i < nc.length() && i < 8; ++i) {
        int digit = hex_digit_value(nc.at(i));
        if (digit < 0) {
            count = 0;
            break;
        }
        count = count * 16 + static_cast<uint32_t>(digit);
    }
    // `handled` is still false here, so check_digest goes on to check_basic. From the next line on
    // the nonce counts as used and the result is final.
    if (it == challenge_map().end() || count <= it->second.count) return false;
    handled = true;
    str user = digest_parameter(parameters, "username");
    int row = device_row(user);
    db_table& macs = memory_table(table_id::macs);
    str password = row ? macs.get(row, str("pass")) : str();
    // Method and URI come from the request text itself, so a response computed for another method
    // or URI does not match.
    str expected = digest_response(nonce, user, ctrl_read_registry(setting_app_product), password,
                                   request.field(0, ' '), request.field(1, ' '), digest_parameter(parameters, "qop"),
                                   nc, digest_parameter(parameters, "cnonce"));
    // Erased before the comparison, so a wrong response uses the nonce up as well; `it` is invalid
    // from here on.
    challenge_map().erase(it);  // every nonce serves one attempt
    if (row && !password.empty() && secret_equals(expected, digest_parameter(parameters, "response"))) {
        account = macs.get(row, str("user")).to_int();
        domain = account_domain(account);
        device = true;
        whitelist_peer(c, "HTTP Digest");
        return true;
    }
    log_domain_message(log_category::prov, 4, domain > 0 ? domain : 0, "Digest authentication failed for %s",
                       format_arg_str(user));
    return false;
}

bool check_basic(http_request& c, const str& authorization, int32_t& account, int32_t& domain, bool& device) {
    str decoded = base64_decode(authorization.field(1, ' '));
    int colon = decoded.find_char(':');
    str user = colon < 0 ? decoded : decoded.left(colon);
    str password = colon < 0 ? str() : decoded.mid(colon + 1);
    // A device name with a wrong password is not refused yet; the text is tried as an account
    // below.
    if (int row = device_row(user)) {
        db_table& macs = memory_table(table_id::macs);
        str device_pass = macs.get(row, str("pass"));
        if (!device_pass.empty() && secret_equals(device_pass, password)) {
            account = macs.get(row, str("user")).to_int();
            domain = account_domain(account);
            device = true;
            whitelist_peer(c, "HTTP device");
            return true;
        }
    }
    str name = user.field(0, ';');
    str domain_name;
    // An empty field ends the loop, so parameters after ";;" are not read.
    for (int i = 1; !user.field(i, ';').empty(); ++i) {
        str parameter = user.field(i, ';');
        if (parameter.field(0, '=').trim_set(whitespace_str).equals_nocase("domain"))
            domain_name = parameter.from_field(1, '=').trim_set(whitespace_str);
    }
    int at = name.find_char('@');
    str account_name = at < 0 ? name : name.left(at);
    if (domain_name.empty() && at >= 0) domain_name = name.mid(at + 1);
    if (domain_name.empty()) domain_name = c.host;
    domain = find_domain(domain_name);
    if (domain == 0) {
        slowdown(c, failed_login_slowdown_s);
        return false;
    }
    account = find_account(domain, account_name);
    if (account == 0 || !account_is_extension(account)) {
        // An empty name brings no delay here, so a request without credentials to a known domain
        // is not held back before its challenge.
        if (!account_name.empty()) slowdown(c, failed_login_slowdown_s);
        return false;
    }
    str web_pass = get_account_setting(account, str("web_pass"));
    if (!web_pass.empty() && secret_equals(web_pass, password) && second_factor_passes(account)) {
        whitelist_peer(c, "HTTP web password");
        return true;
    }
    str prov_pass = memory_table(table_id::domains).get(domain, str("prov_pass"));
    // The comparison skips the first two characters of the stored value, and the length test makes
    // sure that something is left: an empty password cannot match.
    if (prov_pass.length() >= 3 && secret_equals(prov_pass.mid(2), password)) {
        whitelist_peer(c, "HTTP prov password");
        return true;
    }
    // `account` and `domain` are already filled in at this point; the return value alone tells
    // whether they were proved.
    slowdown(c, failed_login_slowdown_s);
    return false;
}
}  // namespace

std::map<str, digest_challenge>& challenge_map() {
    static no_destroy<std::map<str, digest_challenge>> m;
    return m.value;
}

bool check_digest(http_request& c, const str& request, const str& authorization, int32_t& account, int32_t& domain,
                  bool& device) {
    device = false;
    str scheme = authorization.field(0, ' ').to_lower();
    if (scheme == "digest") {
        bool handled = false;
        bool ok = check_digest_response(c, request, authorization.from_field(1, ' '), account, domain, device, handled);
        if (handled) return ok;
    }
    return check_basic(c, authorization, account, domain, device);
}

void send_challenge(http_request& c, const str& realm, int32_t score, bool digest) {
    // Counted before the answer is built, also for a first request that had no credentials to
    // offer.
    report_failed_authentication(clock_ns(), c.peer, score, ipfilter_transport::http, str("HTTP"), str());
    response_head head(c, 401, "Unauthorized");
    if (digest) {
        str nonce = random_hex(32);
        // The entry is made in the map first and its timer armed there, because the timer belongs
        // to the entry. A count of 0 lets the client's first nonce count, 00000001, pass.
        digest_challenge& challenge = challenge_map()[nonce];
        challenge.opaque = random_hex(32);
        challenge.count = 0;
        challenge.expiry_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(digest_nonce_lifetime_s)),
                                        callback_argument(expire_challenge, nonce));
        head.field("WWW-Authenticate",
                   str("Digest realm=\"%s\",qop=\"auth\",nonce=\"%s\",opaque=\"%s\"", format_arg_str(realm),
                       format_arg_str(nonce), format_arg_str(challenge.opaque)));
    } else {
        head.field("WWW-Authenticate", str("Basic realm=\"%s\"", format_arg_str(realm)));
    }
    const str body("Unauthorized request\r\n");
    const str response = head.type(str("text/plain")).length(body.length()).finish() + body;
    if (on_sip_watchlist(ip_bytes_to_string(c.peer.address, false)))
        log_domain_message_lazy(log_category::prov, 7, c.domain_id, [&] { return str("Challenging request"); });
    c.send(response);
}

void expire_challenge(const str& nonce) {
    location_scope scope("Challenge expires");
    // Erasing a nonce that is gone already does nothing.
    challenge_map().erase(nonce);
}

int32_t get_dos_score(const str& host) {
    ctrl_run_mutex.must_own("get_dos_score", 1);
    int32_t domain = find_domain(host);
    // The domain that "localhost" resolves to scores like an unknown host.
    return domain != 0 && domain != find_domain(str("localhost")) ? 4 : 16;
}

bool soap_client_trusted(const str& peer_address, const str& authorization) {
    str list = ctrl_read_registry(setting_soap_trusted_ip).trim_set(whitespace_str);
    str credentials = base64_decode(authorization.field(1, ' '));
    bool basic = authorization.field(0, ' ').to_lower() == "basic";
    for (int i = 0;; ++i) {
        str entry = list.field(i, ' ');
        // The list ends at the first empty field, so an empty setting trusts nobody, and empty
        // credentials have no entry to equal.
        if (entry.empty()) break;
        // An entry may be a "name:password" text or a network; both readings are tried.
        if (basic && secret_equals(credentials, entry)) return true;
        if (address_in_networks(peer_address, entry)) return true;
    }
    return false;
}
