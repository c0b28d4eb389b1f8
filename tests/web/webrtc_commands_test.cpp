// The signalling commands of a browser client and the SIP messages they
// inject on its connection: the INVITE of a new call in its header order
// and only once per Call-ID, the 200 that repeats the 180's branch, the hold
// that rewrites every direction line, the client texts that drop a command,
// the public web-call token bound to its trunk and domain, and the claim of
// a waiting app call limited to the client's own account.
#include "web/browser_clients/websocket_webrtc_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "captured_connection.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/json.h"
#include "core/named_mutex.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "sip/sip_output.h"
#include "web/webrtc_call.h"
#include "web/browser_clients/webrtc_sip_messages.h"

namespace {

// One SIP message as it was handed over: the key of the connection it belongs to, such as "tcp:5",
// its transport, and its full text.
struct injected {
    std::string key, transport, packet;
};
// The recorders are plain functions without state of their own, so what they see goes into static
// lists like this one. SetUp empties them, and a test that judges commands one by one clears them
// in between.
std::vector<injected>& packets() {
    static std::vector<injected> p;
    return p;
}
std::vector<std::string>& dtls_commands() {
    static std::vector<std::string> d;
    return d;
}
// Takes the place of the handler for received packets. A message a command injects is unpacked by
// its field tags and kept here for the assertions.
void record_packet(const str& payload) {
    msg_fields f(payload);
    packets().push_back({text_of(f.text(msg_tag::key)), text_of(f.text(msg_tag::packet_transport)),
                         text_of(f.text(msg_tag::packet))});
}
// Keeps each DTLS command as port and kind in one text, for example "h1 reset".
void record_dtls(const str& payload) {
    msg_fields f(payload);
    dtls_commands().push_back(text_of(f.text(msg_tag::port)) + " " + text_of(f.text(msg_tag::kind)));
}

// The header names of a message in order, after its start line.
std::vector<std::string> header_names(const std::string& message) {
    std::vector<std::string> names;
    // Skips the start line, which has no header name. The message has to have its lines ended by
    // CRLF.
    size_t at = message.find("\r\n") + 2;
    while (at < message.size()) {
        size_t end = message.find("\r\n", at);
        // A line end found right at the start of a line is the blank line before the body.
        // Stopping there keeps SDP lines out of the names.
        if (end == at) break;
        names.push_back(message.substr(at, message.find(':', at) - at));
        at = end + 2;
    }
    return names;
}
// The value of the header line, empty when absent.
std::string header(const std::string& message, const std::string& name) {
    // The line break before the name and the colon after it make the match cover a whole header
    // name, so "To" is not found inside a longer name that ends the same way.
    size_t at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    // The 4 stands for the two characters of the line break and the two of ": ". For "To" the
    // value starts 6 characters after the match.
    at += name.size() + 4;
    return message.substr(at, message.find("\r\n", at) - at);
}
// Expects a message with a blank line, and skips its 4 characters.
std::string body_of(const std::string& message) { return message.substr(message.find("\r\n\r\n") + 4); }

// The backslashes are doubled so that the text still holds \r\n as JSON escapes, which the JSON
// parser turns into real line breaks. Audio and video have different direction lines, so the hold
// test can see that both are rewritten.
const char* const offer_sdp =
    "v=0\\r\\no=- 1 1 IN IP4 192.0.2.1\\r\\ns=-\\r\\nc=IN IP4 192.0.2.1\\r\\nt=0 0\\r\\nm=audio 9 UDP/TLS/RTP/SAVPF 0\\r\\n"
    "a=sendrecv\\r\\nm=video 9 UDP/TLS/RTP/SAVPF 96\\r\\na=recvonly\\r\\n";

// Sets up two domains, the account 40 in the first, and WebSocket connection 5 logged in as that
// account. Commands go in through run and come out in packets and dtls_commands.
class webrtc_commands_test : public testing::Test {
protected:
    void SetUp() override {
        // The control mutex stays locked for the whole test, from before the tables are built
        // until TearDown has cleared the connections and waiting calls.
        ctrl_run_mutex.lock("webrtc_commands_test", 1);
        init_tables();
        reset_registry_for_test();
        create_domain({str("d.example")});
        create_domain({str("e.example")});
        domain = find_domain_exact(str("d.example"));
        other_domain = find_domain_exact(str("e.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        packets().clear();
        dtls_commands().clear();
        // With the recorders as handlers, the commands a test posts end in the lists above.
        set_srv_command_handler(srv_command::soap_receive_packet, record_packet);
        set_srv_command_handler(srv_command::soap_wrtc_dtls_output, record_dtls);
        http_request& c = captured_connection(5, listener_protocol::websocket);
        c.user_id = account;
        c.domain_id = domain;
    }
    void TearDown() override {
        connection_map().clear();
        fcm_calls().clear();
        ctrl_run_mutex.unlock("webrtc_commands_test", 2);
    }
    // Looks the connection up in the map at each use, so a test changes the same object the
    // command works on.
    http_request& client() { return connection_map()[5]; }
    // Runs the command and hands over what it posted.
    void run(const std::string& command) {
        json_value message{str(command.c_str())};
        websocket_webrtc_command(client(), message.get_string(str("action")), message);
        // A command only posts its messages. They have to be flushed first and then processed, and
        // the recorders run in that second step, so packets() is complete when run returns.
        pbxsrv_flush();
        pbxsrv_soap();
    }
    int32_t trunk(int32_t in_domain, const char* uuid, const char* name) {
        db_table& trunks = memory_table(table_id::trunks);
        int32_t id = trunks.new_row(false);
        trunks.set(id, str("domain"), str(in_domain, 0), db_write::none);
        trunks.set(id, str("uuid"), str(uuid), db_write::none);
        trunks.set(id, str("name"), str(name), db_write::none);
        return id;
    }
    // The public token is the first 8 hex digits of the MD5 of the trunk's uuid.
    static std::string token(const char* uuid) { return text_of(md5_hex(str(uuid))).substr(0, 8); }
    int32_t domain = 0, other_domain = 0, account = 0;
};

}  // namespace

TEST_F(webrtc_commands_test, sdp_packet_injects_one_invite_in_template_order) {
    const std::string command = std::string(R"({"action":"sdp-packet","callid":"c1@x","to":"41","sdp":{"sdp":")") +
                                offer_sdp + R"("}})";
    run(command);
    run(command);  // same Call-ID: the call is no longer idle
    ASSERT_EQ(packets().size(), 1u);
    const injected& p = packets()[0];
    // The key is made from the connection's number, 5, and ties the message to this client.
    EXPECT_EQ(p.key, "tcp:5");
    EXPECT_EQ(p.transport, "ws");
    EXPECT_EQ(p.packet.substr(0, p.packet.find("\r\n")), "INVITE sip:41@d.example SIP/2.0");
    EXPECT_EQ(header_names(p.packet),
              (std::vector<std::string>{"Via", "Call-Type", "From", "To", "Call-ID", "Local-Ice-Ufrag", "Local-Ice-Pwd",
                                        "CSeq", "Max-Forwards", "Contact", "User-Agent", "Accept", "Content-Type",
                                        "Content-Length"}));
    EXPECT_EQ(header(p.packet, "Call-Type"), "WRTC");
    EXPECT_EQ(header(p.packet, "To"), "<sip:41@d.example>");
    // Only the fixed beginning is compared here and for Via, as the tag and the branch that follow
    // are generated.
    EXPECT_EQ(header(p.packet, "From").substr(0, 23), "<sip:40@d.example>;tag=");
    EXPECT_EQ(header(p.packet, "Local-Ice-Ufrag").size(), 16u);
    EXPECT_EQ(header(p.packet, "Local-Ice-Pwd").size(), 24u);
    EXPECT_EQ(header(p.packet, "CSeq"), "1 INVITE");
    EXPECT_EQ(header(p.packet, "Via").substr(0, 43), "SIP/2.0/TLS 192.0.2.1:40000;branch=z9hG4bK-");
    EXPECT_EQ(header(p.packet, "User-Agent").substr(0, 15), "calvorn-WebRTC/");
    EXPECT_EQ(std::to_string(body_of(p.packet).size()), header(p.packet, "Content-Length"));
    // The first command left the call in the state "seized", which is why the second one with the
    // same Call-ID injected nothing.
    const webrtc_call& call = client().webrtc_calls[str("c1@x")];
    EXPECT_EQ(text_of(call.state), "seized");
    // The values sent have to be the ones kept in the call, because a later resume sends them
    // again.
    EXPECT_EQ(text_of(call.ice_ufrag), header(p.packet, "Local-Ice-Ufrag"));
    EXPECT_FALSE(call.dtls.fingerprint.empty());
}

