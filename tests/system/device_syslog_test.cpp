// The device syslog receiver: the priority field, the owners, the per-account
// lists with their bound, the exports, and lines sent by logger(1) through
// the main loop's syslog port.
#include "system/device_syslog.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "core/json.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "system/control_loop.h"
#include "system/installs.h"
#include "system/registry.h"

namespace {
std::string syslog_text(const str& s) { return std::string(s.view()); }

// The parameter hides the function syslog_text, so that helper cannot be called in this body.
str syslog_address(const char* syslog_text) { return parse_ip_address(str(syslog_text)); }

// Takes the value as text, so a test can set one that does not fit 32 bits, such as 99999999999.
void set_syslog_limit(const char* value) { ctrl_write_setting(setting_syslog_max_size, str(value)); }

// The receiver's owners and lists outlive a single test, so each test starts from a reset receiver
// and a limit of 100.
class device_syslog_test : public testing::Test {
protected:
    void SetUp() override {
        reset_device_syslog_for_test();
        set_syslog_limit("100");
    }
};
}  // namespace

TEST(syslog_priority, forms_of_the_priority_field) {
    struct priority_case {
        const char* input;
        bool ok;
        int32_t priority;
        const char* message;
    };
    // One to three decimal digits are accepted, and at least one byte must follow the bracket.
    // Leading zeros do not mean octal, and a lone line end counts as a message.
    const priority_case cases[] = {
        {"<13>hello", true, 13, "hello"},
        {"<1>", false, 0, ""},           // three bytes: no message
        {"<1>x", true, 1, "x"},
        {"<12>", false, 0, ""},
        {"<12>y", true, 12, "y"},
        {"<191>z", true, 191, "z"},
        {"<007>leading zeros", true, 7, "leading zeros"},
        {"<1234>four digits", false, 0, ""},
        {"<>empty", false, 0, ""},
        {"<1a>x", false, 0, ""},
        {"13>no bracket", false, 0, ""},
        {"<13 missing close", false, 0, ""},
        {"<-1>x", false, 0, ""},
        {"<13>\r\n", true, 13, "\r\n"},
    };
    for (const priority_case& c : cases) {
        int32_t priority = -1;
        str message;
        bool ok = parse_syslog_priority(str(c.input), priority, message);
        EXPECT_EQ(ok, c.ok) << c.input;
        // After a refusal the outputs are not compared, so the 0 and empty text in the refused
        // rows carry no expectation.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(priority, c.priority) << c.input;
        EXPECT_EQ(syslog_text(message), c.message) << c.input;
    }
}

TEST_F(device_syslog_test, an_owned_line_keeps_facility_level_and_message) {
    str phone = syslog_address("192.0.2.10");
    device_syslog_add_id(5, phone);
    // 13 is 1 * 8 + 5, so facility 1 and level 5. The message is everything after the bracket,
    // with its date and line end untouched.
    EXPECT_TRUE(device_syslog_receive(phone, str("<13>Jan  1 00:00:00 phone app: hi\n")));
    const auto& list = device_syslog_records(5);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().facility, 1);
    EXPECT_EQ(list.front().level, 5);
    EXPECT_EQ(syslog_text(list.front().msg), "Jan  1 00:00:00 phone app: hi\n");

    // 191 is facility 23, level 7; 192 (facility 24) is dropped.
    EXPECT_TRUE(device_syslog_receive(phone, str("<191>last")));
    // The result tells only that the address has an owner: this line and the next return true, yet
    // neither is added to the list.
    EXPECT_TRUE(device_syslog_receive(phone, str("<192>too high")));
    EXPECT_TRUE(device_syslog_receive(phone, str("<1>")));
    ASSERT_EQ(device_syslog_records(5).size(), 2u);
    EXPECT_EQ(device_syslog_records(5).back().facility, 23);
    EXPECT_EQ(device_syslog_records(5).back().level, 7);
}

TEST_F(device_syslog_test, lines_of_addresses_without_owner_are_not_read) {
    EXPECT_FALSE(device_syslog_receive(syslog_address("192.0.2.11"), str("<13>x")));
    device_syslog_add_id(0, syslog_address("192.0.2.11"));  // id 0 owns nothing
    EXPECT_FALSE(device_syslog_receive(syslog_address("192.0.2.11"), str("<13>x")));
    EXPECT_EQ(syslog_text(device_syslog_stats()), "{}");
}

TEST_F(device_syslog_test, one_line_goes_to_every_owner) {
    str phone = syslog_address("2001:db8::1");
    device_syslog_add_id(9, phone);
    device_syslog_add_id(3, phone);
    device_syslog_receive(phone, str("<14>shared"));
    EXPECT_EQ(device_syslog_records(3).size(), 1u);
    EXPECT_EQ(device_syslog_records(9).size(), 1u);
    // The messages member counts stored copies, so one line with two owners gives 2, while users
    // stays 1 for the single address they share.
    EXPECT_EQ(syslog_text(device_syslog_stats()), "{\"messages\":2,\"users\":1}");
    // The last owner gone, the syslog_address leaves the map but the lines stay.
    device_syslog_remove_id(3, phone);
    device_syslog_remove_id(9, phone);
    EXPECT_FALSE(device_syslog_receive(phone, str("<14>after")));
    EXPECT_EQ(syslog_text(device_syslog_stats()), "{\"messages\":2}");
    // Id 9 owns no address any more, but its export still reads the kept list. 14 is 1 * 8 + 6,
    // hence facility 1 and level 6.
    json_value lines(device_syslog_json(9));
    ASSERT_EQ(lines.items().size(), 1u);
    EXPECT_EQ(syslog_text(lines.items()[0].get_string(str("msg"))), "shared");
    EXPECT_EQ(lines.items()[0].get_int(str("facility")), 1);
    EXPECT_EQ(lines.items()[0].get_int(str("level")), 6);
    // The bound fits a Unix time in milliseconds; one in seconds would be about a thousand times
    // smaller and fail.
    EXPECT_GT(lines.items()[0].get_long(str("time")), 1600000000000);
    EXPECT_EQ(syslog_text(device_syslog_json(77)), "[]");
}

