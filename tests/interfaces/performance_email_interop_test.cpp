// The operator's performance e-mail at aiosmtpd on loopback, taken apart
// with Python's email package: the subject with the system name, the
// counters in the body, and the five charts as inline PNG parts in their
// order, byte-equal to what was handed in; the nightly duty sends it to the
// performance list with five empty parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/notices/text_emails.h"
#include "billing/installs.h"
#include "billing/performance_email.h"
#include "calls/call_totals.h"
#include "core/json.h"
#include "media/image/png_codec.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/automatic_reboot.h"
#include "system/process.h"
#include "system/resource_usage.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// 2024-03-06 00:01 UTC: just after the system's midnight.
constexpr uint64_t report_time_s = 1709683260;

TEST(performance_email_texts, uptime_and_memory) {
    struct case_row {
        int64_t seconds;
        const char* text;
    };
    for (const case_row& c : {case_row{0, "0 00:00:00"}, case_row{59, "0 00:00:59"}, case_row{86399, "0 23:59:59"},
                              case_row{93784, "1 02:03:04"}, case_row{10 * 86400 + 3600, "10 01:00:00"}})
        EXPECT_EQ(to_std(uptime_text(c.seconds)), c.text) << c.seconds;
    EXPECT_EQ(to_std(memory_usage_text(1572864)), "1MB ");
    EXPECT_EQ(to_std(memory_usage_text(1048575)), "0MB ");
    EXPECT_EQ(to_std(memory_usage_text(3 * 1048576)), "3MB ");
}

class performance_email_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        reset_resource_usage_for_test();  // the traffic counts of earlier cases of the process
        install_billing();
        install_default_templates({"email_performance.htm"});
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        port = start_sink(sink, "plain", "sink");
        ASSERT_FALSE(port.empty());
        set(setting_email_smtp, "127.0.0.1:" + port);
    }
    void TearDown() override {
        hand_wall_ms = 0;
        process_start_ns = 0;
        email_fixture::TearDown();
    }
    // Message n's leaf parts: content type and Content-ID, in order.
    static json_value parts_of(int n) { return json_value(to_str(read_file("sink/m" + std::to_string(n) + "/parts.json"))); }
    peer_process sink;
    std::string port;
};

// A small grey chart per index, each of another size and shade.
str chart(int index) {
    grey_image image;
    image.resize(8 + index, 4 + 2 * index);
    for (int32_t y = 0; y < 4 + 2 * index; ++y)
        for (int32_t x = 0; x < 8 + index; ++x) image.set_pixel(x, y, (x * 31 + y * 17 + index * 50) % 256, 255);
    return png_encode_grey(image);
}

TEST_F(performance_email_interop, five_charts_arrive_inline_and_byte_equal) {
    set(setting_sys_name, "Main");
    process_start_ns = clock_ns();
    advance_clock_s(93784);
    add_call_totals({2, 3, 600});
    // One e-mail delivered before, counted in "email_stat".
    set(setting_email_list_performance, "ops@example.com");
    send_text_email(str("ops@example.com"), str("Before"), str("one mail"), str());
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text();
    ASSERT_TRUE(drive([&] { return emails_sent() == 1; })) << log_text();
    performance_charts charts;
    for (int n = 0; n < 5; ++n) charts[n] = chart(n);
    hand_wall_ms = report_time_s * 1000;
    send_performance_email(str("Ops Team <ops@example.com>; ;not an address; <noc@example.com>"), charts);
    hand_wall_ms = 0;
    ASSERT_TRUE(drive([&] { return received("sink", 3); })) << log_text();
    for (int n = 2; n <= 3; ++n) {
        std::string body;
        json_value headers = read_message("sink", n, body);
        EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Main: Performance on 2024/03/05");
        EXPECT_EQ(to_std(headers.get_string(str("From"))), "PBX<pbx@example.com>");
        EXPECT_NE(body.find("Uptime: 1 02:03:04<br>"), std::string::npos) << body;
        EXPECT_NE(body.find("Calls: 3/2 (CDR: 0/0/0) 0/0 Calls (10 min)<br>"), std::string::npos) << body;
        EXPECT_NE(body.find("E-mails: 1 / 0<br>"), std::string::npos) << body;
        // The process's counts (earlier cases of it may have sent packets).
        EXPECT_NE(body.find("SIP packets: Tx: " + std::to_string(sip_packets_sent()) +
                            " Rx: " + std::to_string(sip_packets_received()) + "<br>"),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find("Sessions: 0; HTTP-Threads: 0"), std::string::npos) << body;
        json_value parts = parts_of(n);
        ASSERT_EQ(parts.items().size(), 6u) << to_std(json_value::print(parts));
        EXPECT_EQ(to_std(parts.items()[0].get_string(str("type"))), "text/html");
        const char* ids[5] = {"<performance.bmp>", "<calls.bmp>", "<registrations.bmp>", "<mos.bmp>", "<traffic.bmp>"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(to_std(parts.items()[i + 1].get_string(str("type"))), "image/png") << i;
            EXPECT_EQ(to_std(parts.items()[i + 1].get_string(str("id"))), ids[i]) << i;
            EXPECT_EQ(read_file("sink/m" + std::to_string(n) + "/part-" + std::to_string(i + 1) + ".bin"),
                      to_std(charts[i]))
                << i;
        }
    }
    EXPECT_EQ(count_of(log_text(), "Sending performance email to "), 2) << log_text();
    EXPECT_TRUE(logged("Sending performance email to Ops Team<ops@example.com>")) << log_text();
    EXPECT_FALSE(received("sink", 4));
}

TEST_F(performance_email_interop, nightly_duty_mails_the_performance_list_with_empty_charts) {
    set(setting_email_list_performance, "ops@example.com");
    hand_wall_ms = report_time_s * 1000;
    system_midnight_duties();
    hand_wall_ms = 0;
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text();
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Performance on 2024/03/05");
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "<ops@example.com>");
    json_value parts = parts_of(1);
    ASSERT_EQ(parts.items().size(), 6u) << to_std(json_value::print(parts));
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(to_std(parts.items()[i].get_string(str("type"))), "image/png") << i;
        EXPECT_EQ(read_file("sink/m1/part-" + std::to_string(i) + ".bin"), "") << i;
    }
}

TEST_F(performance_email_interop, nothing_without_a_sender_or_when_switched_off) {
    set(setting_email_list_performance, "ops@example.com");
    set(setting_email_cpu_report, "false");
    system_midnight_duties();
    set(setting_email_cpu_report, "");
    set(setting_email_from, "");
    system_midnight_duties();
    EXPECT_EQ(count_of(log_text(), "No from address for sending performance email"), 1) << log_text();
    EXPECT_EQ(pending(), 0);
    EXPECT_FALSE(drive([&] { return received("sink", 1); }, 500));
}

}  // namespace
