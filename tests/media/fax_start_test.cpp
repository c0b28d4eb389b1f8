// Fax start on a call port: the T.38 offer a peer sends and the one the port
// sends, the T.38 sockets, the destination that follows the SDP and the
// packets, and the fax commands.
#include <gtest/gtest.h>

#include <string>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/fax_commands.h"
#include "sdp_port_fixture.h"
#include "tests/log_capture.h"

namespace {

std::string fax_offer(const std::string& media) {
    return "v=0\no=- 7 7 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n" + media;
}

const std::string t38_media =
    "m=image 4000 udptl t38\na=T38FaxVersion:0\na=T38MaxBitRate:9600\na=T38FaxUdpEC:t38UDPRedundancy\n";

std::string std_text(const str& s) { return std::string(s.view()); }

ip_adr loopback(int32_t port) { return ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), port); }

// A UDPTL datagram with sequence number `seq` carrying one no-signal
// indicator and no redundancy.
str udptl_indicator(int seq) {
    const char bytes[] = {static_cast<char>(seq >> 8), static_cast<char>(seq), 1, 0x00, 0x00};
    return str(bytes, 5);
}

int count_reports_of_g(const std::vector<std::pair<int, std::string>>& reports) {
    int n = 0;
    for (const auto& r : reports) n += r.second.find('G') != std::string::npos;
    return n;
}

struct fax_start_test : sdp_port_test {
    call_port& answered_port(const char* call_id) {
        call_port& p = new_port(call_id);
        p.allocate_ports();
        p.final_response_done = true;
        p.local_party = name_addr(str("<sip:4711@pbx.test>"));
        p.remote_party = name_addr(str("<sip:far@127.0.0.1>"));
        p.set_initial_route({name_addr(str("<sip:far@127.0.0.1:5062>"))}, str(), str());
        return p;
    }
};

}  // namespace

// A peer's T.38 offer starts the fax under a numbered file, takes over the
// RTP socket (t38_newport false) and answers with the offered attributes on
// the former RTP port; a repeated offer to the same address changes nothing.
TEST_F(fax_start_test, peer_offer_starts_fax_on_rtp_port) {
    server_setting("t38_newport", "false");
    call_port& p = answered_port("fax-offer-1@test");
    int32_t rtp_port = p.rtp_socket.is_open() ? p.rtp_socket.local_port() : p.rtp_socket6.local_port();
    ASSERT_GT(rtp_port, 0);
    std::string version = std::string(p.local_sdp.session_version.view());
    take_reports();
    ASSERT_TRUE(p.process_sdp(sdp_of(fax_offer(t38_media)), false));
    EXPECT_TRUE(p.t38.is_active());
    EXPECT_TRUE(p.t38_flag);
    std::string file(p.t38.file_name().view());
    EXPECT_EQ(file.rfind("fax-", 0), 0u);
    EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
    EXPECT_EQ(p.t38_dest, loopback(4000));
    EXPECT_EQ(p.ptime, 20);
    EXPECT_FALSE(p.rtp_socket.is_open() || p.rtp_socket6.is_open());
    EXPECT_FALSE(p.rtcp_socket.is_open() || p.rtcp_socket6.is_open());
    ASSERT_EQ(p.local_sdp.media.size(), 1u);
    const sdp_media& m = p.local_sdp.media[0];
    EXPECT_EQ(std_text(m.type), "image");
    EXPECT_EQ(m.port.to_int(), rtp_port);
    EXPECT_EQ(lines_of(m), "a=T38FaxVersion:0\na=T38MaxBitRate:9600\na=T38FaxUdpEC:t38UDPRedundancy\n");
    EXPECT_GT(p.local_sdp.session_version.to_int64(), std::stoll(version));
    EXPECT_EQ(count_reports_of_g(take_reports()), 1);
    // Our own re-INVITE with the T.38 offer goes out before the 200 answer.
    std::vector<std::string> kinds;
    for (const sip_message& m : sent()) kinds.push_back(m.status ? std::to_string(m.status) : std_text(m.method));
    EXPECT_EQ(kinds, (std::vector<std::string>{"INVITE", "200"}));
    for (const sip_message& m : sent()) {
        ASSERT_EQ(m.bodies().size(), 1u);
        ASSERT_EQ(m.bodies()[0].sdp.size(), 1u);
        ASSERT_EQ(m.bodies()[0].sdp[0].media.size(), 1u);
        EXPECT_EQ(std_text(m.bodies()[0].sdp[0].media[0].type), "image");
        EXPECT_EQ(m.bodies()[0].sdp[0].media[0].port.to_int(), rtp_port);
    }

    // The same offer again: the fax and its destination stay.
    log_capture log(log_category::media, 6);
    EXPECT_FALSE(p.on_t38_offer(sdp_of(fax_offer(t38_media))));
    EXPECT_NE(log.text().find("Received FAX Re-INVITE"), std::string::npos);
    EXPECT_EQ(std_text(p.t38.file_name()), file);
}