TEST_F(device_syslog_test, a_list_keeps_limit_plus_one_lines) {
    struct limit_case {
        const char* setting;
        size_t kept;
    };
    // A list holds one line more than the setting, so a limit of 0 still keeps the newest line.
    const limit_case cases[] = {
        {"100", 101}, {"0", 1}, {"3", 4},
        // Out of range: clamped to the largest list.
        {"-1", device_syslog_max_limit + 1}, {"99999999999", device_syslog_max_limit + 1},
    };
    for (const limit_case& c : cases) {
        // SetUp runs once per test, not per row; without this reset the lines of the previous row
        // would still be in the list of id 1.
        reset_device_syslog_for_test();
        set_syslog_limit(c.setting);
        str phone = syslog_address("192.0.2.20");
        device_syslog_add_id(1, phone);
        for (size_t i = 0; i < c.kept + 5; ++i)
            device_syslog_receive(phone, str(("<13>line " + std::to_string(i)).c_str()));
        const auto& list = device_syslog_records(1);
        EXPECT_EQ(list.size(), c.kept) << c.setting;
        // The oldest lines went first.
        EXPECT_EQ(syslog_text(list.back().msg), "line " + std::to_string(c.kept + 4)) << c.setting;
        EXPECT_EQ(syslog_text(list.front().msg), "line 5") << c.setting;
    }
}

TEST_F(device_syslog_test, an_out_of_range_limit_is_logged_once) {
    log_capture log(log_category::general, 9);
    set_syslog_limit("-5");
    str phone = syslog_address("192.0.2.30");
    device_syslog_add_id(1, phone);
    for (int i = 0; i < 3; ++i) device_syslog_receive(phone, str("<13>x"));
    std::string lines = log.text();
    const std::string line = "Device syslog: syslog_max_size -5 is out of range, keeping 10000 lines\n";
    EXPECT_NE(lines.find(line), std::string::npos) << lines;
    // Equal first and last positions mean a single occurrence. Both would also be equal with no
    // match at all, which the check above rules out.
    EXPECT_EQ(lines.find(line), lines.rfind(line)) << lines;
}

TEST_F(device_syslog_test, lines_sent_by_logger_land_in_the_owners_list) {
    // The syslog port: a free one, opened by the listening-port code.
    udp_socket probe;
    // Port 0 lets the system pick a free port, which is read back before the probe closes.
    ASSERT_TRUE(probe.open(0, str(static_cast<unsigned char>(0), 4)));
    int32_t port = probe.local_port();
    probe.close();
    install_system();
    // The port must be in the setting before the open call, which takes no argument.
    ctrl_write_setting(setting_ip_syslog_port, str(std::to_string(port).c_str()));
    open_syslog_udp_port();
    ASSERT_FALSE(syslog_udp_sockets().empty());
    set_syslog_limit("2");
    device_syslog_add_id(42, syslog_address("127.0.0.1"));

    for (int i = 1; i <= 5; ++i) {
        // The -d option sends over UDP. The quotes keep the text with its space as one shell
        // argument.
        std::string command = "logger -n 127.0.0.1 -P " + std::to_string(port) + " -d -p local0.warning -t phone 'line " +
                              std::to_string(i) + "'";
        int status = -1;
        run_command(command, &status);
        ASSERT_EQ(status, 0) << command;
        std::string line = "line " + std::to_string(i);
        // Looks only at the newest record, so each line must have landed before the next is sent.
        // It searches within the message because logger puts its own header and tag before the
        // text.
        auto arrived = [&] {
            const auto& list = device_syslog_records(42);
            return !list.empty() && syslog_text(list.back().msg).find(line) != std::string::npos;
        };
        // UDP confirms no delivery, so the loop is run until the line shows up, for at most 50
        // passes.
        for (int pass = 0; pass < 50 && !arrived(); ++pass) control_loop_pass(20);
        ASSERT_TRUE(arrived()) << line;
    }
    const auto& list = device_syslog_records(42);
    // Of the five lines sent, 3, 4 and 5 remain.
    ASSERT_EQ(list.size(), 3u);  // a limit of 2 keeps 3
    for (const device_syslog_record& r : list) {
        EXPECT_EQ(r.facility, 16);  // local0
        EXPECT_EQ(r.level, 4);      // warning
    }
    EXPECT_NE(syslog_text(list.front().msg).find("line 3"), std::string::npos) << syslog_text(list.front().msg);
    EXPECT_NE(syslog_text(list.back().msg).find("phone"), std::string::npos) << syslog_text(list.back().msg);
    EXPECT_NE(syslog_text(list.back().msg).find("line 5"), std::string::npos) << syslog_text(list.back().msg);
}
