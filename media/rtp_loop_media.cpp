// The media side of the RTP thread's loop (rtp_loop_media.h).
#include "media/rtp_loop_media.h"

#include <algorithm>
#include <vector>

#include "channel/reports.h"
#include "channel/rtp_thread.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/moh_source.h"
#include "net/stun.h"

namespace {

constexpr int receive_buffer_size = 65536;

// The role of a socket in the event set.
enum class media_socket : uint8_t {
    rtp4,
    rtcp4,
    rtp6,
    rtcp6,
    relay_rtp,
    relay_rtcp,
    t38_4,
    t38_6,
    audio_in4,
    audio_in6,
    multicast,
};

// Role, owner (port index or the audio input's UDP port), key (m-line of a
// relay pair) and descriptor, packed as 8, 16, 16 and 24 bits.
uint64_t media_token(media_socket role, int32_t owner, int32_t key, int fd) {
    return uint64_t{static_cast<uint8_t>(role)} << 56 | uint64_t{static_cast<uint16_t>(owner)} << 40 |
           uint64_t{static_cast<uint16_t>(key)} << 24 | (static_cast<uint64_t>(fd) & 0xFFFFFF);
}
media_socket token_role(uint64_t t) { return static_cast<media_socket>(t >> 56); }
int32_t token_owner(uint64_t t) { return static_cast<int32_t>(t >> 40 & 0xFFFF); }
int32_t token_key(uint64_t t) { return static_cast<int32_t>(t >> 24 & 0xFFFF); }
int token_fd(uint64_t t) { return static_cast<int>(t & 0xFFFFFF); }

void watch(udp_socket& socket, media_socket role, int32_t owner, int32_t key) {
    if (socket.is_open()) socket.watch(rtp_event_set(), media_token(role, owner, key, socket.fd()));
}

bool listed_port_in_use(int32_t i) {
    return i >= 0 && i < call_port_count && call_ports[static_cast<size_t>(i)].index == i;
}

// The socket of the port that the token names, while it is still the
// token's descriptor; null otherwise.
udp_socket* port_socket(call_port& p, uint64_t token) {
    udp_socket* s = nullptr;
    switch (token_role(token)) {
        case media_socket::rtp4:
            s = &p.rtp_socket;
            break;
        case media_socket::rtcp4:
            s = &p.rtcp_socket;
            break;
        case media_socket::rtp6:
            s = &p.rtp_socket6;
            break;
        case media_socket::rtcp6:
            s = &p.rtcp_socket6;
            break;
        case media_socket::relay_rtp:
        case media_socket::relay_rtcp: {
            auto it = p.relay_sockets.find(token_key(token));
            if (it == p.relay_sockets.end()) return nullptr;
            s = token_role(token) == media_socket::relay_rtp ? &it->second.rtp : &it->second.rtcp;
            break;
        }
        case media_socket::t38_4:
            s = &p.t38_socket;
            break;
        case media_socket::t38_6:
            s = &p.t38_socket6;
            break;
        case media_socket::audio_in4:
        case media_socket::audio_in6:
        case media_socket::multicast:
            return nullptr;
    }
    return s->is_open() && (s->fd() & 0xFFFFFF) == token_fd(token) ? s : nullptr;
}

struct datagram_reader {
    char* buffer;
    str data;
    ip_adr source;
    void read(udp_socket& socket) { socket.receive_into(data, source, buffer, receive_buffer_size); }
};

// The receive time handed to the port: the kernel's stamp when the port
// measures quality or captures, else the end of the wait.
uint64_t media_receive_time(call_port& p, udp_socket& rtp, uint64_t t2) {
    if (p.rtcp_xr || p.capturing()) return rtp.receive_time(t2);
    return t2;
}

// One datagram to `to` from the local address `from` (empty: the kernel's
// choice), the socket's own destination left as it is.
void send_and_capture(call_port& p, udp_socket& socket, const str& message, const ip_adr& to, const str& from) {
    socket.send_to(message, to, from);
    if (p.capturing()) p.pcap_add_rtp(message, p.local_rtp_adr, to, clock_ns());
}

void log_failed_check(call_port& p, const char* what) {
    if (p.log_wanted(log_category::media, 9)) p.log_line(log_category::media, 9, str(what, format_arg_int(p.index)));
}

// Answers an accepted Binding request and sends the triggered check, both
// from the local address the request was sent to (a browser port's socket
// tells it), since the far end takes answers only from the address it
// checked.  The first check, and a nominating one (USE-CANDIDATE, RFC 8445
// section 7.3.1.5) of another path on a port that follows its far end,
// name where the port's media goes and the address it leaves from.  To a
// controlled far end the triggered check nominates that path alone: such
// a far end (a browser answering the port's offer) sends on the pair
// nominated to it, and given several to choose from could pick one whose
// datagrams (its DTLS handshake among them) the port drops as foreign.
void answer_binding_request(call_port& p, udp_socket& socket, const stun_message& request, const ip_adr& source) {
    bool ipv6 = source.address.length() == 16;
    stun_message answer(stun_binding_success, request.transaction_id, true);
    answer.slots[stun_slot::username] = request.slots[stun_slot::username];
    answer.slots[stun_slot::ice_controlled] = str("12345678");
    answer.slots[stun_slot::xor_mapped_address] = xor_mapped_address_value(source, request.transaction_id, ipv6);
    answer.set_integrity_key(p.ice_pwd_local);
    answer.request_fingerprint();
    str answer_bytes = answer.serialise();

    const str local = socket.last_local_address();
    const ip_adr noted = socket.destination();
    const str noted_source = socket.source();
    // The port's path: a browser port keeps the other family's socket
    // open without a destination, and a check there is no first one.
    const bool path_set = p.sending_sockets() > 0;
    const bool nominated = !request.slots[stun_slot::use_candidate].empty() && (p.symmetric_rtp || p.is_webrtc);
    const bool taken = !path_set || (nominated && (!(noted == source) || noted_source != local));
    const bool on_path = taken || (noted == source && noted_source == local);
    if (taken) {
        p.note_media_source(source, clock_ns());
        if (!local.empty()) p.local_rtp_adr = ip_adr::from_bytes(local, socket.local_port());
        socket.set_destination(source);
        socket.set_source(local);
    }
    send_and_capture(p, socket, answer_bytes, source, local);

    stun_message check(stun_binding_request, str(), true);
    check.slots[stun_slot::username] = p.ice_ufrag_remote + str(":") + p.ice_ufrag_local;
    if (!request.slots[stun_slot::ice_controlled].empty() && on_path) check.slots[stun_slot::use_candidate] = str("1");
    check.set_integrity_key(p.ice_pwd_remote);
    check.request_fingerprint();
    send_and_capture(p, socket, check.serialise(), source, local);
}

// The end of the last wait whose ready sockets were served.
uint64_t last_served_wait_end = 0;

// The datagrams a socket that fell behind still holds, read at once.
udp_waiting& waiting_datagrams() {
    static no_destroy<udp_waiting> batch;
    return batch.value;
}

// One datagram of a port's RTP socket; false when it started DTLS.
bool serve_rtp_datagram(call_port& p, udp_socket& rtp, datagram_reader& r, uint64_t t2, uint64_t& when) {
    when = media_receive_time(p, rtp, t2);
    if (check_ice_datagram(p, rtp, r.data, r.source, when) == media_datagram_use::dtls_start) return false;
    p.on_rtp(r.data, r.source, when);
    return true;
}

// A media RTP socket of the port: false when a datagram started DTLS and
// the rest of the port waits for the next pass.  A datagram stamped before
// the last served wait ended was already waiting then, behind the one that
// pass read: the socket fell behind (a stall, a burst), and what else it
// holds is read in one call and served in order now rather than one a
// pass.  Not while the port's DTLS may still start (its next datagrams wait
// for the pass after the start), nor for a port that takes no stamps.
bool serve_media_rtp(call_port& p, udp_socket& rtp, uint64_t token, datagram_reader& r, uint64_t t2) {
    uint64_t when = 0;
    if (!serve_rtp_datagram(p, rtp, r, t2, when)) return false;
    const bool stamped = p.rtcp_xr || p.capturing();
    const bool dtls_may_start = !p.dtls_started && (!p.ice_pwd_local.empty() || !p.ice_pwd_remote.empty());
    if (!stamped || dtls_may_start || when >= last_served_wait_end) return true;
    udp_waiting& batch = waiting_datagrams();
    rtp.receive_waiting(batch);
    // A datagram may close the socket or free the port: the rest go with it.
    while (listed_port_in_use(token_owner(token)) && port_socket(p, token) == &rtp &&
           rtp.take_waiting(batch, r.data, r.source))
        if (!serve_rtp_datagram(p, rtp, r, t2, when)) return false;
    return true;
}

// One socket of a relayed m-line: the datagram goes unchanged to the same
// m-line of every connected port.
void serve_relay_socket(call_port& p, int32_t key, relay_socket_pair& pair, bool is_rtp, datagram_reader& r,
                        uint64_t t2) {
    if (r.data.empty()) return;
    if (!relay_datagram_plausible(p, key, r.data, is_rtp)) return;
    uint64_t quiet = media_source_quiet_ns(p.rtp_timeout);
    bool taken = is_rtp ? relay_follow_rtp_source(pair, p.index, r.source, t2, quiet)
                        : relay_follow_rtcp_source(pair, p.index, r.source, t2, quiet);
    if (!taken) {
        p.drop_foreign_media(r.data, r.source);
        return;
    }
    p.last_media_time = t2;
    if (is_rtp) {
        p.rx_packets += 1;
        p.rx_octets += static_cast<uint32_t>(r.data.length());
    }
    udp_socket& in = is_rtp ? pair.rtp : pair.rtcp;
    ip_adr local = p.local_rtp_adr;
    local.port = in.local_port();
    if (p.capturing()) p.pcap_add_rtp(r.data, r.source, local, t2);
    for (int32_t q : port_snapshot(p.peers)) {
        if (!listed_port_in_use(q)) continue;
        call_port& peer = call_ports[static_cast<size_t>(q)];
        peer.tx_packets += 1;
        peer.tx_octets += static_cast<uint32_t>(r.data.length() - 12);
        peer.last_media_time = t2;
        auto it = peer.relay_sockets.find(key);
        if (it == peer.relay_sockets.end()) continue;
        udp_socket& out = is_rtp ? it->second.rtp : it->second.rtcp;
        const ip_adr& dest = is_rtp ? it->second.rtp_dest : it->second.rtcp_dest;
        if (dest.is_empty()) continue;
        out.set_destination(dest);
        out.send(r.data);
        if (p.capturing()) p.pcap_add_rtp(r.data, local, dest, t2);
    }
}

// One ready socket of a port.  False when the datagram started DTLS: the
// port's other sockets wait for the next pass.
bool serve_port_socket(call_port& p, udp_socket& socket, uint64_t token, datagram_reader& r, uint64_t t2) {
    const media_socket role = token_role(token);
    const bool family_unused = ((role == media_socket::rtp4 || role == media_socket::rtcp4) && !p.use_ipv4) ||
                               ((role == media_socket::rtp6 || role == media_socket::rtcp6) && !p.use_ipv6);
    if (family_unused) {
        socket.unwatch();
        return true;
    }
    r.read(socket);
    switch (role) {
        case media_socket::rtp4:
        case media_socket::rtp6:
            return serve_media_rtp(p, socket, token, r, t2);
        case media_socket::rtcp4:
            p.on_rtcp(r.data, r.source, media_receive_time(p, p.rtp_socket, t2));
            return true;
        case media_socket::rtcp6:
            p.on_rtcp(r.data, r.source, media_receive_time(p, p.rtp_socket6, t2));
            return true;
        case media_socket::relay_rtp:
        case media_socket::relay_rtcp: {
            auto it = p.relay_sockets.find(token_key(token));
            if (it != p.relay_sockets.end())
                serve_relay_socket(p, token_key(token), it->second, role == media_socket::relay_rtp, r, t2);
            return true;
        }
        case media_socket::t38_4:
        case media_socket::t38_6:
            p.receive_t38(r.data, r.source, t2);
            return true;
        case media_socket::audio_in4:
        case media_socket::audio_in6:
        case media_socket::multicast:
            return true;
    }
    return true;
}

void serve_audio_input(uint64_t token, datagram_reader& r) {
    auto it = rtp_audio_streams().find(token_owner(token));
    if (it == rtp_audio_streams().end()) return;
    rtp_audio_stream& stream = it->second;
    udp_socket& s = token_role(token) == media_socket::audio_in4 ? stream.socket : stream.socket6;
    if (!s.is_open() || (s.fd() & 0xFFFFFF) != token_fd(token)) return;
    r.read(s);
    stream.on_rtp(r.data, r.source);
}

// Multicast sockets only send: what arrives is read and dropped.
void drain_multicast(uint64_t token, datagram_reader& r) {
    for (std::list<udp_socket>* list : {&multicast_sockets4, &multicast_sockets6})
        for (udp_socket& s : *list)
            if (s.is_open() && (s.fd() & 0xFFFFFF) == token_fd(token)) {
                r.read(s);
                return;
            }
}

}  // namespace

