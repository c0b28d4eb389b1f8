// The WebSocket upgrade: the answer with its accept value and extension
// line, the refusals (no caller, old version, the click-to-call page, a
// foreign Origin), the acting identity, and frames that came with the
// request.
#include "rest/websocket_upgrade.h"

#include <gtest/gtest.h>

#include <string>

#include "rest_fixture.h"
#include "system/registry.h"
#include "web/browser_clients/websocket_frames.h"
#include "web/http/request_routes.h"

namespace {

// Checks the server side of the WebSocket handshake by comparing complete response bytes and the
// connection's state afterwards. Most tests go through upgrade(), which builds a request head and
// calls websocket_upgrade directly; the two Origin tests send their request through
// process_request, because the Origin is judged before the upgrade is reached. All tests share the
// fixture's connection c and its sent() buffer, so a test that sends several requests has to reset
// the protocol and the session itself. The key here and the accept value below are the example
// pair of RFC 6455.
constexpr const char* rfc_key = "dGhlIHNhbXBsZSBub25jZQ==";

struct websocket_upgrade_test : rest_world {
    void SetUp() override {
        rest_world::SetUp();
        ctrl_write_setting(setting_max_tcp_length, str("16777216"));
    }
    // The setting and the route entry are global, so both are put back here and not left for the
    // next test.
    void TearDown() override {
        ctrl_write_setting(setting_allow_wrtc_trunk, str("false"));
        request_routes_to_install().websocket_upgrade = nullptr;
        rest_world::TearDown();
    }
    // An upgrade request for the target with extra header lines, then
    // `after` (frames sent without waiting).
    std::string upgrade(const std::string& target, const std::string& extra = "",
                        const std::string& version = "13", const std::string& after = "") {
        sent().clear();
        // `extra` has to end each of its lines with CRLF, since the blank line that closes the
        // head follows it directly.
        std::string head = "GET " + target + " HTTP/1.1\r\nHost: pbx.example\r\nConnection: Upgrade\r\n"
                           "Upgrade: websocket\r\nSec-WebSocket-Version: " + version +
                           "\r\nSec-WebSocket-Key: " + rfc_key + "\r\n" + extra + "\r\n";
        // The early frames must lie in the connection's input before the call, as they would when
        // they arrive together with the head.
        c->input = str(after.data(), static_cast<int>(after.size()));
        websocket_upgrade(*c, str(head.data(), static_cast<int>(head.size())));
        return sent();
    }
};

// Stops before the end of the head: an accepted extension line goes between this part and
// accept_line, which brings the closing blank line.
const std::string switched = "HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
const std::string accept_line = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

}  // namespace

TEST_F(websocket_upgrade_test, a_session_gets_101_with_the_accept_value) {
    bind_session(3, a40, domain);
    EXPECT_EQ(upgrade("/websocket"), switched + accept_line);
    EXPECT_EQ(c->protocol, listener_protocol::websocket);
    EXPECT_TRUE(c->deflate_state.empty());
    EXPECT_TRUE(c->websocket_timer.is_armed());
    EXPECT_TRUE(c->remove_timer.is_armed());
}

TEST_F(websocket_upgrade_test, permessage_deflate_is_accepted_without_parameters) {
    const std::string line = "Sec-WebSocket-Extensions: permessage-deflate\r\n";
    struct {
        const char* offer;
        bool accepted;
    } cases[] = {
        {"permessage-deflate; client_max_window_bits", true},
        {"x-webkit-deflate-frame, permessage-deflate", true},
        {"x-webkit-deflate-frame", false},
    };
    // One connection serves all three offers, so the protocol and deflate state left by the
    // previous case are cleared first.
    for (auto& t : cases) {
        c->protocol = listener_protocol::http;
        c->deflate_state.clear();
        bind_session(3, a40, domain);
        std::string answer = upgrade("/websocket", std::string("Sec-WebSocket-Extensions: ") + t.offer + "\r\n");
        EXPECT_EQ(answer, switched + (t.accepted ? line : "") + accept_line) << t.offer;
        // A declined offer still upgrades, but leaves no compression state behind.
        EXPECT_EQ(c->deflate_state.size(), t.accepted ? 1u : 0u);
    }
}

