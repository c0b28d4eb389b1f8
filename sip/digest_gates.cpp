// The answers of the gates are responses built from the request and sent
// through `send_packet` like every other response of the server half.
#include "sip/digest_gates.h"

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/address_text.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/quoted_text.h"
#include "net/ip_adr.h"
#include "sip/send_packet.h"
#include "sip/server_identity.h"
#include "sip/sip_receive.h"

namespace {

// Shared start of the 401 and 403 answers; the User-Agent header is left out when the server
// identity is empty.
sip_message gate_answer(int32_t status, const char* reason, const sip_message& request) {
    sip_message answer = sip_message::response(status, str(reason), request);
    str identity = server_identity();
    if (!identity.empty()) answer.add_header(str("User-Agent"), str(), identity);
    return answer;
}

void answer_forbidden(const sip_message& request) { send_packet(gate_answer(403, "Forbidden", request)); }

// 401: a wrong password for a known nonce gets a warning and no new nonce,
// and the control half counts the guess against the source's address;
// anything else a fresh challenge, whose nonce goes to `issued` when given.
void answer_unauthorized(const sip_message& request, nonce_table& table, const str& realm, bool nonce_known,
                         str* issued) {
    // False covers a request without credentials, one whose nonce has expired or is unknown, and
    // one whose user name matched no account. None of these counts as a password guess, so the
    // caller simply gets a nonce to answer with.
    if (!nonce_known) {
        str nonce = issue_nonce(table);
        send_packet(challenge_answer(request, realm, nonce));
        if (issued) *issued = nonce;
        return;
    }
    // The second argument is 1 for UDP and 2 for each remaining transport; a request of transport
    // `other` is still answered but not reported.
    if (request.transport != transport_kind::other)
        report_failed_digest_answer(request.source, request.transport == transport_kind::udp ? 1 : 2,
                                    describe_failed_sip(request));
    sip_message answer = gate_answer(401, "Authentication Required", request);
    answer.add_header(str("Warning"), str(), str("399 %s Password does not match", format_arg_str(realm)));
    send_packet(answer);
}

bool empty_passwords_allowed() { return srv_read_registry(setting_allow_empty_passwords) == "true"; }

// True when one of the request's Authorization values proves the password;
// the control half then drops the failure count of the source's address,
// which the challenged first try of this caller of ours added to.
bool authorization_proves(const sip_message& request, nonce_table& table, const str& realm, const str& user,
                          const str& password, bool& nonce_known) {
    // The digest covers the URI, so the text is taken from the request itself and compared with
    // what each value claims.
    const str uri = request.request_uri.to_string();
    // A request may carry several Authorization values. Each is tried until one proves itself;
    // `nonce_known` keeps the finding of the last value whose user name matched.
    for (const str& value : request.get_header_values(str("Authorization"), str(), false, ','))
        if (check_authorization(value, request.method, uri, realm, user, password, table, nonce_known)) {
            if (request.transport != transport_kind::other) report_proven_digest_answer(request.source);
            return true;
        }
    return false;
}

}  // namespace

// Builds the message only: it neither sends it nor enters the nonce into a table, so the caller
// must pass a nonce that was issued before. Realm, nonce and domain go through `quote_string`,
// while the algorithm stays a bare token.
sip_message challenge_answer(const sip_message& request, const str& realm, const str& nonce) {
    sip_message answer = gate_answer(401, "Authentication Required", request);
    answer.add_header(
        str("WWW-Authenticate"), str(),
        str("Digest realm=%s,nonce=%s,domain=%s,algorithm=MD5", format_arg_str(quote_string(realm)),
            format_arg_str(quote_string(nonce)), format_arg_str(quote_string(request.request_uri.to_string()))));
    return answer;
}

// One object for the whole process, created on the first call. Its slots start as null, so users
// of a slot test it before calling.
sip_auth_services& sip_auth_services_to_install() {
    static sip_auth_services services;
    return services;
}

// A false result has two meanings: no networks are configured, or the source lies in one of them.
// Callers tell them apart by `request.authenticated`, which is set only in the second case.
bool check_trusted_networks(sip_message& request, const str& networks) {
    // Text of blanks alone trims to nothing and counts as no restriction instead of refusing every
    // source.
    str list = networks.trim_set(whitespace_str);
    if (list.empty()) return false;
    if (address_in_networks(request.source.address, list)) {
        request.authenticated = true;
        return false;
    }
    answer_forbidden(request);
    return true;
}

bool challenge_request(sip_message& request, nonce_table& table, const str& realm, const str& user,
                       const str& password) {
    // Decided before any credentials are read: with an empty password a digest would prove
    // nothing.
    if (password.empty()) {
        if (empty_passwords_allowed()) return false;
        answer_forbidden(request);
        return true;
    }
    bool nonce_known = false;
    // Passing by password leaves `request.authenticated` as it was; among these gates only the
    // trusted-networks check sets it.
    if (authorization_proves(request, table, realm, user, password, nonce_known)) return false;
    answer_unauthorized(request, table, realm, nonce_known, nullptr);
    return true;
}

