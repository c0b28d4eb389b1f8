// Inbound processing of requests and responses: the answers out of dialog,
// the local tags of initial requests and the loop check, the MESSAGE gate,
// and the ways a response reaches a trunk, the instant-message queue or a
// call port (whose call it may end).  Answers are read back as the message
// 58 the control half would receive; the call ports and trunks are small
// fakes in the services records.
#include "sip/inbound_processing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "net/dns_resolver.h"
#include "sip/call_admission.h"
#include "sip/digest_gates.h"
#include "sip/pending_packets.h"
#include "sip/receive_path.h"
#include "registrar_util.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

// Requests and responses are handed to the inbound code as parsed messages, and what comes out is
// turned into short strings that a test can compare whole. A request is composed as text, parsed,
// given the addresses a socket would supply, and sent by the fixture's forward, which then runs
// calvorn_soap so that the posted messages reach the recording handlers. Responses go in through
// travel_backward, after ip_fake_port has added the hooks of the response side. The records are
// function-local statics shared between captureless hooks and the test bodies, so they outlive a
// test and are cleared at the start of the next.
std::string ip_text(const str& s) { return std::string(s.view()); }

// Each message 58: "status reason|To tag|destination|header lines asked for".
std::vector<std::string>& ip_answers() {
    // Built on first use and alive until the process ends; SetUp clears it, and a test that sends
    // in several rounds clears it again before counting.
    static std::vector<std::string> a;
    return a;
}
// Filled by ip_record_report when a queued message is dispatched, so it stays empty until
// calvorn_soap has run.
std::vector<std::string>& ip_reports() {
    static std::vector<std::string> r;
    return r;
}

// Plain, case-sensitive search for the first occurrence, not tied to the start of a line, so
// callers pass the name with its colon and space. The result runs up to, not including, the next
// CR; without a CR it runs to the end of the text, and without a match it is empty.
std::string ip_header(const std::string& items, const char* name) {
    size_t at = items.find(name);
    return at == std::string::npos ? std::string() : items.substr(at, items.find('\r', at) - at);
}

// Item 73 is used in two ways: as flat text, in which header lines are searched, and as nested
// fields, whose item 54 is the start line. Items 4 and 101 of the outer message give the address
// and port it is sent to.
void ip_record_answer(const str& payload) {
    msg_fields f(payload);
    std::string items = ip_text(f.text(73));
    std::string start = ip_text(msg_fields(f.text(73)).text(54));
    // The To tag is left to the real parser: the start line, which still has its CRLF, the To line
    // and a blank line make the smallest message that can be parsed for it.
    sip_message parsed =
        sip_message::parse_text(str(start.c_str()) + str(ip_header(items, "To: ").c_str()) + str("\r\n\r\n"));
    // Drops "SIP/2.0 " (8 characters) in front and the CRLF (2) behind. "SIP/2.0 200 Ok" with its
    // CRLF is 16 characters long, so 6 are kept: "200 Ok".
    std::string line = start.substr(8, start.size() - 10);
    ip_answers().push_back(line + "|" + ip_text(parsed.to().tag()) + "|" +
                           ip_text(ip_adr::from_bytes(f.text(4), f.to_int(101)).to_string()));
    // Headers that are present are appended in this order, cut to 16 characters. That leaves
    // "Allow: INVITE, A" and "User-Agent: calv" with the start of their values, but of
    // WWW-Authenticate just the name, so the random nonce stays out of the comparison.
    for (const char* h : {"Allow: ", "WWW-Authenticate: ", "User-Agent: "})
        if (!ip_header(items, h).empty()) ip_answers().back() += "|" + ip_header(items, h).substr(0, 16);
}

