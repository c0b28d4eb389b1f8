// The server half's receive path: what is dropped before and after
// parsing, the keep-alive answers (read back as message 58), the Via
// received and rport rewriting, the closing of connections against the
// registrar, the packet logs and the hand-on to the request and response
// handlers (recorded through the path's seams).
#include "sip/receive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_domains.h"
#include "channel/srv_commands.h"
#include "registrar_util.h"
#include "sip/installs.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "sip/srv_packet_log.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "test_util.h"
#include "tests/test_util.h"

namespace {

// The address text goes through parse_ip_address to its raw bytes, which ip_adr pairs with the
// port. The filter entries below are made with port 0, while the packets they have to match come
// from real ports such as 5060.
ip_adr rx_adr(const char* address, int32_t port) { return ip_adr::from_bytes(parse_ip_address(str(address)), port); }

// What the handlers after the path saw.
struct handed_on {
    // True when the request seam was called, false for the response seam. It also decides how the
    // method field is to be read.
    bool request;
    // For a response this holds the status in decimal, so a 200 OK is recorded as "200".
    std::string method;
    std::string top_via;
    std::string received;
    transport_kind transport;
    bool websocket;
    int32_t port_index;
    std::string connection_name;
};
// The list is a function-local static because the seams are plain callbacks without access to the
// fixture. It outlives each test, so SetUp empties it, and tests that loop over cases clear it
// again to make the sizes count per case.
std::vector<handed_on>& handed() {
    static std::vector<handed_on> h;
    return h;
}
// Every text is copied into a std::string, so the record can be read after the handler has
// returned and whatever then becomes of the message.
void record(sip_message& m, bool request) {
    handed().push_back({request, text(request ? m.method : str(m.status, 0)),
                        m.via().empty() ? std::string() : text(m.via().front()), text(m.received), m.transport,
                        m.websocket, m.port_index, text(m.connection_name)});
}

// The messages 58 the path posted, as their items.
std::vector<std::string>& answers() {
    // Filled by record_answer when the posted messages are delivered, not at the moment the path
    // posts them.
    static std::vector<std::string> a;
    return a;
}
void record_answer(const str& payload) {
    msg_fields f(payload);
    msg_fields items(f.text(73));
    answers().push_back(text(f.text(66)) + "|" + text(ip_adr::from_bytes(f.text(4), f.to_int(101)).to_string()) + "|" +
                        text(items.text(54)) + "|" + text(f.text(88)) + "|" + (f.has(64) ? "port" : "-"));
}

// The setting is wrapped as a name and value inside item 60 and run through the server half's
// dispatcher, so whatever that half does on a change happens here too. Writing the control half's
// registry alone would not exercise that route.
void server_setting(int index, const str& value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, value)));
}

const char* const from_scanner = "OPTIONS sip:100@example.com SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK1\r\n"
                                 "From: <sip:a@example.com>;tag=1\r\nTo: <sip:100@example.com>\r\nCall-ID: c1\r\n"
                                 "CSeq: 1 OPTIONS\r\nUser-Agent: %s\r\nContent-Length: 0\r\n\r\n";

str request_with_agent(const char* agent) { return str(from_scanner, format_arg_cstr(agent)); }

class receive_path_test : public testing::Test {
protected:
    // Settings, filter entries, recorded lists and services are process-wide, so each test starts
    // by putting all of them into a known state.
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        handed().clear();
        answers().clear();
        sip_receive_services& s = sip_receive_services_to_install();
        // Assigning an empty service table drops every seam an earlier test left behind, such as a
        // trunk lookup or the functions of install_sip. The two recording handlers are then set on
        // the clean table, so this has to come before them.
        s = sip_receive_services{};
        s.request = [](sip_message& m) { record(m, true); };
        s.response = [](sip_message& m) { record(m, false); };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, record_answer);
        // The blacklist is read from the control half's registry and passed on to the server half,
        // which gives the scanner test its words. Without this copy the server half could still
        // hold the list that another test had set.
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        server_setting(setting_blacklist_user_agent, agents);
        for (int i : {setting_log_sip_register, setting_log_sip_subnot, setting_log_sip_dialog, setting_log_sip_other})
            server_setting(i, str("false"));
        // With the domain filter off, the made-up hosts in the requests do not get them dropped.
        // Tests of the filter switch it on themselves.
        server_setting(setting_ignore_wrong_domain, str("false"));
        server_setting(setting_log_sip_watchlist, str());
    }
    static void receive(const str& packet, const ip_adr& source = rx_adr("192.0.2.5", 5060),
                        const char* transport = "udp", const char* key = "udp:1") {
        process_sip_packet(str(key), packet, source, rx_adr("192.0.2.1", 5060), str(transport), str());
        // The path only posts its answers. This call delivers them to record_answer, so answers()
        // is up to date once receive() returns.
        calvorn_soap();
    }
};
}  // namespace