TEST_F(webrtc_commands_test, the_200_repeats_the_branch_of_the_180_and_keeps_its_cseq) {
    // Builds a call that came in: the far side already has its tag, while the local party gets one
    // only with the first answer.
    webrtc_call& call = client().webrtc_calls[str("in1")];
    call.call_id = str("in1");
    call.remote_party = str("<sip:41@d.example>;tag=far");
    call.local_party = str("<sip:40@d.example>");
    run(R"({"action":"sip-ringing","callid":"in1","cseq":"3"})");
    // The cseq "0" here does not replace the 3 that the ringing command brought, so the answer is
    // still for request 3. The proxymode "yes" adds no header, whereas "true" does further down.
    run(R"({"action":"sdp-200ok","callid":"in1","cseq":"0","proxymode":"yes","sdp":{"sdp":"v=0\r\n"}})");
    ASSERT_EQ(packets().size(), 2u);
    const std::string& ringing = packets()[0].packet;
    const std::string& ok = packets()[1].packet;
    EXPECT_EQ(ringing.substr(0, 19), "SIP/2.0 180 Ringing");
    EXPECT_EQ(ok.substr(0, 14), "SIP/2.0 200 Ok");
    EXPECT_EQ(header(ok, "Via"), header(ringing, "Via"));
    // The tag added to the local party by the 180 has to come back unchanged in the 200, or the
    // two answers would belong to different dialogs.
    EXPECT_EQ(header(ok, "To"), header(ringing, "To"));
    EXPECT_NE(header(ok, "To").find(";tag="), std::string::npos);
    // An answer repeats the From and To of the request, so the far side stands in From even though
    // this client sends the message.
    EXPECT_EQ(header(ok, "From"), "<sip:41@d.example>;tag=far");
    EXPECT_EQ(header(ok, "CSeq"), "3 INVITE");
    EXPECT_EQ(header(ok, "Proxy-Mode"), "");
    EXPECT_EQ(body_of(ok), "v=0\r\n");
    EXPECT_EQ(text_of(call.state), "connected");

    // Without a 180 the branch suffix is empty.
    webrtc_call& other = client().webrtc_calls[str("in2")];
    other.remote_party = str("<sip:41@d.example>;tag=far");
    other.local_party = str("<sip:40@d.example>");
    run(R"({"action":"sdp-200ok","callid":"in2","cseq":"7","proxymode":"true","sdp":{"sdp":"v=0\r\n"}})");
    ASSERT_EQ(packets().size(), 3u);
    EXPECT_NE(packets()[2].packet.find("branch=z9hG4bK-;rport"), std::string::npos);
    EXPECT_EQ(header(packets()[2].packet, "Proxy-Mode"), "true");
}