// A kind without a branch of its own, such as "message answered", is recorded as the bare word.
// The fields are joined by single spaces, so an empty field shows up as two spaces in a row.
void ip_record_report(const char* kind, const str& payload) {
    msg_fields f(payload);
    std::string r = kind;
    if (std::string(kind) == "hangup")
        r += " " + ip_text(f.text(msg_tag::reason_word)) + " " + ip_text(f.text(msg_tag::quality));
    if (std::string(kind) == "im")
        r += " " + ip_text(f.text(msg_tag::from)) + " " + ip_text(f.text(msg_tag::body)) + " " +
             ip_text(f.text(msg_tag::subject));
    ip_reports().push_back(r);
}

// Sets the value the way the control half would, as message 60 with the name in item 85 and the
// value as text in item 159. Booleans are therefore the words "true" and "false".
void ip_setting(int index, const char* value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, str(value))));
    calvorn_soap();
}

// The parser sees text alone, so the addresses, transport and connection are filled in here. The
// source equals the Via address that ip_request writes; a test that plays a trunk or the loopback
// device overwrites it afterwards.
sip_message ip_parse(const std::string& text) {
    sip_message m = sip_message::parse_text(str(text.c_str()));
    m.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.9")), 5062);
    m.local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 5060);
    m.transport = transport_kind::udp;
    m.connection = str("udp:1");
    return m;
}

