// The last step of sending: the transport of a pending packet chooses the
// form of message 58, the top Via names that transport, a UDP send keeps its
// text for the repetition checks, and an INVITE of a call port that lost its
// dialog stays unsent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "net/dns_resolver.h"
#include "net/ip_adr.h"
#include "sip/inbound_processing.h"
#include "sip/send_packet.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

// One message 58 as the control half would read it.
struct posted_packet {
    // The numbers beside the fields are those of the message items that record_send_post reads
    // them from.
    std::string key;          // 66
    std::string destination;  // 4 and 101, empty without 4
    std::string transport;    // 145
    std::string port;         // 64, "-" when absent
    std::string domain;       // 43
    std::string media_port;   // 126
    std::string target_host;  // 128
    std::string trunk;        // 146
    bool dialog;              // 127
    std::string start_line;   // 54 of the printed items
    std::string via;          // the Via line of the printed items
    std::string method;       // 88
};

// Shared by all tests of the fixture. SetUp empties it, and a test that counts posts in several
// rounds has to clear it between them.
std::vector<posted_packet>& send_posts() {
    static std::vector<posted_packet> p;
    return p;
}

std::string send_text(const str& s) { return std::string(s.view()); }

// Handler of message 58. Item 73 holds the SIP message as nested items, so the start line is read
// by a second msg_fields over it, while the Via is searched in its raw text. The first "Via: "
// found is the top one, and it is cut before its CR; the start line keeps its CRLF.
void record_send_post(const str& payload) {
    msg_fields f(payload);
    std::string items = send_text(f.text(73));
    size_t via = items.find("Via: ");
    posted_packet p;
    p.key = send_text(f.text(66));
    p.destination = f.has(4) ? send_text(ip_adr::from_bytes(f.text(4), f.to_int(101)).to_string()) : std::string();
    p.transport = send_text(f.text(145));
    // "-" tells a message without a port item from one whose port item is empty.
    p.port = f.has(64) ? send_text(f.text(64)) : "-";
    p.domain = send_text(f.text(43));
    p.media_port = send_text(f.text(126));
    p.target_host = send_text(f.text(128));
    p.trunk = send_text(f.text(146));
    p.dialog = f.flag(127);
    p.start_line = send_text(msg_fields(f.text(73)).text(54));
    p.via = via == std::string::npos ? std::string() : items.substr(via, items.find('\r', via) - via);
    p.method = send_text(f.text(88));
    send_posts().push_back(p);
}

ip_adr send_adr(const char* address, int32_t port) { return ip_adr::from_bytes(parse_ip_address(str(address)), port); }

// A pending packet holding the message text, bound for the destination.
packet_handle send_packet_of(const char* text, ip_transport transport, const ip_adr& destination,
                             int32_t port_index = -1) {
    // The packet is neither linked under its Call-ID nor given a timer here; timeout_packet adds
    // both. A port_index of -1 means that no call port is involved.
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    p.message = sip_message::parse_text(str(text));
    p.message.port_index = port_index;
    p.transport = transport;
    p.destination = destination;
    return h;
}

// The XXX in the Via is filled in with the transport at sending, while the names in braces pass
// through unchanged. Several tests turn this text into another request by replacing its first 6
// characters and the "7 INVITE" of the CSeq line, so a change to either has to be followed there.
const char* const send_invite =
    "INVITE sip:200@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/XXX {x-pre-adr}:{x-pre-port};branch=z9hG4bK-1;rport\r\n"
    "From: <sip:100@example.com>;tag=1\r\nTo: <sip:200@example.com>\r\n"
    "Call-ID: send-c1\r\nCSeq: 7 INVITE\r\nContent-Length: 0\r\n\r\n";

// Answers send_invite, with the same Call-ID and CSeq. Other responses are made from it by
// replacing 11 characters from offset 8: "SIP/2.0 " is 8 long and "180 Ringing" 11.
const char* const send_ringing =
    "SIP/2.0 180 Ringing\r\n"
    "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK1\r\n"
    "From: <sip:100@example.com>;tag=1\r\nTo: <sip:200@example.com>;tag=2\r\n"
    "Call-ID: send-c1\r\nCSeq: 7 INVITE\r\nContent-Length: 0\r\n\r\n";

