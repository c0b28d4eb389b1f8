// Phone registrations across a restart: with save_registration "true" the
// registrar's rows are stored with their wall-clock expiry and come back
// re-dated on the new scheduler clock, expired ones removed; with the
// default "false" no registration is stored while the server runs, but a
// stop by signal stores them all.  The whole road: the
// registration request through the channel handler, the row files, and the
// database load at start.  A binding that cannot be stored while the disk
// is full is not taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>

#include "case_directory.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/registration_rows.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/database_load.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "system/stop_signals.h"
#include "tests/log_capture.h"
#include "tests/small_disk.h"

namespace {

struct registrations_restart : testing::Test {
    char home[PATH_MAX] = {};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory(
            std::string("restart_") + testing::UnitTest::GetInstance()->current_test_info()->name(), home));
        settings_file_name = str("pbx.xml");
        install_wiring();
    }
    void TearDown() override { EXPECT_EQ(chdir(home), 0); }

    // A domain with extension 40 (password "secret40"), stored in files,
    // under a settings file with `settings` added.
    int32_t start_with(const std::string& settings) {
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        std::string file = case_file_text("pbx.xml");
        file.insert(file.find("</pbx-config>"), settings);
        std::ofstream("pbx.xml", std::ios::binary) << file;
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        extensions.set(row, str("password"), str("secret40"), db_write::notify);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
        return account;
    }

    static void register_binding(const char* call_id, const char* port) {
        registration_request_record r;
        r.call_id = str(call_id);
        r.cseq = 1;
        r.from = str("<sip:40@pbx.example>;tag=1");
        r.to = str("<sip:40@pbx.example>");
        r.transport = str("udp");
        r.connection = str("udp");
        r.expiry = str("600");
        r.contact = str("<sip:40@192.0.2.10:%s>", format_arg_str(str(port)));
        r.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.10")), str(port).to_int());
        registration_request(r);
        pbxsrv_flush();
        pbxsrv_soap();
    }
    // The stored rows of the registrations table (not its id bookkeeping).
    static int stored_registrations() {
        std::map<std::string, std::string> files;
        case_files_snapshot(".", files);
        int n = 0;
        for (const auto& [path, content] : files)
            if (path.find("registrations/") != std::string::npos && path.find("index") == std::string::npos) ++n;
        return n;
    }
    // A child of the case's process ends by SIGTERM through the control
    // loop, as the server does, with what the case made so far.
    static void stop_by_sigterm() {
        testing::FLAGS_gtest_death_test_style = "fast";
        EXPECT_EXIT(
            {
                install_stop_signals();
                ctrl_run_mutex.lock("run_server", 1);
                kill(getpid(), SIGTERM);
                for (int pass = 0; pass < 10; ++pass) control_loop_pass(1000);
                _exit(0);
            },
            testing::KilledBySignal(SIGTERM), "");
    }
    static int32_t row_of(const char* call_id) {
        return memory_table(table_id::registrations).find(str("callid"), str(call_id));
    }
};

TEST_F(registrations_restart, saved_bindings_come_back_re_dated) {
    start_with("<save_registration>true</save_registration>");
    register_binding("kept", "5060");
    ASSERT_GT(row_of("kept"), 0);
    EXPECT_FALSE(memory_table(table_id::registrations).get(row_of("kept"), str("ad")).empty());
    EXPECT_GT(stored_registrations(), 0);
    // The stored rows are all there is after the restart.
    load_database();
    int32_t row = row_of("kept");
    ASSERT_GT(row, 0) << "the binding survived";
    int64_t left = ns_diff_s(hex_to_u64(memory_table(table_id::registrations).get(row, str("date"))), clock_ns());
    EXPECT_GE(left, 360 + 15 - 5);
    EXPECT_LE(left, 360 + 15);
}

// A browser's or an app's binding lives on its WebSocket (Call-ID "wrtc-"
// and the connection's id), which the stop closed for good: it is not
// restored, whether save_registration stored it or a stop by signal did,
// so that a call goes on at once to the account's other roads; a desk
// phone's binding beside it is.
TEST_F(registrations_restart, a_saved_websocket_binding_is_not_restored) {
    start_with("<save_registration>true</save_registration>");
    register_binding("desk-phone", "5060");
    register_binding("wrtc-7", "5062");
    ASSERT_GT(row_of("wrtc-7"), 0);
    load_database();
    EXPECT_GT(row_of("desk-phone"), 0) << "the desk phone's binding is back";
    EXPECT_EQ(row_of("wrtc-7"), 0) << "the browser's binding came back";
}

