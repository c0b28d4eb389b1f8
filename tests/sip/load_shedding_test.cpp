// Load shedding on the receive path: which requests a full core answers
// with 503 and Retry-After, without a transaction, and which go on.  How far
// each half runs behind is made on the hand clock: a packet posted to the
// server half and drained later, a report left waiting for the control half.
#include "sip/load_shedding.h"

#include <gtest/gtest.h>

#include <sstream>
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
#include "sip/installs.h"
#include "sip/pending_packets.h"
#include "sip/receive_path.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "print_util.h"
#include "shedding_util.h"
#include "test_util.h"

namespace {
std::vector<std::string>& handed() {
    static std::vector<std::string> h;
    return h;
}
std::vector<std::string>& answers() {
    static std::vector<std::string> a;
    return a;
}

ip_adr shed_adr(const char* address, int32_t port) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

str request_text(const char* method, const char* to_tag, const char* headers) {
    return str("%s sip:100@pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-s1;rport\r\n"
               "From: <sip:a@pbx.example>;tag=f1\r\nTo: <sip:100@pbx.example>%s\r\nCall-ID: shed-1\r\n"
               "CSeq: 1 %s\r\nContact: <sip:a@192.0.2.5:5060>\r\n%sContent-Length: 0\r\n\r\n",
               format_arg_cstr(method), format_arg_cstr(to_tag), format_arg_cstr(method), format_arg_cstr(headers));
}

class load_shedding_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        init_settings();
        ipfilter_reset_for_test();
        set_srv_command_handler(srv_command::soap_receive_packet, soap_receive_packet);
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_ignore_wrong_domain)) + msg_item(159, str("false"))));
        handed().clear();
        answers().clear();
        sip_receive_services& s = sip_receive_services_to_install();
        s = sip_receive_services{};
        s.request = [](sip_message& m) { handed().push_back(std::string(m.method.view())); };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, [](const str& p) {
            answers().push_back(std::string(join_items(msg_fields(p).text(msg_tag::packet)).view()));
        });
        // A request in time: no backlog from an earlier test counts.
        receive_after(request_text("REGISTER", "", ""), 0);
        handed().clear();
    }
    // `count` copies of the packet reach the server half together, `wait_ms`
    // after the control half posted them, which read each `kernel_ms` after
    // its arrival.
    static void receive_together(int32_t count, const str& packet, int32_t wait_ms, int32_t kernel_ms = 0) {
        for (int32_t i = 0; i < count; ++i)
            post_sip_packet(str("udp:1"), packet, shed_adr("192.0.2.5", 5060), shed_adr("192.0.2.1", 5060),
                            str("udp"), str(), ms_to_ns(kernel_ms));
        hand_clock_ns += ms_to_ns(wait_ms);
        srv_run_mutex.lock("load_shedding_test", 1);
        pbxsrv_soap();
        srv_run_mutex.unlock("load_shedding_test", 1);
        calvorn_soap();
    }
    static void receive_after(const str& packet, int32_t wait_ms) { receive_together(1, packet, wait_ms); }
    // From a core in time, all but the last of a backlog of new REGISTERs,
    // each as late as that: they go on, and the next late one finds the
    // core full.
    static void fall_behind(int32_t wait_ms, int32_t kernel_ms = 0) {
        receive_after(request_text("REGISTER", "", ""), 0);
        receive_together(shed_backlog_requests - 1, request_text("REGISTER", "", ""), wait_ms, kernel_ms);
        handed().clear();
        answers().clear();
    }
};
}  // namespace