TEST_F(websocket_upgrade_test, refusals) {
    // No cookie, no "sid", no account.
    EXPECT_NE(upgrade("/websocket").find("403 Forbidden"), std::string::npos);
    EXPECT_NE(sent().find("Session not found"), std::string::npos);
    // The click-to-call page only with allow_wrtc_trunk.
    EXPECT_NE(upgrade("/usr_callbutton.htm?x=1").find("403 Forbidden"), std::string::npos);
    // The same request, still without a session, now succeeds, so the setting alone decides for
    // this page.
    ctrl_write_setting(setting_allow_wrtc_trunk, str("true"));
    EXPECT_EQ(upgrade("/usr_callbutton.htm?x=1"), switched + accept_line);
    // Version 12 gets no answer and stays HTTP.
    c->protocol = listener_protocol::http;
    // With a valid session bound, the version is the only thing left that can stop the upgrade.
    bind_session(3, a40, domain);
    EXPECT_EQ(upgrade("/websocket", "", "12"), "");
    EXPECT_EQ(c->protocol, listener_protocol::http);
}

TEST_F(websocket_upgrade_test, sid_binds_the_session_and_the_query_chooses_only_what_may_be_taken) {
    bind_session(3, a40, domain);
    // Takes the session off the connection again, so that only the "sid" in the query can lead
    // back to it.
    c->set_session(str());
    EXPECT_EQ(upgrade("/websocket?sid=s1&domain=pbx.example&user=41"), switched + accept_line);
    // The query asked for user 41, yet the connection acts as a40, the session's own user.
    EXPECT_EQ(c->user_id, a40);
    EXPECT_EQ(c->domain_id, domain);
}

TEST_F(websocket_upgrade_test, frames_sent_with_the_request_are_read_at_once) {
    bind_session(3, a40, domain);
    // 0x81 is a final text frame and 0x18 its length, the 24 bytes of the JSON text; the reply's
    // 0x16 is 22 in the same way. A changed text needs a changed length byte.
    std::string frame = std::string("\x81\x18") + R"({"action":"wskeepalive"})";
    std::string answer = upgrade("/websocket", "", "13", frame);
    EXPECT_EQ(answer, switched + accept_line + "\x81\x16" + R"({"wskeepalive":"true"})");
}

// The Origin check of a pinned session comes before the upgrade.
TEST_F(websocket_upgrade_test, a_foreign_origin_of_a_pinned_session_is_refused) {
    request_routes_to_install().websocket_upgrade = websocket_upgrade;
    bind_session(3, a40, domain, "https://pbx.example");
    request_dispatch_test_handler = nullptr;
    std::string head = "GET /websocket HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=s1\r\n"
                       "Origin: https://evil.example\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + std::string(rfc_key) + "\r\n\r\n";
    sent().clear();
    process_request(*c, str(head.data(), static_cast<int>(head.size())));
    // 22 is the length of "HTTP/1.1 403 Forbidden"; "HTTP/1.1 101 WebSocket" in the next test is
    // just as long.
    EXPECT_EQ(sent().substr(0, 22), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(c->protocol, listener_protocol::web);
}

// A session named by the query's "sid" meets the same Origin rule as the
// cookie's: another site's page that holds the id gets 403 and no
// WebSocket; the session's own Origin, and a client without one, get it.
TEST_F(websocket_upgrade_test, a_session_named_by_sid_meets_the_origin_rule) {
    request_routes_to_install().websocket_upgrade = websocket_upgrade;
    request_dispatch_test_handler = nullptr;
    // The last two rows have a session tied to no Origin: the foreign site is still refused, while
    // the Origin that matches the request's Host is let in.
    const struct {
        const char* tied_to;
        const char* origin;
        bool opens;
    } cases[] = {
        {"https://pbx.example", "https://evil.example", false},
        {"https://pbx.example", "https://pbx.example", true},
        {"https://pbx.example", "", true},
        {"", "https://evil.example", false},
        {"", "https://pbx.example", true},
    };
    for (const auto& k : cases) {
        bind_session(3, a40, domain, k.tied_to);
        c->set_session(str());
        // An accepted case leaves the connection as a WebSocket, so each round starts again from
        // web.
        c->protocol = listener_protocol::web;
        // An empty origin leaves the header line out altogether, as a client that is no browser
        // would; it does not send an empty Origin.
        std::string origin = *k.origin ? std::string("Origin: ") + k.origin + "\r\n" : "";
        std::string head = "GET /websocket?sid=s1 HTTP/1.1\r\nHost: pbx.example\r\n" + origin +
                           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: " +
                           std::string(rfc_key) + "\r\n\r\n";
        sent().clear();
        process_request(*c, str(head.data(), static_cast<int>(head.size())));
        EXPECT_EQ(sent().substr(0, 22), k.opens ? "HTTP/1.1 101 WebSocket" : "HTTP/1.1 403 Forbidden")
            << k.tied_to << " " << k.origin;
        EXPECT_EQ(c->protocol, k.opens ? listener_protocol::websocket : listener_protocol::web) << k.origin;
        EXPECT_EQ(sent().find("Access-Control"), std::string::npos) << sent();
    }
}
