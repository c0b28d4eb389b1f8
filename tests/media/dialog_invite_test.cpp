// The INVITE of a dialog the port starts and the responses to a received
// INVITE: capability lists by trunk, reliable provisional responses
// (RFC 3262: RSeq rising by one), repeated final responses, first-INVITE
// headers, and the caller-ID update by UPDATE or INFO.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "channel/server_settings.h"
#include "dialog_port_fixture.h"
#include "media/ringtone_header.h"
#include "sip/server_identity.h"
#include "system/process.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct dialog_invite : port_fixture {
    void receive_invite(uint32_t cseq) {
        port->is_incoming = true;
        port->invite_received =
            parse("INVITE sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK" + std::to_string(cseq) +
                  "\nFrom: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>\nCall-ID: dlg-1@test\nCSeq: " +
                  std::to_string(cseq) + " INVITE\n\n");
    }
    std::vector<int32_t> statuses() const {
        std::vector<int32_t> out;
        for (const sip_message& m : sent()) out.push_back(m.status);
        return out;
    }
};

}  // namespace

// The same final response twice for one INVITE CSeq goes once; 180 twice
// goes twice; 180 then 200 both go; a new CSeq answers again.
TEST_F(dialog_invite, repeated_final_responses_suppressed) {
    receive_invite(1);
    port->send_invite_response(180, str("Ringing"));
    port->send_invite_response(180, str("Ringing"));
    port->send_invite_response(486, str("Busy Here"));
    port->send_invite_response(486, str("Busy Here"));
    receive_invite(2);
    port->send_invite_response(486, str("Busy Here"));
    EXPECT_EQ(statuses(), (std::vector<int32_t>{180, 180, 486, 486}));
}

// Capability lists and reliable provisional responses by trunk.
TEST_F(dialog_invite, lists_and_reliable_provisionals_by_trunk) {
    dialog_trunk no_prack;
    no_prack.prack = false;
    dialog_trunk options;
    options.type = str("options");
    dialog_trunk_table()[str("np")] = no_prack;
    dialog_trunk_table()[str("op")] = options;
    struct trunk_case {
        const char* trunk;
        const char* supported;
        const char* allow;
        bool reliable;
    };
    const trunk_case cases[] = {
        {"", "100rel, replaces, norefersub", "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE", true},
        {"unknown", "100rel, replaces, norefersub", "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE", true},
        {"np", "replaces, norefersub", "INVITE, ACK, CANCEL, BYE, REFER, INFO, UPDATE", false},
        {"op", "100rel, replaces, norefersub", "INVITE, ACK, CANCEL, BYE, PRACK, INFO, UPDATE", true},
    };
    for (const trunk_case& c : cases) {
        sent().clear();
        receive_invite(1);
        port->trunk = str(c.trunk);
        port->peer_100rel = true;
        port->send_invite_response(183, str("Session Progress"));
        ASSERT_EQ(sent().size(), 1u);
        const sip_message& m = sent()[0];
        EXPECT_EQ(header(m, "Supported"), c.supported) << c.trunk;
        EXPECT_EQ(header(m, "Allow"), c.allow) << c.trunk;
        EXPECT_EQ(header(m, "Require"), c.reliable ? "100rel" : "") << c.trunk;
        EXPECT_EQ(header(m, "RSeq").empty(), !c.reliable) << c.trunk;
        EXPECT_EQ(header(m, "Allow-Events"), "refer");
        EXPECT_EQ(header(m, "Accept"), "application/sdp");
    }
}

// RSeq starts anywhere and rises by one per reliable provisional response;
// a far end without 100rel gets none, nor does 100 or a final response.
TEST_F(dialog_invite, rseq_rises_by_one) {
    receive_invite(1);
    port->send_invite_response(183, str("Session Progress"));
    EXPECT_EQ(header(sent()[0], "RSeq"), "");
    port->peer_100rel = true;
    port->send_invite_response(100, str("Trying"));
    port->send_invite_response(180, str("Ringing"));
    port->send_invite_response(183, str("Session Progress"));
    port->send_invite_response(200, str("OK"));
    ASSERT_EQ(sent().size(), 5u);
    EXPECT_EQ(header(sent()[1], "RSeq"), "");
    uint32_t first = str(header(sent()[2], "RSeq").c_str()).to_unsigned();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(str(header(sent()[3], "RSeq").c_str()).to_unsigned(), first + 1);
    EXPECT_EQ(header(sent()[4], "RSeq"), "");
}

