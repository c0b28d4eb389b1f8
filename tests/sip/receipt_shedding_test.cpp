// Load shedding on the receiving thread: which new REGISTERs a full core
// answers 503 as they are read from a SIP UDP socket, which go on to the
// server half marked as decided, and which go on for the server half to
// decide.  The backlog is a command left in the control-to-server queue for
// a while on the hand clock; the answers arrive on a real socket.
#include "sip/receipt_shedding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/sip_handover.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "net/listening_ports.h"
#include "net/poll_set.h"
#include "print_util.h"
#include "shedding_util.h"
#include "sip/kept_answers.h"
#include "sip/load_shedding.h"
#include "sip/receive_path.h"
#include "sip/sip_receive.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "test_util.h"

namespace {
constexpr int32_t rs_socket_index = 3;

// The command 38s that reached the server half: the packet, and whether the
// receipt marked it decided.
struct rs_handed_packet {
    std::string text;
    bool decided;
};
std::vector<rs_handed_packet>& rs_handed() {
    static std::vector<rs_handed_packet> h;
    return h;
}

// A REGISTER of its own Call-ID (a new transaction each), or of `call_id`.
str rs_register(const char* headers = "", const char* to_tag = "", const char* call_id = nullptr) {
    static int serial = 0;
    std::string id = call_id ? call_id : "rs-" + std::to_string(++serial);
    return str(
        "REGISTER sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-%s;rport\r\n"
        "From: <sip:a@pbx.example>;tag=f1\r\nTo: <sip:a@pbx.example>%s\r\nCall-ID: %s\r\n"
        "CSeq: 1 REGISTER\r\nContact: <sip:a@192.0.2.5:5060>\r\n%sContent-Length: 0\r\n\r\n",
        format_arg_cstr(id.c_str()), format_arg_cstr(to_tag), format_arg_cstr(id.c_str()), format_arg_cstr(headers));
}

class receipt_shedding_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        init_settings();
        ipfilter_reset_for_test();
        rs_handed().clear();
        record_hand_over();
        ASSERT_TRUE(sip_udp_sockets()[rs_socket_index].open(0, parse_ip_address(str("127.0.0.1"))));
        ASSERT_TRUE(phone.open(0, parse_ip_address(str("127.0.0.1"))));
        catch_up();
    }
    void TearDown() override {
        catch_up();
        sip_udp_sockets().erase(rs_socket_index);
    }
    // The server half only records what reaches it.
    static void record_hand_over() {
        set_srv_command_handler(srv_command::soap_receive_packet, [](const str& p) {
            msg_fields f(p);
            // The backlog's own commands are not looked at.
            if (!f.has(msg_tag::packet) || f.text(msg_tag::packet).view().find("X-Backlog") != std::string_view::npos)
                return;
            rs_handed().push_back({std::string(f.text(msg_tag::packet).view()), f.has(msg_tag::shedding_decided)});
        });
    }
    ip_adr phone_adr() const { return ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), phone.local_port()); }
    void receive(const str& datagram, uint64_t kernel_ns = 0) {
        receive_sip_udp(rs_socket_index, datagram, phone_adr(),
                        ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 5060), kernel_ns);
    }
    // The server half takes everything queued; a request in time then ends
    // any backlog the gate counted.
    void catch_up() {
        drain();
        calvorn_soap();
        receive(rs_register());
        drain();
        rs_handed().clear();
    }
    // A drain hands on a bounded number per pass.
    static void drain() {
        while (pbxsrv_queue_size() > 0) pbxsrv_soap();
    }
    // A command waits `wait_ms` in the control-to-server queue, and the
    // backlog of new REGISTERs that makes the core count as full arrives.
    void fall_behind(int32_t wait_ms) {
        pbxsrv_post(msg_item(static_cast<int>(srv_command::soap_receive_packet), str()));
        hand_clock_ns += ms_to_ns(wait_ms);
        for (int32_t i = 0; i < shed_backlog_requests - 1; ++i) receive(rs_register("X-Backlog: 1\r\n"));
    }
    // The requests that reached the server half since the last look; the
    // backlog goes with them.
    std::vector<rs_handed_packet> handed_on() {
        drain();
        std::vector<rs_handed_packet> out;
        out.swap(rs_handed());
        return out;
    }
    // The answers that reached the phone: the `expected` ones, waited for,
    // and any more that are there by then.
    std::vector<std::string> answers(size_t expected) {
        std::vector<std::string> out;
        poll_set set;
        set.add(phone.fd(), true, false);
        while (set.wait(out.size() < expected ? 2000 : 5) == 1) {
            str a;
            ip_adr from;
            if (!phone.receive(a, from)) break;
            out.push_back(std::string(a.view()));
        }
        return out;
    }

    udp_socket phone;
};

