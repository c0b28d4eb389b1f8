// The control half's output of message 58: the socket or connection that a
// connection key or a destination names, the trust flag, the held INVITEs
// of woken mobile apps with their push requests and expiry (on the hand
// clock), and the destinations served by other folders.
#include "sip/sip_output.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/dns_answers.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "net/listening_ports.h"
#include "net/webclient.h"
#include "tests/net/webclient_seen.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {
std::string out_text(const str& s) { return std::string(s.view()); }

ip_adr out_adr(const char* address, int32_t port) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

// Message 58 with the printer's items of a request or response line.
struct message_58 {
    // Items collect here in the order of the chained calls. Each setter returns the builder by
    // reference, so a whole message is written as one expression on a temporary that ends with
    // send().
    msg_writer w;
    message_58& key(const char* k) {
        w.text(66, str(k));
        return *this;
    }
    // The address goes in as raw bytes, with the port in an item of its own. Tests that name a
    // socket by key pass an empty transport, so the key chooses the way out and this item only
    // says where the packet goes.
    message_58& to(const ip_adr& a, const char* transport) {
        w.text(4, a.address);
        w.number(101, a.port);
        w.text(145, str(transport));
        return *this;
    }
    message_58& number(int tag, int32_t v) {
        w.number(tag, v);
        return *this;
    }
    message_58& text(int tag, const char* v) {
        w.text(tag, str(v));
        return *this;
    }
    // Item 73 nests a message of its own: the start line and the bare name of a header. The value
    // is not given here; the tests expect "Content-Length: 0" and the closing blank line in what
    // arrives, so the printer has to supply both.
    message_58& packet(const char* start_line) {
        w.text(73, msg_item(54, str(start_line)) + msg_item(60, str("Content-Length")));
        return *this;
    }
    void send() { send_via_sip_client(w.take()); }
};

// Gives each test one SIP socket under index 3 and a second loopback socket as the far end. The
// hooks, sockets, settings and filter are shared by the process, so they are put back before a
// test, and the hooks and sockets after it as well.
class sip_output_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        // As a process has them before the wiring: no destinations of
        // other folders, no push URL, no other SIP socket.
        reset_registry_for_test();
        // Comes after the registry reset, so that the settings start from the empty registry and
        // not from what an earlier test wrote, such as a push URL.
        init_settings();
        ipfilter_reset_for_test();
        sip_output_services_to_install() = sip_output_services();
        sip_udp_sockets().clear();
        // Index 3 is what the key "udp:3" refers to. Port 0 lets the system pick a free port. Just
        // an IPv4 socket is opened, which is why a destination such as ::1 finds no socket of its
        // family.
        ASSERT_TRUE(sip_udp_sockets()[3].open(0, parse_ip_address(str("127.0.0.1"))));
        ASSERT_TRUE(peer.open(0, parse_ip_address(str("127.0.0.1"))));
        // The port is known only once the socket is open, so the address has to be built after it.
        peer_address = out_adr("127.0.0.1", peer.local_port());
    }
    void TearDown() override {
        sip_udp_sockets().clear();
        sip_output_services_to_install() = sip_output_services();
    }
    // The datagram the peer got, or "" when none came.
    std::string received() {
        str data;
        ip_adr from;
        // Polls up to 50 times with a pause of 1 ms of real time, not of the hand clock. A test
        // that expects no datagram therefore waits at least 50 ms here.
        for (int i = 0; i < 50; ++i) {
            if (peer.receive(data, from) && !data.empty()) return out_text(data);
            usleep(1000);
        }
        return std::string();
    }
    udp_socket peer;
    ip_adr peer_address;
};
}  // namespace

