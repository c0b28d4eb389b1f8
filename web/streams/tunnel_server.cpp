#include "web/streams/tunnel_server.h"

#include "channel/sip_handover.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/no_destroy.h"
#include "core/shared_words.h"
#include "net/ip_adr.h"
#include "net/plain_client.h"
#include "net/stun.h"
#include "sip/packet_log.h"
#include "sip/sip_output.h"
#include "sip/sip_receive.h"
#include "sip/sip_transmit.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"
#include "web/http/http_authentication.h"
#include "web/http_request.h"
#include "web/streams/tunnel_connections.h"

namespace {

constexpr int stun_min_length = 8;
constexpr int keep_alive_max_length = 4;
constexpr int illegal_pdu_bytes = 100;
constexpr int32_t sip_idle_s = 8;

// The inner frames of an outer frame's payload.
struct tunnel_items {
    str data;
    ip_adr client;
    ip_adr local;
};

tunnel_items read_items(const str& payload) {
    tunnel_items items;
    str rest = payload, part;
    int32_t type = 0;
    while (parse_tunnel_frame(rest, type, part)) {
        if (type == 1) items.data = part;
        if (type == 2) items.client = tunnel_address(part);
        if (type == 3) items.local = tunnel_address(part);
    }
    return items;
}

int32_t setting_number(int index, int32_t fallback) {
    str text = ctrl_read_registry(index);
    return text.empty() ? fallback : text.to_int();
}

// Outer frame `type` holding the address and the data, to the tunnel
// connection when it still exists.
bool send_to_relay(int32_t tunnel, int32_t type, const ip_adr& address, const str& data) {
    http_request* t = find_connection(tunnel);
    if (!t || t->protocol != listener_protocol::tunnel) return false;
    t->send(tunnel_frame(type, tunnel_frame(3, tunnel_address_bytes(address)) + tunnel_frame(1, data)));
    return true;
}

void answer_stun(http_request& tunnel, const tunnel_items& items) {
    stun_message request;
    request.parse(items.data, false);
    if (request.type != stun_binding_request) return;
    stun_message answer(stun_binding_success, request.transaction_id, false);
    answer.slots[stun_slot::mapped_address] =
        stun_address_value(items.client.address.length() == 16 ? 2 : 1, items.client.address, items.client.port);
    send_to_relay(tunnel.connection_id, 2, items.client, answer.serialise());
}

// A new client of the tunnel; false when it is refused.
bool create_virtual_connection(http_request& tunnel, int32_t type, const tunnel_items& items) {
    if (is_loopback(items.client.address)) {
        log_message(log_category::webserver, 4, "Tunnel: client address %s from %s refused",
                    format_arg_str(items.client.to_string()), format_arg_str(tunnel.peer.to_string()));
        return false;
    }
    bool sip = type == 2 || type == 3;
    ipfilter_transport kind = sip ? ipfilter_transport::sip_stream : ipfilter_transport::http;
    ipfilter_verdict listed = ipfilter_check(items.client, kind);
    int32_t open = static_cast<int32_t>(connection_map().size());
    int32_t threads = setting_number(setting_http_threads, 1000);
    if (listed == ipfilter_verdict::black) {
        int32_t keep = setting_number(setting_max_tcp_keep, 1000);
        int32_t hold = threads <= 0 ? 0 : static_cast<int32_t>(int64_t{keep} * (threads - open) / threads);
        log_message(log_category::webserver, 8, "Accepted connection from blacklisted address %s for %d ms",
                    format_arg_str(items.client.to_string()), format_arg_int(hold));
        return false;
    }
    if (static_cast<int32_t>(tunnel_index().size()) >= tunnel_peer_limit || open >= threads) {
        log_message(log_category::webserver, 3, "Tunnelled connection from %s dropped: %d connections open",
                    format_arg_str(items.client.to_string()), format_arg_int(open));
        return false;
    }
    int32_t id = take_connection_id();
    http_request& r = connection_map()[id];
    r.connection_id = id;
    r.protocol = sip ? listener_protocol::sip : type <= 5 ? listener_protocol::web : listener_protocol::ldap;
    r.is_tls = type % 2 == 1;
    r.tls().set_session_resumption(true);
    r.socket.attach_tunnel(tunnel.connection_id, items.client, items.local);
    r.peer = items.client;
    r.local = items.local;
    tunnel_index()[{tunnel.connection_id, tunnel_address_bytes(items.client)}] = id;
    if (sip && on_sip_watchlist(items.client.address))
        log_message(log_category::packets, 5, "Accept connection %d from %s", format_arg_int(id),
                    format_arg_str(items.client.to_string()));
    else
        log_message(log_category::webserver, 9, "Accept connection %d from %s", format_arg_int(id),
                    format_arg_str(items.client.to_string()));
    r.set_timeout(sip ? sip_idle_s : setting_number(setting_web_timeout, 60));
    return true;
}

}  // namespace

std::map<std::pair<int32_t, str>, int32_t>& tunnel_index() {
    static no_destroy<std::map<std::pair<int32_t, str>, int32_t>> index;
    return index.value;
}

bool tunnel_peer_allowed(const ip_adr& peer) {
    if (is_loopback(peer.address)) return true;
    str server = tunnel_server_address();
    return !server.empty() && server == peer.address;
}