// Plays the port_for_call service: port 5 holds the call send-c1 and nothing else is in use.
// Domain and media port are written only on success; false makes the sender treat the port as
// expired.
bool send_port_in_use(int32_t index, const str& call_id, bool, int32_t& domain, int32_t& rtp_port) {
    if (index != 5 || call_id != "send-c1") return false;
    domain = 3;
    rtp_port = 40000;
    return true;
}

// 0 means that the trunk has no connection.
int32_t send_trunk_connection(const str& name) { return name == "trunk-a" ? 7 : 0; }

class send_a_packet_test : public testing::Test {
protected:
    // The services are reset before each test because several tests install their own, and a port
    // or trunk service left behind would change what the next one sends. The mutex is held for the
    // whole test and released in TearDown under the same name and number.
    void SetUp() override {
        send_posts().clear();
        sip_send_services_to_install() = sip_send_services{};
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, record_send_post);
        srv_run_mutex.lock("send_a_packet_test", 1);
    }
    void TearDown() override {
        srv_run_mutex.unlock("send_a_packet_test", 1);
        sip_send_services_to_install() = sip_send_services{};
    }
    // calvorn_soap() has to follow the send, so that the message is handed to record_send_post
    // before a test looks at the posts.
    static void send(const packet_handle& h) {
        send_a_packet(h);
        calvorn_soap();
    }
};

}  // namespace

TEST_F(send_a_packet_test, udp_goes_to_the_address_or_through_the_key_and_keeps_its_text) {
    packet_handle h = send_packet_of(send_invite, ip_transport::udp, send_adr("192.0.2.7", 5070));
    send(h);
    ASSERT_EQ(send_posts().size(), 1u);
    // Good until the next send, whose push_back may move the records; the later checks index the
    // list anew.
    const posted_packet& a = send_posts()[0];
    EXPECT_EQ(a.key, "");
    EXPECT_EQ(a.destination, "192.0.2.7:5070");
    EXPECT_EQ(a.transport, "udp");
    EXPECT_EQ(a.port, "-");
    EXPECT_FALSE(a.dialog);
    EXPECT_EQ(a.start_line, "INVITE sip:200@example.com SIP/2.0\r\n");
    EXPECT_EQ(a.via, "Via: SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bK-1;rport");
    EXPECT_EQ(a.method, "INVITE");
    const pending_packet& p = pending_packet::of(h);
    // The text is kept as it was sent, with the transport already in place of XXX.
    EXPECT_FALSE(p.sent_text.empty());
    EXPECT_NE(std::string(p.sent_text.view()).find("SIP/2.0/UDP {x-pre-adr}"), std::string::npos);

    // A kept key sends back through it, with the destination.
    pending_packet::of(h).connection_key = str("udp:3");
    send(h);
    ASSERT_EQ(send_posts().size(), 2u);
    EXPECT_EQ(send_posts()[1].key, "udp:3");
    EXPECT_EQ(send_posts()[1].destination, "192.0.2.7:5070");
    // With a key the transport item stays empty, though the destination still goes along.
    EXPECT_EQ(send_posts()[1].transport, "");

    // Without a key a trunk with a connection lends it; one without does not.
    packet_handle t = send_packet_of(send_invite, ip_transport::udp, send_adr("192.0.2.7", 5070));
    pending_packet::of(t).message.connection_name = str("trunk-a");
    send(t);
    EXPECT_EQ(send_posts()[2].trunk, "trunk-a") << "no trunk slot: address form with the connection name";
    // The same packet is sent again, now with a service that knows a connection 7 for this trunk,
    // so the form changes from address to key.
    sip_send_services_to_install().trunk_connection = send_trunk_connection;
    send(t);
    EXPECT_EQ(send_posts()[3].key, "trunk:7");
    // The lent key is also stored in the packet, not just put into the message.
    EXPECT_EQ(pending_packet::of(t).connection_key, "trunk:7");
}

