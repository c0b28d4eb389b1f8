// SIP requests over REST (see the header).
#include "rest/user_sip.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "channel/sip_handover.h"
#include "core/json.h"
#include "core/log.h"
#include "core/shared_words.h"
#include "net/host_address.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/packet_log.h"
#include "sip/sip_message.h"
#include "sip/sip_transmit.h"
#include "web/http_request.h"

namespace {

void answer_empty(http_request& c) { c.send_response(200, str("Ok"), str(), str()); }

// The From of the request names the account: its user one of the
// account's names, its host one of the domain's names.
bool from_names_account(const sip_message& request, int32_t account) {
    const sip_uri& uri = request.from().uri();
    const int32_t domain = account_domain(account);
    // The host must lead to the account's own domain before the user part is looked up there, so
    // the same user name in another domain does not match.
    return find_domain_exact(uri.host_lowercase()) == domain &&
           find_account_alias(domain, uri.get_user().to_lower()).account == account;
}

}  // namespace

// Maps a connection id to the "async" value of its latest request. The map outlives the requests,
// and an entry stays until `forget_async_sip_connection` removes it.
std::map<int32_t, str>& rest_async_sip_connections() {
    static std::map<int32_t, str> connections;
    return connections;
}

void forget_async_sip_connection(int32_t connection) { rest_async_sip_connections().erase(connection); }

void rest_user_sip(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (!(method == "POST")) {
        log_domain_message(log_category::webserver, 4, account_domain(account), "REST: Unsupported call for user chat");
        return rest_answer_not_found(c);
    }
    str async;
    get_query_param(query, str("async"), async);
    json_value value(body);
    // A body that is not a JSON string counts as empty text, which is accepted only together with
    // "async", to register the connection without sending anything.
    const str text = value.type() == json_type::string ? value.string_ref() : str();
    if (!text.empty()) {
        sip_message request = sip_message::parse_text(text);
        if (!request.is_request || !(request.version == "SIP/2.0") || request.malformation() != sip_malformation::none)
            return c.send_response(400, str("Bad Request"), str(), str());
        if (!from_names_account(request, account)) return rest_answer_denied(c);
        // The connection takes on the account's identity only after the From has been checked.
        c.user_id = account;
        c.domain_id = account_domain(account);
        // The connection id travels in the source name, so connection 42 posts as "rest:42".
        post_sip_packet(str("rest:%d", format_arg_int(c.connection_id)), text, c.peer, c.local,
                        c.is_tls ? tls_str : tcp_str, str());
        // SIP sends no response to an ACK, so a deferred answer would never come.
        if (request.method == "ACK" && async.empty()) return answer_empty(c);
    } else if (async.empty()) {
        return c.send_response(400, str("Bad Request"), str(), str());
    }
    if (!async.empty()) {
        rest_async_sip_connections()[c.connection_id] = async;
        return answer_empty(c);
    }
    // The first final response of the connection answers.
    c.answer_deferred = true;
}

void send_sip_to_rest_client(int32_t domain, int32_t index, int32_t connection, const str& items,
                             const str& media_port) {
    if (rest_async_sip_connections().contains(connection)) return;
    http_request* c = find_connection(connection);
    // The connection may have closed meanwhile or already have its answer.
    if (c == nullptr || !c->answer_deferred) return;
    ip_adr peer = c->socket.peer_address();
    ip_adr local = c->socket.local_address();
    // Must precede `prepare_sip_tx`, which is given this address.
    local.address = get_ip_replacement(peer.address, local);
    str method;
    const str packet = prepare_sip_tx(items, local, media_port, tcp_str, method);
    // The status code follows the eight characters of "SIP/2.0 ". A 180 is passed over and the
    // client keeps waiting; a 200 or 486 is final and answers. Requests do not start with the
    // version and stop here too.
    if (!(packet.left(8) == "SIP/2.0 ") || packet.substr(8, 3).to_int() < 200) return;
    // Cleared so that a later final response on this connection returns early above.
    c->answer_deferred = false;
    rest_answer_json(*c, str("%j", format_arg_str(packet)));
    log_sip_packet(domain, index, packet, method, "Tx", local, peer);
}
