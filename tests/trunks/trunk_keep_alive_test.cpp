// A registered trunk's keep-alive on the hand clock: the way and interval
// the outbound proxy's parameters, the registration's transport, reg_keep
// and the registrar's firewall option choose; the packets that leave on the
// registration's flow; a failed registration stopping them.
#include "trunks/trunk_keep_alive.h"

#include <gtest/gtest.h>

#include "../hand_clock.h"
#include "../log_capture.h"

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "net/stun.h"
#include "sip/local_cseq.h"
#include "sip/sip_message.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_registration.h"

namespace {

// The list lives in a static because record_packet() is a plain function without access to the
// fixture. SetUp() and run_for() clear it.
std::vector<std::string>& keep_alives() {
    static std::vector<std::string> sent;
    return sent;
}

// Packets the server half hands the control half on an existing flow.
void record_packet(const str& payload) {
    // The payload is a set of fields whose text field is itself a packed set; the bytes of the
    // packet are in the inner one. Only the two connection names that answer() hands out are
    // recorded, so traffic for other keys doesn't disturb the counts.
    msg_fields f(payload);
    if (f.text(msg_tag::key) == "tcp:5" || f.text(msg_tag::key) == "udp:1")
        keep_alives().push_back(std::string(msg_fields(f.text(msg_tag::text)).text(msg_tag::plain_line).view()));
}

class trunk_keep_alive : public testing::Test {
protected:
    void SetUp() override {
        // The hand clock comes first, so that the timers armed later in the test count on it and
        // not on real time.
        use_hand_clock();
        install_trunks();
        keep_alives().clear();
        // Puts record_packet() in the place of the handler for outgoing packets, so the
        // keep-alives end up in the list.
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, record_packet);
        srv_run_mutex.lock("trunk_keep_alive", 1);
        // The pointer refers to the entry in the shared table and is valid until TearDown()
        // empties it; the lock is held for just as long.
        t = &server_trunks()[str("5")];
        t->id = str("5");
        t->name = str("carrier");
        t->type = str("register");
        t->reg_account = str("acct");
        t->reg_auth_user = str("acct");
        t->reg_registrar = str("provider.example");
        t->fraction = str("128");
        t->minimum = str("10");
        reset_trunk_registration_dialog(*t);
    }
    void TearDown() override {
        reset_server_trunks();
        srv_run_mutex.unlock("trunk_keep_alive", 1);
    }
    // The registrar's answer to the trunk's last REGISTER, by the transport
    // and flow given.  (Nothing is sent, so that no transaction times out
    // while the clock runs.)
    void answer(int status, transport_kind transport, const std::string& extra = "") {
        // The counter gives the number of the next REGISTER, so the last one used is one lower: if
        // 2 comes next, the answer carries CSeq 1. Call-ID and From tag are also taken from the
        // trunk, so that the answer belongs to its registration.
        const int32_t next = peek_local_cseq(str("REGISTER"), t->reg_call_id, t->reg_from_tag);
        std::string text = "SIP/2.0 " + std::to_string(status) +
                           " X\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-1\r\nFrom: <sip:acct@provider.example>;tag=" +
                           std::string(t->reg_from_tag.view()) + "\r\nTo: <sip:acct@provider.example>;tag=x\r\nCall-ID: " +
                           std::string(t->reg_call_id.view()) + "\r\nCSeq: " + std::to_string(next - 1) +
                           " REGISTER\r\nContact: <sip:acct@192.0.2.9>;expires=3600\r\n" + extra +
                           "Content-Length: 0\r\n\r\n";
        sip_message p = sip_message::parse_text(str(text.c_str(), static_cast<int>(text.size())));
        p.transport = transport;
        p.source = ip_adr::from_bytes(str("\x7f\x00\x00\x01", 4), 5060);
        // Every transport other than UDP gets the name tcp:5, TLS included, which is why
        // record_packet() needs to know just two names.
        p.connection = transport == transport_kind::udp ? str("udp:1") : str("tcp:5");
        handle_trunk_register_response(*t, p);
    }
    // The keep-alives sent while the hand clock moves on by `seconds`.
    size_t run_for(int seconds) {
        // The list starts empty on each call, so the result counts this stretch only, and
        // keep_alives()[0] is the first packet of the latest run.
        keep_alives().clear();
        // The clock moves second by second with the timers run after each step. A timer that is
        // armed again on firing can thus fire again in the same run, at its proper second.
        for (int i = 0; i < seconds; ++i) {
            advance_clock_s(1);
            run_due_timers(sip_thread_queue);
        }
        calvorn_soap();
        return keep_alives().size();
    }
    trunk* t = nullptr;
};

}  // namespace