TEST_F(webrtc_commands_test, hold_sendonly_rewrites_every_direction_line_of_the_stored_sdp) {
    run(std::string(R"({"action":"sdp-packet","callid":"h1","to":"41","sdp":{"sdp":")") + offer_sdp + R"("}})");
    // The command brings an empty sdp, so the body has to come from the offer stored by the first
    // command.
    run(R"({"action":"wrtc-hold","callid":"h1","holdcmd":"sendonly","sdp":{}})");
    ASSERT_EQ(packets().size(), 2u);
    const std::string& hold = packets()[1].packet;
    const std::string body = body_of(hold);
    // The offer had sendrecv for audio and recvonly for video. Both become sendonly, hence 2 and
    // none of the old ones.
    EXPECT_EQ(occurrences(body, "a=sendonly\r\n"), 2) << body;
    EXPECT_EQ(occurrences(body, "a=sendrecv"), 0);
    EXPECT_EQ(occurrences(body, "a=recvonly"), 0);
    EXPECT_EQ(header(hold, "Local-Ice-Ufrag"), "");
    // The hold is a new INVITE in the same call, so the number goes from 1 to 2. It carries no ICE
    // values.
    EXPECT_EQ(header(hold, "CSeq"), "2 INVITE");
    EXPECT_EQ(hold.substr(0, 31), "INVITE sip:41@d.example SIP/2.0");
    EXPECT_EQ(dtls_commands(), (std::vector<std::string>{"h1 reset", "h1 reset"}));
    // The stored SDP is not replaced; a resume sends the call's ICE values
    // again, the ones its port and the browser's answer already use.
    run(R"({"action":"wrtc-hold","callid":"h1","holdcmd":"sendrecv","sdp":{}})");
    ASSERT_EQ(packets().size(), 3u);
    // The resume sets both lines to sendrecv, including the video line that was recvonly in the
    // offer.
    EXPECT_EQ(occurrences(body_of(packets()[2].packet), "a=sendrecv\r\n"), 2);
    EXPECT_EQ(header(packets()[2].packet, "Local-Ice-Ufrag"), header(packets()[0].packet, "Local-Ice-Ufrag"));
    EXPECT_EQ(header(packets()[2].packet, "Local-Ice-Pwd"), header(packets()[0].packet, "Local-Ice-Pwd"));
    EXPECT_EQ(header(packets()[2].packet, "Local-Ice-Pwd").size(), 24u);
}

TEST_F(webrtc_commands_test, client_texts_that_would_break_the_sip_message_drop_the_command) {
    // JSON decoding turns the escapes into real characters before the texts are checked. A line
    // break could start a header of its own, a space would split the request line, and an @ would
    // name another domain. Empty targets and Call-IDs are dropped as well.
    const char* const dropped[] = {
        R"({"action":"sdp-packet","callid":"d1","to":"41\r\nX-Evil: 1","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"d2","to":"41 x","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"d3","to":"41@evil.example","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"d4","to":"","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"d 5","to":"41","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"d6\n","to":"41","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sdp-packet","callid":"","to":"41","sdp":{"sdp":"v=0\r\n"}})",
        R"({"action":"sip-register","useragent":"UA\r\nContact: <sip:x@y>"})",
        R"({"action":"sip-register","fcmtoken":"t\u0000"})",
    };
    for (const char* command : dropped) {
        // Clearing before each command makes a failure point at the text that caused it.
        packets().clear();
        run(command);
        EXPECT_TRUE(packets().empty()) << command;
    }
    // The commands are dropped before a call is entered, so no empty call stays behind under a
    // refused Call-ID.
    EXPECT_TRUE(client().webrtc_calls.empty());
    // A DTMF signal with a line break sends no INFO.
    client().webrtc_calls[str("k1")].remote_party = str("<sip:41@d.example>");
    // The call k1 exists, so it is the signal text alone that stops the INFO, once for its line
    // break and once for being empty.
    run(R"({"action":"sip-info","callid":"k1","dtmf":"1\r\nX: y"})");
    run(R"({"action":"sip-info","callid":"k1","dtmf":""})");
    EXPECT_TRUE(packets().empty());
    // Without a logged-in account the call commands do nothing.
    client().user_id = 0;
    run(R"({"action":"sdp-packet","callid":"d7","to":"41","sdp":{"sdp":"v=0\r\n"}})");
    // The login is checked for answers too, even though the call k1 is known to the connection.
    run(R"({"action":"sdp-200ok","callid":"k1","cseq":"1","sdp":{"sdp":"v=0\r\n"}})");
    EXPECT_TRUE(packets().empty());
}

