// SIP to a browser client: the JSON messages that requests and responses
// become on the client's WebSocket, the call records they keep, and the
// hand-over of a packet addressed to a WebSocket connection.
#include "web/browser_clients/browser_call_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "captured_connection.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/json.h"
#include "sip/sip_output.h"
#include "web/installs.h"
#include "web_certificates.h"

namespace {

using members = std::map<std::string, std::string>;

// The text frames written to the connection, each as its members; numbers
// are written "#183" to tell them from strings.
std::vector<members> sent_messages() {
    // Frames are read from the start of the captured bytes on each call and nothing is removed, so
    // a test that wants only the newest frames must clear sent() beforehand.
    std::vector<members> out;
    const std::string& s = sent();
    size_t at = 0;
    while (at + 2 <= s.size()) {
        // The low seven bits of a WebSocket frame's second byte hold the payload length up to 125.
        // The value 126 means that the length follows in two more bytes, high byte first: 0x01
        // 0x2C gives 1 << 8 | 44 = 300, and the payload then starts at offset 4 instead of 2.
        size_t length = static_cast<unsigned char>(s[at + 1]) & 0x7f;
        size_t header = 2;
        if (length == 126) {
            length = static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]);
            header = 4;
        }
        // 0x81 is the final-fragment bit plus the text opcode, so each message has to arrive as
        // one whole, unfragmented text frame.
        EXPECT_EQ(static_cast<unsigned char>(s[at]), 0x81);
        json_value v(str(s.data() + at + header, static_cast<int>(length)));
        members m;
        // The "#" keeps the type visible in a map of strings: an answer's code must be the JSON
        // number 183 and not the string "183", while cseq is expected as a string.
        for (const auto& [name, value] : v.members())
            m[text_of(name)] = value.type() == json_type::number ? "#" + std::to_string(static_cast<int>(value.number()))
                                                                 : text_of(value.string_ref());
        out.push_back(m);
        at += header + length;
    }
    return out;
}

// The head must end with a line break and without the blank line, because the length header and
// the blank line are appended here. An empty body gives "Content-Length: 0".
str with_body(const std::string& head, const std::string& body) {
    return str((head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body).c_str());
}

// From (Bob, 41) and P-Asserted-Identity (Bobby, 4141) differ on purpose for the comparison, so a
// mix-up of the "from" and "asserted" members shows. Content-Type has to stay the last header: the
// case without SDP cuts the text at that name, and anything after it would be lost too.
const std::string invite_head =
    "INVITE sip:40@192.0.2.2;transport=tls SIP/2.0\r\nVia: SIP/2.0/TLS 192.0.2.2;branch=z9hG4bK-1\r\n"
    "From: \"Bob\" <sip:41@pbx.example>;tag=f1\r\nTo: <sip:40@pbx.example>\r\nCall-ID: call-1\r\nCSeq: 7 INVITE\r\n"
    "P-Asserted-Identity: \"Bobby\" <sip:4141@pbx.example>\r\nX-SPAM-Score: 3\r\nAlert-Info: <urn:alert:tone>\r\n"
    "Content-Type: application/sdp\r\n";
const std::string plain_sdp =
    "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";
// The ICE values x and y and the fingerprint 00 are the sender's; the browser must see the call's
// own in their place. Port 9 is only a placeholder in such an SDP, which is why the candidates are
// expected with the call port instead.
const std::string bundle_sdp =
    "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\n"
    "c=IN IP4 198.51.100.1\r\na=ice-ufrag:x\r\na=ice-pwd:y\r\na=fingerprint:sha-256 00\r\na=setup:actpass\r\n"
    "a=sendrecv\r\n";
// The plain SDP as the browser gets it; U, P and F stand for the call's ICE
// credentials and fingerprint.
const std::string plain_sdp_for_browser(const char* setup, const char* direction) {
    // The profile on the m= line changes from RTP/AVP to the DTLS-SRTP one, and for sendrecv the
    // bundle, setup, rtcp-mux, ICE and fingerprint lines go in directly before the direction line.
    // The maps are compared as exact text, so the order of these lines matters.
    return "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
           "m=audio 40000 UDP/TLS/RTP/SAVPF 0 101\r\na=rtpmap:0 PCMU/8000\r\n" +
           (std::string(direction) == "sendrecv"
                ? "a=group:BUNDLE audio\r\na=setup:" + std::string(setup) +
                      "\r\na=rtcp-mux\r\na=ice-ufrag:U\r\na=ice-pwd:P\r\na=fingerprint:sha-256 F\r\n"
                : std::string()) +
           "a=" + direction + "\r\n";
}