TEST_F(load_shedding_test, new_transactions_are_shed_while_the_server_half_runs_behind) {
    const char* const credentials = "Authorization: Digest username=\"a\", nonce=\"n\"\r\n";
    constexpr int32_t burst = 20;
    struct shed_case {
        const char* method;
        const char* to_tag;
        const char* headers;
        int32_t wait_ms;
        int32_t shed;  // of the burst
    } const cases[] = {
        {"REGISTER", "", "", shed_wait_ms - 1, 0},
        // From the limit on, a share rising with the wait.
        {"REGISTER", "", "", shed_wait_ms, 0},
        {"REGISTER", "", "", wait_for_share(1, 5), 4},
        {"REGISTER", "", "", wait_for_share(1, 2), 10},
        {"INVITE", "", "", wait_for_share(1, 2), 10},
        {"REGISTER", "", "", shed_hard_wait_ms - 1, 19},
        {"REGISTER", "", "", shed_hard_wait_ms, burst},
        {"INVITE", "", "", shed_hard_wait_ms, burst},
        // An answer to a challenge finishes an exchange already begun.
        {"REGISTER", "", credentials, shed_wait_ms, 0},
        {"INVITE", "", credentials, shed_hard_wait_ms - 1, 0},
        {"REGISTER", "", credentials, shed_hard_wait_ms, burst},
        // Inside a dialog, and other methods, the work is accepted already.
        {"INVITE", ";tag=t9", "", shed_hard_wait_ms, 0},
        {"BYE", ";tag=t9", "", shed_hard_wait_ms, 0},
        {"OPTIONS", "", "", shed_hard_wait_ms, 0},
    };
    for (const shed_case& c : cases) {
        handed().clear();
        answers().clear();
        fall_behind(c.wait_ms);
        const uint64_t shed_before = shed_request_count();
        receive_together(burst, request_text(c.method, c.to_tag, c.headers), c.wait_ms);
        const std::string label = std::string(c.method) + c.to_tag + (*c.headers ? " with credentials" : "") +
                                  " after " + std::to_string(c.wait_ms) + " ms";
        EXPECT_EQ(shed_request_count() - shed_before, static_cast<uint64_t>(c.shed)) << label;
        EXPECT_EQ(handed().size(), static_cast<size_t>(burst - c.shed)) << label;
        EXPECT_TRUE(pending_packets_of(str("shed-1")).empty()) << label << ": no transaction is kept";
        if (c.shed == 0) continue;
        ASSERT_EQ(answers().size(), static_cast<size_t>(c.shed)) << label;
        sip_message busy = sip_message::parse_text(str(answers()[0].c_str()));
        EXPECT_EQ(busy.status, 503) << label;
        EXPECT_EQ(std::string(busy.reason.view()), "Service Unavailable");
        EXPECT_EQ(std::string(busy.cseq_method().view()), c.method);
        EXPECT_EQ(busy.top_via().value, "SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bK-s1;rport=5060")
            << "the Via as received";
        int32_t retry = busy.get_header(str("Retry-After"), str()).to_int();
        EXPECT_GE(retry, 5) << label;
        EXPECT_LE(retry, 14) << label;
    }
}

// The refusals of a share are spread over the requests, not bunched: at a
// fifth every fifth is shed; and the share follows the wait down as the
// core catches up.
TEST_F(load_shedding_test, the_shed_share_is_spread_and_follows_the_wait) {
    auto pattern_at = [](int32_t wait_ms, int count) {
        std::string pattern;
        for (int i = 0; i < count; ++i) {
            const uint64_t before = shed_request_count();
            receive_after(request_text("REGISTER", "", ""), wait_ms);
            pattern += shed_request_count() > before ? 'x' : '.';
        }
        return pattern;
    };
    fall_behind(wait_for_share(1, 5));
    EXPECT_EQ(pattern_at(wait_for_share(1, 5), 15), "....x....x....x");
    // Falling to a tenth: one in ten.
    EXPECT_EQ(pattern_at(wait_for_share(1, 10), 18), ".........x........");
    // A request in time ends the spell and what was owed of a share with
    // it: the next backlog starts its count afresh.
    fall_behind(wait_for_share(1, 5));
    EXPECT_EQ(pattern_at(wait_for_share(1, 5), 5), "....x");
}