// Checks the two kinds of packet that carry no SIP message: a bare CRLFCRLF, and an empty packet,
// which on a stream connection means that it was closed. The same empty packet on a UDP key has no
// effect.
TEST_F(receive_path_test, short_packets_are_keep_alives_or_closed_connections) {
    log_capture log(log_category::sip, 9);
    // The counter runs on across tests, so only its difference from this snapshot says whether
    // something was parsed.
    uint64_t parsed = sip_packets_received();
    receive(str("\r\n\r\n"));
    receive(str(), rx_adr("192.0.2.9", 5061), "udp", "udp:1");
    EXPECT_EQ(sip_packets_received(), parsed);
    EXPECT_TRUE(handed().empty());
    EXPECT_TRUE(answers().empty()) << "a CRLFCRLF keep-alive gets no answer";
    EXPECT_EQ(log.text(), "");

    // A closed TLS connection drops what the registrar bound to it, and only that.
    bind_test_registration(transport_kind::tls, "192.0.2.9", 5061, "reg-a", 4);
    bind_test_registration(transport_kind::tls, "192.0.2.9", 5061, "reg-b", 0);
    // Same address as the two others but port 5062, so its survival shows that a closed connection
    // is matched by address and port together.
    bind_test_registration(transport_kind::tls, "192.0.2.9", 5062, "reg-c", 4);
    log_capture reg(log_category::reg, 5);
    set_log_level(log_category::sip, str("7"));
    receive(str(), rx_adr("192.0.2.9", 5061), "tls", "tls:17");
    EXPECT_EQ(find_reg_instance(str("reg-a")), nullptr);
    EXPECT_EQ(find_reg_instance(str("reg-b")), nullptr);
    EXPECT_NE(find_reg_instance(str("reg-c")), nullptr);
    EXPECT_EQ(reg.text(), "Connection from 192.0.2.9:5061 closed\n"
                          "Registration reg-a closed connection, removing it\n"
                          "Registration reg-b closed connection, removing it\n");
}

// The unchanged packet counter shows that the drop comes before the parser. The log line names the
// address without its port, and puts an IPv6 address in brackets.
TEST_F(receive_path_test, a_blocked_source_is_dropped_before_parsing) {
    log_capture log(log_category::sip, 9);
    ipfilter_add_address(rx_adr("192.0.2.66", 0), 32, false, ipfilter_transport::sip_udp, 0, str());
    ipfilter_add_address(rx_adr("2001:db8::66", 0), 128, false, ipfilter_transport::sip_stream, 0, str());
    uint64_t parsed = sip_packets_received();
    receive(request_with_agent("phone"), rx_adr("192.0.2.66", 5060));
    receive(request_with_agent("phone"), rx_adr("2001:db8::66", 5060), "ws", "tls:3");
    EXPECT_EQ(sip_packets_received(), parsed);
    EXPECT_TRUE(handed().empty());
    EXPECT_EQ(log.text(), "Traffic from 192.0.2.66 ignored\nTraffic from [2001:db8::66] ignored\n");
    // One blacklisting covers the address on every transport.
    receive(request_with_agent("phone"), rx_adr("192.0.2.66", 5060), "tcp", "tcp:4");
    receive(request_with_agent("phone"), rx_adr("2001:db8::66", 5060));
    EXPECT_TRUE(handed().empty());
}

