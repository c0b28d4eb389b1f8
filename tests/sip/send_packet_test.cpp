// Sending through `send_packet`: the CSeq number, branch and Via a request
// gets, the route it takes (RFC 3263 steps resolved from a filled resolver
// cache, so nothing leaves the host), the route of a response from its top
// Via (RFC 3581), the WebSocket and connection ways out, and the failure
// response of a destination that cannot be resolved.  Every packet is read
// back as the message 58 the control half would receive.
#include "sip/send_packet.h"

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
#include "sip/local_cseq.h"
#include "sip/route_pending_packet.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

// Copies the characters, so recorded text outlives the `str` and the payload it was read from.
std::string sp_text(const str& s) { return std::string(s.view()); }

// One message 58 (or 67) as the control half would read it.
struct sp_post {
    std::string key;          // 66
    std::string destination;  // 4 and 101
    std::string transport;    // 145
    // "-" keeps a missing item apart from a present "0"; the WebSocket tests expect "0" for a
    // message that belongs to no call port.
    std::string port;         // 64, "-" when absent
    bool dialog = false;      // 127
    // Keeps its closing CR LF, unlike `via` and `cseq`, which `sp_line` cuts before the CR;
    // expected values have to differ accordingly.
    std::string start_line;   // 54 of the printed items
    std::string via;          // first Via line of the printed items
    std::string cseq;         // CSeq line
    std::string call_id;      // 19
};

// The handler has no access to the fixture, so it and the tests meet in this one list. It lives as
// long as the process and is emptied in SetUp.
std::vector<sp_post>& sp_posts() {
    static std::vector<sp_post> p;
    return p;
}

// Returns the first match up to, but without, its CR: "CSeq: 3 INVITE\r\n" gives "CSeq: 3 INVITE".
// With several Via lines that is the top one. A missing name gives an empty string, and without a
// CR the rest of the text is taken.
std::string sp_line(const std::string& items, const char* name) {
    size_t at = items.find(name);
    return at == std::string::npos ? std::string() : items.substr(at, items.find('\r', at) - at);
}

// Item 73 is itself a list of items: it is parsed a second time to get the start line (54), while
// Via and CSeq are found by searching its raw text.
void sp_record(const str& payload) {
    msg_fields f(payload);
    std::string items = sp_text(f.text(73));
    sp_post p;
    p.key = sp_text(f.text(66));
    // A message that names a connection rather than an address has no item 4. Its destination
    // stays empty, which the WebSocket test checks.
    p.destination = f.has(4) ? sp_text(ip_adr::from_bytes(f.text(4), f.to_int(101)).to_string()) : std::string();
    p.transport = sp_text(f.text(145));
    p.port = f.has(64) ? sp_text(f.text(64)) : "-";
    p.dialog = f.flag(127);
    p.start_line = sp_text(msg_fields(f.text(73)).text(54));
    p.via = sp_line(items, "Via: ");
    p.cseq = sp_line(items, "CSeq: ");
    p.call_id = sp_text(f.text(19));
    sp_posts().push_back(p);
}

std::vector<std::string>& sp_timeouts() {
    static std::vector<std::string> t;
    return t;
}

// Joins key and seconds into one string, so a test can compare the whole list at once, for example
// with "tls:17 7200".
void sp_record_timeout(const str& payload) {
    msg_fields f(payload);
    sp_timeouts().push_back(sp_text(f.text(66)) + " " + sp_text(f.text(48)));
}

// The responses the response path handed to call port 5.
std::vector<std::string>& sp_port_responses() {
    static std::vector<std::string> r;
    return r;
}

// The From tag is fixed to f1, so a test that registers a local CSeq counter has to use the pair
// of its Call-ID and "f1". The To address stays example.com whatever `uri` is: just the request
// URI differs between tests, and so it alone decides the route unless a test adds a proxy, a route
// or a connection.
sip_message sp_request(const char* method, const char* uri, const char* call_id) {
    sip_message m = sip_message::request(str(method), name_addr(str("<sip:100@example.com>;tag=f1")),
                                         name_addr(str("<sip:200@example.com>")), str(call_id), str());
    m.request_uri.assign(str(uri));
    return m;
}

sip_message sp_received(const char* text) { return sip_message::parse_text(str(text)); }

