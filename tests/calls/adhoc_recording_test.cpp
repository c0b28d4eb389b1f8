// Ad-hoc recording and recording mute: the words a leg keeps in "rm", the
// commands posted for every leg, the permission, and message 20 itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/adhoc_recording.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/incoming_call_services.h"
#include "calls/leg_recording.h"
#include "calls/recording_list.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"

namespace {

struct adhoc_recording : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        files = 0;
        notices = 0;
        allowed = true;
        call_account_services& a = call_account_services_to_install();
        a.account_is_extension = [](int32_t account) { return account == 5 || account == 6; };
        incoming_call_services_to_install().has_permission = [](int32_t, const str& name) {
            return allowed && name == "ahrec";
        };
        call_state_services& s = call_state_services_to_install();
        saved = s;
        s.new_message_file = [](int32_t, int32_t, const str& kind, const str& extension) {
            if (!(kind == "rec")) return 0;
            db_table& messages = memory_table(table_id::messages);
            int32_t id = messages.new_row(false);
            messages.set(id, str("filename"), str("messages/%d.%s", format_arg_int(++files), format_arg_str(extension)),
                         db_write::none);
            return id;
        };
        s.notify_user_change = [](int32_t, int32_t) { ++notices; };
        t = make_call("attendant", 2);
        memory_table(table_id::legs).set(t.legs[0], str("ext"), str("5"), db_write::none);
        memory_table(table_id::legs).set(t.legs[1], str("ext"), str("6"), db_write::none);
        poster_capture::drain();
    }
    void TearDown() override {
        call_state_services_to_install() = saved;
        call_account_services_to_install() = call_account_services{};
        incoming_call_services_to_install().has_permission = nullptr;
        call_dispatch_fixture::TearDown();
    }
    std::string rm(int i) const {
        return std::string(memory_table(table_id::legs).get(t.legs[i], str("rm")).view());
    }
    // The posted recording commands as "record port path" and "mute port flag".
    static std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command == static_cast<int>(srv_command::soap_set_recording))
                out.push_back("record " + c.at(msg_tag::port) + " " + c.at(msg_tag::path));
            if (c.command == static_cast<int>(srv_command::soap_set_mute_recording))
                out.push_back("mute " + c.at(msg_tag::port) + " " + c.at(msg_tag::mute));
        }
        return out;
    }
    static inline int files = 0, notices = 0;
    static inline bool allowed = true;
    call_state_services saved;
    test_call t;
};

// Two "on" give two files; one "off" stops the port and fills the duration
// of its "record" entries; "off" with nothing running still posts a stop.
TEST_F(adhoc_recording, on_twice_then_off) {
    str port = port_str(t.legs[0]);
    std::string p = port_of(t.legs[0]);
    {
        log_capture log(log_category::app, 8);
        handle_record_request(port, str("off"));
        EXPECT_EQ(commands(), (std::vector<std::string>{"record " + p + " "}));
        EXPECT_NE(log.text().find("Leg " + std::to_string(t.legs[0]) + " recording off"), std::string::npos);
        EXPECT_EQ(rm(0), "");
    }
    handle_record_request(port, str("on"));
    handle_record_request(port, str("on"));
    EXPECT_EQ(rm(0), "adhoc");
    EXPECT_EQ(commands(), (std::vector<std::string>{"record " + p + " messages/1.wav", "record " + p + " messages/2.wav"}));
    add_recording_entry(t.legs[0], 5, 5, str("record"), str("messages/2.wav"), str("gsm"), false);
    advance_clock_s(7);
    handle_record_request(port, str("off"));
    EXPECT_EQ(rm(0), "");
    EXPECT_EQ(commands(), (std::vector<std::string>{"record " + p + " "}));
    std::vector<recording_entry> list;
    parse_recording_list(memory_table(table_id::legs).get(t.legs[0], str("reci")), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].duration.view()), "7");
    EXPECT_EQ(notices, 4);
}

// While an automatic recording runs on the other leg, "off" mutes every
// leg and only the asking leg remembers it; "on" unmutes and starts nothing.
TEST_F(adhoc_recording, off_mutes_the_automatic_recording_and_on_unmutes) {
    add_recording_entry(t.legs[1], 6, 6, str("tape"), str("auto.wav"), str("linear"), true);
    std::string a = port_of(t.legs[0]), b = port_of(t.legs[1]);
    handle_record_request(port_str(t.legs[0]), str("off"));
    EXPECT_EQ(rm(0), "mute");
    EXPECT_EQ(rm(1), "");
    EXPECT_EQ(commands(), (std::vector<std::string>{"mute " + a + " true", "mute " + b + " true"}));
    handle_record_request(port_str(t.legs[0]), str("pause"));
    EXPECT_EQ(rm(0), "mute");
    EXPECT_TRUE(commands().empty());
    handle_record_request(port_str(t.legs[0]), str("on"));
    EXPECT_EQ(rm(0), "");
    EXPECT_EQ(commands(), (std::vector<std::string>{"mute " + a + " false", "mute " + b + " false"}));
    EXPECT_EQ(files, 0);
}

// Refusals change nothing: no permission for "on", no message store, an
// unknown port, a leg without an extension.
TEST_F(adhoc_recording, refusals_change_nothing) {
    allowed = false;
    {
        log_capture log(log_category::general, 2);
        handle_record_request(port_str(t.legs[0]), str("on"));
        EXPECT_NE(log.text().find("has no permission for ad-hoc recording"), std::string::npos);
    }
    EXPECT_EQ(notices, 0);
    allowed = true;
    call_state_services_to_install().new_message_file = nullptr;
    {
        log_capture log(log_category::general, 2);
        handle_record_request(port_str(t.legs[0]), str("on"));
        EXPECT_NE(log.text().find("No message file"), std::string::npos);
    }
    EXPECT_EQ(rm(0), "");
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(commands().empty());
    log_capture log(log_category::sip, 1);
    handle_record_request(str("99999"), str("on"));
    memory_table(table_id::legs).set(t.legs[1], str("ext"), str("9"), db_write::none);
    handle_record_request(port_str(t.legs[1]), str("off"));
    EXPECT_NE(log.text().find("Record: Call 99999 not found"), std::string::npos);
    EXPECT_NE(log.text().find("Record: Not an extension"), std::string::npos);
    EXPECT_TRUE(commands().empty());
}

// Messages 20 and 14 as the server half sends them.
TEST_F(adhoc_recording, record_and_client_code_messages) {
    msg_writer w;
    w.text(msg_tag::port, port_str(t.legs[0]));
    w.text(msg_tag::direction, str("on"));
    ctrl_on_recording(w.take());
    EXPECT_EQ(rm(0), "adhoc");
    add_recording_entry(t.legs[1], 6, 6, str("tape"), str("r-%cmc%.wav"), str("gsm"), true);
    msg_writer c;
    c.text(msg_tag::port, port_str(t.legs[1]));
    c.text(msg_tag::code, str("4711"));
    ctrl_on_client_code(c.take());
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(t.call, str("cmc")).view()), "4711");
    std::vector<recording_entry> list;
    parse_recording_list(memory_table(table_id::legs).get(t.legs[1], str("reci")), list);
    EXPECT_EQ(std::string(list.at(0).filename.view()), "r-4711.wav");
}

}  // namespace