TEST_F(send_a_packet_test, tcp_and_tls_name_their_protocol_and_need_a_port_or_a_connection) {
    // One row per stream send. A row with sent false expects no message at all, and its last three
    // texts are not looked at.
    struct stream_case {
        const char* what;
        ip_transport transport;
        int32_t destination_port;
        const char* key;
        bool sent;
        const char* via;
        const char* form_transport;
        const char* form_key;
    };
    // The last two rows both have destination port 0: without a key there is nowhere to connect to
    // and nothing is sent, with the key "tls:9" the open connection makes the port unnecessary.
    const stream_case cases[] = {
        {"TLS to an address", ip_transport::tls, 5061, "", true, "Via: SIP/2.0/TLS {x-pre-adr}", "tls", ""},
        {"TCP to an address", ip_transport::tcp, 5060, "", true, "Via: SIP/2.0/TCP {x-pre-adr}", "tcp", ""},
        {"TCP without port or connection", ip_transport::tcp, 0, "", false, "", "", ""},
        {"TLS through a connection", ip_transport::tls, 0, "tls:9", true, "Via: SIP/2.0/TLS {x-pre-adr}", "", "tls:9"},
    };
    for (const stream_case& c : cases) {
        send_posts().clear();
        packet_handle h = send_packet_of(send_invite, c.transport, send_adr("192.0.2.8", c.destination_port));
        pending_packet& p = pending_packet::of(h);
        p.connection_key = str(c.key);
        // Set in every row, but expected in the message only when it goes to an address.
        p.target_host = str("pbx.example");
        send(h);
        if (!c.sent) {
            EXPECT_TRUE(send_posts().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(send_posts().size(), 1u) << c.what;
        const posted_packet& a = send_posts()[0];
        // Compared as a prefix, because port and branch follow in the full line.
        EXPECT_EQ(a.via.substr(0, std::string(c.via).size()), c.via) << c.what;
        EXPECT_EQ(a.transport, c.form_transport) << c.what;
        EXPECT_EQ(a.key, c.form_key) << c.what;
        // An empty key makes c.key[0] zero, which selects the address form and with it the host
        // name.
        EXPECT_EQ(a.target_host, c.key[0] ? "" : "pbx.example") << c.what;
        EXPECT_TRUE(p.sent_text.empty()) << c.what << ": only UDP sends are kept for repetitions";
    }
}

TEST_F(send_a_packet_test, a_call_port_lends_its_media_port_or_holds_back_an_expired_invite) {
    log_capture log(log_category::sip, 6);
    ip_adr v6 = send_adr("2001:db8::1", 5060);
    // SetUp left port_for_call unset, so port 5 counts as expired. The 180 is held back as well,
    // since its CSeq names INVITE, and the log tells the two apart as request and response.
    send(send_packet_of(send_invite, ip_transport::udp, v6, 5));
    send(send_packet_of(send_ringing, ip_transport::udp, v6, 5));
    EXPECT_TRUE(send_posts().empty());
    EXPECT_EQ(log.text(),
              "Port 5: Don't send INVITE request send-c1 to [2001:db8::1]:5060 on expired port\n"
              "Port 5: Don't send INVITE response send-c1 to [2001:db8::1]:5060 on expired port\n");

    // Other methods of an expired port still leave.
    send(
        send_packet_of("BYE sip:200@example.com SIP/2.0\r\nVia: SIP/2.0/XXX h;branch=z9hG4bK-2\r\n"
                       "From: <sip:100@example.com>;tag=1\r\nTo: <sip:200@example.com>;tag=2\r\n"
                       "Call-ID: send-c1\r\nCSeq: 8 BYE\r\nContent-Length: 0\r\n\r\n",
                       ip_transport::udp, v6, 5));
    // The BYE names its port and carries the dialog flag even though no service knows the port;
    // holding it back would leave the other side in the call.
    ASSERT_EQ(send_posts().size(), 1u);
    EXPECT_EQ(send_posts()[0].port, "5");
    EXPECT_TRUE(send_posts()[0].dialog);

    // A port in use gives domain and media port; the dialog flag marks
    // requests and responses from 180 to 299 only.
    sip_send_services_to_install().port_for_call = send_port_in_use;
    // Drops the BYE, so that the three posts below are numbered from 0.
    send_posts().clear();
    send(send_packet_of(send_invite, ip_transport::udp, v6, 5));
    send(send_packet_of(send_ringing, ip_transport::udp, v6, 5));
    std::string trying(send_ringing);
    // Replaces "180 Ringing", 11 characters after "SIP/2.0 ", and so makes a provisional response
    // below 180.
    trying.replace(8, 11, "100 Trying");
    send(send_packet_of(trying.c_str(), ip_transport::udp, v6, 5));
    ASSERT_EQ(send_posts().size(), 3u);
    for (const posted_packet& a : send_posts()) {
        EXPECT_EQ(a.port, "5");
        // 3 and 40000 are what send_port_in_use hands out for this call.
        EXPECT_EQ(a.domain, "3");
        EXPECT_EQ(a.media_port, "40000");
    }
    EXPECT_TRUE(send_posts()[0].dialog);
    EXPECT_TRUE(send_posts()[1].dialog);
    EXPECT_FALSE(send_posts()[2].dialog) << "a 100 belongs to no dialog";
}

TEST_F(send_a_packet_test, a_packet_without_transport_is_logged_and_not_sent) {
    log_capture log(log_category::sip, 0);
    send(send_packet_of(send_invite, ip_transport::none, send_adr("192.0.2.7", 5060)));
    EXPECT_TRUE(send_posts().empty());
    // The name of the transport none is empty, hence the two spaces in a row.
    EXPECT_EQ(log.text(), "send_a_packet: Transport  not supported\n");
}

namespace {

// Changes a setting by a message, as a name and value nested in item 60, and the next Via built
// already follows it.
void send_setting(int index, const str& value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, value)));
}