// Ends every transaction the tests made, so no timer of one test fires in
// another.
void sp_forget_transactions() {
    std::vector<std::string> ids;
    // The bound is inclusive: sp-c1 to sp-c13. A test that takes a higher number has to raise it.
    for (int i = 1; i <= 13; ++i) ids.push_back("sp-c" + std::to_string(i));
    // One id for each of the nine rows in the routing table test, sp-route-0 to sp-route-8. A
    // tenth row needs a tenth id here.
    for (int i = 0; i < 9; ++i) ids.push_back("sp-route-" + std::to_string(i));
    for (const std::string& id : ids)
        for (const packet_handle& h : pending_packets_of(str(id.c_str()))) erase_pending_packet(h, str(id.c_str()));
}

// Each test starts with empty recorders, an empty resolver cache and default services, and runs on
// a clock that is moved by hand. `send` is the usual way in: it calls `send_packet` and then
// `calvorn_soap`, after which the recorders hold what was posted.
class send_packet_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        // Item 85 names the setting and 159 its value. The 7200 comes back in the connection
        // time-out that the kept-connection test expects.
        srv_soap_dispatch(
            msg_item(60, msg_item(85, setting_name(setting_max_call_duration)) + msg_item(159, str("7200"))));
        // Runs before the lists are emptied, so nothing that the setting change delivers is
        // counted as output of the test.
        calvorn_soap();
        sp_posts().clear();
        sp_timeouts().clear();
        sp_port_responses().clear();
        server_dns_resolver.reset();
        sip_send_services_to_install() = sip_send_services{};
        sip_inbound_services& in = sip_inbound_services_to_install();
        in = sip_inbound_services{};
        // Port 5 is the one call port that exists for these tests. A request with that
        // `port_index` gets its failure responses through `process_response` below.
        in.port_in_use = [](int32_t index) { return index == 5; };
        // Writes status and reason as one string and adds " local" for a response made on this
        // side, so "408 Request Timeout local" cannot be mistaken for one from the peer.
        in.process_response = [](int32_t, sip_message& m) {
            sp_port_responses().push_back(std::to_string(m.status) + " " + sp_text(m.reason) +
                                          (m.local_origin ? " local" : ""));
        };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, sp_record);
        set_ctrl_message_handler(ctrl_message::ctrl_on_connection_timeout, sp_record_timeout);
        // Time stands still until a test advances it, so the 500 ms and 32 s limits are reached
        // exactly and without waiting.
        use_hand_clock();
        // Held for the whole test body and released in TearDown with the same name and number; the
        // two calls have to stay a pair.
        srv_run_mutex.lock("send_packet_test", 1);
    }
    void TearDown() override {
        // Done while the lock is still held and before the services are reset, so the transactions
        // end in the same surroundings they were made in.
        sp_forget_transactions();
        srv_run_mutex.unlock("send_packet_test", 1);
        sip_send_services_to_install() = sip_send_services{};
        sip_inbound_services_to_install() = sip_inbound_services{};
        server_dns_resolver.reset();
    }
    static void send(const sip_message& m) {
        send_packet(m);
        calvorn_soap();
    }
    // An empty value is an answer too: it says that the name has no such record, and routing goes
    // on to its next step. A name that was not cached at all makes routing wait for a query, as
    // late.example does further down.
    static void cache(const char* name, dns_record_type type, const char* value) {
        server_dns_resolver.add_cache(str(name), str(value), 600, type, false);
    }
};

}  // namespace

TEST_F(send_packet_test, a_request_gets_its_cseq_branch_and_via_on_a_copy) {
    add_local_cseq(str("sp-c1"), str("f1"));
    // Has to be read before sending: peeking leaves the counter alone, so this is the number that
    // the INVITE then takes.
    const int32_t expected = peek_local_cseq(str("INVITE"), str("sp-c1"), str("f1"));
    sip_message invite = sp_request("INVITE", "sip:200@192.0.2.5", "sp-c1");
    send(invite);
    EXPECT_TRUE(invite.via().empty()) << "the caller's message stays as it was";
    ASSERT_EQ(sp_posts().size(), 1u);
    const sp_post& p = sp_posts()[0];
    EXPECT_EQ(p.destination, "192.0.2.5:5060");
    EXPECT_EQ(p.transport, "udp");
    EXPECT_EQ(p.start_line, "INVITE sip:200@192.0.2.5 SIP/2.0\r\n");
    // The first 57 characters end right after "z9hG4bK-", the cookie that RFC 3261 demands at the
    // start of a branch, plus a dash. What follows differs per request and is not compared.
    // Address and port are still placeholders in the posted text.
    EXPECT_EQ(p.via.substr(0, 57), "Via: SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bK-");
    EXPECT_EQ(p.via.substr(p.via.size() - 6), ";rport");
    EXPECT_EQ(p.cseq, "CSeq: " + std::to_string(expected) + " INVITE");

    // Its transaction works on a copy: the caller's message keeps no Via.
    std::vector<packet_handle> pending = pending_packets_of(str("sp-c1"));
    ASSERT_EQ(pending.size(), 1u);
    const pending_packet& packet = pending_packet::of(pending[0]);
    EXPECT_EQ(packet.message.via().size(), 1u);
    EXPECT_TRUE(packet.retransmit);
    EXPECT_TRUE(packet.resend_timer.is_armed());
    // The counter belongs to the Call-ID and tag, not to the transaction, so ending the
    // transactions in TearDown does not remove it.
    remove_local_cseq(str("sp-c1"), str("f1"));
}