TEST_F(trunk_keep_alive, the_proxy_parameters_and_the_transport_choose_way_and_interval) {
    // A row without an interval parameter shows the default: 60 s for CRLF over TCP, 20 s over
    // UDP, and 30 s over TLS without any proxy. Plain UDP sends nothing, and with reg_keep the
    // registration is refreshed more often instead of sending packets.
    const struct {
        const char* proxy;
        transport_kind transport;
        const char* reg_keep;  // "" or an integer
        int32_t interval;      // 0: no keep-alive packets
        const char* payload;   // "stun" or the bytes
    } cases[] = {
        {"sip:proxy.example;keepalive=stun;interval=25", transport_kind::udp, "", 25, "stun"},
        {"sip:proxy.example;keepalive=crlf", transport_kind::tcp, "", 60, "\r\n"},
        {"sip:proxy.example;keepalive=CRLF", transport_kind::udp, "", 20, "\r\n"},
        {"", transport_kind::tls, "", 30, "\r\n"},
        {"", transport_kind::udp, "", 0, ""},
        {"", transport_kind::tcp, "45", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proxy) + " " + c.reg_keep);
        // The rows share one trunk, so mode, timer and learned flow are reset before each answer.
        // Otherwise a row that expects no keep-alive could inherit the timer of the one before.
        t->outbound_proxy = str(c.proxy);
        t->keep_alive_s = str(c.reg_keep).to_int();
        t->keepalive_mode = trunk_keepalive_mode::none;
        t->keepalive_timer.clear();
        t->learned_proxy.clear();
        answer(200, c.transport);
        if (c.interval == 0) {
            EXPECT_FALSE(t->keepalive_timer.is_armed());
            if (*c.reg_keep) {
                EXPECT_EQ(seconds_until_timeout(t->refresh_timer), 45) << "reg_keep 45 refreshes every 45 s";
            }
            // 120 s is twice the longest interval in the table, so a keep-alive with any of them
            // would have shown up.
            EXPECT_EQ(run_for(120), 0u);
            continue;
        }
        // Stopping one second short and then adding one fixes the exact moment: with interval 25
        // there is nothing after 24 s and one packet at 25 s.
        EXPECT_EQ(run_for(c.interval - 1), 0u) << "the first one is due a whole interval after the success";
        // This one is an assertion that ends the test, because the next line reads the first
        // element of the list.
        ASSERT_EQ(run_for(1), 1u);
        const std::string& sent = keep_alives()[0];
        if (std::string(c.payload) == "stun") {
            stun_message m;
            m.parse(str(sent.data(), static_cast<int>(sent.size())), false);
            EXPECT_EQ(m.type, stun_binding_request);
            EXPECT_EQ(m.transaction_id.length(), 16) << "the classic form, without the magic cookie";
            // The length is given because the expected value consists of zero bytes, which a plain
            // C string would cut to nothing.
            EXPECT_EQ(m.slots[stun_slot::change_request], str("\0\0\0\0", 4));
        } else {
            EXPECT_EQ(sent, c.payload);
        }
        EXPECT_TRUE(t->keepalive_timer.is_armed());
        // The timer was armed again when the packet left and shows the full interval; the run
        // after it proves that a second packet really follows.
        EXPECT_EQ(seconds_until_timeout(t->keepalive_timer), c.interval);
        EXPECT_EQ(run_for(c.interval), 1u);
    }
}

// The answer comes over UDP without proxy parameters, which alone would mean no keep-alive, so the
// option in the Supported header is the only cause of the packets.
TEST_F(trunk_keep_alive, a_firewall_option_means_crlf_every_10_s_and_proxy_require_on_the_next_register) {
    answer(200, transport_kind::udp, "Supported: path, com.nortelnetworks.firewall\r\n");
    EXPECT_TRUE(t->firewall_option);
    EXPECT_EQ(run_for(10), 1u);
    EXPECT_EQ(keep_alives()[0], "\r\n");
    send_trunk_register(*t);
    // The option is remembered in the trunk and shows in the REGISTER built after the answer.
    // find() gives -1 when the text is absent.
    EXPECT_NE(t->stored_register.print(str("udp")).find(str("Proxy-Require: com.nortelnetworks.firewall")), -1);
}

// TCP without proxy parameters and reg_keep uses 30 s. The 60 s of silence after the 403 span two
// such intervals, so a timer still running would be noticed.
TEST_F(trunk_keep_alive, a_failed_registration_stops_it_and_the_next_success_starts_it_again) {
    answer(200, transport_kind::tcp);
    EXPECT_EQ(run_for(30), 1u);
    answer(403, transport_kind::tcp);
    EXPECT_FALSE(t->keepalive_timer.is_armed());
    EXPECT_EQ(run_for(60), 0u);
    answer(200, transport_kind::tcp);
    EXPECT_EQ(run_for(30), 1u);
}

TEST_F(trunk_keep_alive, without_a_learned_flow_it_is_logged_and_kept_due) {
    log_capture log(log_category::sip, 7);
    // Mode and interval are set by hand instead of through answer(), so the trunk has no learned
    // flow to send on. The timer must still be armed afterwards, so that a later attempt can use a
    // flow learned in the meantime.
    t->keepalive_mode = trunk_keepalive_mode::crlf;
    t->keep_alive_s = 15;
    send_keep_alive(t->id);
    EXPECT_NE(log.text().find("Cannot send keep alive on trunk carrier because socket is not clear"),
              std::string::npos);
    EXPECT_TRUE(t->keepalive_timer.is_armed());
    send_keep_alive(str("404"));  // a deleted trunk: nothing
}