// An answer to the client's own request: From is the client (40) and To the far end (42). The
// status carries code and reason, the cseq number and method, as in "183 Session Progress" and "1
// INVITE". An empty body also drops the Content-Type header.
str response(const char* status, const char* cseq, const std::string& body) {
    std::string head = std::string("SIP/2.0 ") + status +
                       "\r\nVia: SIP/2.0/TLS 192.0.2.1:40000;branch=z9hG4bK-2;rport\r\n"
                       "From: <sip:40@pbx.example>;tag=a1\r\nTo: \"Carol\" <sip:42@pbx.example>;tag=b2\r\n"
                       "Call-ID: call-1\r\nCSeq: " +
                       cseq + "\r\n" + (body.empty() ? "" : "Content-Type: application/sdp\r\n");
    return with_body(head, body);
}
// A request from the far end within the call, so From is 41 and To already has a tag. The asserted
// identity is in each of them, yet only the INFO case expects it in the JSON; BYE and CANCEL
// thereby check that it is left out.
str request(const char* method, int cseq) {
    return with_body(std::string(method) + " sip:40@192.0.2.2 SIP/2.0\r\nVia: SIP/2.0/TLS 192.0.2.2;branch=z9hG4bK-3\r\n"
                                           "From: \"Bob\" <sip:41@pbx.example>;tag=f1\r\nTo: <sip:40@pbx.example>;tag=t\r\n"
                                           "Call-ID: call-1\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n"
                                           "P-Asserted-Identity: <sip:41@pbx.example>\r\n",
                     std::string());
}

// Whole maps are compared, so a missing member fails as much as an additional one. A party without
// a display name still has its member, as an empty string ("to-display").
const members new_call_plain = {
    {"invitesdp", plain_sdp_for_browser("actpass", "sendrecv")},
    {"from", "\"Bob\" <sip:41@pbx.example>;tag=f1"},
    {"from-user", "41"},
    {"from-display", "Bob"},
    {"to", "<sip:40@pbx.example>"},
    {"to-user", "40"},
    {"to-display", ""},
    {"callid", "call-1"},
    {"cseq", "7"},
    {"assertedid", "\"Bobby\" <sip:4141@pbx.example>"},
    {"asserted-user", "4141"},
    {"asserted-display", "Bobby"},
    {"spamscore", "3"},
    {"alertinfo", "<urn:alert:tone>"},
    {"video", "false"},
};
// The other members come from the same INVITE head, so only the SDP and the video flag can differ
// between the two kinds of new call.
members new_call_with(const std::string& sdp, const char* video) {
    members m = new_call_plain;
    m["invitesdp"] = sdp;
    m["video"] = video;
    return m;
}
// Compared with the SDP that came in, the m= line offers the payload types 0 8 9 18 101 instead of
// 0 alone, and x, y and 00 have become U, P and F. Port 9, the setup role and the line order stay.
const std::string bundle_sdp_for_browser =
    "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 0 8 9 18 101\r\nc=IN IP4 198.51.100.1\r\na=ice-ufrag:U\r\na=ice-pwd:P\r\n"
    "a=fingerprint:sha-256 F\r\na=setup:actpass\r\na=sendrecv\r\n";
// The parties are those of the response's own From and To, so "from" names the client itself. The
// code gets the "#" of a JSON number; cseq is the "1" of "1 INVITE" without its method.
members answer_of(const char* code, const std::string& sdp) {
    return {{"sdp", sdp},
            {"code", std::string("#") + code},
            {"from", "<sip:40@pbx.example>;tag=a1"},
            {"from-user", "40"},
            {"from-display", ""},
            {"to", "\"Carol\" <sip:42@pbx.example>;tag=b2"},
            {"to-user", "42"},
            {"to-display", "Carol"},
            {"callid", "call-1"},
            {"cseq", "1"},
            {"video", "false"}};
}

enum class held { none, own_call, started_dtls };

struct message_case {
    const char* name;
    held before;  // the connection's record of call-1 before the message
    str sip;
    bool is_response;
    // Compared in number and order, so an empty list demands that nothing at all is sent.
    std::vector<members> expected;
    // "idle" is not the same as no record: after a 486 to the client's own call the record is
    // still there, in state "idle".
    const char* state;  // of call-1 afterwards; nullptr: no record
};