TEST_F(send_packet_test, a_request_without_from_to_or_call_id_is_not_sent) {
    log_capture log(log_category::sip, 0);
    sip_message no_call_id = sp_request("BYE", "sip:200@192.0.2.5", "");
    send(no_call_id);
    sip_message no_to = sp_request("BYE", "sip:200@192.0.2.5", "sp-c2");
    no_to.set_to(name_addr());
    send(no_to);
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_TRUE(pending_packets_of(str("sp-c2")).empty());
    // The first line ends in a space because the Call-ID that would follow is the very thing that
    // is missing; the second line shows it in that place.
    EXPECT_EQ(log.text(), "send_packet BYE: Call-ID missing \nsend_packet BYE: To missing sp-c2\n");
}

namespace {
// `why` is printed when a row fails, as the rows share one loop and the line number alone would
// not tell them apart.
struct sp_route_case {
    const char* why;
    const char* uri;
    const char* destination;
    const char* transport;
};
}  // namespace

TEST_F(send_packet_test, the_request_uri_chooses_transport_port_and_lookups) {
    cache("pbx.example", dns_record_type::a, "192.0.2.30");
    cache("_sip._udp.srv.example", dns_record_type::srv, "0 5 host.srv.example 5090\r\n");
    cache("host.srv.example", dns_record_type::a, "192.0.2.31");
    // The TCP record stands first but has order 20, the UDP record order 10. Without a transport
    // in the URI the lower order wins and leads to port 5070; with transport=tcp the UDP record
    // does not fit and port 5071 results.
    cache("naptr.example", dns_record_type::naptr,
          "20 50 s SIP+D2T - _sip._tcp.naptr.example\r\n10 50 s SIP+D2U - _sip._udp.naptr.example\r\n");
    // The target is an address already, so no A record has to be cached for it.
    cache("_sip._udp.naptr.example", dns_record_type::srv, "1 0 192.0.2.33 5070\r\n");
    cache("_sip._tcp.naptr.example", dns_record_type::srv, "1 0 192.0.2.34 5071\r\n");
    // The names that can be asked before _sip._udp.srv.example get empty answers. Without these,
    // routing could stop at one of them and wait for a query, and the UDP record would not be
    // reached.
    for (const char* empty :
         {"srv.example", "_sip._tls.srv.example", "_sips._tcp.srv.example", "_sip._tcp.srv.example"})
        cache(empty, std::string(empty) == "srv.example" ? dns_record_type::naptr : dns_record_type::srv, "");
    const sp_route_case cases[] = {
        {"an address: UDP 5060 (RFC 3263 4.1)", "sip:200@192.0.2.5", "192.0.2.5:5060", "udp"},
        {"sips: TLS 5061", "sips:200@192.0.2.5", "192.0.2.5:5061", "tls"},
        {"transport=tcp", "sip:200@192.0.2.5;transport=tcp", "192.0.2.5:5060", "tcp"},
        {"an explicit port", "sip:200@192.0.2.5:5080", "192.0.2.5:5080", "udp"},
        {"a name with a port: A lookup only (RFC 3263 4.2)", "sip:200@pbx.example:5080", "192.0.2.30:5080", "udp"},
        {"maddr: its address with the URI's transport", "sip:200@pbx.example;maddr=192.0.2.40;transport=tcp",
         "192.0.2.40:5060", "tcp"},
        {"no NAPTR: SRV of _sip._udp", "sip:200@srv.example", "192.0.2.31:5090", "udp"},
        {"NAPTR order picks UDP first", "sip:200@naptr.example", "192.0.2.33:5070", "udp"},
        {"NAPTR for tcp skips the UDP record", "sip:200@naptr.example;transport=tcp", "192.0.2.34:5071", "tcp"},
    };
    int n = 0;
    for (const sp_route_case& c : cases) {
        sp_posts().clear();
        // A Call-ID of its own per row keeps the transaction of one row out of the next.
        std::string call_id = "sp-route-" + std::to_string(n++);
        send(sp_request("OPTIONS", c.uri, call_id.c_str()));
        ASSERT_EQ(sp_posts().size(), 1u) << c.why;
        EXPECT_EQ(sp_posts()[0].destination, c.destination) << c.why;
        EXPECT_EQ(sp_posts()[0].transport, c.transport) << c.why;
    }
}