// The User-Agent is cut to its first word, after leading blanks and up to a blank or a slash, and
// that word is compared as a whole: "sipcli/1.8" gives "sipcli" and is dropped, while
// "friendly-scanner-x" stays one longer word and passes.
TEST_F(receive_path_test, scanner_user_agents_are_dropped_by_exact_word) {
    struct agent_case {
        const char* agent;
        bool dropped;
        const char* word;  // in the log line
    };
    const agent_case cases[] = {
        {"friendly-scanner", true, "friendly-scanner"},
        {"sipcli/1.8", true, "sipcli"},
        {"  sipvicious 0.2", true, "sipvicious"},
        {"Friendly-Scanner", false, ""},  // the comparison is case-sensitive
        {"friendly-scanner-x", false, ""},
        {"Linphone/5.0 (belle-sip)", false, ""},
        {"", false, ""},
    };
    log_capture log(log_category::sip, 9);
    for (const agent_case& c : cases) {
        SCOPED_TRACE(c.agent);
        handed().clear();
        // The capture collects across cases, so without this a line from a dropped agent would
        // make the next passing case fail.
        clear_log();
        receive(request_with_agent(c.agent));
        EXPECT_EQ(handed().size(), c.dropped ? 0u : 1u);
        std::string expected = std::string("Traffic from 192.0.2.5 ignored because of user-agent ") + c.word;
        // Compares both ways: the line has to be there for a dropped agent and absent for a
        // passing one. With an empty word the search text ends after "user-agent ", so it would
        // catch a drop for any word.
        EXPECT_EQ(log.text().find(expected) != std::string::npos, c.dropped) << log.text();
    }
}

TEST_F(receive_path_test, the_user_agent_set_is_rebuilt_when_its_setting_changes) {
    log_capture log(log_category::sip, 5);
    // The value holds a quoted word with a blank, a word whose blank is escaped by a backslash, a
    // double blank and an empty quoted word. Three entries come out, logged in sorted order as "a
    // b", "my agent" and "zeta"; the empty one is left out.
    server_setting(setting_blacklist_user_agent, str("\"my agent\" a\\ b  zeta \"\""));
    receive(request_with_agent("phone"));
    EXPECT_NE(log.text().find("Ignore traffic from user-agents \"a b\" \"my agent\" \"zeta\"\n"), std::string::npos)
        << log.text();
    handed().clear();
    receive(request_with_agent("zeta/1"));
    receive(request_with_agent("friendly-scanner"));  // no longer listed
    // Two packets were sent and one arrived: "zeta/1" was dropped and "friendly-scanner" passed,
    // so the new setting replaces the former list instead of adding to it.
    ASSERT_EQ(handed().size(), 1u);
    server_setting(setting_blacklist_user_agent, str());
    receive(request_with_agent("zeta"));
    EXPECT_EQ(handed().size(), 2u) << "an empty setting blocks nothing";
}

