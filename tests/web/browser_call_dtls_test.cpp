// DTLS of browser calls on the hand clock: the retransmission series of an
// unanswered start, the packing of a flight into datagrams, a handshake
// with our own server session as the browser that ends in the keys with no
// timer left, a repeated start and the clean-up.
#include "web/browser_clients/browser_call_dtls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "captured_connection.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/callback.h"
#include "core/named_mutex.h"
#include "web_certificates.h"

namespace {

// Command 26 as the call port receives it.
struct port_command {
    std::string kind;
    str data;
    std::string profile;
    str parameters;
    std::string role;
};

std::vector<port_command>& commands() {
    static std::vector<port_command> c;
    return c;
}

void record_command(const str& payload) {
    msg_fields f(payload);
    EXPECT_EQ(f.text(msg_tag::port), str("call-1"));
    commands().push_back({text_of(f.text(msg_tag::kind)), f.text(msg_tag::text), text_of(f.text(msg_tag::srtp_profile)),
                          f.text(msg_tag::key_parameters), text_of(f.text(msg_tag::dtls_role))});
}

// What the control half posted, delivered to the recorder.
std::vector<port_command> take_commands() {
    pbxsrv_flush();
    srv_run_mutex.lock("browser_call_dtls_test", 1);
    for (int i = 0; i < 10 && pbxsrv_queue_size() != 0; ++i) pbxsrv_soap();
    pbxsrv_soap();
    srv_run_mutex.unlock("browser_call_dtls_test", 1);
    std::vector<port_command> out = commands();
    commands().clear();
    return out;
}

str message_25(const char* command, const str& datagram) {
    msg_writer w;
    w.text(msg_tag::port, str("call-1"));
    w.text(msg_tag::kind, command);
    w.text(msg_tag::text, datagram);
    return w.take();
}

class browser_call_dtls : public testing::Test {
protected:
    void SetUp() override {
        reset_registry_for_test();
        install_web_test_certificates();
        use_hand_clock();
        register_callback_name(webrtc_dtls_retransmit, "webrtc_dtls_retransmit");
        set_srv_command_handler(srv_command::soap_wrtc_dtls_output, record_command);
        take_commands();
        http_request& c = captured_connection(7, listener_protocol::websocket);
        c.webrtc_calls[str("call-1")].call_id = "call-1";
    }
    void TearDown() override {
        connection_map().clear();
        set_srv_command_handler(srv_command::soap_wrtc_dtls_output, nullptr);
    }
    ::tls& session() { return connection_map()[7].webrtc_calls[str("call-1")].dtls; }