class browser_call_messages : public testing::Test {
protected:
    // The reset has to come first, since it would otherwise undo the two address settings written
    // below.
    void SetUp() override {
        reset_registry_for_test();
        // The media port listens there only, so that the candidates name
        // these two rather than this host's interfaces.
        ctrl_write_registry(setting_port_bind4, str("198.51.100.1"), false);
        ctrl_write_registry(setting_port_bind6, str("2001:db8::5"), false);
        install_web_test_certificates();
        // The captured output is shared by the tests, so frames left by an earlier one would be
        // parsed as this one's.
        sent().clear();
    }
    // The connections live in a map outside the fixture; without this, the calls of connection 7
    // would still be held when the next test starts.
    void TearDown() override { connection_map().clear(); }

    // The reference points into the connection map and is dead once that map is cleared, so fetch
    // it again afterwards. The number 7 is the one that the key "tcp:7" addresses in the last
    // test.
    http_request& client() { return captured_connection(7, listener_protocol::websocket); }

    // The client's own call as its commands leave it: fixed credentials.
    static void own_call(http_request& c) {
        // The index operator creates the record if the connection has none for this Call-ID.
        webrtc_call& call = c.webrtc_calls[str("call-1")];
        call.call_id = "call-1";
        call.state = "seized";
        call.ice_ufrag = "U";
        call.ice_password = "P";
        // The value is without the name of its hash; the SDP line is expected as "sha-256 F".
        call.dtls.fingerprint = "F";
    }

    // The frames with the call's ICE credentials and fingerprint written U,
    // P and F.
    static std::vector<members> normalised(http_request& c) {
        std::vector<members> out = sent_messages();
        auto found = c.webrtc_calls.find(str("call-1"));
        // Without a record there are no credentials to look for, and the frames are returned as
        // they were sent.
        if (found == c.webrtc_calls.end()) return out;
        const webrtc_call& call = found->second;
        auto replace = [](std::string& s, const str& what, const char* with) {
            // An empty search text matches at every position, so the loop below would insert the
            // letter again and again without end.
            if (what.empty()) return;
            const std::string from = text_of(what);
            // The search goes on behind the letter just written. For a call with fixed credentials
            // "U" is replaced by "U", and a search from the same position would find it forever.
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + strlen(with)))
                s.replace(at, from.size(), with);
        };
        for (members& m : out)
            for (auto& [name, value] : m) {
                replace(value, call.ice_password, "P");
                replace(value, call.ice_ufrag, "U");
                replace(value, call.dtls.fingerprint, "F");
            }
        return out;
    }
};