bool challenge_request_accounts(sip_message& request, nonce_table& table, const str& realm,
                                const str_pair_list& accounts, str* issued) {
    // Shared by all accounts on purpose: an account with another user name leaves it alone, so a
    // known nonce found for the matching account still leads to the password warning at the end.
    bool nonce_known = false;
    for (const str_pair& account : accounts) {
        if (account.value.empty()) {
            // With the setting on, reaching an account without a password admits the request; with
            // it off, that account is skipped and the next one tried.
            if (empty_passwords_allowed()) return false;
            continue;
        }
        if (authorization_proves(request, table, realm, account.name, account.value, nonce_known)) return false;
    }
    // An empty list, or two accounts that both lack a password, still ends in a 401; just the
    // single account without a password gives 403.
    if (accounts.size() == 1 && accounts.front().value.empty())
        answer_forbidden(request);
    else
        answer_unauthorized(request, table, realm, nonce_known, issued);
    return true;
}

bool authenticate_dialog_request(sip_message& request, const dialog_auth_policy& policy, nonce_table& table,
                                 bool initial_done, bool of_trunk) {
    if (request.authenticated) return false;
    // This test comes before the BYE test, so once the initial INVITE is done a BYE is challenged
    // only when both `authenticate_later` and `authenticate_bye` are set.
    if (!policy.authenticate_later && initial_done) return false;
    // SIP has no response to an ACK, so it cannot be challenged.
    if (request.method == "ACK") return false;
    if (request.method == "CANCEL" && !policy.authenticate_cancel) return false;
    if (request.method == "BYE" && !policy.authenticate_bye) return false;
    // True means the 403 is already sent and the caller must stop.
    if (check_trusted_networks(request, policy.trusted_networks)) return true;
    // The flag is tested again because the networks check may just have set it.
    if (!request.authenticated && !of_trunk)
        return challenge_request_accounts(request, table, policy.realm, policy.accounts);
    return false;
}

bool authenticate_register(sip_message& request, const str& trusted_networks, const str& realm,
                           const str_pair_list& accounts, nonce_table& table, str& issued) {
    if (request.authenticated) return false;
    if (check_trusted_networks(request, trusted_networks)) return true;
    // A source in a trusted network registers without a password, and `issued` stays untouched.
    if (request.authenticated) return false;
    return challenge_request_accounts(request, table, realm, accounts, &issued);
}

bool authenticate_trunk_request(const str& trunk, sip_message& request) {
    if (request.authenticated) return false;
    const sip_auth_services& s = sip_auth_services_to_install();
    str user, password;
    nonce_table* table = s.trunk_auth ? s.trunk_auth(trunk, user, password) : nullptr;
    // Without an installed slot or a trunk of that name there is no password to check, so the
    // request passes on unanswered.
    if (!table) return false;
    return challenge_request(request, *table, request.request_uri.host_lowercase(), user, password);
}

bool authenticate_pending_request(sip_message& request, const str& user, const str& password, nonce_table& table) {
    if (request.authenticated) return false;
    return challenge_request(request, table, request.request_uri.host_lowercase(), user, password);
}

bool answer_challenge(const sip_message&, sip_message& request, const std::vector<str>& www_authenticate,
                      const std::vector<str>& proxy_authenticate, const str& user, const str& password,
                      int32_t port_index) {
    // Fallback realm for a challenge that names none.
    const str realm = request.from().uri().host_lowercase();
    const str uri = request.request_uri.to_string();
    // WWW-Authenticate is tried first and the function returns after the first header added, so a
    // request gets at most one answer per call.
    for (const char* header : {"Authorization", "Proxy-Authorization"}) {
        // The first letter tells the two header names apart: "Authorization" takes the
        // WWW-Authenticate challenges, "Proxy-Authorization" the others.
        const std::vector<str>& challenges = header[0] == 'A' ? www_authenticate : proxy_authenticate;
        digest_state kept;
        str value = answer_challenge_header(str(header), challenges, realm, request.method, uri, user, password, kept);
        if (value.empty()) continue;
        // `kept` is filled only for a challenge with qop "auth"; a nonce without qop is good for
        // one request and not worth keeping.
        if (!kept.qop.empty()) {
            const sip_auth_services& s = sip_auth_services_to_install();
            if (port_index >= 0 && port_index <= 1023 && s.keep_port_digest) s.keep_port_digest(port_index, kept);
            if (request.method == "REGISTER" && s.keep_trunk_digest) {
                srv_run_mutex.must_own("answer_challenge_header", 1);
                s.keep_trunk_digest(request.call_id(), kept);
            }
        }
        request.add_header(str(header), str(), value);
        return true;
    }
    return false;
}