// The answer with its Retry-After value taken out (5 to 14 s, random).
std::string rs_without_retry_after(const std::string& answer, int32_t* seconds = nullptr) {
    const std::string name = "Retry-After: ";
    size_t at = answer.find(name);
    if (at == std::string::npos) return answer;
    size_t end = answer.find("\r\n", at);
    if (seconds) *seconds = std::stoi(answer.substr(at + name.size(), end - at - name.size()));
    return answer.substr(0, at + name.size()) + answer.substr(end);
}
}  // namespace

TEST_F(receipt_shedding_test, new_registers_are_answered_on_receipt_while_the_core_is_full) {
    const char* const credentials = "Authorization: Digest username=\"a\", nonce=\"n\"\r\n";
    constexpr int32_t burst = 20;
    struct rs_case {
        const char* label;
        const char* headers;
        const char* to_tag;
        int32_t wait_ms;
        int32_t shed;  // of the burst
        bool decided;  // whether the rest go on marked as decided here
    } const cases[] = {
        {"in time", "", "", shed_wait_ms - 1, 0, true},
        {"a fifth", "", "", wait_for_share(1, 5), 4, true},
        {"a half", "", "", wait_for_share(1, 2), 10, true},
        {"all", "", "", shed_hard_wait_ms, burst, true},
        // An answer to a challenge finishes an exchange already begun.
        {"credentials", credentials, "", shed_hard_wait_ms - 1, 0, true},
        {"credentials, hard", credentials, "", shed_hard_wait_ms, burst, true},
        // What this path cannot answer as the server half would goes on for
        // the server half to decide.
        {"To tag", "", ";tag=t9", shed_hard_wait_ms, 0, false},
        {"malformed", "X-Lone: a\nX-Next: b\r\n", "", shed_hard_wait_ms, 0, false},
        {"scanner", "User-Agent: friendly-scanner\r\n", "", shed_hard_wait_ms, 0, false},
    };
    for (const rs_case& c : cases) {
        catch_up();
        fall_behind(c.wait_ms);
        const uint64_t shed_before = shed_request_count();
        const uint64_t received_before = sip_packets_received();
        for (int32_t i = 0; i < burst; ++i) receive(rs_register(c.headers, c.to_tag));
        EXPECT_EQ(shed_request_count() - shed_before, static_cast<uint64_t>(c.shed)) << c.label;
        EXPECT_EQ(sip_packets_received() - received_before, static_cast<uint64_t>(c.shed)) << c.label;
        const std::vector<rs_handed_packet> on = handed_on();
        ASSERT_EQ(on.size(), static_cast<size_t>(burst - c.shed)) << c.label << ": none is kept here";
        for (const rs_handed_packet& h : on) EXPECT_EQ(h.decided, c.decided) << c.label;
        const std::vector<std::string> got = answers(static_cast<size_t>(c.shed));
        ASSERT_EQ(got.size(), static_cast<size_t>(c.shed)) << c.label;
        for (const std::string& a : got) {
            sip_message busy = sip_message::parse_text(str(a.c_str()));
            EXPECT_EQ(busy.status, 503) << c.label;
            EXPECT_EQ(std::string(busy.reason.view()), "Service Unavailable");
            EXPECT_EQ(busy.top_via().value, "SIP/2.0/UDP 192.0.2.5:5060;branch=" +
                                                std::string(busy.call_id().view()).replace(0, 3, "z9hG4bK-rs-") +
                                                ";rport=" + std::to_string(phone.local_port()) + ";received=127.0.0.1")
                << "the Via as received";
            int32_t retry = 0;
            rs_without_retry_after(a, &retry);
            EXPECT_GE(retry, 5) << c.label;
            EXPECT_LE(retry, 14) << c.label;
        }
    }
}