TEST_F(browser_call_messages, sip_becomes_the_clients_json) {
    // Without a sendrecv line only the profile on the m= line is expected to change: no ICE, setup
    // or fingerprint lines are added and no candidates follow.
    const std::string sendonly_sdp = "v=0\r\nc=IN IP4 198.51.100.9\r\nm=audio 5000 RTP/AVP 0\r\na=sendonly\r\n";
    // Candidates after an INVITE start with "a=candidate:", those after a response with
    // "candidate:". In each pair the second priority is 256 lower (2113937161 - 2113936905), which
    // makes the first address the preferred one: the SDP's own without BUNDLE, the call port's
    // with it. The other address family comes second.
    const message_case cases[] = {
        {"INVITE without BUNDLE: new call, the SDP's own address in the first candidate, the other family's next",
         held::none, with_body(invite_head, plain_sdp), false,
         {new_call_plain,
          {{"candidate", "a=candidate:3410491555 1 udp 2113937161 198.51.100.1 40000 typ host generation 0\r\n"}},
          {{"candidate", "a=candidate:3410491556 1 udp 2113936905 2001:db8::5 40000 typ host generation 0\r\n"}}},
         "seized"},
        {"INVITE with BUNDLE: video true, the call port in the candidates", held::none,
         with_body(invite_head, bundle_sdp), false,
         {new_call_with(bundle_sdp_for_browser, "true"),
          {{"candidate", "a=candidate:3410491555 1 udp 2113937161 2001:db8::5 30000 typ host generation 0\r\n"}},
          {{"candidate", "a=candidate:3410491556 1 udp 2113936905 198.51.100.1 30000 typ host generation 0\r\n"}}},
         "seized"},
        {"INVITE without SDP: a record, no message", held::none,
         with_body(invite_head.substr(0, invite_head.find("Content-Type")), ""), false, {}, "idle"},
        {"183 with SDP to the client's call: answer and candidate", held::own_call,
         response("183 Session Progress", "1 INVITE", plain_sdp), false,
         {answer_of("183", plain_sdp_for_browser("active", "sendrecv")),
          {{"candidate", "candidate:0 1 UDP 2128609535 198.51.100.1 40000 typ host generation 0\r\n"}},
          {{"candidate", "candidate:1 1 UDP 2128609279 2001:db8::5 40000 typ host generation 0\r\n"}}},
         "connected"},
        {"200 without sendrecv (hold answer): no candidate", held::own_call,
         response("200 Ok", "1 INVITE", sendonly_sdp), false,
         {answer_of("200", "v=0\r\nc=IN IP4 198.51.100.9\r\nm=audio 5000 UDP/TLS/RTP/SAVPF 0\r\na=sendonly\r\n")},
         "connected"},
        {"180 without SDP: nothing", held::own_call, response("180 Ringing", "1 INVITE", ""), false, {}, "seized"},
        {"486: client's call failed, without cseq", held::own_call, response("486 Busy Here", "1 INVITE", ""), false,
         {{{"bye", "true"}, {"callid", "call-1"}}}, "idle"},
        {"486 for a call not held: dropped", held::none, response("486 Busy Here", "1 INVITE", ""), false, {},
         nullptr},
        {"200 to a CANCEL: confirmed", held::own_call, response("200 Ok", "1 CANCEL", ""), false,
         {{{"cancelresponse", "true"}, {"callid", "call-1"}}}, "idle"},
        {"100 Trying is never forwarded", held::own_call, response("100 Trying", "1 INVITE", plain_sdp), false, {},
         "seized"},
        {"answers to REGISTER are not forwarded", held::own_call, response("200 Ok", "1 REGISTER", plain_sdp), false,
         {}, "seized"},
        {"BYE: far end hangs up, with cseq", held::own_call, request("BYE", 9), false,
         {{{"bye", "true"}, {"callid", "call-1"}, {"cseq", "9"}}}, "seized"},
        {"CANCEL: far end cancels", held::own_call, request("CANCEL", 7), false,
         {{{"cancel", "true"}, {"callid", "call-1"}, {"cseq", "7"}}}, "seized"},
        {"INFO with its asserted identity", held::own_call, request("INFO", 8), false,
         {{{"info", "true"}, {"callid", "call-1"}, {"cseq", "8"}, {"assertedid", "<sip:41@pbx.example>"}}},
         "seized"},
        {"BYE for a call not held: dropped", held::none, request("BYE", 9), false, {}, nullptr},
        {"other requests produce nothing", held::own_call, request("UPDATE", 9), false, {}, "seized"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fetched anew for each case, because the end of the loop body clears the map that holds
        // it.
        http_request& connection = client();
        if (c.before == held::own_call) own_call(connection);
        sent().clear();
        // The brackets around the IPv6 address must be gone in the candidate. Only the BUNDLE case
        // shows port 30000; with the plain SDP its own port 40000 wins over the one passed here.
        str address("[2001:db8::5]"), port("30000");
        // A response begins with the version, whereas a request begins with its method and has the
        // version at the end of the start line, so the first eight characters tell them apart.
        if (c.sip.left(8) == "SIP/2.0 ") webrtc_response_to_browser(connection, c.sip, address, port);
        else webrtc_request_to_browser(connection, c.sip, address, port);
        std::vector<members> got = normalised(connection);
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]);
        // Looked up with find, because the index operator would create the very record whose
        // absence some cases check.
        auto found = connection.webrtc_calls.find(str("call-1"));
        if (c.state == nullptr) {
            EXPECT_EQ(found, connection.webrtc_calls.end());
        } else {
            ASSERT_NE(found, connection.webrtc_calls.end());
            EXPECT_EQ(found->second.state, str(c.state));
        }
        // Removes the call record, so that a case with nothing held really starts without one.
        // Both the connection reference and the iterator are invalid from here on.
        connection_map().clear();
    }
}