// Each offer that starts a fax takes the next file number, on any port.
TEST_F(fax_start_test, offered_faxes_are_numbered_in_turn) {
    call_port& a = answered_port("fax-count-a@test");
    call_port& b = answered_port("fax-count-b@test");
    a.on_t38_offer(sdp_of(fax_offer(t38_media)));
    b.on_t38_offer(sdp_of(fax_offer(t38_media)));
    std::string fa(a.t38.file_name().view()), fb(b.t38.file_name().view());
    int na = std::stoi(fa.substr(4)), nb = std::stoi(fb.substr(4));
    EXPECT_GE(na, 1);
    EXPECT_EQ(nb, na + 1);
}

// With t38_newport the offer names a new even port of the media range and
// the RTP sockets stay open; the offer has the fixed T.38 attributes.
TEST_F(fax_start_test, own_offer_on_new_port) {
    server_setting("t38_newport", "true");
    call_port& p = answered_port("fax-new@test");
    bool rtp_open = p.rtp_socket.is_open() || p.rtp_socket6.is_open();
    p.start_fax(str("out.pdf"), true, true);
    EXPECT_TRUE(p.t38.is_active());
    EXPECT_EQ(rtp_open, p.rtp_socket.is_open() || p.rtp_socket6.is_open());
    ASSERT_EQ(p.local_sdp.media.size(), 1u);
    const sdp_media& m = p.local_sdp.media[0];
    int32_t port = m.port.to_int();
    EXPECT_GT(port, 0);
    EXPECT_EQ(port % 2, 0);
    EXPECT_EQ(std_text(m.protocol), "udptl");
    EXPECT_EQ(m.formats.size(), 1u);
    EXPECT_EQ(lines_of(m), "a=T38FaxVersion:0\na=T38MaxBitRate:14400\na=T38FaxRateManagement:transferredTCF\n"
                           "a=T38FaxUdpEC:t38UDPRedundancy\n");
    EXPECT_TRUE(p.t38_dest.is_empty()) << "no destination before an answer or a packet";
    server_setting("t38_newport", "false");
}