TEST_F(load_shedding_test, new_transactions_are_shed_while_the_control_half_runs_behind) {
    // A report the control half has not taken yet, for long enough that
    // half the new requests are shed once the backlog is there.
    srv_run_mutex.lock("load_shedding_test", 3);
    out_post(msg_item(static_cast<int>(ctrl_message::send_via_sip_client), str()));
    srv_run_mutex.unlock("load_shedding_test", 3);
    hand_clock_ns += ms_to_ns(wait_for_share(1, 2));
    const uint64_t shed_before = shed_request_count();
    receive_together(shed_backlog_requests - 1 + 20, request_text("REGISTER", "", ""), 0);
    EXPECT_EQ(shed_request_count() - shed_before, 10u) << "half of those after the backlog";
    EXPECT_EQ(handed().size(), static_cast<size_t>(shed_backlog_requests - 1 + 10));

    // Once it has caught up, the same request goes on.
    handed().clear();
    receive_after(request_text("REGISTER", "", ""), 0);
    EXPECT_EQ(shed_request_count() - shed_before, 10u);
    EXPECT_EQ(handed().size(), 1u);
}

// A datagram that waited in the kernel before the control half read it
// counts that wait, though the server half takes it at once.
TEST_F(load_shedding_test, a_wait_in_the_kernel_counts) {
    for (int32_t kernel_ms : {shed_wait_ms - 1, shed_hard_wait_ms}) {
        fall_behind(0, kernel_ms);
        const uint64_t shed_before = shed_request_count();
        receive_together(1, request_text("REGISTER", "", ""), 0, kernel_ms);
        const bool shed = kernel_ms >= shed_hard_wait_ms;
        EXPECT_EQ(shed_request_count() - shed_before, shed ? 1u : 0u) << kernel_ms << " ms";
        EXPECT_EQ(handed().size(), shed ? 0u : 1u) << kernel_ms << " ms";
    }
}

// A pause of the whole process leaves late requests, but fewer than a
// backlog: none is refused, and one in time starts the count again.
TEST_F(load_shedding_test, a_pause_is_no_backlog) {
    const uint64_t shed_before = shed_request_count();
    for (int round = 0; round < 2; ++round) {
        fall_behind(shed_hard_wait_ms);
        receive_after(request_text("REGISTER", "", ""), 0);
    }
    EXPECT_EQ(shed_request_count(), shed_before);
    EXPECT_EQ(handed().size(), 1u);
}

// One spell of shedding is two log lines, however the refusals and the
// passes alternate within it: its start, and its end with the count once a
// second has passed without a refusal.
TEST_F(load_shedding_test, a_spell_of_shedding_is_logged_once) {
    // A spell an earlier case left open ends before the capture.
    hand_clock_ns += ms_to_ns(1000);
    receive_after(request_text("REGISTER", "", ""), 0);
    log_capture capture(log_category::sip, 3);
    auto shedding_lines = [&] {
        std::string out, line;
        std::istringstream in(capture.text());
        while (std::getline(in, line))
            if (line.rfind("Load shedding", 0) == 0) out += line + "\n";
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        fall_behind(shed_hard_wait_ms);
        receive_after(request_text("REGISTER", "", ""), shed_hard_wait_ms);
        receive_after(request_text("REGISTER", "", ""), 0);
    }
    EXPECT_EQ(shedding_lines(), "Load shedding: requests wait 200 ms, new ones are answered 503\n");
    hand_clock_ns += ms_to_ns(1000);
    receive_after(request_text("REGISTER", "", ""), 0);
    EXPECT_EQ(shedding_lines(),
              "Load shedding: requests wait 200 ms, new ones are answered 503\n"
              "Load shedding ends: 3 new requests were answered 503\n");
}

// A REGISTER that the shedding on receipt let pass is not decided again:
// however late it reaches the server half, it goes on.
TEST_F(load_shedding_test, a_request_let_pass_on_receipt_is_not_shed_again) {
    fall_behind(shed_hard_wait_ms);
    const uint64_t shed_before = shed_request_count();
    for (int32_t i = 0; i < 5; ++i)
        post_sip_packet(str("udp:1"), request_text("REGISTER", "", ""), shed_adr("192.0.2.5", 5060),
                        shed_adr("192.0.2.1", 5060), str("udp"), str(), 0, true);
    hand_clock_ns += ms_to_ns(shed_hard_wait_ms);
    srv_run_mutex.lock("load_shedding_test", 4);
    pbxsrv_soap();
    srv_run_mutex.unlock("load_shedding_test", 4);
    calvorn_soap();
    EXPECT_EQ(shed_request_count(), shed_before);
    EXPECT_EQ(handed().size(), 5u);
    EXPECT_TRUE(answers().empty());
}