// One INVITE to an unknown domain is sent under changing conditions. It passes while the filter is
// off, is dropped once the filter is on, and then each case arranges a single reason that lets it
// through again.
TEST_F(receive_path_test, the_domain_filter_passes_known_domains_trunks_calls_and_listed_sources) {
    const str invite = crlf_lines({"INVITE sip:200@Unknown.Example SIP/2.0", "Via: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK2",
                                   "From: <sip:a@x>;tag=9", "To: <sip:200@unknown.example>", "Call-ID: call-1",
                                   "CSeq: 1 INVITE", "Content-Length: 0", ""});
    log_capture log(log_category::sip, 9);
    receive(invite);
    EXPECT_EQ(handed().size(), 1u) << "off unless ignore_wrong_domain is true";
    server_setting(setting_ignore_wrong_domain, str("true"));
    receive(invite);
    // The count is still that of the first INVITE, so the second one was dropped. The log line
    // that follows shows the host in lower case although the request spelled it "Unknown.Example".
    EXPECT_EQ(handed().size(), 1u);
    EXPECT_NE(log.text().find("Traffic from 192.0.2.5 ignored because domain unknown.example was not found"),
              std::string::npos)
        << log.text();

    struct domain_case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, which is why the
        // arranged state lives in statics and in the service table.
        void (*arrange)();
    };
    // Static so that the captureless lambdas can use it. It is the one name that the domain_known
    // seam accepts.
    static str known;
    const domain_case cases[] = {
        {"the request URI's host in lower case", [] { known = "unknown.example"; }},
        {"a domain localhost", [] { known = "localhost"; }},
        {"an identified trunk",
         [] { sip_receive_services_to_install().trunk_found = [](const sip_message&, bool strict) { return strict; }; }},
        {"a registration's Call-ID", [] { bind_test_registration(transport_kind::udp, "192.0.2.5", 5060, "call-1", 1); }},
        {"a call port's Call-ID",
         [] {
             sip_receive_services_to_install().port_holds_call_id = [](const str& id) { return id == "call-1"; };
         }},
        {"a whitelisted source",
         [] { ipfilter_add_address(rx_adr("192.0.2.5", 0), 32, true, ipfilter_transport::sip_udp, 0, str()); }},
    };
    for (const domain_case& c : cases) {
        SCOPED_TRACE(c.what);
        known = str();
        sip_receive_services_to_install().domain_known = [](const str& name) { return name == known; };
        c.arrange();
        handed().clear();
        receive(invite);
        EXPECT_EQ(handed().size(), 1u);
        // Each case is undone completely. A trunk lookup, a registration or a whitelist entry left
        // in place would let the next INVITE through for the wrong reason.
        sip_receive_services_to_install().trunk_found = nullptr;
        sip_receive_services_to_install().port_holds_call_id = nullptr;
        remove_registration(str("call-1"));
        ipfilter_reset_for_test();
    }
}

// With the SIP folder's services installed the domain filter reads the
// server half's domain table (command 46): with ignore_wrong_domain "true" a
// request to one of its names (or to any name, once a domain "localhost"
// exists) is served, one to another name from an unlisted source dropped.
TEST_F(receive_path_test, the_installed_domain_filter_reads_the_domain_table) {
    install_sip();
    // install_sip fills the same service table that SetUp prepared, so the recording handler has
    // to be put back after it.
    sip_receive_services_to_install().request = [](sip_message& m) { record(m, true); };
    server_setting(setting_ignore_wrong_domain, str("true"));
    // Sends one domain, id 7, with any number of host names as repeated items, in the form in
    // which the server half receives its domain table.
    auto domains = [](std::initializer_list<const char*> names) {
        str items = msg_item(msg_tag::domain_id, str("7"));
        for (const char* name : names) items += msg_item(msg_tag::host_name, str(name));
        soap_replicate_domains(msg_item(msg_tag::domain, items));
    };
    // The host is put into the request URI, From and To alike, so the outcome does not depend on
    // which of them the filter reads.
    auto register_to = [](const char* host) {
        return str("REGISTER sip:%s SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK7\r\n"
                   "From: <sip:40@%s>;tag=1\r\nTo: <sip:40@%s>\r\nCall-ID: dom-1\r\nCSeq: 1 REGISTER\r\n"
                   "Contact: <sip:40@192.0.2.5>\r\nContent-Length: 0\r\n\r\n",
                   format_arg_cstr(host), format_arg_cstr(host), format_arg_cstr(host));
    };
    struct table_case {
        const char* host;
        bool served;
    };
    log_capture log(log_category::sip, 9);
    domains({"pbx.example", "192.0.2.1"});
    for (const table_case& c : {table_case{"pbx.example", true}, table_case{"PBX.Example", true},
                                table_case{"192.0.2.1", true}, table_case{"other.example", false}}) {
        SCOPED_TRACE(c.host);
        handed().clear();
        receive(register_to(c.host));
        EXPECT_EQ(handed().size(), c.served ? 1u : 0u);
    }
    EXPECT_NE(log.text().find("Traffic from 192.0.2.5 ignored because domain other.example was not found"),
              std::string::npos)
        << log.text();
    domains({"localhost"});
    handed().clear();
    receive(register_to("other.example"));
    EXPECT_EQ(handed().size(), 1u) << "a domain localhost takes every name";
}