// The first INVITE carries Identity with Date, History-Info and
// P-Early-Media from the trunk, and arms the no-answer timer; a second one
// carries none of them and arms nothing.
TEST_F(dialog_invite, first_invite_headers_and_no_answer_timer) {
    use_hand_clock();
    server_setting("max_ring_duration", "60");
    dialog_trunk t;
    t.history_threshold = 2;
    t.early = true;
    dialog_trunk_table()[str("9")] = t;
    port->trunk = str("9");
    start_route("<sip:bob@far.test>");
    port->hdr_identity = str("sig;info=<https://cert.test/x>");
    port->date_time = 1700000000;
    port->extra_invite_headers = {str("<sip:a@x>;index=1"), str("<sip:b@x>;index=1.1")};
    port->hdr_geolocation = str("<cid:loc>");
    port->hdr_spam_score = str("5");
    port->ring_limit = 92;
    port->send_invite();
    ASSERT_EQ(sent().size(), 1u);
    const sip_message& first = sent()[0];
    EXPECT_EQ(header(first, "Identity"), "sig;info=<https://cert.test/x>");
    EXPECT_EQ(header(first, "Date"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(first.history_info().size(), 2u);
    EXPECT_EQ(header(first, "P-Early-Media"), "supported");
    EXPECT_EQ(header(first, "Geolocation-Routing"), "no");
    EXPECT_EQ(header(first, "X-SPAM-Score"), "") << "only without trunk";
    EXPECT_EQ(first.timeout_s, 92);
    EXPECT_EQ(header(first, "User-Agent"), text(server_identity()));
    EXPECT_TRUE(port->invite_pending);
    EXPECT_TRUE(port->invite_timer.is_armed());
    EXPECT_EQ(port->sdp_state, 3u);

    port->invite_timer.clear();
    port->invite_sent.clear();
    port->send_invite();
    ASSERT_EQ(sent().size(), 2u);
    const sip_message& second = sent()[1];
    EXPECT_EQ(header(second, "Identity"), "");
    EXPECT_EQ(header(second, "Date"), "");
    EXPECT_TRUE(second.history_info().empty());
    EXPECT_EQ(header(second, "P-Early-Media"), "");
    EXPECT_EQ(second.timeout_s, 0);
    EXPECT_FALSE(port->invite_timer.is_armed());
}

namespace {

// A ring-tone table as provisioning would load it, and an expansion that
// keeps the values it was given so that the test can check them.
std::map<str, str> ringtone_test_values;
bool ringtone_test_find(const str& name, std::vector<ringtone_vendor>& entries) {
    if (name == "classic") {
        entries = {{str("^yealink"), str("call-info"), str("<{http-adr}/y.wav>")},
                   {str("polycom"), str("alert-info"), str("<http://{domain}/r>;info=classic")},
                   {str("zelbo-webrtc"), str("answer-mode"), str("Manual")},
                   {str(), str("answer-mode"), str("Auto")}};
        return true;
    }
    if (name == "silent") {
        entries = {{str(), str("call-info"), str()}};
        return true;
    }
    if (name == "cisco-only") {
        entries = {{str("^cisco"), str("call-info"), str("<x>")}};
        return true;
    }
    return false;
}
str ringtone_test_expand(const str& text, const std::map<str, str>& values) {
    ringtone_test_values = values;
    return str("expanded ") + text;
}

}  // namespace

// The ring-tone header follows the first vendor entry that matches the far
// end's User-Agent (patterns ignore case; an empty one matches every phone;
// a browser client matches as Zelbo-WebRTC).  Unknown tones and tones
// without a matching entry log at SIP level 3; an empty text adds nothing.
TEST_F(dialog_invite, ringtone_header_by_user_agent) {
    ringtone_services saved = ringtone_services_to_install();
    ringtone_services_to_install().find_ringtone = ringtone_test_find;
    ringtone_services_to_install().expand_placeholders = ringtone_test_expand;
    struct ringtone_case {
        const char* tone;
        const char* user_agent;
        bool webrtc;
        const char* header;  // nullptr: none of the three headers
        const char* value;
        bool logged;
    };
    const ringtone_case cases[] = {
        {"classic", "Yealink SIP-T46S", false, "Call-Info", "expanded <{http-adr}/y.wav>", false},
        {"classic", "my Polycom VVX", false, "Alert-Info", "expanded <http://{domain}/r>;info=classic", false},
        {"classic", "Polycom", true, "Answer-Mode", "expanded Manual", false},
        {"classic", "Grandstream", false, "Answer-Mode", "expanded Auto", false},
        {"silent", "Grandstream", false, nullptr, "", false},
        {"cisco-only", "Polycom", false, nullptr, "", true},
        {"unknown", "Polycom", false, nullptr, "", true},
        {"", "Polycom", false, nullptr, "", false},
    };
    start_route("<sip:bob@Far.Test>");
    port->remote_party = name_addr(str("<sip:bob@Far.Test>"));
    port->web_addresses = str("http://pbx.test:80 https://pbx.test:443");
    for (const ringtone_case& c : cases) {
        std::string label = std::string(c.tone) + " / " + c.user_agent;
        log_capture log(log_category::sip, 3);
        sent().clear();
        ringtone_test_values.clear();
        port->ringtone = str(c.tone);
        port->user_agent = str(c.user_agent);
        port->is_webrtc = c.webrtc;
        port->invite_sent.clear();
        port->send_invite();
        ASSERT_EQ(sent().size(), 1u) << label;
        for (const char* name : {"Call-Info", "Alert-Info", "Answer-Mode"})
            EXPECT_EQ(header(sent()[0], name), c.header && std::string(name) == c.header ? c.value : "") << label;
        EXPECT_EQ(log.text().find("Could not find ringtone in ringtones.xml " + std::string(c.tone)) !=
                      std::string::npos,
                  c.logged)
            << label << log.text();
        if (c.header) {
            EXPECT_EQ(text(ringtone_test_values[str("from-uri")]), "sip:alice@pbx.test") << label;
            EXPECT_EQ(text(ringtone_test_values[str("to-uri")]), "sip:bob@Far.Test") << label;
            EXPECT_EQ(text(ringtone_test_values[str("domain")]), "far.test") << label;
            EXPECT_EQ(text(ringtone_test_values[str("http-adr")]), "http://pbx.test:80") << label;
            EXPECT_EQ(text(ringtone_test_values[str("https-adr")]), "https://pbx.test:443") << label;
        }
    }
    ringtone_services_to_install() = saved;
}

// The no-answer time-out hangs the port up: a CANCEL for the pending
// INVITE.
TEST_F(dialog_invite, no_answer_timeout_cancels) {
    use_hand_clock();
    server_setting("max_ring_duration", "5");
    start_route("<sip:bob@far.test>");
    port->send_invite();
    advance_clock_s(5);
    run_due_timers(sip_thread_queue);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].method, "CANCEL");
    EXPECT_EQ(text(port->hangup_cause), "timeout");
    server_setting("max_ring_duration", "60");
}