// A request of the method from 192.0.2.9:5062.
std::string ip_request(const char* method, const char* call_id, const char* to_tag = "", int cseq = 1,
                       const char* extra = "") {
    // An empty to_tag leaves the parameter out altogether, which is what makes the request an
    // initial one.
    std::string to = std::string("<sip:200@example.com>") + (*to_tag ? std::string(";tag=") + to_tag : "");
    // The branch is derived from the Call-ID, so two requests with one Call-ID also share their
    // branch, even when their CSeq differs. The From tag is the fixed R7, the remote tag of port
    // 7. Lines in extra must bring their own CRLF, because Content-Length follows directly.
    return std::string(method) + " sip:200@example.com SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 192.0.2.9:5062;branch=z9hG4bK-" + call_id + "\r\n" +
           "From: <sip:100@example.com>;tag=R7\r\nTo: " + to + "\r\nCall-ID: " + call_id +
           "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Call port 7 holds Call-ID "ip-port" with local tag L7 and remote tag R7.
int32_t ip_find_port(const str& call_id, const str& local_tag, const str& remote_tag, bool exact) {
    // An exact search goes by the local tag and ignores the remote one; a loose search goes by the
    // remote tag and accepts an empty one. So ("ip-port", "", "R7") finds port 7 when loose and
    // gives -1 when exact.
    if (!(call_id == "ip-port")) return -1;
    if (exact) return local_tag == "L7" ? 7 : -1;
    return remote_tag.empty() || remote_tag == "R7" ? 7 : -1;
}

// The trunk "t1" sends from 192.0.2.50.
str ip_find_trunk(const sip_message& m, bool) {
    // The source address alone decides, its port does not matter. An empty name means that no
    // trunk sent the message.
    return ip_bytes_to_string(m.source.address, false) == "192.0.2.50" ? str("t1") : str();
}

// Static because the trunk_auth hook hands out a pointer to it, which has to stay valid after the
// hook returns.
nonce_table& ip_trunk_nonces() {
    static nonce_table t;
    return t;
}

// Ends the transactions of the answers sent, so no retransmission of one
// test reaches another.
void ip_forget_transactions() {
    // Covers the three fixed Call-IDs and the numbers 0 to 9 behind each of the four prefixes, 43
    // in all. A test that sends with another Call-ID has to add it here, or its transactions stay
    // behind for the next test.
    std::vector<std::string> ids = {"ip-port", "ip-reg-n", "ip-trunk-reg"};
    for (int i = 0; i < 10; ++i)
        for (const char* prefix : {"ip-ood-", "ip-o", "ip-t", "ip-m"}) ids.push_back(prefix + std::to_string(i));
    for (const std::string& id : ids)
        for (const packet_handle& h : pending_packets_of(str(id.c_str()))) erase_pending_packet(h, str(id.c_str()));
}

// Puts fakes into the process-wide service records before each test and default-constructed
// records back afterwards. The test bodies run with srv_run_mutex held, so they call
// travel_forward and travel_backward without locking it themselves.
class inbound_processing_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        use_hand_clock();
        ip_answers().clear();
        ip_reports().clear();
        ip_trunk_nonces().clear();
        server_dns_resolver.reset();
        // A call port that refuses every request it is handed.
        call_port_services_to_install().process_request = [](int32_t, sip_message& m) {
            // This status and reason are the sign that a request got as far as a call port. The
            // refusals outside a dialog read "501 Not Supported" and "500 Not Implemented", so the
            // three can be told apart.
            send_packet(sip_message::response(501, str("Not Implemented"), m));
        };
        sip_receive_services& r = sip_receive_services_to_install();
        r.find_port = ip_find_port;
        r.port_domain = [](int32_t) { return 0; };
        sip_inbound_services& s = sip_inbound_services_to_install();
        // Wipes the hooks an earlier test installed, such as those of ip_fake_port. It has to come
        // before the assignments below, which would be lost otherwise.
        s = sip_inbound_services{};
        s.port_local_tag = [](int32_t i) { return i == 7 ? str("L7") : str(); };
        // Describes the same single port as ip_find_port, port_local_tag and port_for_call. The
        // index, Call-ID and tags must be changed in all of them together.
        s.ports_of_call = [](const str& call_id) {
            return call_id == "ip-port" ? std::vector<port_tags>{{7, str("L7"), str("R7")}} : std::vector<port_tags>();
        };
        s.find_trunk = ip_find_trunk;
        // The two output arguments are left as the caller set them.
        sip_send_services_to_install().port_for_call = [](int32_t index, const str& call_id, bool, int32_t&, int32_t&) {
            return index == 7 && call_id == "ip-port";
        };
        // Takes the place of the control half, so an answer ends up in ip_answers as text and not
        // on a socket.
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, ip_record_answer);
        set_ctrl_message_handler(ctrl_message::ctrl_on_instant_message,
                                 [](const str& p) { ip_record_report("im", p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_message_answered,
                                 [](const str& p) { ip_record_report("message answered", p); });
        set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, [](const str& p) { ip_record_report("hangup", p); });
        srv_run_mutex.lock("inbound_processing_test", 1);
    }
    void TearDown() override {
        // Done before the unlock, so that the pending packets are changed while srv_run_mutex is
        // still held.
        ip_forget_transactions();
        srv_run_mutex.unlock("inbound_processing_test", 1);
        sip_receive_services_to_install() = sip_receive_services{};
        sip_inbound_services_to_install() = sip_inbound_services{};
        sip_auth_services_to_install() = sip_auth_services{};
        sip_send_services_to_install() = sip_send_services{};
        call_port_services_to_install() = call_port_services{};
        // Settings are not part of the service records reset above, so the two that tests switch
        // are put back to the values the other tests start from.
        ip_setting(setting_loop_detection, "true");
        ip_setting(setting_out_of_dialog_options, "false");
    }
    // Takes a copy, so a test may send one message object twice and changes made on the way do not
    // reach the second sending. The calvorn_soap call delivers what was posted; the answers can be
    // read as soon as this returns.
    static void forward(sip_message m) {
        travel_forward(m);
        calvorn_soap();
    }
    static void forward(const std::string& text) { forward(ip_parse(text)); }
};

struct ip_out_of_dialog_case {
    const char* why;
    const char* method;
    const char* answer;  // "" for none
};

}  // namespace