// A request that the parser read only leniently is answered 400 "Bad
// Request" without a transaction and goes no further (RFC 3261 sections 8.2
// and 16.3); a malformed response, an ACK and a request without Via get
// nothing.  Each leaves a log line.
TEST_F(receive_path_test, malformed_messages_go_no_further) {
    const std::string via = "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK9\r\n";
    const std::string rest = "From: <sip:a@x>;tag=1\r\nTo: <sip:b@x>\r\nCall-ID: bad-1\r\n";
    struct bad_case {
        const char* what;
        std::string text;
        // Empty means that no answer may be sent. Otherwise it is the complete line made by
        // record_answer, including the connection key and the method.
        const char* answer;  // the message 58 sent back, or nothing
        const char* logged;
    };
    // The first CSeq number, 99999999999, is above 4294967295, the largest 32-bit value. In the
    // ACK case a tab in CSeq stands before the broken To header, yet the single logged reason is
    // the unterminated quoted string.
    const bad_case cases[] = {
        {"a request", "OPTIONS sip:b@x SIP/2.0\r\n" + via + rest + "CSeq: 99999999999 OPTIONS\r\n\r\n",
         "udp:1|192.0.2.5:5060|SIP/2.0 400 Bad Request\r\n|OPTIONS|-",
         "Malformed request from 192.0.2.5:5060: CSeq number beyond 32 bits\n"},
        {"a request over TCP", "INVITE sip:b@x SIP/2.0\r\n" + via + rest + "Subject: a\rb\r\nCSeq: 1 INVITE\r\n\r\n",
         "tcp:8|192.0.2.5:5060|SIP/2.0 400 Bad Request\r\n|INVITE|-",
         "Malformed request from 192.0.2.5:5060: CR or LF alone inside the header\n"},
        {"a response", "SIP/2.0 2000 OK\r\n" + via + rest + "CSeq: 1 OPTIONS\r\n\r\n", "",
         "Malformed response from 192.0.2.5:5060: status code not three digits\n"},
        {"an ACK", "ACK sip:b@x SIP/2.0\r\n" + via + rest + "CSeq: 1\tACK\r\nTo: \"b <sip:b@x>\r\n\r\n", "",
         "Malformed request from 192.0.2.5:5060: unterminated quoted string\n"},
        {"a request without Via", "OPTIONS\tsip:b@x SIP/2.0\r\n" + rest + "CSeq: 1 OPTIONS\r\n\r\n", "",
         "Malformed request from 192.0.2.5:5060: tab in the start line\n"},
    };
    log_capture log(log_category::sip, 5);
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        answers().clear();
        clear_log();
        // The transport is taken from the case's description, so rewording "a request over TCP"
        // would silently send it over UDP and break the expected "tcp:8" key.
        bool tcp = std::string(c.what).find("TCP") != std::string::npos;
        receive(to_str(c.text), rx_adr("192.0.2.5", 5060), tcp ? "tcp" : "udp", tcp ? "tcp:8" : "udp:1");
        EXPECT_TRUE(handed().empty());
        if (*c.answer) {
            ASSERT_EQ(answers().size(), 1u);
            EXPECT_EQ(answers()[0], c.answer);
        } else {
            EXPECT_TRUE(answers().empty());
        }
        EXPECT_EQ(log.text(), c.logged);
        EXPECT_TRUE(pending_packets_of(str("bad-1")).empty());
    }
}

