// Fax start on a call port and the switch of the call to T.38: the T.38
// sockets, the T.38 offer and answer, and the T.38 destination that follows
// the SDP and the packets that arrive.
#include <atomic>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "media/audio_file_queue.h"
#include "media/call_port/call_port.h"
#include "media/media_ports.h"
#include "media/rtp_loop_media.h"
#include "net/net_settings.h"
#include "sip/server_identity.h"
#include "system/process.h"

namespace {

// Where the fax sessions of every port put their results: the received PDF
// through the media file thread, the sending progress to the control half.
class port_fax_output final : public fax_output {
public:
    void write_chunk(int32_t domain, const str& label, const str& name, const str& chunk, bool first,
                     bool last) override {
        append_something(domain, label, name, chunk, 0, first, last, 0);
    }
    void post_progress(int32_t port, const str& state, const str& pages_sent, const str& pages,
                       const str& percent) override {
        report_fax_progress(port, state, pages_sent, pages, percent);
    }
};

port_fax_output the_port_fax_output;

// Numbers the files of faxes that a peer's T.38 offer starts.
std::atomic<int32_t> offered_fax_counter{1};

bool is_t38_section(const sdp_media& m) { return m.type == "image" && m.protocol.equals_nocase("udptl"); }

// The peer's T.38 address: the session connection address, or the media
// section's own c= line, with the section's port; the last T.38 section wins.
ip_adr t38_peer_address(const sdp_session& sdp) {
    ip_adr peer;
    for (const sdp_media& m : sdp.media) {
        if (!is_t38_section(m)) continue;
        str address = sdp.connection_address;
        for (const str& line : m.lines) {
            if (line.left(2) != "c=") continue;
            str third = line.mid(2).trim(' ').field(2, ' ');
            if (!third.empty()) address = third;
        }
        str port = m.port;
        int slash = port.find("/");
        if (slash >= 0) port = port.left(slash);
        int32_t number = port.to_int();
        if (number < 0 || number > 65535) number = 0;  // no usable port: wait for the peer's packets
        peer = ip_adr::from_bytes(parse_ip_address(address), number);
    }
    return peer;
}

// The version of an SDP's origin raised by one as a decimal number.
void raise_fax_sdp_version(sdp_session& sdp) {
    sdp.session_version = str(static_cast<long>(sdp.session_version.to_int64() + 1), 1);
}

// The local port of the IPv4 T.38 socket when it is open, else of the IPv6 one.
int32_t t38_local_port(const udp_socket& v4, const udp_socket& v6) { return v4.is_open() ? v4.local_port() : v6.local_port(); }

}  // namespace

void call_port::offer_t38() {
    raise_fax_sdp_version(local_sdp);
    local_sdp.media.clear();
    sdp_media m;
    m.type = str("image");
    m.port = str(t38_local_port(t38_socket, t38_socket6), 1);
    m.protocol = str("udptl");
    m.formats.push_back(str("t38"));
    for (const char* line : {"a=T38FaxVersion:0", "a=T38MaxBitRate:14400", "a=T38FaxRateManagement:transferredTCF",
                             "a=T38FaxUdpEC:t38UDPRedundancy"})
        m.lines.push_back(str(line));
    local_sdp.media.push_back(m);
}

void call_port::start_fax(const str& file_name, bool ced, bool t38_mode) {
    str local_id = local_party.display_name();
    if (local_id.empty()) local_id = local_party.uri().get_user();
    // A party without name and user still runs a fax: the station id is
    // sent padded with blanks, so a single blank gives the same on the wire
    // while the session counts as running.
    if (local_id.empty()) local_id = str(" ");
    t38_flag = t38_mode;
    const str generator("%s (%s)", format_arg_str(server_identity()), format_arg_cstr(host_system()));
    t38.document().set_identity(generator);
    fax_modem.document().set_identity(generator);
    t38.set_output(&the_port_fax_output);
    fax_modem.set_output(&the_port_fax_output);
    if (t38.is_active()) {
        log_line(log_category::media, 6, str("Port %d: Set FAX filename to %s ", format_arg_int(index),
                                               format_arg_str(file_name)));
        t38.set_ids(local_id, file_name);
        return;
    }
    if (!t38_mode) {
        fax_modem.modem_start(local_id, file_name, static_cast<int32_t>(domain), index);
        return;
    }
    if (srv_read_registry(setting_t38_newport) != "true") {
        t38_socket.transfer(rtp_socket);
        t38_socket6.transfer(rtp_socket6);
        rtcp_socket.close();
        rtcp_socket6.close();
        // The RTP sockets serve T.38 now: their tokens follow.
        watch_port_sockets(*this);
    } else {
        bool opened = false;
        for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
            int32_t p = next_media_port(static_cast<int32_t>(port_range_begin), static_cast<int32_t>(port_range_end));
            if (net_ipv4_enabled && !t38_socket.open(p, rtp_socket.local_address_bytes(), false)) continue;
            if (net_ipv6_enabled && !t38_socket6.open(p, rtp_socket6.is_open() ? rtp_socket6.local_address_bytes()
                                                                                : str(static_cast<char>(0), 16),
                                                      false)) {
                t38_socket.close();
                continue;
            }
            if (net_ipv4_enabled) t38_socket.set_tos(tos);
            if (net_ipv6_enabled) t38_socket6.set_tos(tos);
            watch_port_sockets(*this);
            opened = true;
        }
        if (!opened) {
            log_line(log_category::media, 1, str("Port %d: Could not allocate T38 port!", format_arg_int(index)));
            return;
        }
    }
    ptime = 20;
    offer_t38();
    send_invite();
    t38.set_port(index, static_cast<int32_t>(domain));
    t38.set_ced_first(ced);
    t38.set_ids(local_id, file_name);
}

void call_port::move_t38_dest(const ip_adr& destination) {
    t38_dest = destination;
    (destination.address.length() == 16 ? t38_socket6 : t38_socket).set_destination(destination);
    t38.reset_fax_state();
}

bool call_port::on_t38_offer(const sdp_session& sdp) {
    if (!t38.is_active()) {
        log_line(log_category::media, 6, str("Port %d: T38 offer triggers FAX", format_arg_int(index)));
        start_fax(str("fax-%d.pdf", format_arg_int(offered_fax_counter.fetch_add(1))), false, true);
    }
    ip_adr peer;
    bool answered = false;
    for (const sdp_media& m : sdp.media) {
        if (!is_t38_section(m)) continue;
        peer = t38_peer_address(sdp);
        sdp_media answer = m;
        answer.port = str(t38_local_port(t38_socket, t38_socket6), 1);
        local_sdp.media.clear();
        local_sdp.media.push_back(answer);
        raise_fax_sdp_version(local_sdp);
        send_invite_response(200, str("Ok"), local_sdp);
        answered = true;
    }
    if (!answered) return false;
    if (peer == t38_dest) {
        log_line(log_category::media, 6, str("Port %d: Received FAX Re-INVITE", format_arg_int(index)));
        return false;
    }
    move_t38_dest(peer);
    return true;
}

void call_port::on_t38_answer(const sdp_session& sdp) {
    log_line(log_category::media, 6, str("Port %d: Received FAX answer", format_arg_int(index)));
    ip_adr peer = t38_peer_address(sdp);
    if (peer == t38_dest) {
        log_line(log_category::media, 6, str("Port %d: Received FAX Re-INVITE", format_arg_int(index)));
        return;
    }
    move_t38_dest(peer);
}