str xor_mapped_address_value(const ip_adr& source, const str& transaction_id, bool ipv6) {
    str mask = stun_u32_bytes(stun_magic_cookie);
    if (ipv6) mask += transaction_id;
    str address = source.address;
    int n = ipv6 ? 16 : 4;
    str xored;
    for (int i = 0; i < n; ++i) xored += static_cast<char>(address.at(i) ^ mask.at(i));
    return stun_address_value(ipv6 ? 2 : 1, xored, (source.port ^ 0x2112) & 0xFFFF);
}

media_datagram_use check_ice_datagram(call_port& p, udp_socket& socket, const str& datagram, const ip_adr& source,
                                      uint64_t receive_time) {
    if (p.proxy_mode || datagram.length() < 8 || datagram.at(0) > 1) return media_datagram_use::media;
    stun_message m;
    m.parse(datagram, true);
    bool cookie = stun_has_magic_cookie(datagram);
    bool fingerprint = m.check_fingerprint();
    // An empty password is no key: a check signed with it proves nothing.
    bool integrity = (!p.ice_pwd_local.empty() && m.check_integrity(p.ice_pwd_local)) ||
                     (!p.ice_pwd_remote.empty() && m.check_integrity(p.ice_pwd_remote));
    if (!cookie) {
        log_failed_check(p, "Port %d: STUN binding has wrong cookie");
    } else if (!fingerprint) {
        log_failed_check(p, "Port %d: STUN binding fingerprint failed");
    } else if (!integrity) {
        log_failed_check(p, "Port %d: STUN binding integrity check failed");
    } else if (m.type == stun_binding_request) {
        answer_binding_request(p, socket, m, source);
    } else if (m.type == stun_binding_success && !p.dtls_started) {
        report_dtls_output(p.call_id, str("dtlsstart"), str());
        p.dtls_started = true;
        if (p.capturing()) p.pcap_add_rtp(datagram, source, p.local_rtp_adr, receive_time);
        return media_datagram_use::dtls_start;
    }
    return media_datagram_use::media;
}