    // The control half's entry points, under its lock as in the program.
    void message(const char* command, const str& datagram = str()) {
        ctrl_run_mutex.lock("browser_call_dtls_test", 1);
        webrtc_dtls_message(message_25(command, datagram));
        ctrl_run_mutex.unlock("browser_call_dtls_test", 1);
    }
    void run_seconds(int s) {
        ctrl_run_mutex.lock("browser_call_dtls_test", 2);
        run_clock_s(http_thread_queue, s);
        ctrl_run_mutex.unlock("browser_call_dtls_test", 2);
    }
};

TEST_F(browser_call_dtls, an_unanswered_start_is_sent_at_0_1_3_7_15_31_63_s_then_no_more) {
    message("dtlsstart");
    std::vector<int> sent_at;
    for (int second = 0; second <= 200; ++second) {
        if (second > 0) run_seconds(1);
        for (const port_command& c : take_commands()) {
            EXPECT_EQ(c.kind, "send");
            EXPECT_EQ(c.data.at(0), 22);  // the Client Hello
            sent_at.push_back(second);
        }
    }
    EXPECT_EQ(sent_at, (std::vector<int>{0, 1, 3, 7, 15, 31, 63}));
    EXPECT_FALSE(session().retransmit_timer.is_armed());
    EXPECT_TRUE(session().is_client);
}

// At most 1400 bytes of records per datagram; a longer record goes alone.
TEST_F(browser_call_dtls, a_flight_is_packed_into_datagrams_of_at_most_1400_bytes) {
    struct packing_case {
        const char* name;
        std::vector<int> records;  // whole record lengths
        std::vector<int> datagrams;
    };
    const packing_case cases[] = {
        {"three records of 600 bytes", {600, 600, 600}, {1200, 600}},
        {"one record of 1500 bytes", {1500}, {1500}},
        {"a long record between short ones", {600, 1500, 600}, {600, 1500, 600}},
        {"exactly 1400 bytes share a datagram", {700, 700, 14}, {1400, 14}},
    };
    for (const packing_case& c : cases) {
        SCOPED_TRACE(c.name);
        ::tls& dtls = session();
        dtls.version = str("\xFE\xFD", 2);
        dtls.start_dtls(false);
        int position = 0;
        for (int length : c.records)
            dtls.flight[position++] = flight_record{str('h', length - 13), tls_handshake, 11};
        ctrl_run_mutex.lock("browser_call_dtls_test", 3);
        webrtc_dtls_retransmit(str("call-1"));
        ctrl_run_mutex.unlock("browser_call_dtls_test", 3);
        std::vector<int> lengths;
        for (const port_command& p : take_commands()) lengths.push_back(p.data.length());
        EXPECT_EQ(lengths, c.datagrams);
        EXPECT_TRUE(dtls.retransmit_timer.is_armed());
    }
}

// Our server session stands in for the browser: its flights come back as
// "dtlsinput" until the input completes our client's handshake, which
// posts the final datagrams (if any) and then the keys, the same 60 bytes
// the browser exported, with no timer left armed.
TEST_F(browser_call_dtls, a_completing_input_posts_the_keys_and_leaves_no_timer) {
    ::tls browser;
    browser.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"),
                           str("false"), str());
    browser.prepare_dtls_fingerprint();
    browser.start_dtls(false);
    message("dtlsstart");
    std::vector<port_command> last;
    for (int round = 0; round < 10 && !session().handshake_complete; ++round) {
        last = take_commands();
        for (const port_command& c : last)
            if (c.kind == "send") browser.receive_dtls(c.data);
        if (!browser.flight_ready) continue;
        str datagram;
        for (const auto& [position, record] : browser.dtls_flight()) datagram += record;
        message("dtlsinput", datagram);
    }
    ASSERT_TRUE(session().handshake_complete);
    ASSERT_TRUE(browser.srtp_ready);
    last = take_commands();
    ASSERT_FALSE(last.empty());
    const port_command& keys = last.back();
    EXPECT_EQ(keys.kind, "keys");
    EXPECT_EQ(keys.data.length(), 60);
    EXPECT_EQ(keys.data, browser.srtp_keys);
    EXPECT_EQ(keys.profile, std::to_string(browser.srtp_profile.at(0) << 8 | browser.srtp_profile.at(1)));
    EXPECT_EQ(keys.parameters, browser.srtp_mki);
    EXPECT_EQ(keys.role, "client");
    EXPECT_FALSE(session().retransmit_timer.is_armed());
    run_seconds(100);
    EXPECT_TRUE(take_commands().empty());
}

// A second start changes nothing; the clean-up resets the session and
// stops its series; a later start begins again.  Messages for a Call-ID no
// WebSocket connection holds do nothing.
TEST_F(browser_call_dtls, repeated_start_clean_up_and_unknown_calls) {
    message("dtlsstart");
    EXPECT_EQ(take_commands().size(), 1u);
    message("dtlsstart");
    EXPECT_TRUE(take_commands().empty());
    message("dtlsclean");
    EXPECT_FALSE(session().dtls_started);
    EXPECT_FALSE(session().retransmit_timer.is_armed());
    run_seconds(70);
    EXPECT_TRUE(take_commands().empty());
    message("dtlsstart");
    EXPECT_EQ(take_commands().size(), 1u);
    EXPECT_TRUE(session().dtls_started);

    connection_map()[7].webrtc_calls.clear();
    connection_map()[7].webrtc_calls[str("call-1")].call_id = "call-1";
    connection_map()[7].protocol = listener_protocol::web;
    message("dtlsstart");
    ctrl_run_mutex.lock("browser_call_dtls_test", 4);
    webrtc_dtls_retransmit(str("call-1"));
    ctrl_run_mutex.unlock("browser_call_dtls_test", 4);
    EXPECT_TRUE(take_commands().empty());
    EXPECT_FALSE(session().dtls_started);
    EXPECT_FALSE(session().retransmit_timer.is_armed());
}

}  // namespace