TEST_F(inbound_processing_test, requests_outside_any_dialog_get_their_answers) {
    const ip_out_of_dialog_case cases[] = {
        {"a BYE of no dialog", "BYE", "481 Call/Transaction Does Not Exist"},
        {"a CANCEL of no transaction", "CANCEL", "481 Call/Transaction Does Not Exist"},
        {"a NOTIFY of no subscription", "NOTIFY", "404 Not Available"},
        {"INFO", "INFO", "501 Not Supported"},
        {"PRACK", "PRACK", "501 Not Supported"},
        {"an unknown method", "FOO", "501 Not Supported"},
        {"OPTIONS from an unknown source", "OPTIONS", ""},
        {"an ACK of nothing", "ACK", ""},
    };
    // Gives each row its own Call-ID and with it its own branch, so that no row is taken for a
    // repetition of the one before. ip_forget_transactions knows the numbers 0 to 9, which allows
    // ten rows.
    int n = 0;
    for (const ip_out_of_dialog_case& c : cases) {
        ip_answers().clear();
        std::string call_id = "ip-ood-" + std::to_string(n++);
        forward(ip_request(c.method, call_id.c_str()));
        // A row with an empty answer must leave the list empty, and the loop moves on before
        // anything indexes into it.
        if (*c.answer == 0) {
            EXPECT_TRUE(ip_answers().empty()) << c.why;
            continue;
        }
        ASSERT_EQ(ip_answers().size(), 1u) << c.why;
        std::string a = ip_answers()[0];
        EXPECT_EQ(a.substr(0, a.find('|')), c.answer) << c.why;
        EXPECT_NE(a.find("|192.0.2.9:5062"), std::string::npos) << c.why << ": answered at the Via's address";
    }
}

TEST_F(inbound_processing_test, options_are_answered_for_registered_devices_trunks_or_when_switched_on) {
    forward(ip_request("OPTIONS", "ip-o1"));
    // A binding that was challenged or refused registers nothing.
    bind_test_registration(transport_kind::udp, "192.0.2.9", 5062, "ip-reg-p", 0);
    // The one difference from the binding ip-reg-o below, which does open the way for OPTIONS from
    // the same address and port.
    find_reg_instance(str("ip-reg-p"))->answered = false;
    forward(ip_request("OPTIONS", "ip-o0"));
    remove_registration(str("ip-reg-p"));
    // Checked once for both requests so far, the one without a binding and the one with the
    // unanswered binding.
    EXPECT_TRUE(ip_answers().empty());

    bind_test_registration(transport_kind::udp, "192.0.2.9", 5062, "ip-reg-o", 0);
    forward(ip_request("OPTIONS", "ip-o2"));
    // Removed before the next requests, so that the trunk alone accounts for the answer to ip-o3
    // and the setting alone for the answer to ip-o4.
    remove_registration(str("ip-reg-o"));
    sip_message from_trunk = ip_parse(ip_request("OPTIONS", "ip-o3"));
    from_trunk.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.50")), 5060);
    forward(from_trunk);
    ip_setting(setting_out_of_dialog_options, "true");
    forward(ip_request("OPTIONS", "ip-o4"));
    ASSERT_EQ(ip_answers().size(), 3u);
    for (const std::string& a : ip_answers()) {
        EXPECT_EQ(a.substr(0, 6), "200 Ok") << a;
        EXPECT_NE(a.find("|Allow: INVITE, A"), std::string::npos) << a;
    }
    // A NOTIFY in the Call-ID of a registration is no subscription here.
    ip_answers().clear();
    bind_test_registration(transport_kind::udp, "192.0.2.9", 5062, "ip-reg-n", 0);
    forward(ip_request("NOTIFY", "ip-reg-n"));
    remove_registration(str("ip-reg-n"));
    ASSERT_EQ(ip_answers().size(), 1u);
    // The 20 characters include the bar behind the reason, so a longer reason would not match.
    // With a Call-ID unknown here the same method gets 404, as the table in the test above shows.
    EXPECT_EQ(ip_answers()[0].substr(0, 20), "500 Not Implemented|");
}