TEST_F(send_packet_test, routes_the_outbound_proxy_and_the_first_loose_route_name) {
    // The request URI has an address none of the proxies or routes use, so the destination shows
    // which of them won. Sending the same object four times works because `send_packet` changes a
    // copy.
    sip_message m = sp_request("MESSAGE", "sip:200@198.51.100.1", "sp-c3");
    m.outbound_proxy = str("sip:loopback");
    send(m);
    m.outbound_proxy = str("192.0.2.60:5070");
    send(m);
    // The proxy goes before the route, so it has to be emptied for the Route header to decide.
    m.outbound_proxy = str();
    m.set_routes({str("<sip:192.0.2.61;lr>")});
    send(m);
    m.strict_route = true;
    send(m);
    ASSERT_EQ(sp_posts().size(), 4u);
    EXPECT_EQ(sp_posts()[0].destination, "127.0.0.1:5060");
    EXPECT_EQ(sp_posts()[1].destination, "192.0.2.60:5070");
    EXPECT_EQ(sp_posts()[2].destination, "192.0.2.61:5060");
    EXPECT_EQ(sp_posts()[3].destination, "198.51.100.1:5060") << "a strict route goes to the request URI";
}

// A request back into the system goes to its own SIP port on UDP: the
// port of the first element of that setting, where it comes in again
// from the loopback device.
TEST_F(send_packet_test, the_loopback_goes_to_the_own_sip_udp_port) {
    const std::pair<const char*, const char*> cases[] = {
        {"5072", "127.0.0.1:5072"}, {"127.0.0.1:5074 5076", "127.0.0.1:5074"}, {"[::]:5078", "127.0.0.1:5078"}};
    int n = 0;
    for (const auto& [ports, destination] : cases) {
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_ip_sip_udp_port)) + msg_item(159, str(ports))));
        const std::string call_id = "sp-lo" + std::to_string(++n);
        sip_message m = sp_request("INVITE", "sip:119@pbx.example", call_id.c_str());
        m.outbound_proxy = str("sip:loopback");
        send(m);
        // The list is not cleared between rows, so after row n it holds n messages and the newest
        // is at the back.
        ASSERT_EQ(sp_posts().size(), static_cast<size_t>(n));
        EXPECT_EQ(sp_posts().back().destination, destination) << ports;
    }
}

TEST_F(send_packet_test, enum_turns_the_number_into_the_request_uri) {
    log_capture log(log_category::sip, 8);
    // ENUM asks for the digits in reverse order, separated by dots, in front of the host: +123
    // becomes 3.2.1.enum.example. In the record "!" delimits the expression: ^.*$ matches the
    // whole number and is replaced by the new URI, which then sets both start line and
    // destination.
    cache("3.2.1.enum.example", dns_record_type::naptr, "100 10 u E2U+sip !^.*$!sip:777@192.0.2.70! \r\n");
    send(sp_request("INVITE", "sip:+123@enum.example;enum=true", "sp-c4"));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].start_line, "INVITE sip:777@192.0.2.70 SIP/2.0\r\n");
    EXPECT_EQ(sp_posts()[0].destination, "192.0.2.70:5060");
    EXPECT_NE(log.text().find("Converting phone +123 into 3.2.1.enum.example"), std::string::npos) << log.text();

    // A user with a letter in it is no number: routed by its host.
    sp_posts().clear();
    send(sp_request("INVITE", "sip:abc@192.0.2.71;enum=true", "sp-c5"));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].destination, "192.0.2.71:5060");
}

TEST_F(send_packet_test, enum_srv_records_are_resolved_with_the_transport_of_their_labels) {
    // Flag "s" instead of "u": the record names an SRV entry and not a URI. The URI asks for no
    // transport, so the expected "tcp" can come just from the _tcp label, and port 5072 from the
    // SRV record.
    cache("4.3.enum.example", dns_record_type::naptr, "100 10 s E2U+sip - _sip._tcp.carrier.example\r\n");
    cache("_sip._tcp.carrier.example", dns_record_type::srv, "0 0 192.0.2.72 5072\r\n");
    send(sp_request("INVITE", "sip:34@enum.example;enum=true", "sp-c6"));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].destination, "192.0.2.72:5072");
    EXPECT_EQ(sp_posts()[0].transport, "tcp");
}