// Parses the text afresh on each call, so the message starts with its one Via and must end with
// two, the new one in front. The count is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
std::string top_via_of(const char* text, bool cancel_of_invite = false) {
    sip_message m = sip_message::parse_text(str(text));
    m.cancel_of_invite = cancel_of_invite;
    add_top_via(m, str("SIP/2.0/XXX "));
    EXPECT_EQ(m.via().size(), 2u);
    return send_text(m.via().front());
}

const char* const send_options =
    "OPTIONS sip:200@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK1\r\n"
    "From: <sip:100@example.com>;tag=1\r\nTo: <sip:200@example.com>\r\n"
    "Call-ID: send-c2\r\nCSeq: 7 OPTIONS\r\nContent-Length: 0\r\n\r\n";

}  // namespace

TEST(send_top_via, options_names_the_alias_others_ask_for_rport_unless_switched_off) {
    init_settings();
    std::string options = top_via_of(send_options);
    std::string invite = top_via_of(send_invite);
    // 57 is the length of the expected text: 12 for "SIP/2.0/XXX ", 24 for address, colon and
    // port, 13 for the alias and 8 for ";branch=".
    EXPECT_EQ(options.substr(0, 57), "SIP/2.0/XXX {x-pre-adr}:{x-pre-port}{x-pre-alias};branch=");
    EXPECT_EQ(options.find(";rport"), std::string::npos);
    EXPECT_EQ(invite.substr(0, 52), "SIP/2.0/XXX {x-pre-adr}:{x-pre-port};branch=z9hG4bK-");
    EXPECT_EQ(invite.substr(invite.size() - 6), ";rport");
    // The 52 characters checked above, 32 of branch after the "z9hG4bK-" and 6 for ";rport" make
    // 90.
    EXPECT_EQ(invite.size(), 52 + 32 + 6) << invite;

    send_setting(setting_no_rport, str("true"));
    std::string plain = top_via_of(send_invite);
    // Put back before the comparison, so that later tests see rport again.
    send_setting(setting_no_rport, str("false"));
    // Everything but the last 6 characters is equal, so the branch does not depend on the setting.
    EXPECT_EQ(plain, invite.substr(0, invite.size() - 6));
}