// The destination follows the SDP answer (section c= line before the
// session's) and the source of accepted packets; RTP on the T.38 socket
// moves nothing.  A second start only renames the file.
TEST_F(fax_start_test, destination_follows_answer_and_packets) {
    call_port& p = answered_port("fax-dest@test");
    p.start_fax(str("first.pdf"), false, true);
    p.process_sdp(sdp_of(fax_offer("m=image 5000 udptl t38\nc=IN IP4 127.0.0.2\n")), false);
    EXPECT_EQ(p.t38_dest, ip_adr::from_bytes(parse_ip_address(str("127.0.0.2")), 5000));

    struct packet_case {
        const char* what;
        str datagram;
        int32_t port;
        int32_t expected_port;
    };
    const char rtp_bytes[14] = {static_cast<char>(0x80), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x7f, 0x7f};
    // A port outside the UDP range names no destination.
    for (const char* port : {"70000", "-1"}) {
        SCOPED_TRACE(port);
        p.on_t38_answer(sdp_of(fax_offer(std::string("m=image ") + port + " udptl t38\n")));
        EXPECT_EQ(p.t38_dest.port, 0);
    }
    p.t38_dest = loopback(5000);
    for (const packet_case& c : {packet_case{"rtp", str(rtp_bytes, 14), 6000, 5000},
                                 packet_case{"udptl from new port", udptl_indicator(0), 6002, 6002},
                                 packet_case{"udptl again", udptl_indicator(1), 6002, 6002}}) {
        SCOPED_TRACE(c.what);
        p.receive_t38(c.datagram, loopback(c.port), 1000);
        EXPECT_EQ(p.t38_dest.port, c.expected_port);
    }

    log_capture log(log_category::media, 6);
    p.start_fax(str("renamed.pdf"), false, true);
    EXPECT_EQ(std_text(p.t38.file_name()), "renamed.pdf");
    EXPECT_NE(log.text().find("Set FAX filename to renamed.pdf "), std::string::npos);
}

// The station id is the display name of the own party, else its user, else
// a blank (the fax still runs).
TEST_F(fax_start_test, station_id_from_own_party) {
    struct id_case {
        const char* party;
        const char* id;
    };
    for (const id_case& c : {id_case{"\"Fax Desk\" <sip:4711@pbx.test>", "Fax Desk"},
                             id_case{"<sip:4711@pbx.test>", "4711"}, id_case{"<sip:pbx.test>", " "}}) {
        SCOPED_TRACE(c.party);
        call_port& p = answered_port("fax-id@test");
        p.local_party = name_addr(str(c.party));
        p.start_fax(str("id.pdf"), false, true);
        EXPECT_TRUE(p.t38.is_active());
        EXPECT_EQ(std_text(p.t38.local_id()), c.id);
        release_all();
    }
}

// An audio start leaves sockets and SDP alone and starts the audio receiver;
// the commands reach the port.
TEST_F(fax_start_test, commands_start_audio_and_queue_pages) {
    call_port& p = answered_port("fax-cmd@test");
    size_t media = p.local_sdp.media.size();
    msg_writer w;
    w.text(msg_tag::port, str(static_cast<int>(p.index), 0));
    w.text(msg_tag::path, str("audio.pdf"));
    w.text(msg_tag::fax_on, str("false"));
    ssoap_start_t38(w.take());
    EXPECT_FALSE(p.t38.is_active());
    EXPECT_FALSE(p.fax_modem.is_idle());
    EXPECT_FALSE(p.t38_flag);
    EXPECT_EQ(p.local_sdp.media.size(), media);
    EXPECT_TRUE(p.rtp_socket.is_open() || p.rtp_socket6.is_open());
}

// Queued pages make the session a sender whose progress reaches the control
// half with the port and the page counts.
TEST_F(fax_start_test, page_command_and_progress_report) {
    call_port& p = answered_port("fax-pages@test");
    p.start_fax(str("send.pdf"), false, true);
    msg_writer w;
    w.text(msg_tag::port, str(static_cast<int>(p.index), 0));
    w.text(msg_tag::body, str(static_cast<unsigned char>(0x80), 300));
    w.text(msg_tag::comment, str("2"));
    soap_add_fax_page(w.take());
    EXPECT_TRUE(p.t38.pages_left());
    take_reports();
    p.t38.set_fax_state(t38_state::send_dcn);
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, static_cast<int>(ctrl_message::ctrl_on_fax_progress));
    EXPECT_NE(reports[0].second.find("send_dcn"), std::string::npos);
    EXPECT_NE(reports[0].second.find("\"pages\":\"1\""), std::string::npos) << reports[0].second;
}
