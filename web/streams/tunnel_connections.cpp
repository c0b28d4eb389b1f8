/*
 * Gives each tunnelled peer a web connection of its own and passes the data from its frames to the
 * relayed_input service. The shared map leads from the peer's address bytes to a connection id:
 * the first payload with data opens the connection, later ones reach it through the map, and one
 * without data removes it.
 */
#include "web/streams/tunnel_connections.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "net/plain_client.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"
#include "web/http_request.h"

namespace {

// Only an empty setting takes the fallback; a stored "0" is returned as 0.
int32_t tunnel_setting_number(int index, int32_t fallback) {
    str text;
    ctrl_read_registry(index, text);
    return text.empty() ? fallback : text.to_int();
}

}  // namespace

std::map<str, int32_t>& tunnelled_connections() {
    static no_destroy<std::map<str, int32_t>> peers;
    return peers.value;
}

void accept_tunnelled_connection(const str& client_key, int32_t type, const str& payload, uint64_t now_ns) {
    str rest = payload, data, part;
    ip_adr peer, local;
    int32_t inner = 0;
    // The parts may come in any order. A repeated kind replaces the earlier one, and kinds other
    // than 1, 2 and 3 are skipped.
    while (parse_tunnel_frame(rest, inner, part)) {
        if (inner == 1) data = part;
        if (inner == 2) peer = tunnel_address(part);
        if (inner == 3) local = tunnel_address(part);
    }
    str key = tunnel_address_bytes(peer);
    auto known = tunnelled_connections().find(key);
    if (known == tunnelled_connections().end()) {
        // No data means the end of a connection, and this peer has none open.
        if (data.empty()) return;
        ipfilter_verdict listed = ipfilter_check(peer, ipfilter_transport::http);
        int32_t limit = tunnel_setting_number(setting_http_threads, 1000);
        int32_t open = static_cast<int32_t>(connection_map().size());
        if (listed == ipfilter_verdict::black) {
            int32_t keep = tunnel_setting_number(setting_max_tcp_keep, 1000);
            // The time shrinks as connections fill up: with keep 1000, limit 1000 and 250 open it
            // is 1000 * 750 / 1000 = 750. The product is formed in 64 bits so that large settings
            // do not overflow, and a limit of 0 or less never reaches the division.
            int32_t hold = limit <= 0 ? 0 : static_cast<int32_t>(int64_t{keep} * (limit - open) / limit);
            log_message(log_category::webserver, 8, "Accepted connection from blacklisted address %s for %d ms",
                        format_arg_str(peer.to_string()), format_arg_int(hold));
            return;
        }
        // Two bounds apply: one on tunnelled peers, one on connections of every sort. A limit of 0
        // refuses every new peer.
        if (static_cast<int32_t>(tunnelled_connections().size()) >= tunnel_peer_limit || open >= limit) {
            log_message(log_category::webserver, 3, "Tunnelled connection from %s dropped: %d connections open",
                        format_arg_str(peer.to_string()), format_arg_int(open));
            return;
        }
        int32_t id = take_connection_id();
        http_request& r = connection_map()[id];
        r.connection_id = id;
        r.protocol = listener_protocol::web;
        r.is_tls = type == 5;
        r.socket.attach_tunnel_client(client_key, peer, local);
        r.peer = peer;
        r.local = local;
        tunnelled_connections()[key] = id;
        log_message(log_category::webserver, 9, "Accept connection %d from %s", format_arg_int(id),
                    format_arg_str(ip_bytes_to_string(peer.address, true)));
        r.set_timeout(tunnel_setting_number(setting_web_timeout, 60));
        // The iterator still marks the end from the failed search, so it is fetched again for the
        // code shared with known peers.
        known = tunnelled_connections().find(key);
    }
    int32_t id = known->second;
    auto connection = connection_map().find(id);
    // The connection went away while its map entry stayed. The entry and this payload are dropped,
    // and the peer's next data opens a new connection.
    if (connection == connection_map().end()) {
        tunnelled_connections().erase(known);
        return;
    }
    if (data.empty()) {
        remove_http(id);
        return;
    }
    connection->second.set_timeout(0);
    if (auto input = web_connection_services().relayed_input) input(connection->second, data, now_ns);
}

// The map is keyed by address, so the id has to be searched for. An id that is not tunnelled
// changes nothing. The return directly after the erase matters, as the iterator is no longer
// valid.
void forget_tunnelled_connection(int32_t id) {
    for (auto it = tunnelled_connections().begin(); it != tunnelled_connections().end(); ++it)
        if (it->second == id) {
            tunnelled_connections().erase(it);
            return;
        }
}