TEST_F(registrations_restart, a_stop_by_signal_stores_no_websocket_binding) {
    start_with("");
    register_binding("desk-phone", "5060");
    register_binding("wrtc-7", "5062");
    ASSERT_GT(row_of("wrtc-7"), 0);
    stop_by_sigterm();
    load_database();
    EXPECT_GT(row_of("desk-phone"), 0) << "the desk phone's binding is back";
    EXPECT_EQ(row_of("wrtc-7"), 0) << "the browser's binding came back";
}

TEST_F(registrations_restart, expired_bindings_are_removed_at_start) {
    start_with("<save_registration>true</save_registration>");
    register_binding("kept", "5060");
    // Its wall-clock expiry lies in the past by the time of the restart.
    memory_table(table_id::registrations)
        .set(row_of("kept"), str("ad"), format_seconds_ms(now_ms() - 1000), db_write::notify);
    load_database();
    EXPECT_EQ(row_of("kept"), 0);
}

// A REGISTER that cannot be stored while not a byte is free is refused and
// its binding not taken (RFC 3261 section 10.3): memory holds what the
// disk holds, and neither the stop by SIGTERM (once the room is back) nor
// the next start brings it back.  A binding stored before stays.
TEST_F(registrations_restart, a_binding_that_cannot_be_stored_is_not_taken) {
    ASSERT_EQ(enter_small_disk(1024), "") << "a full disk is made in a tmpfs of a mount namespace of the test's own";
    start_with("<save_registration>true</save_registration>");
    register_binding("kept", "5060");
    ASSERT_GT(row_of("kept"), 0);
    const int stored_before = stored_registrations();
    ASSERT_GT(stored_before, 0);
    ASSERT_TRUE(fill_small_disk());
    log_capture log(log_category::general, 1);
    static std::vector<int32_t> statuses;
    set_srv_command_handler(srv_command::soap_register_response,
                            [](const str& payload) { statuses.push_back(msg_fields(payload).to_int(msg_tag::status)); });
    register_binding("full", "5062");
    EXPECT_EQ(statuses, std::vector<int32_t>{500}) << "the phone is told that the binding was not stored";
    EXPECT_EQ(row_of("full"), 0) << "the binding is not taken";
    EXPECT_GT(row_of("kept"), 0);
    EXPECT_EQ(stored_registrations(), stored_before);
    EXPECT_NE(log.text().find(": No space left on device"), std::string::npos) << log.text();
    ASSERT_EQ(unlink("filler"), 0);
    stop_by_sigterm();
    load_database();
    EXPECT_EQ(row_of("full"), 0) << "the refused binding came back";
    EXPECT_GT(row_of("kept"), 0) << "the stored binding survived the stop";
    leave_small_disk();
}

// Without save_registration nothing is stored while the server runs, but
// the stop by SIGTERM stores every binding with its wall-clock expiry (from
// its expiry on the scheduler clock), and the next start has it, re-dated
// and its source trusted again.
TEST_F(registrations_restart, a_stop_by_signal_stores_the_unsaved_bindings) {
    start_with("");
    register_binding("kept", "5060");
    ASSERT_GT(row_of("kept"), 0);
    EXPECT_EQ(stored_registrations(), 0);
    stop_by_sigterm();
    EXPECT_GT(stored_registrations(), 0);
    ipfilter_reset_for_test();  // what this process trusted since
    load_database();
    int32_t row = row_of("kept");
    ASSERT_GT(row, 0) << "the binding survived the stop";
    int64_t left = ns_diff_s(hex_to_u64(memory_table(table_id::registrations).get(row, str("date"))), clock_ns());
    EXPECT_GE(left, 360 + 15 - 10);
    EXPECT_LE(left, 360 + 15);
    EXPECT_EQ(
        ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("192.0.2.10")), 5060), ipfilter_transport::sip_udp),
        ipfilter_verdict::white)
        << "its source is trusted while it lasts";
}

TEST_F(registrations_restart, unsaved_bindings_are_not_stored) {
    start_with("");
    register_binding("gone", "5060");
    ASSERT_GT(row_of("gone"), 0);
    EXPECT_EQ(stored_registrations(), 0);
    load_database();
    EXPECT_EQ(row_of("gone"), 0);
}

}  // namespace