TEST_F(send_packet_test, a_cancel_follows_its_invite_with_the_invite_branch) {
    add_local_cseq(str("sp-c7"), str("f1"));
    cache("pbx.example", dns_record_type::a, "192.0.2.30");
    sip_message invite = sp_request("INVITE", "sip:200@pbx.example:5099", "sp-c7");
    send(invite);
    // Routing for the CANCEL alone would go elsewhere; it goes where its
    // INVITE went.
    server_dns_resolver.reset();
    sip_message cancel = sp_request("CANCEL", "sip:200@pbx.example:5099", "sp-c7");
    cancel.cancel_of_invite = true;
    send(cancel);
    ASSERT_EQ(sp_posts().size(), 2u);
    EXPECT_EQ(sp_posts()[1].destination, "192.0.2.30:5099");
    const std::string& iv = sp_posts()[0].via;
    const std::string& cv = sp_posts()[1].via;
    // Compares from ";branch=" to the end of the line. A CANCEL is matched to its INVITE by the
    // branch, so the two must be identical.
    EXPECT_EQ(iv.substr(iv.find(";branch=")), cv.substr(cv.find(";branch=")));
    // "CSeq: " is 6 characters long, so the search from 6 finds the space after the number. That
    // leaves "CSeq: N" on both sides and drops the method, which rightly differs.
    EXPECT_EQ(sp_posts()[1].cseq.substr(0, sp_posts()[1].cseq.find(' ', 6)),
              sp_posts()[0].cseq.substr(0, sp_posts()[0].cseq.find(' ', 6)));
    remove_local_cseq(str("sp-c7"), str("f1"));
}

namespace {
const char* const sp_invite_from_peer =
    "INVITE sip:200@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5070;received=198.51.100.7;rport=5071;branch=z9hG4bK1\r\n"
    "From: <sip:100@example.com>;tag=p1\r\nTo: <sip:200@example.com>\r\n"
    "Call-ID: sp-c8\r\nCSeq: 3 INVITE\r\nContent-Length: 0\r\n\r\n";
}  // namespace

TEST_F(send_packet_test, a_response_goes_where_its_top_via_says) {
    sip_message invite = sp_received(sp_invite_from_peer);
    send(sip_message::response(180, str("Ringing"), invite));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].destination, "198.51.100.7:5071");
    EXPECT_EQ(sp_posts()[0].cseq, "CSeq: 3 INVITE") << "a response keeps the request's number";

    // rport without value and no received: the sent-by and its port.
    std::string text(sp_invite_from_peer);
    // Replaces exactly the received and rport parameters by a bare ";rport"; the branch behind
    // them stays. The length is taken from the literal, which has to match the text above.
    text.replace(text.find(";received"), std::string(";received=198.51.100.7;rport=5071").size(), ";rport");
    sp_posts().clear();
    send(sip_message::response(180, str("Ringing"), sp_received(text.c_str())));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].destination, "192.0.2.1:5070");
}

TEST_F(send_packet_test, only_invite_answers_and_reliable_provisionals_are_retransmitted) {
    sip_message invite = sp_received(sp_invite_from_peer);
    sip_message reliable = sip_message::response(183, str("Session Progress"), invite);
    // RSeq is what makes a provisional response reliable, so this header is the one difference
    // between the first two rows.
    reliable.add_header(str("RSeq"), str(), str("1"));
    struct {
        const char* why;
        sip_message response;
        bool retransmit;
    } cases[] = {
        {"183 with RSeq (RFC 3262)", reliable, true},
        {"183 without RSeq", sip_message::response(183, str("Session Progress"), invite), false},
        {"200 to INVITE", sip_message::response(200, str("Ok"), invite), true},
        {"486 to INVITE", sip_message::response(486, str("Busy Here"), invite), true},
    };
    for (auto& c : cases) {
        send(c.response);
        std::vector<packet_handle> pending = pending_packets_of(str("sp-c8"));
        ASSERT_FALSE(pending.empty());
        // The rows share Call-ID sp-c8, so the newest transaction is read, from the back.
        const pending_packet& p = pending_packet::of(pending.back());
        EXPECT_EQ(p.retransmit, c.retransmit) << c.why;
        EXPECT_EQ(p.resend_timer.is_armed(), c.retransmit) << c.why;
    }
    EXPECT_EQ(pending_packets_of(str("sp-c8")).size(), 1u) << "each new response supersedes the one before";

    // A 183 with RSeq is sent again after 500 ms, the other not.
    sp_posts().clear();
    send(reliable);
    advance_clock_ms(500);
    run_due_timers(sip_thread_queue);
    calvorn_soap();
    // One message from the send itself and one from the resend timer at 500 ms.
    EXPECT_EQ(sp_posts().size(), 2u);
}

