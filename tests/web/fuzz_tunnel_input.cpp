// Fuzz target for what the tunnel server sends: the tunnel client's frames
// and, inside frames of types 4 and 5, the relay frames of tunnelled web
// connections.  The input is fed in reads of a length byte b and then
// 97 * b + 1 bytes (or what is left), as the tunnel connection delivers
// them.  After every read the relayed peers stay within their cap and every
// tunnelled connection belongs to one relayed peer; a read that closes the
// tunnel (a frame beyond the cap) ends the input.  The filter's lists and
// the connections are emptied for every input.
#include <cstdint>
#include <cstdlib>

#include "net/installs.h"
#include "net/plain_client.h"
#include "system/installs.h"
#include "system/ipfilter.h"
#include "web/http_request.h"
#include "web/installs.h"
#include "web/streams/tunnel_connections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        install_net();
        install_system();
        install_web();
        return true;
    }();
    (void)installed;
    if (size > 1 << 20) return 0;
    ipfilter_reset_for_test();
    plain_client& tunnel = plain_clients()[str("fuzz:80")];
    tunnel.key = str("fuzz:80");
    tunnel.tunnel = true;
    size_t at = 0;
    while (at < size) {
        size_t n = static_cast<size_t>(data[at++]) * 97 + 1;
        if (n > size - at) n = size - at;
        tunnel.state = plain_client_state::connected;
        tunnel.on_input(str(data + at, static_cast<int>(n)));
        at += n;
        if (static_cast<int32_t>(tunnelled_connections().size()) > tunnel_peer_limit) abort();
        for (const auto& [peer, id] : tunnelled_connections())
            if (connection_map().find(id) == connection_map().end()) abort();
        if (tunnel.state != plain_client_state::connected) break;
        if (tunnel.input.length() > tunnel_frame_limit + 4) abort();
    }
    connection_map().clear();
    tunnelled_connections().clear();
    plain_clients().clear();
    return 0;
}
