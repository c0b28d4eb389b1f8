/*
 * Fills the logging service's table of network operations with UDP sockets passed as untyped
 * pointers: open_socket creates one, send_datagram uses it and close_socket deletes it.
 */
#include "system/syslog_transport.h"

#include "core/syslog.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

namespace {

// The address is raw bytes: 16 of them select IPv6, any other length the four zero bytes of IPv4.
void* open_socket(const str& address, int32_t port) {
    auto* s = new udp_socket;
    // Any port of the unspecified local address of the destination's family.
    if (!s->open(0, str(static_cast<unsigned char>(0), address.length() == 16 ? 16 : 4), true)) {
        // The caller gets only null and could not free the socket itself.
        delete s;
        return nullptr;
    }
    s->set_destination(ip_adr::from_bytes(address, port));
    return s;
}

bool send_datagram(void* socket, const str& text, int n) {
    return static_cast<udp_socket*>(socket)->send_prefix(text, n);
}

void close_socket(void* socket) { delete static_cast<udp_socket*>(socket); }

const syslog_network_ops ops = {split_host, split_port, parse_ip_address, open_socket, send_datagram, close_socket};

}  // namespace

const syslog_network_ops* syslog_transport() { return &ops; }