TEST_F(send_packet_test, a_response_without_via_is_logged_and_not_sent) {
    log_capture log(log_category::sip, 3);
    sip_message invite = sp_received(sp_invite_from_peer);
    sip_message response = sip_message::response(404, str("Not Found"), invite);
    response.via().clear();
    send(response);
    response.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.9")), 5062);
    response.transport = transport_kind::udp;
    send(response);
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_EQ(log.text(),
              "Via and source address are empty for SIP/2.0, cannot send reply\n"
              "Via is empty for SIP/2.0, cannot send reply to udp:192.0.2.9:5062\n");
}

TEST_F(send_packet_test, websocket_messages_go_back_over_their_connection_without_transaction) {
    sip_message invite = sp_received(sp_invite_from_peer);
    // Set on the received request, not on the response: the response built from it takes over the
    // connection, as its key "tls:42" shows.
    invite.websocket = true;
    invite.connection = str("tls:42");
    send(sip_message::response(486, str("Busy Here"), invite));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].key, "tls:42");
    EXPECT_EQ(sp_posts()[0].destination, "");
    EXPECT_EQ(sp_posts()[0].port, "0");
    EXPECT_TRUE(pending_packets_of(str("sp-c8")).empty());
}

TEST_F(send_packet_test, a_kept_connection_carries_the_message_and_its_transaction_waits_for_time_out) {
    sip_message invite = sp_received(sp_invite_from_peer);
    invite.connection = str("tls:17");
    send(sip_message::response(200, str("Ok"), invite));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].key, "tls:17");
    EXPECT_EQ(sp_timeouts(), (std::vector<std::string>{"tls:17 7200"}));
    std::vector<packet_handle> pending = pending_packets_of(str("sp-c8"));
    ASSERT_EQ(pending.size(), 1u);
    // A 200 to an INVITE is resent over UDP, but not here, where a connection carries it. The
    // time-out timer is still needed, or nothing would end the transaction.
    EXPECT_FALSE(pending_packet::of(pending[0]).resend_timer.is_armed());
    EXPECT_TRUE(pending_packet::of(pending[0]).timeout_timer.is_armed());

    sip_message bye = sp_request("BYE", "sip:200@192.0.2.5", "sp-c9");
    // By its URI this BYE would go over UDP. The connection decides instead, and its "ctcp" key
    // turns up as TCP in the Via.
    bye.connection = str("ctcp:3");
    send(bye);
    ASSERT_EQ(sp_posts().size(), 2u);
    EXPECT_EQ(sp_posts()[1].via.substr(0, 17), "Via: SIP/2.0/TCP ");
    EXPECT_EQ(sp_posts()[1].call_id, "sp-c9");
    // 32 s is 64 times the 500 ms base interval of RFC 3261, the life of a transaction without an
    // answer.
    advance_clock_s(32);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(pending_packets_of(str("sp-c9")).empty());
}

TEST_F(send_packet_test, an_unresolvable_destination_gets_the_failure_of_the_last_step) {
    // Every step for this name gets an empty answer: NAPTR, the SRV names, then A and AAAA. One
    // name left out could leave the request waiting for a query instead of failing.
    cache("nowhere.example", dns_record_type::naptr, "");
    for (const char* srv : {"_sip._tls.nowhere.example", "_sips._tcp.nowhere.example", "_sip._tcp.nowhere.example",
                            "_sip._udp.nowhere.example"})
        cache(srv, dns_record_type::srv, "");
    cache("nowhere.example", dns_record_type::a, "");
    cache("nowhere.example", dns_record_type::aaaa, "");
    sip_message invite = sp_request("INVITE", "sip:200@nowhere.example", "sp-c10");
    // Ties the request to the port that the fixture reports as in use, so the failure reaches the
    // recorder.
    invite.port_index = 5;
    send(invite);
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_EQ(sp_port_responses(), (std::vector<std::string>{"500 Address Resolution Failed local"}));
    // The transaction still ends by its time-out.
    advance_clock_s(32);
    run_due_timers(sip_thread_queue);
    EXPECT_EQ(sp_port_responses().back(), "408 Request Timeout local");

    // A request that must go over TLS refuses a UDP destination.
    sp_port_responses().clear();
    sip_message secure = sp_request("INVITE", "sip:200@192.0.2.5", "sp-c11");
    secure.port_index = 5;
    // The same URI goes to UDP 5060 in the routing table test. With this flag that result is
    // refused and answered with 500 instead of being sent.
    secure.require_tls = true;
    send(secure);
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_EQ(sp_port_responses(), (std::vector<std::string>{"500 Insecure Transport Layer local"}));
}