TEST_F(inbound_processing_test, initial_requests_get_tags_that_are_hashes_of_the_request) {
    forward(ip_request("INVITE", "ip-t1"));
    forward(ip_request("INVITE", "ip-t1"));
    forward(ip_request("INVITE", "ip-t2"));
    forward(ip_request("REGISTER", "ip-t3", "", 1));
    forward(ip_request("REGISTER", "ip-t3", "", 2));
    forward(ip_request("OPTIONS", "ip-t4", "", 1, ""));
    // Six requests but five answers: the OPTIONS comes from an unknown source and gets none.
    // Indexes 0 and 1 are the repeated INVITE, 2 is the other INVITE, and 3 and 4 are the two
    // REGISTERs.
    ASSERT_EQ(ip_answers().size(), 5u);
    // Cuts out the text between the first and the second bar. In "400 Bad Request|abc|..." the
    // bars are at 15 and 19, so 19 - 15 - 1 = 3 characters are taken from 16 on: "abc".
    auto tag = [](const std::string& a) {
        return a.substr(a.find('|') + 1, a.find('|', a.find('|') + 1) - a.find('|') - 1);
    };
    EXPECT_EQ(tag(ip_answers()[0]).size(), 10u);
    EXPECT_EQ(tag(ip_answers()[0]), tag(ip_answers()[1])) << "a repeated INVITE gets the same tag";
    EXPECT_NE(tag(ip_answers()[0]), tag(ip_answers()[2]));
    EXPECT_NE(tag(ip_answers()[3]), tag(ip_answers()[4])) << "a REGISTER's tag changes with its CSeq";

    // A request that has a tag keeps it.
    ip_answers().clear();
    forward(ip_request("BYE", "ip-t5", "theirs"));
    ASSERT_EQ(ip_answers().size(), 1u);
    EXPECT_EQ(tag(ip_answers()[0]), "theirs");
}

TEST_F(inbound_processing_test, an_initial_cancel_takes_the_local_tag_of_its_call_port) {
    sip_message cancel = ip_parse(ip_request("CANCEL", "ip-port"));
    // Parsing does not assign a port, so the test names it. The CANCEL has no To tag, and the L7
    // in the answer can therefore come from port 7 alone.
    cancel.port_index = 7;
    forward(cancel);
    ASSERT_EQ(ip_answers().size(), 1u);
    // The inner find gives the first bar and the outer one the second, so status, reason and tag
    // are compared and the destination is left out.
    EXPECT_EQ(ip_answers()[0].substr(0, ip_answers()[0].find('|', ip_answers()[0].find('|') + 1)),
              "501 Not Implemented|L7");
}

TEST_F(inbound_processing_test, an_invite_that_comes_back_here_is_a_loop_unless_allowed) {
    // The From tag L7 is the local tag of port 7: this system sent it.
    std::string looped = ip_request("INVITE", "ip-port");
    // Without a To tag in the request, the first "tag=R7" is the one in the From line. Both texts
    // are 6 characters long.
    looped.replace(looped.find("tag=R7"), 6, "tag=L7");
    log_capture log(log_category::trunk, 9);
    forward(looped);
    ASSERT_EQ(ip_answers().size(), 1u);
    EXPECT_EQ(ip_answers()[0].substr(0, 17), "482 Loop Detected");
    EXPECT_NE(log.text().find("Reject loop packet"), std::string::npos);

    // From the loopback device over UDP to itself: accepted, bound to the
    // loopback trunk when no trunk sent it.
    sip_message loopback = ip_parse(looped);
    // Source and local address become identical, port included; the UDP transport was already set
    // by ip_parse. The From tag is still L7, so this is the INVITE that was refused above.
    loopback.source = loopback.local = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 5060);
    forward(loopback);
    EXPECT_NE(log.text().find("Accepting packet from loopback device"), std::string::npos);
    EXPECT_NE(log.text().find("Use loopback trunk for domain example.com"), std::string::npos);

    // With the check off it is admitted from anywhere.
    ip_setting(setting_loop_detection, "false");
    // Drops whatever the loopback INVITE was answered, so that the count below is about the last
    // request alone.
    ip_answers().clear();
    forward(looped);
    ASSERT_EQ(ip_answers().size(), 1u);
    EXPECT_EQ(ip_answers()[0].substr(0, 15), "400 Bad Request") << "admission's answer: the INVITE has no Contact";
}