// The ACK of a refused INVITE belongs to the INVITE's transaction and must repeat its branch, or
// the other side cannot match the two. cancel_of_invite asks for that; without it the ACK gets a
// branch of its own. Comparing two separate calls works because the branch is derived from the
// message and not drawn at random.
TEST(send_top_via, the_ack_of_a_refused_invite_carries_the_invite_branch) {
    init_settings();
    std::string ack(send_invite);
    // Both places have to change, the method of the start line and that of the CSeq, for the text
    // to be a proper ACK.
    ack.replace(0, 6, "ACK");
    ack.replace(ack.find("7 INVITE"), 8, "7 ACK");
    std::string invite = top_via_of(send_invite);
    EXPECT_EQ(top_via_of(ack.c_str(), true), invite);
    EXPECT_NE(top_via_of(ack.c_str(), false), invite);
    EXPECT_EQ(top_via_of(send_invite), invite) << "the same request gets the same branch";
}

namespace {

std::vector<std::string>& resend_trusted() {
    static std::vector<std::string> t;
    return t;
}

void resend_trust(const str& trunk, ip_transport transport, const ip_adr& address) {
    resend_trusted().push_back(send_text(trunk) + " " + send_text(ip_transport_text(transport)) + " " +
                               send_text(address.to_string()));
}

// The hand-clock times (ms after the first send) of every message 58 of the
// packet within the span.
std::vector<int64_t> resend_times(const char* text, int64_t span_ms) {
    send_posts().clear();
    // Transport and destination are left open, because resend_packet takes them from the first
    // route step.
    packet_handle h = send_packet_of(text, ip_transport::none, ip_adr());
    pending_packet& p = pending_packet::of(h);
    p.retransmit = true;
    p.route_steps = {str("udp 192.0.2.7 5070")};
    std::vector<int64_t> times;
    resend_packet(h);
    calvorn_soap();
    // The clock moves in steps of 100 ms, so the times are exact for intervals that are multiples
    // of 100. A timer due after 500 ms is seen at t = 500.
    for (int64_t t = 0; t <= span_ms; t += 100) {
        if (t > 0) advance_clock_ms(100);
        size_t before = send_posts().size();
        run_due_timers(sip_thread_queue);
        calvorn_soap();
        // The first send happened before the loop and is already in the count at t = 0, so the
        // comparison misses it; the second condition records it as time 0.
        if (send_posts().size() > before || (t == 0 && !send_posts().empty())) times.push_back(t);
    }
    // Stops the packet from being sent again while a later call or test moves the same clock.
    p.resend_timer.clear();
    return times;
}

}  // namespace

TEST_F(send_a_packet_test, udp_retransmissions_double_their_interval_and_only_invite_goes_past_four_seconds) {
    use_hand_clock();
    // The gaps are 500, 1000, 2000, 4000 and 8000 ms. The next would be 16000 and fall at 31500,
    // outside the span.
    EXPECT_EQ(resend_times(send_invite, 16000), (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500}));
    std::string bye(send_invite);
    bye.replace(0, 6, "BYE");
    bye.replace(bye.find("7 INVITE"), 8, "7 BYE");
    // The gaps are 500, 1000, 2000 and then 4000 each time, so 7500 is followed by 11500 and
    // 15500.
    EXPECT_EQ(resend_times(bye.c_str(), 16000), (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 11500, 15500}));
    EXPECT_EQ(send_posts().back().destination, "192.0.2.7:5070");
}

