// Fuzz target for the input of a CSTA connection: the bytes of one
// connection fed in reads of a length byte b and then 31 * b + 1 bytes (or
// what is left).  After every read the input left is less than a frame, or
// the connection closed with nothing left; every answer written is a whole
// frame.  The connections are emptied for every input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/tcp_socket.h"
#include "system/registry.h"
#include "web/csta_frames.h"
#include "web/csta_link.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {
std::string written;
void collect(int32_t, const ip_adr&, const str& data) { written.append(data.view()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        init_settings();
        install_web();
        set_through_tunnel_sender(collect);
        return true;
    }();
    (void)installed;
    if (size > 1 << 20) return 0;
    written.clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.protocol = listener_protocol::csta;
    c.peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 40000);
    c.socket.attach_tunnel(2, c.peer, c.peer);
    size_t at = 0;
    while (at < size && !c.closed) {
        size_t n = static_cast<size_t>(data[at++]) * 31 + 1;
        if (n > size - at) n = size - at;
        c.input += str(data + at, static_cast<int>(n));
        at += n;
        process_csta(c);
        if (c.closed ? !c.input.empty() : c.input.length() > 65535 + csta_header_length) abort();
    }
    for (size_t i = 0; i < written.size();) {
        if (written.size() - i < 8) abort();
        size_t n = static_cast<uint8_t>(written[i + 2]) << 8 | static_cast<uint8_t>(written[i + 3]);
        if (n < 8 || n > written.size() - i) abort();
        i += n;
    }
    connection_map().clear();
    return 0;
}
