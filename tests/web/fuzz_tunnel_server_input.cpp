// Fuzz target for what a relay sends over a tunnel connection: outer frames
// of every type with their inner frames, fed in reads of a length byte b
// and then 97 * b + 1 bytes (or what is left).  After every read the
// clients stay within their cap and every index entry names a live
// connection.  The filter's lists and the connections are emptied for
// every input.
#include <cstdint>
#include <cstdlib>

#include "net/tcp_socket.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http_request.h"
#include "web/installs.h"
#include "web/streams/tunnel_connections.h"
#include "web/streams/tunnel_server.h"

namespace {
void drop(int32_t, const ip_adr&, const str&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        init_settings();
        install_web();
        return true;
    }();
    (void)installed;
    if (size > 1 << 20) return 0;
    ipfilter_reset_for_test();
    // Far above the ids the virtual connections take from the counter.
    const int32_t tunnel_id = 1 << 30;
    http_request& t = connection_map()[tunnel_id];
    t.connection_id = tunnel_id;
    t.protocol = listener_protocol::tunnel;
    t.peer = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 40000);
    set_through_tunnel_sender(drop);
    t.socket.attach_tunnel(999, t.peer, t.peer);
    set_through_tunnel_sender(tunnel_send_stream);
    size_t at = 0;
    while (at < size) {
        size_t n = static_cast<size_t>(data[at++]) * 97 + 1;
        if (n > size - at) n = size - at;
        http_request* tunnel = find_connection(tunnel_id);
        if (!tunnel) abort();
        tunnel->input += str(data + at, static_cast<int>(n));
        at += n;
        process_tunnel(*tunnel, 0);
        if (static_cast<int32_t>(tunnel_index().size()) > tunnel_peer_limit) abort();
        for (const auto& [key, id] : tunnel_index())
            if (!find_connection(id)) abort();
    }
    while (!connection_map().empty()) connection_map().erase(connection_map().begin());
    tunnel_index().clear();
    return 0;
}