TEST_F(send_a_packet_test, moving_on_takes_concrete_steps_and_leaves_resolution_to_routing) {
    sip_send_services_to_install().add_to_trusted = resend_trust;
    resend_trusted().clear();

    // A DISCOVER trusts every concrete destination and sends nothing.
    std::string discover(send_invite);
    discover.replace(0, 6, "DISCOVER");
    packet_handle d = send_packet_of(discover.c_str(), ip_transport::none, ip_adr());
    pending_packet::of(d).message.connection_name = str("trunk-a");
    // Both steps are concrete, with transport, address and port and no record type in front. One
    // resend_packet call works through both, and the IPv6 address is read from its brackets.
    pending_packet::of(d).route_steps = {str("udp 192.0.2.1 5060"), str("tls [2001:db8::2] 5061")};
    resend_packet(d);
    calvorn_soap();
    EXPECT_TRUE(send_posts().empty());
    EXPECT_EQ(resend_trusted(),
              (std::vector<std::string>{"trunk-a udp 192.0.2.1:5060", "trunk-a tls [2001:db8::2]:5061"}));

    // A step that needs resolving goes to routing, which resolves it from
    // the cache and sends to the address found.
    server_dns_resolver.reset();
    // With the name already in the cache, routing finds the address at once and no name server has
    // to answer.
    server_dns_resolver.add_cache(str("pbx.example"), str("192.0.2.44"), 60, dns_record_type::a, false);
    packet_handle r = send_packet_of(send_invite, ip_transport::none, ip_adr());
    // The leading "a" names the record type to look up, which marks a step that still needs
    // resolving.
    pending_packet::of(r).route_steps = {str("a udp pbx.example 5060"), str("udp 192.0.2.1 5060")};
    resend_packet(r);
    calvorn_soap();
    ASSERT_EQ(send_posts().size(), 1u);
    EXPECT_EQ(send_posts()[0].destination, "192.0.2.44:5060");
    // The resolved step is used up, while the second stays as the way to move on to if this one
    // fails.
    EXPECT_EQ(pending_packet::of(r).route_steps.size(), 1u);
    // Forgets pbx.example, so that no other test finds it in the cache.
    server_dns_resolver.reset();
    send_posts().clear();

    // TCP is sent once, never re-armed.
    packet_handle t = send_packet_of(send_invite, ip_transport::none, ip_adr());
    // Set on purpose: TCP repeats lost data by itself, so the timer must stay unarmed even for a
    // packet that asks for retransmission.
    pending_packet::of(t).retransmit = true;
    pending_packet::of(t).route_steps = {str("tcp 192.0.2.9 5060")};
    resend_packet(t);
    calvorn_soap();
    ASSERT_EQ(send_posts().size(), 1u);
    EXPECT_EQ(send_posts()[0].transport, "tcp");
    EXPECT_FALSE(pending_packet::of(t).resend_timer.is_armed());
}

namespace {

std::vector<std::string>& timeout_calls() {
    static std::vector<std::string> c;
    return c;
}

// A linked packet of the text with its time-out armed.
packet_handle timeout_packet(const char* text, int32_t port_index = -1, int32_t timeout_s = 0) {
    // The packet is linked under its own Call-ID before its time-out is armed, so
    // pending_packets_of() shows whether it is still alive. A timeout_s of 0 leaves the usual 32
    // seconds. Nothing is sent here, so no answer or ACK arrives unless a test pretends it did.
    packet_handle h = send_packet_of(text, ip_transport::udp, send_adr("192.0.2.7", 5060), port_index);
    pending_packet::of(h).message.timeout_s = timeout_s;
    link_pending_packet(pending_packet::of(h).message.call_id(), h);
    arm_transaction_timeout(h);
    return h;
}

}  // namespace

namespace {
// The responses that reach call port 5 on the response path.
std::vector<std::string>& port_responses() {
    static std::vector<std::string> r;
    return r;
}
// Lets port 5 take responses and notes the status of each, with " local" added when the message
// was made on this side and did not come from the network. The fixture does not reset the inbound
// services, so a test that calls this has to put them back itself.
void record_port_responses() {
    port_responses().clear();
    sip_inbound_services& s = sip_inbound_services_to_install();
    s.port_in_use = [](int32_t index) { return index == 5; };
    s.process_response = [](int32_t, sip_message& m) {
        port_responses().push_back(std::to_string(m.status) + (m.local_origin ? " local" : ""));
    };
}
}  // namespace

