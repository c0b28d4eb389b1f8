// The outbound tunnel client.
//
// Stand-in for the tunnel client with its connection, framing and relayed connections.
// It only remembers the server it was asked to start on, as the
// listening-port code needs it.
#pragma once

#include <cstdint>

#include "core/str.h"

// Starts (or restarts) the tunnel to the host and port.
void start_tunnel_client(const str& host, int32_t port);

// The host and port of the last start; empty and 0 before the first.
struct tunnel_client_target {
    str host;
    int32_t port = 0;
};
tunnel_client_target tunnel_client_started();