TEST_F(inbound_processing_test, an_invite_from_the_remote_party_of_a_port_joins_that_port) {
    log_capture log(log_category::sip, 8);
    // The From tag R7 is the remote tag of port 7 and there is no To tag. The request is given L7
    // and handed to the fake port, whose 501 comes back.
    forward(ip_request("INVITE", "ip-port"));
    ASSERT_EQ(ip_answers().size(), 1u);
    EXPECT_EQ(ip_answers()[0].substr(0, 22), "501 Not Implemented|L7");
    EXPECT_NE(log.text().find("Tagging request with existing tag"), std::string::npos);
}

TEST_F(inbound_processing_test, a_message_passes_only_from_a_trunk_or_an_authenticated_sender) {
    const std::string config = ip_request("MESSAGE", "ip-m1", "", 1, "Content-Type: x-pbx-config\r\n");
    forward(config);
    forward(ip_request("MESSAGE", "ip-m2", "", 1, "Content-Type: text/plain\r\n"));
    ASSERT_EQ(ip_answers().size(), 2u);
    EXPECT_EQ(ip_answers()[0].substr(0, 27), "403 Authentication Required");
    EXPECT_EQ(ip_answers()[1].substr(0, 27), "403 Authentication Required") << "an unknown sender";
    EXPECT_TRUE(ip_reports().empty());

    ip_answers().clear();
    std::string with_body = ip_request("MESSAGE", "ip-m3", "", 1, "Content-Type: text/plain\r\nSubject: hi\r\n");
    // The text replaced is 17 characters of header and two CRLFs, 21 in all, at the very end of
    // the request. "hello" thus follows the blank line as the body, and the length says 5.
    with_body.replace(with_body.find("Content-Length: 0\r\n\r\n"), 21, "Content-Length: 5\r\n\r\nhello");
    sip_message authenticated = ip_parse(with_body);
    // The flag is enough to open the gate: the source is as unknown as that of the two refused
    // messages, and there is no Authorization header.
    authenticated.authenticated = true;
    forward(authenticated);
    ASSERT_EQ(ip_answers().size(), 1u);
    EXPECT_EQ(ip_answers()[0].substr(0, 6), "200 Ok");
    EXPECT_EQ(ip_reports(), (std::vector<std::string>{"im <sip:100@example.com>;tag=R7 hello hi"}));

    // From a trunk: its digest gate decides.
    ip_answers().clear();
    sip_message from_trunk = ip_parse(ip_request("MESSAGE", "ip-m4", "", 1, "Content-Type: text/plain\r\n"));
    from_trunk.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.50")), 5060);
    forward(from_trunk);
    // From here on the trunk has credentials and a nonce table. The same message, sent again
    // without an Authorization header, is now challenged where it passed before.
    sip_auth_services_to_install().trunk_auth = [](const str&, str& user, str& password) {
        user = str("t1user");
        password = str("secret");
        return &ip_trunk_nonces();
    };
    forward(from_trunk);
    ASSERT_EQ(ip_answers().size(), 2u);
    EXPECT_EQ(ip_answers()[0].substr(0, 6), "200 Ok") << "no trunk record: nothing to check";
    EXPECT_EQ(ip_answers()[1].substr(0, 27), "401 Authentication Required");
    EXPECT_NE(ip_answers()[1].find("|WWW-Authenticate"), std::string::npos);
    EXPECT_NE(ip_answers()[1].find("|User-Agent: calv"), std::string::npos);
    // The challenge was filed in the trunk's own table, where a later answer to it can be looked
    // up.
    EXPECT_EQ(ip_trunk_nonces().size(), 1u);
}