// The caller-ID update method from the setting no_cid_update, first match
// wins, "*" matches all; without the setting UPDATE where the far end takes
// it, else INFO.
TEST_F(dialog_invite, cid_update_method_and_sending) {
    struct cid_case {
        const char* setting;
        const char* user_agent;
        bool peer_update;
        const char* method;  // "" when nothing is sent
    };
    const cid_case cases[] = {
        {"none:polycom; info:*", "PolyCom-VVX/6", true, ""},
        {"none:polycom; info:*", "Yealink", true, "INFO"},
        {"", "Yealink", true, "UPDATE"},
        {"", "Yealink", false, "INFO"},
        {"", "", true, "UPDATE"},
        {" : x ;update:", "Yealink", false, "INFO"},
    };
    start_route("<sip:bob@far.test>");
    port->call_state = 180;
    int n = 0;
    for (const cid_case& c : cases) {
        server_setting("no_cid_update", c.setting);
        port->user_agent = str(c.user_agent);
        port->peer_update = c.peer_update;
        port->hdr_p_asserted_identity.clear();
        port->request_sent.clear();
        sent().clear();
        port->send_cid(str("\"New %d\" <sip:100@pbx.test>", format_arg_int(++n)), true);
        if (*c.method == 0) {
            EXPECT_TRUE(sent().empty()) << c.user_agent;
        } else {
            ASSERT_EQ(sent().size(), 1u) << c.user_agent;
            EXPECT_EQ(sent()[0].method, c.method) << c.user_agent;
            EXPECT_NE(header(sent()[0], "P-Asserted-Identity").find("New"), std::string::npos);
        }
    }
    server_setting("no_cid_update", "");
}