TEST_F(sip_output_test, keys_and_addresses_name_the_socket) {
    // The key alone picks the socket: the transport is empty and the address merely gives the
    // destination.
    message_58().key("udp:3").to(peer_address, "").packet("SIP/2.0 200 OK\r\n").send();
    EXPECT_EQ(received(), "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    // A socket key that is not in the map, and an address of a family
    // without a socket, send nothing.
    message_58().key("udp:9").to(peer_address, "").packet("SIP/2.0 200 A\r\n").send();
    message_58().to(out_adr("::1", peer.local_port()), "udp").packet("SIP/2.0 200 B\r\n").send();
    EXPECT_EQ(received(), "");
    // By address over UDP: the first socket of the family.
    message_58().to(peer_address, "udp").packet("OPTIONS sip:x SIP/2.0\r\n").send();
    EXPECT_EQ(received(), "OPTIONS sip:x SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    // "trunk:" and a port no socket has: the first socket of the family.
    message_58().key("trunk:5062").to(peer_address, "").packet("OPTIONS sip:y SIP/2.0\r\n").send();
    EXPECT_EQ(received(), "OPTIONS sip:y SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    // An accepted connection that is gone.
    message_58().key("tcp:17").packet("SIP/2.0 200 C\r\n").send();
    EXPECT_EQ(received(), "");
}

TEST_F(sip_output_test, the_trust_flag_trusts_the_destination_for_the_longest_call) {
    ip_adr destination = out_adr("127.0.0.1", peer.local_port());
    // Checked before sending, so that the later white verdict can only come from the message.
    EXPECT_EQ(ipfilter_check(destination, ipfilter_transport::sip_udp), ipfilter_verdict::none);
    // Item 127 is the trust flag. It is sent with an empty text, so its presence is what counts.
    message_58().key("udp:3").to(destination, "").text(127, "").packet("SIP/2.0 200 OK\r\n").send();
    EXPECT_EQ(ipfilter_check(destination, ipfilter_transport::sip_udp), ipfilter_verdict::white);
    // The address with its port (prefix 48): another port is not trusted.
    EXPECT_EQ(ipfilter_check(out_adr("127.0.0.1", 1), ipfilter_transport::sip_udp), ipfilter_verdict::none);
    // Trusting the destination does not replace the sending: the packet still has to arrive.
    EXPECT_NE(received(), "");
}

TEST_F(sip_output_test, destinations_of_other_folders_drop_the_packet_with_a_line_until_they_exist) {
    log_capture log(log_category::sip, 9);
    // SetUp left the hooks at their defaults, so no outbound sender is installed and the packet
    // ends in a log line.
    message_58().key("ctls:192.0.2.9:5061").packet("INVITE sip:x SIP/2.0\r\n").send();
    message_58().key("rest:4").packet("NOTIFY sip:x SIP/2.0\r\n").send();
    message_58().key("tud:1:c0000209:5060").to(peer_address, "").packet("NOTIFY sip:x SIP/2.0\r\n").send();
    message_58().key("ttc:1:2:3").packet("NOTIFY sip:x SIP/2.0\r\n").send();  // too few fields: silent
    std::string lines = log.text();
    EXPECT_NE(lines.find("Sending from SIP client 192.0.2.9:5061 ctls\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SIP packet for an outbound connection (ctls:192.0.2.9:5061) dropped"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SIP packet for a REST client (rest:4) dropped"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SIP packet for a UDP tunnel (tud:1:c0000209:5060) dropped"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("ttc:1:2:3"), std::string::npos) << lines;

    static std::string outbound;
    // Records what it is handed and returns false, meaning that no new connection was started. The
    // string is static, so the lambda can use it without a capture.
    sip_output_services_to_install().outbound = [](int32_t domain, int32_t, const ip_adr& destination, bool tls,
                                                   const str& host, const str&, const str& name, const str&,
                                                   const str&) {
        outbound = std::to_string(domain) + " " + out_text(destination.to_string()) + (tls ? " tls " : " tcp ") +
                   out_text(host) + " " + out_text(name);
        return false;
    };
    message_58().to(out_adr("192.0.2.7", 5061), "tls").text(128, "pbx.example").text(146, "trunk-a")
        .packet("OPTIONS sip:x SIP/2.0\r\n").send();
    EXPECT_EQ(outbound, "0 192.0.2.7:5061 tls pbx.example trunk-a");

    // A new connection started for a destination given by address wakes the
    // main loop with "X" on the DNS-answer pair; one for an outbound key not.
    open_dns_answer_pair();
    sip_output_services_to_install().outbound = [](int32_t, int32_t, const ip_adr&, bool, const str&, const str&,
                                                   const str&, const str&, const str&) { return true; };
    // The hook now reports a new connection for both sends. The one by key goes first and must
    // leave no wake-up; the one by address must leave a single "X".
    message_58().key("ctcp:192.0.2.7:5060").packet("OPTIONS sip:x SIP/2.0\r\n").send();
    message_58().to(out_adr("192.0.2.7", 5060), "tcp").packet("OPTIONS sip:x SIP/2.0\r\n").send();
    str wake;
    ip_adr from;
    for (int i = 0; i < 50 && wake.empty(); ++i) {
        dns_answer_control_end().receive(wake, from);
        if (wake.empty()) usleep(1000);
    }
    EXPECT_EQ(out_text(wake), "X");
    str more;
    // Both sends are over by now, so a second wake-up would already be waiting behind the first.
    dns_answer_control_end().receive(more, from);
    EXPECT_TRUE(more.empty()) << "one wake-up for the one connection started by address";
    sip_output_services_to_install().outbound = nullptr;
}

TEST_F(sip_output_test, an_invite_for_a_sleeping_app_is_held_and_the_app_woken) {
    log_capture log(log_category::sip, 5);
    set_log_level(log_category::general, str("7"));
    ctrl_write_setting(setting_push_url, str("https://push.example/fcm"));
    // The counter is not reset by SetUp, so the tests compare it with an earlier reading.
    int32_t before = webclient_requests_to("push.example");
    // Item 64 is the id under which the INVITE is held. The text behind "fcm:" is the app's token,
    // and items 85, 17 and 19 come back in the request body as name, number and callid.
    message_58().number(64, 12).key("fcm:tok-1234567890").text(85, "Alice").text(17, "100").text(19, "cid-1")
        .packet("INVITE sip:app SIP/2.0\r\n").send();
    ASSERT_EQ(fcm_calls().count(12), 1u);
    EXPECT_EQ(out_text(fcm_calls()[12].call_id), "cid-1");
    ASSERT_EQ(webclient_requests_to("push.example"), before + 1);
    const webclient_request& r = webclient_queued("https:push.example");
    EXPECT_EQ(out_text(r.method), "POST");
    EXPECT_EQ(r.use_tls, 1);
    EXPECT_EQ(out_text(r.headers.get(str("content-type"))), "application/json");
    // The push URL is taken apart: https sets use_tls, push.example becomes part of the queue's
    // name and /fcm is the path.
    EXPECT_EQ(out_text(r.path), "/fcm");
    std::string body = out_text(r.body);
    for (const char* member : {"\"code\":", "\"message\":", "\"callid\":\"cid-1\"", "\"number\":\"100\"",
                               "\"name\":\"Alice\""})
        EXPECT_NE(body.find(member), std::string::npos) << member << " in " << body;
    // Each level of JSON held as a string escapes the quotes once more: a quote is \" one level
    // down and \\\" two levels down. The token sits at the first level, the id at the second.
    EXPECT_NE(body.find("\\\"to\\\":\\\"tok-1234567890\\\""), std::string::npos) << body;
    // The message inside the FCM data inside the body: a string twice over.
    EXPECT_NE(body.find(R"({\\\"id\\\":\\\"12\\\"})"), std::string::npos) << body;
    std::string lines = log.text();
    EXPECT_NE(lines.find("Wakeup for ID 12 from 100 (cid-1)"), std::string::npos) << lines;
    // The log shows the first six characters of the token, so "tok-1234567890" appears as
    // "tok-12...".
    EXPECT_NE(lines.find("App wakeup for call with Alice 100 and token tok-12..."), std::string::npos) << lines;
    EXPECT_EQ(lines.find("tok-1234567890"), std::string::npos) << "the token is never logged in full";

    // 60 s later the held INVITE is gone.
    run_clock_s(http_thread_queue, 59);
    EXPECT_EQ(fcm_calls().count(12), 1u);
    run_clock_s(http_thread_queue, 2);
    EXPECT_EQ(fcm_calls().count(12), 0u);
    EXPECT_NE(log.text().find("Expiring FCM call 12 \n"), std::string::npos) << log.text();
}

TEST_F(sip_output_test, a_cancel_releases_the_held_invite_and_tells_the_app) {
    ctrl_write_setting(setting_push_url, str("https://push.example/fcm"));
    message_58().number(64, 5).key("fcm:tok").text(19, "cid-5").packet("INVITE sip:app SIP/2.0\r\n").send();
    // Read after the INVITE, whose own push must not count towards the one expected for the
    // CANCEL.
    int32_t before = webclient_requests_to("push.example");
    // The id 5 ties the CANCEL to the held INVITE. It carries no item 19, and the Call-ID of the
    // INVITE is not used in its place, as the check for "callid" below shows.
    message_58().number(64, 5).key("fcm:tok").packet("CANCEL sip:app SIP/2.0\r\n").send();
    EXPECT_EQ(fcm_calls().count(5), 0u);
    ASSERT_EQ(webclient_requests_to("push.example"), before + 1);
    std::string body = out_text(webclient_queued("https:push.example").body);
    // rfind with position 0 matches at the start only, so this demands that the body begins with
    // the code member.
    EXPECT_EQ(body.rfind("{\"code\":", 0), 0u) << body;
    EXPECT_NE(body.find(R"(\\\"action\\\":\\\"cancel\\\")"), std::string::npos) << body;
    EXPECT_EQ(body.find("\"callid\""), std::string::npos) << "without a Call-ID only code and message: " << body;
    // A CANCEL for an id no longer held sends nothing; nor does another method.
    message_58().number(64, 5).key("fcm:tok").packet("CANCEL sip:app SIP/2.0\r\n").send();
    message_58().number(64, 6).key("fcm:tok").packet("BYE sip:app SIP/2.0\r\n").send();
    EXPECT_EQ(webclient_requests_to("push.example"), before + 1);
}

TEST_F(sip_output_test, without_a_push_url_nothing_is_sent) {
    log_capture log(log_category::general, 5);
    int32_t before = webclient_requests_to("push.example");
    // Two calls, one with a token and one with an empty token, both without a push URL. The
    // comparison with the whole log text allows one line for the pair.
    send_app_wakeup(0, str("tok"), str("{}"), str("c"), str("1"), str("n"));
    send_app_wakeup(0, str(), str("{}"), str("c"), str("1"), str("n"));
    EXPECT_EQ(webclient_requests_to("push.example"), before);
    EXPECT_EQ(log.text(), "App wakeup not sent: push_url is empty\n");
}

TEST_F(sip_output_test, an_accepted_connection_is_written_by_its_server_and_its_peer_trusted) {
    static std::string written;
    static ip_adr accepted_peer;
    accepted_peer = out_adr("127.0.0.1", 40001);
    // The statics outlive the test, so a repeated run in the same process would otherwise append
    // to the old text.
    written.clear();
    // Fills in the peer for whatever id it is asked about, but returns true for connection 7
    // alone; the result decides whether the connection still exists.
    sip_output_services_to_install().accepted_peer = [](int32_t id, ip_adr& peer) {
        peer = accepted_peer;
        return id == 7;
    };
    sip_output_services_to_install().accepted = [](int32_t domain, int32_t index, int32_t id, const str&,
                                                   const str& media_port) {
        written += std::to_string(domain) + " " + std::to_string(index) + " " + std::to_string(id) + " " +
                   out_text(media_port) + ";";
    };
    // Registration 3 reaches the hook as the index and domain 2 as the domain, while id 7 comes
    // from the key, so the record reads "2 3 7 30000;".
    message_58().key("tcp:7").number(msg_tag::registration, 3).number(msg_tag::domain, 2)
        .text(msg_tag::media_port, "30000").text(msg_tag::trust, "")
        .packet("SIP/2.0 200 OK\r\n").send();
    EXPECT_EQ(written, "2 3 7 30000;");
    // The message names no address, so the trusted one can only be the peer that the hook returned
    // for the connection.
    EXPECT_EQ(ipfilter_check(accepted_peer, ipfilter_transport::sip_stream), ipfilter_verdict::white);
    // A connection that is gone takes nothing.
    message_58().key("tls:8").packet("SIP/2.0 200 OK\r\n").send();
    // The hook appends, so a write for connection 8 would show up as a second entry.
    EXPECT_EQ(written, "2 3 7 30000;");
}
