// Stand-in for the tunnel client with its connection, framing and relayed connections.
#include "net/tunnel_client.h"

#include "core/no_destroy.h"

namespace {
tunnel_client_target& target() {
    static no_destroy<tunnel_client_target> t;
    return t.value;
}
}  // namespace

void start_tunnel_client(const str& host, int32_t port) {
    target().host = host;
    target().port = port;
}

tunnel_client_target tunnel_client_started() { return target(); }