TEST_F(receive_path_test, keep_alive_requests_are_answered_here_without_a_transaction) {
    // "o" is the compact form of the Event header, so this also checks that the short name is
    // recognised as a keep-alive event.
    const str notify = crlf_lines({"NOTIFY sip:pbx@192.0.2.1 SIP/2.0", "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK3",
                                   "From: <sip:a@x>;tag=1", "To: <sip:pbx@x>", "Call-ID: ka-1", "CSeq: 5 NOTIFY",
                                   "o: Keep-Alive", "Content-Length: 0", ""});
    receive(notify);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0], "udp:1|192.0.2.5:5060|SIP/2.0 200 Keep Alive\r\n|NOTIFY|-");
    EXPECT_TRUE(handed().empty());

    // Over TCP (and TLS) the NOTIFY goes on like any other.
    receive(notify, rx_adr("192.0.2.5", 5060), "tcp", "tcp:8");
    EXPECT_EQ(answers().size(), 1u);
    ASSERT_EQ(handed().size(), 1u);
    EXPECT_EQ(handed()[0].method, "NOTIFY");

    // PING is answered on every transport; without a Via nothing is answered.
    const str ping = crlf_lines({"PING sip:pbx@192.0.2.1 SIP/2.0", "v: SIP/2.0/TCP 192.0.2.5:5060;branch=z9hG4bK4",
                                 "From: <sip:a@x>;tag=1", "To: <sip:pbx@x>", "Call-ID: ka-2", "CSeq: 1 PING", "", ""});
    receive(ping, rx_adr("192.0.2.5", 5060), "tcp", "tcp:8");
    ASSERT_EQ(answers().size(), 2u);
    EXPECT_EQ(answers()[1], "tcp:8|192.0.2.5:5060|SIP/2.0 200 Keep Alive\r\n|PING|-");
    // Without a Via the PING is not swallowed either: it goes to the request handler, which raises
    // the handed-on count from 1 to 2.
    receive(str("PING sip:x SIP/2.0\r\nCall-ID: y\r\n\r\n"));
    EXPECT_EQ(answers().size(), 2u);
    EXPECT_EQ(handed().size(), 2u);
}

// Calls set_via_received on a parsed message without the rest of the path. An IPv4 source that
// differs from the sent-by address gets rport and received, whether or not the sender asked for
// rport.
TEST_F(receive_path_test, via_received_and_rport_follow_the_source) {
    struct via_case {
        const char* via;
        const char* source;
        int32_t port;
        const char* expected;
        const char* received;
    };
    const via_case cases[] = {
        {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1;rport", "198.51.100.7", 40001,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1;rport=40001;received=198.51.100.7", "198.51.100.7"},
        {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1", "198.51.100.7", 40001,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1;rport=40001;received=198.51.100.7", "198.51.100.7"},
        // From IPv6 only received is added.
        {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1", "2001:db8::7", 40001,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK1;received=2001:db8::7", "2001:db8::7"},
        // The sent-by is the source: unchanged without rport, rport filled in with it.
        {"SIP/2.0/UDP 198.51.100.7:5060;branch=z9hG4bK1", "198.51.100.7", 5060,
         "SIP/2.0/UDP 198.51.100.7:5060;branch=z9hG4bK1", ""},
        {"SIP/2.0/UDP 198.51.100.7:5060;rport;branch=z9hG4bK1", "198.51.100.7", 40001,
         "SIP/2.0/UDP 198.51.100.7:5060;rport=40001;branch=z9hG4bK1", ""},
        {"SIP/2.0/TLS [2001:db8::7]:5061;branch=z9hG4bK1;rport=1", "2001:db8::7", 40001,
         "SIP/2.0/TLS [2001:db8::7]:5061;branch=z9hG4bK1;rport=40001", ""},
        // A host name never equals an address; quoted ";" does not split.
        {"SIP/2.0/UDP  phone.example ; branch=z9hG4bK1;x=\"a;b\";rport", "192.0.2.5", 7,
         "SIP/2.0/UDP phone.example;branch=z9hG4bK1;x=\"a;b\";rport=7;received=192.0.2.5", "192.0.2.5"},
    };
    for (const via_case& c : cases) {
        SCOPED_TRACE(c.via);
        sip_message m = sip_message::parse_text(
            str("OPTIONS sip:x SIP/2.0\r\nVia: %s\r\nVia: SIP/2.0/UDP 10.9.9.9\r\n\r\n", format_arg_cstr(c.via)));
        set_via_received(m, rx_adr(c.source, c.port));
        ASSERT_EQ(m.via().size(), 2u);
        EXPECT_EQ(text(m.via()[0]), c.expected);
        EXPECT_EQ(text(m.via()[1]), "SIP/2.0/UDP 10.9.9.9") << "only the top Via changes";
        // The message's own received field follows the Via parameter: it is empty in the cases
        // where no received was added.
        EXPECT_EQ(text(m.received), c.received);
    }
}