TEST_F(webrtc_commands_test, bye_erases_the_call_and_a_later_bye_response_does_nothing) {
    webrtc_call& call = client().webrtc_calls[str("b1")];
    call.call_id = str("b1");
    call.remote_party = str("<sip:41@d.example>;tag=far");
    call.local_party = str("<sip:40@d.example>;tag=me");
    client().wrtc_line = str("line0001");
    run(R"({"action":"sip-bye","callid":"b1"})");
    ASSERT_EQ(packets().size(), 1u);
    // The target is the remote party without its brackets and tag, followed by the connection's
    // own line value.
    EXPECT_EQ(packets()[0].packet.substr(0, 44), "BYE sip:41@d.example;line=line0001 SIP/2.0\r\n");
    EXPECT_EQ(header(packets()[0].packet, "CSeq"), "4 BYE");
    // The entry goes as soon as the BYE is sent. The response below therefore finds no call, and
    // the count of packets stays at 1.
    EXPECT_FALSE(client().has_webrtc_call(str("b1")));
    run(R"({"action":"bye-response","callid":"b1","cseq":"5"})");
    EXPECT_EQ(packets().size(), 1u);
}

TEST_F(webrtc_commands_test, the_web_call_token_opens_only_its_own_trunk_of_the_named_domain) {
    int32_t own = trunk(domain, "uuid-own", "Sales");
    int32_t other = trunk(domain, "uuid-other", "Other");
    int32_t foreign = trunk(other_domain, "uuid-foreign", "Foreign");
    // Only the first row agrees in domain, trunk and token. The fifth has the right token for its
    // trunk, but the trunk belongs to another domain; the second is one digit short.
    struct attempt {
        int32_t domain, trunk;
        std::string line;
        bool opens;
    } attempts[] = {
        {domain, own, token("uuid-own"), true},
        {domain, own, token("uuid-own").substr(0, 7), false},
        {domain, own, token("uuid-other"), false},
        {domain, other, token("uuid-own"), false},
        {domain, foreign, token("uuid-foreign"), false},
        {other_domain, own, token("uuid-own"), false},
        {domain, 0, token("uuid-own"), false},
        {domain, own, "", false},
    };
    for (const attempt& a : attempts)
        EXPECT_EQ(web_call_token_valid(str(a.domain, 0), str(a.trunk, 0), str(a.line.c_str())), a.opens)
            << a.domain << " " << a.trunk << " " << a.line;

    // A public web call comes from a visitor without an account, so the token has to be enough to
    // place it.
    client().user_id = 0;
    client().domain_id = 0;
    const std::string line = token("uuid-own");
    // After JSON decoding the name holds plain quotes and a backslash. They have to be escaped
    // again inside the quoted name of the From header, as the check below shows.
    run(R"({"action":"web-sdp-packet","callid":"w1","from":"Eve \"x\" \\","domain":")" + std::to_string(domain) +
        R"(","trunk":")" + std::to_string(own) + R"(","line":")" + line + R"(","sdp":{"sdp":"v=0\r\n"}})");
    // This token is right for its trunk, but the trunk lies outside the named domain, so the
    // command sends nothing and only the INVITE of w1 is counted.
    run(R"({"action":"web-sdp-packet","callid":"w2","from":"","domain":")" + std::to_string(domain) +
        R"(","trunk":")" + std::to_string(foreign) + R"(","line":")" + token("uuid-foreign") +
        R"(","sdp":{"sdp":"v=0\r\n"}})");
    ASSERT_EQ(packets().size(), 1u);
    const std::string& invite = packets()[0].packet;
    EXPECT_EQ(invite.substr(0, invite.find("\r\n")), "INVITE sip:webrtc@d.example;line=" + line + " SIP/2.0");
    EXPECT_EQ(header(invite, "From"), R"("Eve \"x\" \\" <sip:webrtc@d.example>)");
    // The name shown in To is the trunk's, taken from its row and not from the client.
    EXPECT_EQ(header(invite, "To"), R"("Sales" <sip:webrtc@d.example>)");
}

