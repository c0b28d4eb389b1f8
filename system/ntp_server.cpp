/*
 * Answers NTP client requests from the system clock, with one UDP socket per address family.
 * ntp_open_sockets opens them on the configured port, and ntp_answer turns a received packet into
 * a reply through ntp_reply and sends it from the socket matching the sender's family.
 */
#include "system/ntp_server.h"

#include "core/clock.h"
#include "core/no_destroy.h"
#include "net/host_address.h"
#include "net/net_settings.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {
constexpr int32_t ntp_packet_length = 48;
constexpr int32_t ntp_transmit_offset = 40;
constexpr uint8_t ntp_mode_client = 3;
// Seconds from 1900-01-01 to 1970-01-01.
constexpr uint64_t ntp_epoch_offset = 2208988800u;
// 2^32 / 1000, rounded down: a millisecond as a binary fraction.
constexpr uint64_t ntp_fraction_per_ms = 4294967u;

// Both sockets are constructed together at the first call, whichever is asked for.
udp_socket& ntp_socket_storage(int which) {
    static no_destroy<udp_socket> sockets[2];
    return sockets[which].value;
}

void put_ntp_u32(str& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}
}  // namespace

udp_socket& ntp_socket4() { return ntp_socket_storage(0); }
udp_socket& ntp_socket6() { return ntp_socket_storage(1); }

void ntp_open_sockets() {
    str text;
    ctrl_read_registry(setting_ip_ntp_port, text);
    // A port setting that is not an integer leaves both sockets unopened.
    if (!text.is_integer()) return;
    int32_t port = text.to_int();
    if (net_ipv4_enabled) ntp_socket4().open(port, str(static_cast<unsigned char>(0), 4));
    if (net_ipv6_enabled) ntp_socket6().open(port, str(static_cast<unsigned char>(0), 16));
}

// Eight bytes, big-endian: seconds since 1900, then the binary fraction. For ms = 1500 these are
// 2208988801 and 500 × 4294967 = 2147483500, just under half of 2^32. The largest fraction, for
// 999 ms, still fits 32 bits.
str ntp_timestamp(uint64_t ms) {
    str out;
    put_ntp_u32(out, static_cast<uint32_t>(ms / 1000 + ntp_epoch_offset));
    put_ntp_u32(out, static_cast<uint32_t>(ms % 1000 * ntp_fraction_per_ms));
    return out;
}

// Returns an empty string for a short packet or a mode other than client. The reference id must be
// four bytes, or the later fields shift and the reply is no longer 48 bytes.
str ntp_reply(const str& request, uint64_t ms, const str& reference_id) {
    if (request.length() < ntp_packet_length || (request.at(0) & 7) != ntp_mode_client) return str();
    str now = ntp_timestamp(ms);
    str reply;
    reply += static_cast<char>(0x1C);  // leap 0, version 3, mode 4 (server)
    reply += static_cast<char>(2);     // stratum
    reply += static_cast<char>(0);     // poll
    reply += static_cast<char>(0xEE);  // precision 2^-18 s
    put_ntp_u32(reply, 0);                          // root delay
    put_ntp_u32(reply, 0);                          // root dispersion
    reply += reference_id;
    reply += now;                                         // reference time
    reply += request.substr(ntp_transmit_offset, 8);          // originate: the client's transmit time
    reply += now;                                         // receive
    reply += now;                                         // transmit
    return reply;
}

void ntp_answer(const str& request, const ip_adr& source) {
    location_scope scope("NTP server");
    str local = get_ip_adr(source.address);
    // Any length other than four bytes is replaced by a four-character text, which keeps the
    // field's width.
    str reference = local.length() == 4 ? local : str("IPv6");
    str reply = ntp_reply(request, now_ms(), reference);
    if (reply.empty()) return;
    udp_socket& socket = source.address.length() == 16 ? ntp_socket6() : ntp_socket4();
    socket.set_destination(source);
    socket.send(reply);
}