TEST_F(send_packet_test, fifty_one_steps_are_allowed_the_fifty_second_is_not) {
    log_capture log(log_category::sip, 1);
    // A CNAME-free chain of url steps that never sends: each url step of an
    // empty host is dropped, so every step counts once.
    sip_message m = sp_request("OPTIONS", "sip:200@192.0.2.5", "sp-c12");
    str preset;
    // 60 lines at 4 each would add 240, so the limit stops at its cap of 102. As 60 is below that,
    // all the steps are worked through.
    for (int i = 0; i < 60; ++i) preset += "url sip:\r\n";
    m.discover = preset;
    send(m);
    EXPECT_TRUE(sp_posts().empty());
    std::vector<packet_handle> pending = pending_packets_of(str("sp-c12"));
    ASSERT_EQ(pending.size(), 1u);
    // 60 preset lines raise the limit by 4 each up to 102.
    EXPECT_EQ(pending_packet::of(pending[0]).step_limit, 102);
    EXPECT_EQ(pending_packet::of(pending[0]).step_count, 60);

    sip_message fresh = sp_request("OPTIONS", "sip:200@192.0.2.5", "sp-c13");
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    p.message = fresh;
    // Pushed straight into the packet rather than preset through `discover`, so the limit is not
    // raised. The count stops at 51 of the 60, and the steps left over are dropped, not kept for
    // later.
    for (int i = 0; i < 60; ++i) p.route_steps.push_back(str("url sip:"));
    route_pending_packet(h);
    EXPECT_EQ(p.step_count, 51);
    EXPECT_TRUE(p.route_steps.empty());
    EXPECT_NE(log.text().find("Cannot route packet"), std::string::npos) << log.text();
}

namespace {
// One list for the three services, so that the order between them is checked as well. SetUp does
// not empty it; the test that uses it does.
std::vector<std::string>& sp_trunk_calls() {
    static std::vector<std::string> c;
    return c;
}
}  // namespace

TEST_F(send_packet_test, a_discover_request_collects_trusted_and_inbound_addresses_and_sends_nothing) {
    sip_send_services& s = sip_send_services_to_install();
    sp_trunk_calls().clear();
    s.add_to_trusted = [](const str& trunk, ip_transport t, const ip_adr& a) {
        sp_trunk_calls().push_back("trusted " + sp_text(trunk) + " " + sp_text(ip_transport_text(t)) + " " +
                                   sp_text(a.to_string()));
    };
    s.add_to_inbound = [](const str& trunk, const str& value) {
        sp_trunk_calls().push_back("inbound " + sp_text(trunk) + " " + sp_text(value));
    };
    s.finish_trusted_address = [](const str& trunk) { sp_trunk_calls().push_back("finish " + sp_text(trunk)); };
    cache("_sip._udp.carrier.example", dns_record_type::srv, "0 0 edge.carrier.example 5070\r\n");
    cache("edge.carrier.example", dns_record_type::a, "192.0.2.80");
    cache("edge.carrier.example", dns_record_type::aaaa, "[2001:db8::80]");
    // Two addresses in one answer, separated by a line feed. Each is reported on its own, with the
    // port 5080 of the discover line.
    cache("inbound.carrier.example", dns_record_type::a, "192.0.2.81\n192.0.2.82");
    cache("inbound.carrier.example", dns_record_type::aaaa, "");
    sip_message discover = sp_request("DISCOVER", "sip:carrier.example", "sp-c1");
    discover.connection_name = str("t1");
    discover.discover = str(
        "srv udp _sip._udp.carrier.example\r\ndiscover 198.51.100.0/24\r\ndiscover inbound.carrier.example:5080\r\n");
    send(discover);
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_EQ(sp_trunk_calls(),
              (std::vector<std::string>{"trusted t1 udp 192.0.2.80:5070", "trusted t1 udp [2001:db8::80]:5070",
                                        "inbound t1 198.51.100.0/24", "inbound t1 192.0.2.81:5080",
                                        "inbound t1 192.0.2.82:5080", "finish t1"}));
    EXPECT_TRUE(pending_packets_of(str("sp-c1")).empty()) << "a finished DISCOVER leaves the map";
}

