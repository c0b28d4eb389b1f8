/*
 * Cuts the byte stream of a connection into SIP messages and posts them, and writes outgoing
 * packets to the same connection. Each round of the receive loop removes keep-alive bytes, then a
 * STUN message, then a SIP message, and a partial message stays in the connection's input for the
 * next call. Receiving and closing build the same key from transport and connection id, so a close
 * can be matched to the packets before it.
 */
#include "web/streams/sip_stream.h"

#include "channel/sip_handover.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/shared_words.h"
#include "net/host_address.h"
#include "sip/sip_receive.h"
#include "sip/sip_transmit.h"
#include "sip/packet_log.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"

namespace {
constexpr int stun_header_length = 20;

bool is_keep_alive_byte(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The length of a whole STUN message at the front of the buffer, or 0.
int stun_length(const str& buffer) {
    if (buffer.length() < stun_header_length) return 0;
    // SIP text starts with a printable character, so a first byte of 0 or 1 cannot be the start of
    // a SIP message.
    if ((buffer.at(0) != 0 && buffer.at(0) != 1) || buffer.at(1) == 0) return 0;
    // The length field leaves out the 20 header bytes: bytes 1 and 44 give 256 + 44 + 20 = 320.
    // The casts keep bytes above 127 from counting as negative.
    int length = static_cast<uint8_t>(buffer.at(2)) * 256 + static_cast<uint8_t>(buffer.at(3)) + stun_header_length;
    return buffer.length() >= length ? length : 0;
}

// The end of a connection whose input cannot be served: nothing more is
// read or written, and the idle timer removes it at once.
void close_stream(http_request& c) {
    c.input.clear();
    c.socket.release();
    c.closed = true;
    c.set_idle_timeout(0, true);
}

const str& transport_of(const http_request& c) { return c.is_tls ? tls_str : tcp_str; }
}  // namespace

void receive_sip_stream(http_request& c) {
    ip_adr peer = c.socket.peer_address();
    // Taken once per call and used again below for each message found in the buffer.
    ipfilter_verdict verdict = ipfilter_check(peer, ipfilter_transport::sip_stream);
    if (verdict == ipfilter_verdict::black) {
        close_stream(c);
        return;
    }
    while (!c.input.empty()) {
        int blanks = 0;
        while (blanks < c.input.length() && is_keep_alive_byte(c.input.at(blanks))) ++blanks;
        if (blanks > 0) {
            if (log_enabled(log_category::sip, 9))
                log_add_message_global(log_category::sip, 9, 0,
                                       str("SIP: %d bytes from %s", format_arg_int(blanks),
                                           format_arg_str(peer.to_string())),
                                       hex_encode(c.input.left(blanks), false));
            c.input = c.input.mid(blanks);
            if (c.input.empty()) return;
        }
        if (int stun = stun_length(c.input)) {
            c.input = c.input.mid(stun);
            continue;
        }
        bool bad_length = false;
        str m = message_complete(c.input, 1, &bad_length);
        if (m.empty()) {
            // Reached only when no whole message could be cut, so a large buffer of complete
            // messages is worked off first and does not close the connection.
            if (bad_length || c.input.length() > sip_stream_limit) close_stream(c);
            return;
        }
        // Also drops whatever stands before the message's start. The input is shortened before the
        // message is posted, so every round makes progress.
        c.input = c.input.mid(message_start(c.input) + m.length());
        ip_adr local = c.socket.local_address();
        post_sip_packet(str("%s:%d", format_arg_str(transport_of(c)), format_arg_int(c.connection_id)), m, peer, local,
                        transport_of(c), str());
        // Only a peer on no list is counted; one with any other verdict has its messages posted
        // but never reported.
        if (verdict != ipfilter_verdict::none) continue;
        int32_t weight = sip_failure_weight(m);
        if (weight > 0)
            report_failed_authentication(clock_ns(), peer, weight, ipfilter_transport::sip_stream, str("SIP"), m);
    }
}

void send_sip_tcp(http_request& c, int32_t domain, int32_t index, const str& items, const str& media_port) {
    ip_adr peer = c.socket.peer_address();
    ip_adr local = c.socket.local_address();
    // Must come before prepare_sip_tx, which gets this address for the packet; the log line then
    // shows the same one.
    local.address = get_ip_replacement(peer.address, local);
    str method;
    str packet = prepare_sip_tx(items, local, media_port, transport_of(c), method);
    c.send(packet);
    log_sip_packet(domain, index, sip_log_text(c.is_tls, packet), method, "Tx", local, peer);
}

void sip_stream_closed(http_request& c) {
    const str& transport = transport_of(c);
    // Uses the addresses stored in the connection and not those of the socket, which close_stream
    // may already have released.
    post_sip_packet(str("%s:%d", format_arg_str(transport), format_arg_int(c.connection_id)), str(), c.peer, c.local, transport,
                    str());
}