void watch_port_sockets(call_port& p) {
    const int32_t i = p.index;
    watch(p.rtp_socket, media_socket::rtp4, i, 0);
    watch(p.rtcp_socket, media_socket::rtcp4, i, 0);
    watch(p.rtp_socket6, media_socket::rtp6, i, 0);
    watch(p.rtcp_socket6, media_socket::rtcp6, i, 0);
    for (auto& [key, pair] : p.relay_sockets) {
        // An m-line index beyond the token's field is not polled.
        if (key < 0 || key > 0xFFFF) continue;
        watch(pair.rtp, media_socket::relay_rtp, i, key);
        watch(pair.rtcp, media_socket::relay_rtcp, i, key);
    }
    watch(p.t38_socket, media_socket::t38_4, i, 0);
    watch(p.t38_socket6, media_socket::t38_6, i, 0);
}

void watch_audio_stream(rtp_audio_stream& stream) {
    watch(stream.socket, media_socket::audio_in4, stream.port, 0);
    watch(stream.socket6, media_socket::audio_in6, stream.port, 0);
}

void watch_multicast_sockets() {
    for (std::list<udp_socket>* list : {&multicast_sockets4, &multicast_sockets6})
        for (udp_socket& s : *list) watch(s, media_socket::multicast, 0, 0);
}

void serve_media_sockets(const event_set& set, int ready, uint64_t receive_time) {
    srv_run_mutex.must_own("serve_media_sockets", 1);
    char buffer[receive_buffer_size];
    datagram_reader r{buffer, str(), ip_adr()};
    // Ports whose DTLS started in this pass: their other sockets wait.
    std::vector<int32_t> dtls_started;
    for (int n = 0; n < ready; ++n) {
        const uint64_t token = set.token(n);
        const media_socket role = token_role(token);
        if (role == media_socket::audio_in4 || role == media_socket::audio_in6) {
            serve_audio_input(token, r);
            continue;
        }
        if (role == media_socket::multicast) {
            drain_multicast(token, r);
            continue;
        }
        const int32_t i = token_owner(token);
        if (!listed_port_in_use(i)) continue;
        if (std::find(dtls_started.begin(), dtls_started.end(), i) != dtls_started.end()) continue;
        call_port& p = call_ports[static_cast<size_t>(i)];
        udp_socket* socket = port_socket(p, token);
        if (!socket) continue;
        if (!serve_port_socket(p, *socket, token, r, receive_time)) dtls_started.push_back(i);
    }
    last_served_wait_end = receive_time;
}