void process_tunnel(http_request& tunnel, uint64_t now_ns) {
    int32_t type = 0;
    str payload;
    while (!tunnel.closed && parse_tunnel_frame(tunnel.input, type, payload)) {
        if (type < 1 || type > 7) continue;
        tunnel.grant_access();
        if (type == 1)
            tunnel_receive_udp(tunnel, payload, now_ns);
        else
            accept_web_connection(tunnel, type, payload, now_ns);
    }
}

void accept_web_connection(http_request& tunnel, int32_t type, const str& payload, uint64_t now_ns) {
    tunnel_items items = read_items(payload);
    std::pair<int32_t, str> key{tunnel.connection_id, tunnel_address_bytes(items.client)};
    if (tunnel_index().count(key) == 0) {
        if (items.data.empty() || !create_virtual_connection(tunnel, type, items)) return;
    }
    auto known = tunnel_index().find(key);
    http_request* c = find_connection(known->second);
    if (!c) {
        tunnel_index().erase(known);
        return;
    }
    if (items.data.empty()) {
        remove_http(c->connection_id);
        return;
    }
    c->set_timeout(0);
    if (type == 2 || type == 3) {
        const str& transport = type == 2 ? tcp_str : tls_str;
        str id("t%s:%d:%d:%s:%d", format_arg_cstr(type == 2 ? "tc" : "tl"), format_arg_int(tunnel.connection_id),
               format_arg_int(c->connection_id), format_arg_str(hex_encode(items.client.address, false)),
               format_arg_int(items.client.port));
        post_sip_packet(id, items.data, items.client, items.local, transport, str());
        return;
    }
    if (auto input = web_connection_services().relayed_input) input(*c, items.data, now_ns);
}

void tunnel_receive_udp(http_request& tunnel, const str& payload, uint64_t now_ns) {
    tunnel_items items = read_items(payload);
    location_scope scope("SIP tunnel UDP", items.data);
    if (is_loopback(items.client.address)) {
        log_message(log_category::webserver, 4, "Tunnel: client address %s from %s refused",
                    format_arg_str(items.client.to_string()), format_arg_str(tunnel.peer.to_string()));
        return;
    }
    ipfilter_verdict verdict = ipfilter_check(items.client, ipfilter_transport::sip_udp);
    if (verdict == ipfilter_verdict::black) return;
    const str& data = items.data;
    if (data.length() >= stun_min_length && (data.at(0) == 0 || data.at(0) == 1)) {
        answer_stun(tunnel, items);
        return;
    }
    if (data.length() <= keep_alive_max_length) return;
    if (message_complete(data, 1).empty()) {
        log_message_lazy(log_category::sip, 8, [&] {
            return str("Illegal pdu(%s=%d): %s", format_arg_str(items.client.to_string()),
                       format_arg_int(data.length()), format_arg_str(hex_encode(data.left(illegal_pdu_bytes), false)));
        });
        return;
    }
    str key("tud:%d:%s:%d", format_arg_int(tunnel.connection_id),
            format_arg_str(hex_encode(items.local.address, false)), format_arg_int(items.local.port));
    post_sip_packet(key, data, items.client, items.local, udp_str, str());
    if (verdict != ipfilter_verdict::none) return;
    int32_t weight = sip_failure_weight(data);
    if (weight > 0)
        report_failed_authentication(now_ns, items.client, weight, ipfilter_transport::sip_udp, str("SIP"), data);
}

void tunnel_send_stream(int32_t tunnel, const ip_adr& client, const str& data) {
    send_to_relay(tunnel, 1, client, data);
}

void tunnel_send_udp(int32_t domain, int32_t index, int32_t tunnel, const ip_adr& local, const ip_adr& destination,
                     const str& items, const str& media_port) {
    str method;
    str packet = prepare_sip_tx(items, local, media_port, udp_str, method);
    if (send_to_relay(tunnel, 2, destination, packet))
        log_sip_packet(domain, index, packet, method, "Tx", local, destination);
}

bool tunnel_send_sip_stream(int32_t domain, int32_t index, int32_t connection, const str& items,
                            const str& media_port) {
    http_request* c = find_connection(connection);
    if (!c || c->protocol != listener_protocol::sip || !c->socket.is_tunnelled()) return false;
    // The relay carries the SIP text itself (it received it undecrypted
    // from its side), so the packet goes into the tunnel as it is.
    str method;
    str packet = prepare_sip_tx(items, c->local, media_port, c->is_tls ? tls_str : tcp_str, method);
    c->socket.send(packet);
    log_sip_packet(domain, index, packet, method, "Tx", c->local, c->peer);
    return true;
}

str tunnel_statistics() {
    return str("{\"tunnel_map\":%d,\"fcm_calls\":%d,\"challenges\":%d}",
               format_arg_int(static_cast<int32_t>(tunnel_index().size())),
               format_arg_int(static_cast<int32_t>(fcm_calls().size())),
               format_arg_int(static_cast<int32_t>(challenge_map().size())));
}

std::vector<int32_t> forget_tunnel_connection(int32_t id) {
    std::vector<int32_t> relayed;
    for (auto it = tunnel_index().begin(); it != tunnel_index().end();) {
        if (it->second == id || it->first.first == id) {
            if (it->first.first == id) relayed.push_back(it->second);
            it = tunnel_index().erase(it);
        } else {
            ++it;
        }
    }
    return relayed;
}
