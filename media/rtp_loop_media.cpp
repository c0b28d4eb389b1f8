// The media side of the RTP thread's loop (rtp_loop_media.h).
#include "media/rtp_loop_media.h"

#include <vector>

#include "channel/reports.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "media/call_port_table.h"
#include "media/media_ports.h"
#include "media/moh_source.h"
#include "net/stun.h"

namespace {

constexpr int receive_buffer_size = 65536;

// The ports of this pass, in Call-ID order, as listed when the sockets
// were added.
std::vector<int32_t>& pass_ports() {
    static std::vector<int32_t>& ports = *new std::vector<int32_t>;
    return ports;
}

bool listed_port_in_use(int32_t i) {
    return i >= 0 && i < call_port_count && call_ports[static_cast<size_t>(i)].index == i;
}

struct datagram_reader {
    char* buffer;
    str data;
    ip_adr source;
    // One datagram of the socket when it is readable; false when it is not.
    bool read(const poll_set& set, udp_socket& socket) {
        if (!set.readable(socket.fd())) return false;
        socket.receive_into(data, source, buffer, receive_buffer_size);
        return true;
    }
};

// The receive time handed to the port: the kernel's stamp when the port
// measures quality or captures, else the end of the wait.
uint64_t media_receive_time(call_port& p, udp_socket& rtp, uint64_t t2) {
    if (p.rtcp_xr || p.capturing()) return rtp.receive_time(t2);
    return t2;
}

void send_and_capture(call_port& p, udp_socket& socket, const str& message, const ip_adr& to) {
    socket.send(message);
    if (p.capturing()) p.pcap_add_rtp(message, p.local_rtp_adr, to, clock_ns());
}

void log_failed_check(call_port& p, const char* what) {
    if (p.log_wanted(log_category::media, 9))
        p.log_line(log_category::media, 9, str(what, format_arg_int(p.index)));
}

// Answers an accepted Binding request and sends the triggered check.
void answer_binding_request(call_port& p, udp_socket& socket, const stun_message& request, const ip_adr& source) {
    bool ipv6 = source.address.length() == 16;
    stun_message answer(stun_binding_success, request.transaction_id, true);
    answer.slots[stun_slot::username] = request.slots[stun_slot::username];
    answer.slots[stun_slot::ice_controlled] = str("12345678");
    answer.slots[stun_slot::xor_mapped_address] = xor_mapped_address_value(source, request.transaction_id, ipv6);
    answer.set_integrity_key(p.ice_pwd_local);
    answer.request_fingerprint();
    str answer_bytes = answer.serialise();

    ip_adr noted = socket.destination();
    bool noted_set = !noted.address.empty() && noted.port != 0;
    if (!noted_set) p.note_media_source(source, clock_ns());
    socket.set_destination(source);
    send_and_capture(p, socket, answer_bytes, source);

    stun_message check(stun_binding_request, str(), true);
    check.slots[stun_slot::username] = p.ice_ufrag_remote + str(":") + p.ice_ufrag_local;
    if (!request.slots[stun_slot::ice_controlled].empty()) check.slots[stun_slot::use_candidate] = str("1");
    check.set_integrity_key(p.ice_pwd_remote);
    check.request_fingerprint();
    send_and_capture(p, socket, check.serialise(), source);
    if (noted_set) socket.set_destination(noted);
}

// A media RTP socket of the port: false when the datagram started DTLS
// and the rest of the port waits for the next pass.
bool serve_media_rtp(call_port& p, udp_socket& rtp, datagram_reader& r, uint64_t t2) {
    uint64_t when = media_receive_time(p, rtp, t2);
    if (check_ice_datagram(p, rtp, r.data, r.source, when) == media_datagram_use::dtls_start) return false;
    p.on_rtp(r.data, r.source, when);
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
    std::vector<int32_t> peers(p.peers.begin(), p.peers.end());
    for (int32_t q : peers) {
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

void serve_port(call_port& p, const poll_set& set, datagram_reader& r, uint64_t t2) {
    struct pair_ref {
        bool in_use;
        udp_socket* rtp;
        udp_socket* rtcp;
    };
    const pair_ref pairs[] = {{p.use_ipv4, &p.rtp_socket, &p.rtcp_socket},
                              {p.use_ipv6, &p.rtp_socket6, &p.rtcp_socket6}};
    for (const pair_ref& pair : pairs) {
        if (!pair.in_use) continue;
        if (r.read(set, *pair.rtp) && !serve_media_rtp(p, *pair.rtp, r, t2)) return;
        if (r.read(set, *pair.rtcp)) p.on_rtcp(r.data, r.source, media_receive_time(p, *pair.rtp, t2));
    }
    for (auto& [key, pair] : p.relay_sockets) {
        if (r.read(set, pair.rtp)) serve_relay_socket(p, key, pair, true, r, t2);
        if (r.read(set, pair.rtcp)) serve_relay_socket(p, key, pair, false, r, t2);
    }
    for (udp_socket* t38 : {&p.t38_socket, &p.t38_socket6})
        if (r.read(set, *t38)) p.receive_t38(r.data, r.source, t2);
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

void add_media_sockets(poll_set& set) {
    std::vector<int32_t>& ports = pass_ports();
    ports.clear();
    for (const auto& [call_id, i] : call_port_map) {
        if (i < 0 || i >= call_port_count) continue;
        ports.push_back(i);
        call_port& p = call_ports[static_cast<size_t>(i)];
        if (p.use_ipv4) {
            set.add(p.rtp_socket.fd(), true, false);
            set.add(p.rtcp_socket.fd(), true, false);
        }
        if (p.use_ipv6) {
            set.add(p.rtp_socket6.fd(), true, false);
            set.add(p.rtcp_socket6.fd(), true, false);
        }
        for (auto& [key, pair] : p.relay_sockets) {
            set.add(pair.rtp.fd(), true, false);
            set.add(pair.rtcp.fd(), true, false);
        }
        set.add(p.t38_socket.fd(), true, false);
        set.add(p.t38_socket6.fd(), true, false);
    }
    for (auto& [port, stream] : rtp_audio_streams()) {
        set.add(stream.socket.fd(), true, false);
        set.add(stream.socket6.fd(), true, false);
    }
    for (udp_socket& s : multicast_sockets4) set.add(s.fd(), true, false);
    for (udp_socket& s : multicast_sockets6) set.add(s.fd(), true, false);
}

void serve_media_sockets(const poll_set& set, uint64_t receive_time) {
    srv_run_mutex.must_own("serve_media_sockets", 1);
    char buffer[receive_buffer_size];
    datagram_reader r{buffer, str(), ip_adr()};
    // A copy kept from pass to pass (no allocation once grown), so that
    // nothing a callee does to the list or the map moves the walk.
    static std::vector<int32_t>& walk = *new std::vector<int32_t>;
    walk = pass_ports();
    for (int32_t i : walk)
        if (listed_port_in_use(i)) serve_port(call_ports[static_cast<size_t>(i)], set, r, receive_time);
    for (auto& [port, stream] : rtp_audio_streams())
        for (udp_socket* s : {&stream.socket, &stream.socket6})
            if (r.read(set, *s)) stream.on_rtp(r.data, r.source);
    for (std::list<udp_socket>* list : {&multicast_sockets4, &multicast_sockets6})
        for (udp_socket& s : *list) r.read(set, s);
}