namespace {

std::vector<std::string>& ip_port_calls() {
    static std::vector<std::string> c;
    return c;
}
// Read by the port_connected hook at the time of the call, so each row of a table can change it
// without installing the hook again.
bool& ip_connected() {
    static bool c = false;
    return c;
}
// Written by set_port_ice and read back by port_ice, which lets a test see what was stored for the
// port.
port_ice_texts& ip_ice() {
    static port_ice_texts t;
    return t;
}

// Adds the response side to the hooks that SetUp installed and leaves the others alone. It must
// run inside the test, since SetUp resets the whole record. The hooks log their calls in one list,
// which makes the order between them checkable.
void ip_fake_port() {
    ip_port_calls().clear();
    ip_connected() = false;
    ip_ice() = port_ice_texts{};
    sip_inbound_services& s = sip_inbound_services_to_install();
    s.port_in_use = [](int32_t i) { return i == 7; };
    s.process_response = [](int32_t, sip_message& m) {
        ip_port_calls().push_back("process " + std::to_string(m.status));
    };
    s.port_connected = [](int32_t) { return ip_connected(); };
    s.hangup_reason = [](int32_t) { return str("normal"); };
    s.vq_session_report = [](int32_t) { return str("vq"); };
    s.record_bye_delay = [](int32_t) { ip_port_calls().push_back("bye delay"); };
    s.erase_port = [](int32_t) { ip_port_calls().push_back("erase"); };
    s.set_proxy_mode = [](int32_t) { ip_port_calls().push_back("proxy mode"); };
    s.port_ice = [](int32_t) { return ip_ice(); };
    s.set_port_ice = [](int32_t, const port_ice_texts& t) { ip_ice() = t; };
    // Goes by the Call-ID alone, whatever the method, and writes its outputs just when it returns
    // true.
    s.trunk_registration = [](const str& call_id, str& mode, int32_t& domain) {
        if (!(call_id == "ip-trunk-reg")) return false;
        mode = str("register");
        domain = 0;
        return true;
    };
    s.trunk_register_response = [](const str&, sip_message& m) {
        ip_port_calls().push_back("trunk " + std::to_string(m.status));
    };
}

// connected is what port_connected will report, and local becomes the local_origin of the
// response. port_calls is compared as one string, so the order of the calls counts as much as
// their presence.
struct ip_response_case {
    const char* why;
    int status;
    const char* method;
    bool connected;
    bool local;
    const char* port_calls;  // joined by ", "
    const char* report;      // "" for none
};

}  // namespace

TEST_F(inbound_processing_test, a_response_reaches_its_port_and_may_end_the_call) {
    ip_fake_port();
    const ip_response_case cases[] = {
        {"100 is ignored", 100, "INVITE", false, false, "", ""},
        {"180 goes to the port, ends nothing", 180, "INVITE", false, false, "process 180", ""},
        {"486 before the answer ends the call", 486, "INVITE", false, false, "process 486, erase", "hangup normal vq"},
        {"488 to a re-INVITE of an answered call", 488, "INVITE", true, false, "process 488", ""},
        {"the local 408 of a CANCEL ends it", 408, "CANCEL", false, true, "process 408, erase", "hangup timeout vq"},
        {"the far end's 481 to a CANCEL does not", 481, "CANCEL", false, false, "process 481", ""},
        {"200 to the BYE", 200, "BYE", true, false, "process 200, bye delay, erase", "hangup normal vq"},
        {"481 to the BYE", 481, "BYE", true, false, "process 481, bye delay, erase", "hangup normal vq"},
        {"a provisional to the BYE", 180, "BYE", true, false, "process 180", ""},
    };
    for (const ip_response_case& c : cases) {
        ip_port_calls().clear();
        ip_reports().clear();
        ip_connected() = c.connected;
        // The response is derived from a request of the same method, which gives it the Call-ID
        // and CSeq of port 7's call.
        sip_message request = ip_parse(ip_request(c.method, "ip-port"));
        sip_message response = sip_message::response(c.status, str("Reason"), request);
        response.port_index = 7;
        // Tells a 408 made here from one sent by the far end. The local one ends the call with the
        // reason "timeout", although the hangup_reason hook would say "normal".
        response.local_origin = c.local;
        travel_backward(response);
        calvorn_soap();
        std::string calls;
        for (const std::string& s : ip_port_calls()) calls += (calls.empty() ? "" : ", ") + s;
        EXPECT_EQ(calls, c.port_calls) << c.why;
        EXPECT_EQ(ip_reports().empty() ? std::string() : ip_reports()[0], c.report) << c.why;
    }
}