TEST_F(send_a_packet_test, an_unanswered_request_gets_a_local_408_when_its_transaction_ends) {
    use_hand_clock();
    record_port_responses();
    packet_handle h = timeout_packet(send_invite, 5);
    // One millisecond short of 32 seconds: the packet must still be linked and the port must have
    // heard nothing.
    advance_clock_ms(31999);
    run_due_timers(sip_thread_queue);
    EXPECT_EQ(pending_packets_of(str("send-c1")).size(), 1u);
    EXPECT_TRUE(port_responses().empty());
    advance_clock_ms(1);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(pending_packets_of(str("send-c1")).empty());
    EXPECT_EQ(port_responses(), (std::vector<std::string>{"408 local"}));

    // A shorter transaction time, an answered request and an ACK end quietly.
    port_responses().clear();
    // Ends after 5 seconds, the two packets below after the usual 32.
    timeout_packet(send_invite, 5, 5);
    // The flag is set after arming, so it has to be looked at when the time-out fires.
    pending_packet::of(timeout_packet(send_invite, 5)).answered = true;
    std::string ack(send_invite);
    ack.replace(0, 6, "ACK");
    ack.replace(ack.find("7 INVITE"), 8, "7 ACK");
    timeout_packet(ack.c_str(), 5);
    advance_clock_s(5);
    run_due_timers(sip_thread_queue);
    // The short one is gone with its 408; the answered request and the ACK are left.
    EXPECT_EQ(pending_packets_of(str("send-c1")).size(), 2u);
    EXPECT_EQ(port_responses(), (std::vector<std::string>{"408 local"}));
    // 5 and 27 make the 32 seconds at which the other two end.
    advance_clock_s(27);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(pending_packets_of(str("send-c1")).empty());
    EXPECT_EQ(port_responses(), (std::vector<std::string>{"408 local"}))
        << "the answered request and the ACK get no 408";
    // TearDown resets the send services but not these.
    sip_inbound_services_to_install() = sip_inbound_services{};
}

TEST_F(send_a_packet_test, a_missing_ack_ends_the_call_and_a_silent_discover_reregisters_its_trunk) {
    use_hand_clock();
    sip_send_services& s = sip_send_services_to_install();
    s.ack_missing = [](int32_t index) { timeout_calls().push_back("ack " + std::to_string(index)); };
    s.discover_timed_out = [](const str& trunk) { timeout_calls().push_back("trunk " + send_text(trunk)); };
    timeout_calls().clear();
    log_capture log(log_category::sip, 5);
    std::string ok(send_ringing);
    // Turns the 180 into a final success, the response for which an ACK must come.
    ok.replace(8, 11, "200 OK");
    timeout_packet(ok.c_str(), 5);
    // Same port and same age as the 200, but provisional, so its end must not report a missing
    // ACK.
    timeout_packet(send_ringing, 5);
    std::string discover(send_invite);
    discover.replace(0, 6, "DISCOVER");
    discover.replace(discover.find("7 INVITE"), 8, "7 DISCOVER");
    // Sent for no port. The trunk name is filled in after arming and read when the time-out fires.
    pending_packet::of(timeout_packet(discover.c_str())).message.connection_name = str("trunk-a");
    advance_clock_s(32);
    run_due_timers(sip_thread_queue);
    // All three end at the same moment, and the calls are expected in the order in which the
    // packets were armed.
    EXPECT_EQ(timeout_calls(), (std::vector<std::string>{"ack 5", "trunk trunk-a"}));
    EXPECT_NE(log.text().find("Did not receive ACK, disconnecting call send-c1\n"), std::string::npos) << log.text();
    // Searches again from just behind the first "Did not", so a second line of the same kind would
    // be found.
    EXPECT_EQ(log.text().find("Did not receive ACK", log.text().find("Did not") + 1), std::string::npos)
        << "a 180 is no success";
}