// The new call fills the record: Call-ID, both parties, fresh ICE
// credentials (16 and 24 characters), one more CSeq; a re-INVITE on a call
// whose DTLS session has started keeps the session and its fingerprint,
// draws new credentials and leaves both parties as they were.
TEST_F(browser_call_messages, a_reinvite_keeps_the_started_dtls_session) {
    http_request& c = client();
    // Address and port can be empty because the plain SDP brings its own for the first candidate.
    webrtc_request_to_browser(c, with_body(invite_head, plain_sdp), str(), str());
    // The reference is used again after the re-INVITE, so the test relies on that request updating
    // this same record in place.
    webrtc_call& call = c.webrtc_calls[str("call-1")];
    EXPECT_EQ(call.call_id, str("call-1"));
    EXPECT_EQ(call.remote_party, str("\"Bob\" <sip:41@pbx.example>;tag=f1"));
    EXPECT_EQ(call.local_party, str("<sip:40@pbx.example>"));
    EXPECT_EQ(call.ice_ufrag.length(), 16);
    EXPECT_EQ(call.ice_password.length(), 24);
    // A SHA-256 fingerprint has 32 bytes, written as two hex digits each with colons between them:
    // 64 + 31 = 95 characters.
    EXPECT_EQ(call.dtls.fingerprint.length(), 95);
    // This is the call's own counter, which goes up by one per INVITE, and not the 7 of the
    // request.
    EXPECT_EQ(call.cseq, 1u);
    // A started session is what makes the following INVITE keep the fingerprint.
    call.dtls.start_dtls(false);
    // Copies taken before the second INVITE, as the record itself is about to change.
    str fingerprint = call.dtls.fingerprint;
    str ufrag = call.ice_ufrag;
    // Leaves only the frames of the re-INVITE, so that got[0] below is its message and not that of
    // the first INVITE.
    sent().clear();

    std::string reinvite = invite_head;
    // Only the display name changes; Call-ID and tag stay, so the request belongs to the held
    // call. The counts 5 and 7 are the lengths of the replaced texts, quotes included.
    reinvite.replace(reinvite.find("\"Bob\""), 5, "\"Robert\"");
    reinvite.replace(reinvite.find("CSeq: 7"), 7, "CSeq: 8");
    webrtc_request_to_browser(c, with_body(reinvite, plain_sdp), str(), str());
    EXPECT_TRUE(call.dtls.dtls_started);
    EXPECT_EQ(call.dtls.fingerprint, fingerprint);
    EXPECT_NE(call.ice_ufrag, ufrag);
    EXPECT_EQ(call.cseq, 2u);
    // The letters are put in for the credentials now in the record, so the SDP matches only if it
    // carries the newly drawn ones.
    std::vector<members> got = normalised(c);
    ASSERT_EQ(got.size(), 3u);
    // "from" is the party stored at the first INVITE, while the display name and cseq next to it
    // are taken from the new request.
    EXPECT_EQ(got[0]["from"], "\"Bob\" <sip:41@pbx.example>;tag=f1");
    EXPECT_EQ(got[0]["from-display"], "Robert");
    EXPECT_EQ(got[0]["cseq"], "8");
    EXPECT_EQ(got[0]["invitesdp"], plain_sdp_for_browser("actpass", "sendrecv"));
}

// A packet that the server half sends to a WebSocket connection (message
// 58 with its key) reaches the client as its JSON signalling: a BYE as the
// far end's hang-up, a failure as the failed call; nothing goes out as SIP.
TEST_F(browser_call_messages, packets_for_a_websocket_connection_become_its_messages) {
    install_web();  // the SIP output's accepted connections are the web server's
    http_request& c = client();
    own_call(c);
    auto send = [](const char* start_line, const char* cseq) {
        msg_writer w;
        // The key selects the connection: "tcp:7" is the WebSocket that client() set up under
        // number 7.
        w.text(msg_tag::key, str("tcp:7"));
        w.text(msg_tag::media_port, str("30000"));
        // The packet is itself a sequence of items, one per line of the SIP text. The length
        // header is given by its name only, without a value.
        w.text(msg_tag::packet, msg_item(msg_tag::start_line, str(start_line)) +
                                    msg_item(msg_tag::plain_line, str("Call-ID: call-1\r\n")) +
                                    msg_item(msg_tag::plain_line, str(cseq)) +
                                    msg_item(msg_tag::length_name, str("Content-Length")));
        send_via_sip_client(w.take());
    };
    send("BYE sip:40@192.0.2.1:40000 SIP/2.0\r\n", "CSeq: 4 BYE\r\n");
    // This comes second on purpose of the check: the BYE leaves the call's record in place, and a
    // failure for a call not held would be dropped and produce no frame.
    send("SIP/2.0 486 Busy Here\r\n", "CSeq: 1 INVITE\r\n");
    std::vector<members> got = sent_messages();
    std::vector<members> expected = {{{"bye", "true"}, {"callid", "call-1"}, {"cseq", "4"}},
                                      {{"bye", "true"}, {"callid", "call-1"}}};
    // The frames are compared unchanged, since neither message carries credentials. Only the BYE
    // has a cseq; the failed call is reported without one.
    EXPECT_EQ(got, expected);
    // Searches the raw bytes rather than the parsed members, so SIP text written anywhere on the
    // connection would be found.
    EXPECT_EQ(sent().find("SIP/2.0"), std::string::npos);
}

}  // namespace