TEST_F(receive_path_test, requests_and_responses_are_handed_on_with_their_context) {
    sip_receive_services& s = sip_receive_services_to_install();
    // The port of the dialog: the local tag of a request is its To tag, of a
    // response its From tag.
    s.find_port = [](const str& call_id, const str& local, const str& remote, bool exact) {
        // Gives no port to an exact lookup, so the 12 expected below can come only from a lookup
        // that is not exact.
        if (exact || !(call_id == "d-1")) return -1;
        // Swapped tags give -1. In the BYE the To tag is "ours" and in the 200 OK the From tag is,
        // so both messages reach port 12 only if the path picks the local tag by direction.
        return local == "ours" && remote == "theirs" ? 12 : -1;
    };
    // Static because the capture seam stays installed until the next SetUp, after this test's
    // locals are gone.
    static std::vector<std::string> captured;
    captured.clear();
    s.port_domain = [](int32_t) { return 3; };
    s.capture = [](int32_t index, const str& packet, const ip_adr& from, const ip_adr& to) {
        captured.push_back(std::to_string(index) + " " + std::to_string(packet.length()) + " " + text(from.to_string()) +
                           " " + text(to.to_string()));
    };
    const str bye = crlf_lines({"BYE sip:pbx SIP/2.0", "Via: SIP/2.0/WSS abc.invalid;branch=z9hG4bK5",
                                "From: <sip:a@x>;tag=theirs", "To: <sip:b@x>;tag=ours", "Call-ID: d-1", "CSeq: 2 BYE",
                                "", ""});
    const str ok = crlf_lines({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK6",
                               "From: <sip:b@x>;tag=ours", "To: <sip:a@x>;tag=theirs", "Call-ID: d-1", "CSeq: 3 INVITE",
                               "", ""});
    // Called directly because these packets need their own local addresses, and the second one a
    // connection name too.
    process_sip_packet(str("tls:2"), bye, rx_adr("2001:db8::1", 443), rx_adr("2001:db8::2", 8443), str("ws"), str());
    // The transport is given as "TLS" in capitals and is still recognised.
    process_sip_packet(str("ctls:192.0.2.9:5061"), ok, rx_adr("192.0.2.9", 5061), rx_adr("192.0.2.1", 5061),
                       str("TLS"), str("trunk-a"));
    ASSERT_EQ(handed().size(), 2u);
    EXPECT_TRUE(handed()[0].request);
    EXPECT_EQ(handed()[0].transport, transport_kind::tls) << "ws counts as tls";
    EXPECT_TRUE(handed()[0].websocket);
    EXPECT_EQ(handed()[0].port_index, 12);
    EXPECT_EQ(handed()[0].received, "2001:db8::1");
    EXPECT_FALSE(handed()[1].request);
    EXPECT_EQ(handed()[1].method, "200");
    EXPECT_EQ(handed()[1].transport, transport_kind::tls);
    EXPECT_FALSE(handed()[1].websocket);
    EXPECT_EQ(handed()[1].port_index, 12);
    EXPECT_EQ(handed()[1].top_via, "SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK6") << "responses keep their Via";
    EXPECT_EQ(handed()[1].connection_name, "trunk-a");
    ASSERT_EQ(captured.size(), 2u);
    // The capture gets the packet at its received length, before the Via grew by the received
    // parameter.
    EXPECT_EQ(captured[0], "12 " + std::to_string(bye.length()) + " [2001:db8::1]:443 [2001:db8::2]:8443");
}