// A display name alone counts as a change; the same identity again does
// not; before ringing only the stored value changes.
TEST_F(dialog_invite, cid_change_detection) {
    start_route("<sip:bob@far.test>");
    port->call_state = 100;
    log_capture log(log_category::media, 9);
    port->send_cid(str("\"Bob\" <sip:alice@pbx.test>"), true);
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(log.text().find("Could not change CID in state 100"), std::string::npos);
    EXPECT_EQ(text(port->hdr_p_asserted_identity), "\"Bob\" <sip:alice@pbx.test>");
    port->provisional_received = true;
    port->send_cid(str("\"Bob\" <sip:alice@pbx.test>"), true);
    EXPECT_TRUE(sent().empty());
    port->send_cid(str("\"Bob\" <sip:200@pbx.test>"), false);
    EXPECT_TRUE(sent().empty());
    port->send_cid(str("\"Carl\" <sip:200@pbx.test>"), true);
    EXPECT_EQ(sent().size(), 1u);
    // A trunk without cid_update never gets one and keeps the old value.
    dialog_trunk_table()[str("4")] = dialog_trunk();
    port->trunk = str("4");
    port->send_cid(str("<sip:300@pbx.test>"), true);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(text(port->hdr_p_asserted_identity), "\"Carl\" <sip:200@pbx.test>");
}

TEST_F(dialog_invite, server_identity_from_setting) {
    server_setting("app_ua", "Acme");
    EXPECT_EQ(text(server_identity()).rfind("Acme/", 0), 0u);
    server_setting("app_ua", "");
    EXPECT_EQ(text(server_identity()).rfind("calvorn/", 0), 0u);
}

namespace {
// Holds an even UDP port and the one after it on every address, so a call
// port whose range is just that port cannot bind its media sockets.
struct blocked_media_port {
    int fds[2] = {-1, -1};
    int port = 0;
    blocked_media_port() {
        for (int candidate = 41000; candidate < 41200 && port == 0; candidate += 2) {
            int a = bind_any(candidate), b = a >= 0 ? bind_any(candidate + 1) : -1;
            if (a >= 0 && b >= 0) {
                fds[0] = a;
                fds[1] = b;
                port = candidate;
            } else {
                if (a >= 0) close(a);
                if (b >= 0) close(b);
            }
        }
    }
    ~blocked_media_port() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    static int bind_any(int p) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(p));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
};
}  // namespace

// Without an RTP port an SDP would leave with its port placeholder: the
// answer becomes 503 "Service Unavailable" and the port hangs up; an INVITE
// is not sent.
TEST_F(dialog_invite, no_media_port_no_sdp) {
    blocked_media_port blocked;
    ASSERT_GT(blocked.port, 0);
    port->port_range_begin = static_cast<uint32_t>(blocked.port);
    port->port_range_end = static_cast<uint32_t>(blocked.port + 1);
    sdp_session offer;
    offer.media.emplace_back();
    offer.media.back().type = str("audio");
    offer.media.back().port = str("{x-pre-lport}");
    offer.media.back().protocol = str("RTP/AVP");
    offer.media.back().formats = {str("0")};

    receive_invite(1);
    port->send_invite_response(200, str("OK"), offer);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0].status, 503);
    EXPECT_TRUE(sent()[0].bodies().empty());
    EXPECT_EQ(port->call_state, 503);
    EXPECT_TRUE(port->hangup_started);
    EXPECT_EQ(sent().size(), 1u) << "the hang-up's own 503 is the same final response";

    sent().clear();
    port->is_incoming = false;
    start_route("<sip:bob@far.test>");
    port->local_sdp = offer;
    port->send_invite();
    EXPECT_TRUE(sent().empty());
}
