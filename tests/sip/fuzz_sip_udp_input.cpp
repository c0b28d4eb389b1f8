// Fuzz target for the control half's SIP/UDP input and the placeholder
// filling of its output.  The first byte picks the case:
//  - even: the rest is a datagram from a source on no list.  It is handed
//    over exactly when it is not STUN, longer than 4 bytes and a complete
//    message, and then as it came;
//  - odd: the rest is a header line for insert_replacement.  Filling is one
//    pass: the result is never longer than the text with every 11 bytes
//    grown to the longest value, and a text without "{x-pre-" is unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/message_framing.h"
#include "sip/sip_receive.h"
#include "sip/sip_transmit.h"

namespace {
str last_packet;
int posted = 0;
void record(const str& payload) {
    ++posted;
    last_packet = msg_fields(payload).text(msg_tag::packet);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    static bool installed = [] {
        set_srv_command_handler(srv_command::soap_receive_packet, record);
        return true;
    }();
    (void)installed;
    str rest(data + 1, static_cast<int>(size - 1));
    if (data[0] % 2 == 0) {
        posted = 0;
        ip_adr source = ip_adr::from_bytes(str("\xC0\x00\x02\x05", 4), 5060);
        receive_sip_udp(0, rest, source, ip_adr::from_bytes(str("\xC0\x00\x02\x01", 4), 5060));
        pbxsrv_soap();
        bool stun = rest.length() >= 8 && (rest.at(0) == 0 || rest.at(0) == 1);
        bool expected = !stun && rest.length() > 4 && !message_complete(rest, 1).empty();
        if (posted != (expected ? 1 : 0)) abort();
        if (expected && !(last_packet == rest)) abort();
        return 0;
    }
    ip_adr local =
        ip_adr::from_bytes(str("\x20\x01\x0d\xb8\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 16), 65535);
    str out = insert_replacement(rest, local, str("65534"), str("tls"));
    // The longest value: an IPv6 address in brackets (41 bytes).
    if (out.length() > rest.length() / 11 * 41 + rest.length()) abort();
    if (rest.view().find("{x-pre-") == std::string_view::npos && !(out == rest)) abort();
    return 0;
}