// Builds the command item by item, as it arrives from the control half. The local address and the
// connection name are left out, and the path then works with an empty name.
TEST_F(receive_path_test, command_38_passes_its_items_on) {
    msg_writer w;
    w.open(static_cast<int>(srv_command::soap_receive_packet));
    w.text(66, str("udp:2"));
    w.text(73, request_with_agent("phone"));
    w.open(134);
    w.text(4, parse_ip_address(str("192.0.2.8")));
    w.number(101, 5070);
    w.close();
    w.text(145, str("udp"));
    // The handler takes the contents of item 38, not the item itself, so the outer layer is taken
    // off first.
    soap_receive_packet(msg_fields(w.take()).text(static_cast<int>(srv_command::soap_receive_packet)));
    ASSERT_EQ(handed().size(), 1u);
    EXPECT_EQ(handed()[0].connection_name, "");
    EXPECT_EQ(handed()[0].top_via, "SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK1;rport=5070;received=192.0.2.8");
}

// Covers three ways to a log line: the global switch for a kind of message, the watchlist with all
// switches off, and the filter of a domain.
TEST_F(receive_path_test, packets_are_logged_globally_by_kind_and_per_domain_once) {
    log_capture log(log_category::packets, 5);
    const str reg = crlf_lines({"REGISTER sip:x SIP/2.0", "Via: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bK7", "Call-ID: r1",
                                "CSeq: 1 REGISTER", "", ""});
    receive(reg);
    EXPECT_EQ(log.text(), "") << "every switch is off until the settings say";
    server_setting(setting_log_sip_register, str("true"));
    receive(reg);
    EXPECT_EQ(log.text(), "SIP Rx 192.0.2.5:5060:\n");
    server_setting(setting_log_sip_register, str("false"));
    // A word that is no address watches nothing (it is not 0.0.0.0).
    server_setting(setting_log_sip_watchlist, str("bogus  192.0.2.5"));
    EXPECT_TRUE(srv_on_sip_watchlist(parse_ip_address(str("192.0.2.5"))));
    EXPECT_FALSE(srv_on_sip_watchlist(parse_ip_address(str("0.0.0.0"))));
    clear_log();
    // The source port 5070 does not matter to the watchlist, which holds addresses; the next
    // packet comes from an address that is not on it and stays unlogged.
    receive(reg, rx_adr("192.0.2.5", 5070));
    receive(reg, rx_adr("192.0.2.6", 5060));
    EXPECT_EQ(log.text(), "SIP Rx 192.0.2.5:5070:\n");

    // A domain logs a message once, by its filter, and never one made here.
    sip_log_category(srv_sip_log_filters()[6], str("dialog=true"));
    set_domain_log_level(6, log_category::packets, str("5"));
    set_domain_log_length(6, -1);
    sip_message m = sip_message::parse_text(str("SIP/2.0 408 Request Timeout\r\nCSeq: 1 INVITE\r\n\r\n"));
    // A message made locally is skipped and its domain field stays 0, so it is not marked as
    // logged.
    m.local_origin = true;
    log_sip_rx(m, 6, 3);
    EXPECT_EQ(m.domain, 0u);
    m.local_origin = false;
    // The first call logs and sets m.domain to 6. The repeat finds the domain already set, so the
    // count below stays at 1.
    log_sip_rx(m, 6, 3);
    log_sip_rx(m, 6, 3);
    EXPECT_EQ(m.domain, 6u);
    int in_domain = 0;
    for (const log_entry& e : domain_log(6).entries) in_domain += e.text.view().starts_with("SIP Rx ") ? 1 : 0;
    EXPECT_EQ(in_domain, 1);
}

// The placeholders stay in the URI unfilled. The key's prefix decides the form: "udp:1" gives no
// transport parameter, "tls:4" adds one.
TEST(contact_template, placeholders_and_transport_by_key) {
    EXPECT_EQ(text(contact_template_uri(str("udp:1")).to_string()), "sip:{x-pre-adr}:{x-pre-port}");
    EXPECT_EQ(text(contact_template_uri(str("tls:4")).to_string()),
              "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
}