TEST_F(inbound_processing_test, trunk_registrations_and_messages_take_their_responses_first) {
    ip_fake_port();
    // The Call-ID belongs to a registering trunk, so the 401 goes to trunk_register_response and
    // port 7 does not see it, despite the port_index set below.
    sip_message reg = sip_message::response(401, str("Unauthorized"), ip_parse(ip_request("REGISTER", "ip-trunk-reg")));
    reg.port_index = 7;
    travel_backward(reg);
    sip_message options = sip_message::response(200, str("Ok"), ip_parse(ip_request("OPTIONS", "ip-trunk-reg")));
    options.port_index = 7;
    travel_backward(options);
    // Carries the Call-ID and index of port 7, yet becomes a "message answered" report and leaves
    // no entry among the port calls.
    sip_message message = sip_message::response(202, str("Accepted"), ip_parse(ip_request("MESSAGE", "ip-port")));
    message.port_index = 7;
    travel_backward(message);
    // One run is enough for all three: the port and trunk hooks were called directly, and just the
    // report was waiting in the queue.
    calvorn_soap();
    EXPECT_EQ(ip_port_calls(), (std::vector<std::string>{"trunk 401", "process 200"}))
        << "an OPTIONS answer of a registering trunk goes on to the port";
    EXPECT_EQ(ip_reports(), (std::vector<std::string>{"message answered"}));
}

TEST_F(inbound_processing_test, an_answer_carries_ice_credentials_and_the_proxy_mode) {
    ip_fake_port();
    std::string text =
        "SIP/2.0 200 Ok\r\nVia: SIP/2.0/UDP 192.0.2.9:5062;branch=z9hG4bK1\r\n"
        "From: <sip:100@example.com>;tag=R7\r\nTo: <sip:200@example.com>;tag=L7\r\nCall-ID: ip-port\r\n"
        "CSeq: 1 INVITE\r\nProxy-Mode: true\r\nLocal-Ice-Ufrag: lu\r\nLocal-Ice-Pwd: lp\r\n"
        "Content-Type: application/sdp\r\n";
    // The password stands at session level and the user fragment under the m= line, so a complete
    // pair has to be put together from both places.
    std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\na=ice-pwd:sessionpwd\r\n"
        "m=audio 4000 RTP/AVP 0\r\na=ice-ufrag:mediaufrag\r\n";
    text += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    sip_message response = ip_parse(text);
    response.port_index = 7;
    travel_backward(response);
    // The proxy mode is set before the port processes the answer. No calvorn_soap is needed,
    // because this test looks at direct hook calls and at no queued message.
    EXPECT_EQ(ip_port_calls(), (std::vector<std::string>{"proxy mode", "process 200"}));
    EXPECT_EQ(ip_text(ip_ice().remote_ufrag), "mediaufrag");
    // The local pair comes from the Local-Ice headers of the answer, the remote pair from its SDP.
    EXPECT_EQ(ip_text(ip_ice().local_ufrag), "lu");
    EXPECT_EQ(ip_text(ip_ice().remote_pwd), "sessionpwd") << "the session level fills a password the media lacks";
    EXPECT_EQ(ip_text(ip_ice().local_pwd), "lp");
}
