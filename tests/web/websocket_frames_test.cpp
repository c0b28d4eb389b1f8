// WebSocket frames on a connection after the upgrade: the accept value,
// frames read (masked or not, several or split over reads, opcodes without
// action, fragments reassembled, sizes past the limit), frames written in
// each length form, close and ping, and the keep-alive on the hand clock.
#include "web/browser_clients/websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "core/json.h"
#include "captured_connection.h"
#include "core/callback.h"
#include "core/deflate/deflate.h"
#include "system/registry.h"
#include "web/browser_clients/websocket_commands.h"
#include "web/connection_lifetime.h"

namespace {

// The messages that reach the command handler, as the browser-call slot
// sees them ("web-info" carries each test text in "t").
std::vector<std::string>& received() {
    static std::vector<std::string> r;
    return r;
}
std::vector<std::string> received_messages() { return received(); }
std::string message(const std::string& t) { return R"({"action":"web-info","t":")" + t + R"("})"; }

std::string bytes_of(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// A client frame: FIN unless `more`, masked with a fixed key when `masked`.
std::string client_frame(int opcode, const std::string& payload, bool masked = true, bool more = false,
                         bool compressed = false) {
    std::string f;
    f += static_cast<char>((more ? 0 : 0x80) | (compressed ? 0x40 : 0) | opcode);
    int mask = masked ? 0x80 : 0;
    if (payload.size() <= 125) {
        f += static_cast<char>(mask | static_cast<int>(payload.size()));
    } else {
        f += static_cast<char>(mask | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    }
    std::string key = "\x37\xfa\x21\x3d";
    if (!masked) return f + payload;
    f += key;
    for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
    return f;
}

class websocket_frames_test : public testing::Test {
protected:
    void SetUp() override {
        reset_registry_for_test();
        ctrl_write_setting(setting_max_tcp_length, str("16777216"));
        register_callback_name(websocket_refresh, "http_request::websocket_refresh");
        register_callback_name(remove_http, "http_request::remove_http");
        sent().clear();
        received().clear();
        websocket_command_services_to_install().browser_call_command = [](http_request&, const str&,
                                                                          const json_value& m) {
            received().push_back(text_of(m.get_string(str("t"))));
        };
    }
    void TearDown() override {
        websocket_command_services_to_install() = websocket_command_services();
        connection_map().clear();
        ctrl_write_setting(setting_max_tcp_length, str("16777216"));
    }
    http_request& connection() { return captured_connection(7, listener_protocol::websocket); }
    void feed(http_request& c, const std::string& bytes) {
        c.input += str(bytes.data(), static_cast<int>(bytes.size()));
        c.process_websocket_input();
    }
};

}  // namespace

TEST_F(websocket_frames_test, the_accept_value_is_that_of_the_rfc) {
    for (const char* key : {"dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQ== ", "dGhlIHNhbXBsZSBub25jZQ==\r"})
        EXPECT_EQ(text_of(websocket_accept_key(str(key))), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << key;
}

TEST_F(websocket_frames_test, frames_are_read_masked_or_not_whole_or_in_pieces) {
    struct {
        std::vector<std::string> reads;
        std::vector<std::string> messages;
    } cases[] = {
        {{client_frame(1, message("Hello"))}, {"Hello"}},
        {{client_frame(1, message("Hello"), false)}, {"Hello"}},
        {{client_frame(1, message("one")) + client_frame(2, message("two"))}, {"one", "two"}},
        {{client_frame(1, message("split")).substr(0, 5), client_frame(1, message("split")).substr(5)}, {"split"}},
        // A 126-form header of three bytes waits for the rest.
        {{client_frame(1, message(std::string(200, 'x'))).substr(0, 3),
          client_frame(1, message(std::string(200, 'x'))).substr(3)},
         {std::string(200, 'x')}},
        // Three fragments make one message; a ping between them is answered.
        {{client_frame(1, R"({"action":)", true, true) + client_frame(0, R"("web-info",)", true, true) +
          client_frame(9, "") + client_frame(0, R"("t":"abc"})")},
         {"abc"}},
    };
    for (auto& t : cases) {
        http_request& c = connection();
        received().clear();
        for (size_t i = 0; i < t.reads.size(); ++i) {
            feed(c, t.reads[i]);
            if (i + 1 < t.reads.size()) {
                EXPECT_TRUE(received_messages().empty());
            }
        }
        EXPECT_EQ(received_messages(), t.messages);
        EXPECT_TRUE(c.input.empty());
        EXPECT_FALSE(c.closed);
        connection_map().clear();
    }
}

TEST_F(websocket_frames_test, opcodes_without_action_are_logged_and_dropped) {
    for (int opcode : {0, 3, 11}) {
        http_request& c = connection();
        sent().clear();
        received().clear();
        feed(c, client_frame(opcode, message("zz")) + client_frame(1, R"({"action":"wskeepalive"})"));
        EXPECT_TRUE(received().empty());
        EXPECT_EQ(sent(), bytes_of({0x81, 22}) + R"({"wskeepalive":"true"})");
        connection_map().clear();
    }
}

TEST_F(websocket_frames_test, frames_are_written_in_the_shortest_length_form) {
    struct {
        int length;
        std::string header;
    } cases[] = {
        {125, bytes_of({0x81, 125})},
        {126, bytes_of({0x81, 126, 0x00, 126})},
        {65535, bytes_of({0x81, 126, 0xff, 0xff})},
        {65536, bytes_of({0x81, 127, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00})},
    };
    for (auto& t : cases) {
        std::string frame = text_of(websocket_frame(1, str(std::string(t.length, 'p').c_str())));
        EXPECT_EQ(frame.substr(0, t.header.size()), t.header) << t.length;
        EXPECT_EQ(frame.size(), t.header.size() + t.length);
    }
}

TEST_F(websocket_frames_test, ping_is_answered_and_close_ends_the_connection) {
    http_request& c = connection();
    feed(c, client_frame(9, "abc"));
    EXPECT_EQ(sent(), bytes_of({0x8a, 3}) + "abc");
    sent().clear();
    arm_websocket_ping(c, websocket_first_ping_s);
    feed(c, client_frame(8, bytes_of({0x03, 0xe8})));
    EXPECT_EQ(sent(), bytes_of({0x88, 0x00}));
    EXPECT_TRUE(c.closed);
    EXPECT_FALSE(c.websocket_timer.is_armed());
    feed(c, client_frame(9, "late"));
    EXPECT_EQ(sent(), bytes_of({0x88, 0x00}));
}

// Frames and messages past the limits close with status 1009.
TEST_F(websocket_frames_test, what_passes_the_limits_closes_with_1009) {
    ctrl_write_setting(setting_max_tcp_length, str("1000"));
    std::string huge = bytes_of({0x81, 0xff, 0, 0, 0, 0, 0x80, 0, 0, 0});
    std::string over_limit = bytes_of({0x81, 126, 0x03, 0xe9});
    std::string fragments = client_frame(1, std::string(600, 'a'), true, true) + client_frame(0, std::string(600, 'b'));
    for (const std::string& input : {huge, over_limit, fragments}) {
        http_request& c = connection();
        sent().clear();
        feed(c, input);
        EXPECT_EQ(sent(), bytes_of({0x88, 2, 0x03, 0xf1}));
        EXPECT_TRUE(c.closed);
        EXPECT_TRUE(c.input.empty());
        connection_map().clear();
    }
}

// The inflater's window carries over: the second message refers back into
// the first.
TEST_F(websocket_frames_test, compressed_messages_share_the_window) {
    http_request& c = connection();
    inflate_stream& inflater = c.deflate_state.emplace_back();
    inflate_init(inflater);
    inflate_start_raw(inflater);
    // Raw DEFLATE with a sync flush, as zlib writes "{"action":"wskeepalive"}"
    // twice, the second a back reference into the first, each without its
    // trailing 00 00 ff ff.
    std::string first = bytes_of({0xaa, 0x56, 0x4a, 0x4c, 0x2e, 0xc9, 0xcc, 0xcf, 0x53, 0xb2, 0x52, 0x2a, 0x2f, 0xce,
                                  0x4e, 0x4d, 0x2d, 0x48, 0xcc, 0xc9, 0x2c, 0x4b, 0x55, 0xaa, 0x05, 0x00});
    std::string second = bytes_of({0xaa, 0xc6, 0x21, 0x0e, 0x00});
    feed(c, client_frame(1, first, true, false, true) + client_frame(1, second, true, false, true));
    EXPECT_EQ(sent(), bytes_of({0x81, 22}) + R"({"wskeepalive":"true"})" + bytes_of({0x81, 22}) +
                          R"({"wskeepalive":"true"})");
}

// Ping at 10 s and removal at 15 s without a pong; after a pong the next
// ping at 20 s and the removal at 60 s; "avoid-disconnect" moves the ping to
// 10 s from then.
TEST_F(websocket_frames_test, the_keep_alive_follows_the_pongs) {
    use_hand_clock();
    http_request& c = connection();
    arm_websocket_ping(c, websocket_first_ping_s);
    c.remove_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(websocket_first_removal_s)),
                            callback_argument(remove_http, 7));
    run_clock_s(http_thread_queue, 9);
    EXPECT_TRUE(sent().empty());
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(sent(), bytes_of({0x89, 0}));
    run_clock_s(http_thread_queue, 4);
    EXPECT_NE(find_connection(7), nullptr);
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(find_connection(7), nullptr);

    http_request& d = connection();
    sent().clear();
    feed(d, client_frame(10, ""));
    run_clock_s(http_thread_queue, 19);
    EXPECT_TRUE(sent().empty());
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(sent(), bytes_of({0x89, 0}));
    sent().clear();
    feed(d, client_frame(1, R"({"action":"avoid-disconnect"})"));
    run_clock_s(http_thread_queue, 10);
    EXPECT_EQ(sent(), bytes_of({0x89, 0}));
    run_clock_s(http_thread_queue, 29);
    EXPECT_NE(find_connection(7), nullptr);
    run_clock_s(http_thread_queue, 1);
    EXPECT_EQ(find_connection(7), nullptr);
}