TEST_F(send_packet_test, an_ipv6_answer_becomes_a_bracketed_next_hop) {
    // The empty A answer makes the AAAA record the one source of an address. The explicit port
    // keeps NAPTR and SRV out of it.
    cache("v6.example", dns_record_type::a, "");
    cache("v6.example", dns_record_type::aaaa, "[2001:db8::5]");
    send(sp_request("OPTIONS", "sips:200@v6.example:5071", "sp-c2"));
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].destination, "[2001:db8::5]:5071");
    EXPECT_EQ(sp_posts()[0].transport, "tls");
}

TEST_F(send_packet_test, a_lookup_answered_after_the_transaction_ended_sends_nothing) {
    // Swallows the query, so it stays open and nothing leaves the host until the test answers it.
    set_dns_query_sender([](const str&, const str&) {});
    send(sp_request("OPTIONS", "sip:200@late.example:5080", "sp-c3"));
    std::vector<packet_handle> pending = pending_packets_of(str("sp-c3"));
    ASSERT_EQ(pending.size(), 1u);
    const packet_handle h = pending[0];
    const int32_t query = server_dns_resolver.pending_id(dns_record_type::a, str("late.example"));
    ASSERT_NE(query, 0) << "routing waits for the A record";
    // The order matters: the transaction ends first, then the answer is cached and the waiting
    // callback is run. The callback then meets a packet that has ended and must neither send nor
    // arm a timer.
    erase_pending_packet(h, str("sp-c3"));
    cache("late.example", dns_record_type::a, "192.0.2.90");
    server_dns_resolver.call_and_delete(query);
    calvorn_soap();
    EXPECT_TRUE(sp_posts().empty());
    EXPECT_FALSE(pending_packet::of(h).resend_timer.is_armed());
}

TEST_F(send_packet_test, a_call_port_on_websocket_is_answered_and_served_over_its_connection) {
    sip_send_services& s = sip_send_services_to_install();
    // Gives the Call-ID of the port's dialog back through `call_id` and says yes for port 5 alone.
    // Port 6, used at the end of the test, is therefore a port without WebSocket.
    s.port_on_websocket = [](int32_t index, str& call_id) {
        call_id = str("sp-c4");
        return index == 5;
    };
    s.port_media = [](int32_t, bool, int32_t& domain, int32_t& rtp_port) {
        domain = 3;
        rtp_port = 40000;
    };
    auto on_ws = [](const char* method, const char* call_id, int32_t port) {
        sip_message m = sp_request(method, "sip:200@192.0.2.5", call_id);
        m.websocket = true;
        m.connection = str("tls:9");
        m.port_index = port;
        return m;
    };
    send(sip_message::response(180, str("Ringing"), on_ws("INVITE", "sp-c4", 5)));
    send(on_ws("ACK", "sp-c4", 5));
    send(on_ws("BYE", "sp-c4", 5));
    // One for the 180, one for the ACK and two for the BYE, so indexes 2 and 3 both belong to the
    // BYE.
    ASSERT_EQ(sp_posts().size(), 4u) << "a BYE of the port's dialog is posted twice, an ACK once";
    EXPECT_EQ(sp_posts()[0].port, "5");
    EXPECT_TRUE(sp_posts()[0].dialog);
    EXPECT_EQ(sp_posts()[0].call_id, "sp-c4");
    EXPECT_EQ(sp_posts()[1].call_id, "") << "a request of the dialog carries no Call-ID item";
    // The second message of the BYE has port 0 and no dialog flag, the same port value as a plain
    // WebSocket message.
    EXPECT_EQ(sp_posts()[3].port, "0");
    EXPECT_FALSE(sp_posts()[3].dialog);
    for (const sp_post& p : sp_posts()) EXPECT_EQ(p.key, "tls:9");

    // An INVITE of a port not on WebSocket with wrtc=true goes to the
    // browser as over TLS.
    sp_posts().clear();
    sip_message invite = on_ws("INVITE", "sp-c5", 6);
    invite.request_uri.assign(str("sip:200@192.0.2.5;wrtc=true"));
    send(invite);
    ASSERT_EQ(sp_posts().size(), 1u);
    EXPECT_EQ(sp_posts()[0].port, "6");
    EXPECT_TRUE(sp_posts()[0].dialog);
    // The Call-ID is the one of the message, not the sp-c4 that the stub writes for any port it is
    // asked about.
    EXPECT_EQ(sp_posts()[0].call_id, "sp-c5");
    EXPECT_TRUE(pending_packets_of(str("sp-c5")).empty());
}
