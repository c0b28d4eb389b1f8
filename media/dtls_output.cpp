// Command 26: DTLS output of a browser call for its call port.
#include "media/dtls_output.h"

#include <cstdint>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "media/call_port/call_port_table.h"

namespace {
// Carries out the three actions the control half can order for a call port's DTLS: sending a
// datagram, installing SRTP keys and ending the port's DTLS start reports. The command resolves
// the port first, then reads the action and its data, and the send action goes through one helper
// for each address family. A socket that is unused, closed or without a destination drops the
// data, which is not queued.
void send_on(call_port& port, udp_socket& socket, bool in_use, const str& data) {
    if (!in_use || !socket.is_open() || socket.destination().is_empty()) return;
    socket.send(data);
    const ip_adr local = socket.source().empty() ? socket.local_address_towards(socket.destination().address)
                                                 : ip_adr::from_bytes(socket.source(), socket.local_port());
    port.pcap_add_rtp(data, local, socket.destination());
}
}  // namespace

void soap_wrtc_dtls_output(const str& payload) {
    msg_fields f(payload);
    int32_t index = lookup_index(f.text(msg_tag::port));
    // Checked before the table is indexed, in both directions: a negative index cast to size_t
    // would become a huge one.
    if (index < 0 || index >= static_cast<int32_t>(call_ports.size())) return;
    call_port& port = call_ports[static_cast<size_t>(index)];
    str action = f.text(msg_tag::kind);
    str data = f.text(msg_tag::text);
    if (action == "send") {
        send_on(port, port.rtp_socket, port.use_ipv4, data);
        send_on(port, port.rtp_socket6, port.use_ipv6, data);
    } else if (action == "keys") {
        str role = f.text(msg_tag::dtls_role);
        if (port.log_wanted(log_category::media, 7))
            port.log_line(log_category::media, 7,
                          str("Port %d: Set DTLS SRTP key for %s", format_arg_int(index), format_arg_str(role)));
        // The profile number comes as decimal text; the port takes the two
        // bytes of the DTLS-SRTP extension (RFC 5764 section 4.1.2).
        uint32_t number = f.to_unsigned(msg_tag::srtp_profile);
        // High byte first: profile 1 becomes the bytes 00 01, and bits above the low 16 are
        // dropped. The string is built byte by byte because it may hold a zero byte.
        str profile;
        profile += static_cast<char>((number >> 8) & 0xff);
        profile += static_cast<char>(number & 0xff);
        port.set_srtp_keys(data, profile, f.text(msg_tag::key_parameters), role);
    } else if (action == "reset") {
        if (port.log_wanted(log_category::media, 7))
            port.log_line(log_category::media, 7, str("Port %d: Reset SRTP key", format_arg_int(index)));
        port.dtls_started = true;
    }
}