TEST_F(webrtc_commands_test, fcm_reply_claims_only_calls_of_the_own_account) {
    db_table& legs = memory_table(table_id::legs);
    int32_t other_account = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    // Call 12 waits for the client's own account and call 13 for another. The command below also
    // asks for 14, which does not exist.
    const std::pair<int32_t, int32_t> waiting[] = {{12, account}, {13, other_account}};
    for (auto [port, owner] : waiting) {
        fcm_call& f = fcm_calls()[port];
        f.id = port;
        f.call_id = str("wake-%d", format_arg_int(port));
        int32_t leg = legs.new_row(false);
        // The owner of a waiting call is found through its leg: cid matches the call's id, and ext
        // holds the account.
        legs.set(leg, str("cid"), f.call_id, db_write::none);
        legs.set(leg, str("ext"), str(owner, 0), db_write::none);
    }
    // SetUp of this fixture does not clear the sent text, so it is emptied before the replies are
    // counted.
    sent().clear();
    // The list is JSON inside a JSON string, so its quotes are escaped and it is parsed a second
    // time.
    run(R"({"action":"fcm-reply","confirm":"true","data":"[{\"id\":\"12\"},{\"id\":\"13\"},{\"id\":\"14\"}]"})");
    EXPECT_EQ(occurrences(sent(), R"({"action":"fcm-confirm","id":"12","confirm":"true"})"), 1);
    // The client asked with confirm true, but a call of another account and an unknown one are
    // both answered with false, so the client cannot tell them apart.
    EXPECT_EQ(occurrences(sent(), R"({"action":"fcm-confirm","id":"13","confirm":"false"})"), 1);
    EXPECT_EQ(occurrences(sent(), R"({"action":"fcm-confirm","id":"14","confirm":"false"})"), 1);
    EXPECT_EQ(fcm_calls().count(12), 0u);  // not the app: handed over and removed
    // The refused call has to stay in the list, or the account it belongs to could no longer take
    // it.
    EXPECT_EQ(fcm_calls().count(13), 1u);
}

// A WebSocket connection that goes takes the browser registration made
// under its id with it; a phone's registration under such a Call-ID stays.
TEST_F(webrtc_commands_test, a_gone_connection_takes_only_its_browser_registration) {
    db_table& registrations = memory_table(table_id::registrations);
    // The Call-ID is "wrtc-" and the connection's number. Both rows fit that form, so only the
    // wrtc=true in the contact marks the first as a browser's.
    for (auto [call_id, contact] : {std::pair{"wrtc-5", "<sip:40@192.0.2.1;transport=ws;wrtc=true>"},
                                    std::pair{"wrtc-6", "<sip:40@192.0.2.2:5060>"}}) {
        int32_t row = registrations.new_row(false);
        registrations.set(row, str("callid"), str(call_id), db_write::none);
        registrations.set(row, str("contact"), str(contact), db_write::none);
    }
    remove_browser_registration(5);
    remove_browser_registration(6);
    // No row belongs to connection 7, and removing it must leave the others alone.
    remove_browser_registration(7);
    // find gives 0 when no row matches.
    EXPECT_EQ(registrations.find(str("callid"), str("wrtc-5")), 0);
    EXPECT_NE(registrations.find(str("callid"), str("wrtc-6")), 0);
}