// The refusal on receipt is the one the server half sends for the same
// request: the same bytes but for the random Retry-After.
TEST_F(receipt_shedding_test, the_refusal_is_the_server_halfs) {
    const str request = rs_register("User-Agent: bench\r\n", "", "rs-same");
    fall_behind(shed_hard_wait_ms);
    receive(request);
    const std::vector<std::string> on_receipt = answers(1);
    ASSERT_EQ(on_receipt.size(), 1u);

    // The same request, unmarked, late in the server half.
    static std::vector<std::string> from_server;
    from_server.clear();
    set_ctrl_message_handler(ctrl_message::send_via_sip_client, [](const str& p) {
        from_server.push_back(std::string(join_items(msg_fields(p).text(msg_tag::packet)).view()));
    });
    sip_receive_services& services = sip_receive_services_to_install();
    services = sip_receive_services{};
    services.request = [](sip_message&) {};
    drain();
    set_srv_command_handler(srv_command::soap_receive_packet, soap_receive_packet);
    const ip_adr local = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 5060);
    auto to_server_half = [&](int32_t count, const str& packet, int32_t wait_ms) {
        for (int32_t i = 0; i < count; ++i)
            post_sip_packet(str("udp:3"), packet, phone_adr(), local, str("udp"), str());
        hand_clock_ns += ms_to_ns(wait_ms);
        srv_run_mutex.lock("receipt_shedding_test", 1);
        pbxsrv_soap();
        srv_run_mutex.unlock("receipt_shedding_test", 1);
        calvorn_soap();
    };
    // One in time first: the server half's own count of a backlog starts
    // afresh, whatever ran before.
    to_server_half(1, rs_register(), 0);
    from_server.clear();
    to_server_half(shed_backlog_requests, request, shed_hard_wait_ms);
    services = sip_receive_services{};
    record_hand_over();
    ASSERT_EQ(from_server.size(), 1u);
    EXPECT_EQ(rs_without_retry_after(on_receipt[0]), rs_without_retry_after(from_server[0]));
}

// A repeat of a REGISTER that was let pass goes on to the server half, whose
// transaction match answers it, however full the core: nothing accepted is
// refused.  Once its repeats have stopped for longer than a kept answer
// lives it is a new request again.
TEST_F(receipt_shedding_test, a_repeat_of_a_request_let_pass_goes_on) {
    const str request = rs_register("", "", "rs-repeat");
    receive(request);
    std::vector<rs_handed_packet> on = handed_on();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_TRUE(on[0].decided);

    // Repeats T2 (4 s) apart, for as long as they come.
    for (int repeat = 0; repeat < 5; ++repeat) {
        hand_clock_ns += s_to_ns(4);
        fall_behind(shed_hard_wait_ms);
        receive(request);
        on = handed_on();
        ASSERT_EQ(on.size(), 1u) << repeat;
        EXPECT_FALSE(on[0].decided) << "the server half's transaction match decides it";
        EXPECT_TRUE(answers(0).empty()) << repeat;
        catch_up();
    }

    catch_up();
    hand_clock_ns += s_to_ns(10);
    catch_up();
    fall_behind(shed_hard_wait_ms);
    receive(request);
    EXPECT_TRUE(handed_on().empty());
    EXPECT_EQ(answers(1).size(), 1u);
}

// While the server half logs received REGISTERs, or drops requests to
// unknown domains from this source, it decides every REGISTER itself.
TEST_F(receipt_shedding_test, the_server_halfs_filters_leave_the_decision_to_it) {
    for (int round = 0; round < 2; ++round) {
        catch_up();
        std::unique_ptr<log_capture> packets;
        if (round == 0) {
            packets = std::make_unique<log_capture>(log_category::packets, 5);
            ctrl_write_setting(setting_log_sip_register, str("true"));
            catch_up();
        } else {
            ctrl_write_setting(setting_ignore_wrong_domain, str("true"));
            catch_up();
        }
        fall_behind(shed_hard_wait_ms);
        for (int i = 0; i < 5; ++i) receive(rs_register());
        const std::vector<rs_handed_packet> on = handed_on();
        ASSERT_EQ(on.size(), 5u) << round;
        for (const rs_handed_packet& h : on) EXPECT_FALSE(h.decided) << round;
        EXPECT_TRUE(answers(0).empty()) << round;
    }
    ctrl_write_setting(setting_log_sip_register, str("false"));
    ctrl_write_setting(setting_ignore_wrong_domain, str("false"));
    // A listed source is no stranger to the domain filter.
    ctrl_write_setting(setting_ignore_wrong_domain, str("true"));
    ipfilter_add_address(phone_adr(), 32, true, ipfilter_transport::sip_udp, 0, str());
    catch_up();
    fall_behind(shed_hard_wait_ms);
    receive(rs_register());
    EXPECT_TRUE(handed_on().empty());
    EXPECT_EQ(answers(1).size(), 1u);
    ctrl_write_setting(setting_ignore_wrong_domain, str("false"));
}

// The keys of passed requests live in generations that start afresh as
// time passes: after a quiet spell none is left.
TEST_F(receipt_shedding_test, remembered_keys_go_with_time) {
    for (int i = 0; i < 3000; ++i) receive(rs_register());
    EXPECT_GE(receipt_remembered_count(), 3000);
    catch_up();
    hand_clock_ns += s_to_ns(60);
    catch_up();
    EXPECT_EQ(receipt_remembered_count(), 1);
}
