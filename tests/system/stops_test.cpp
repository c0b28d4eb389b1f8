// Every stop of the process writes the rows that wait for a write first: a
// stop signal (through the control loop, after which the process still ends
// by that signal), the maintenance exit and the host reboot.  The waiting
// row comes from a write that failed (the file-size limit at 0 stands in
// for a full disk), with the room back before the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/file.h"
#include "core/named_mutex.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/row_file.h"
#include "db/unwritten_rows.h"
#include "system/control_loop.h"
#include "system/host_control.h"
#include "system/stop_signals.h"
#include "system/system_notice.h"
#include "tests/test_util.h"

namespace {

// A registration row acknowledged while no write succeeded; it waits.
void acknowledge_without_room(db_table& regs) {
    db_row_file_hooks_to_install() = row_file_services();
    regs.add_plain_column(str("from"));
    regs.load(str("registrations"));
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit none = limit;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    regs.set(regs.new_row(false), str("from"), str("sip:100@a"), db_write::notify);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_TRUE(regs.row_unwritten(1));
    ASSERT_FALSE(file_exists(str("registrations/1.xml")));
}

std::string stored_from() {
    return text(parse_row_file(read_file(str("registrations/1.xml"), true))[str("from")]);
}

// In a death test's child: the control loop as the server runs it, with a
// SIGTERM on its way; the process ends by the signal (or exits 0 when the
// loop never takes it).
void sigterm_through_the_control_loop() {
    install_stop_signals();
    ctrl_run_mutex.lock("run_server", 1);
    kill(getpid(), SIGTERM);
    for (int pass = 0; pass < 10; ++pass) control_loop_pass(1000);
    _exit(0);
}

int exits = 0;
int reboots = 0;

}  // namespace

TEST(stops, the_maintenance_exit_and_the_reboot_write_what_waits) {
    host_actions actions;
    actions.exit_process = [](int) { ++exits; };
    actions.reboot = [] {
        ++reboots;
        return true;
    };
    host_actions_to_install() = actions;
    struct {
        const char* name;
        void (*stop)();
    } cases[] = {
        {"maintenance exit", [] { host_exit(0); }},
        {"host reboot", [] { host_reboot(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_file(str("registrations/1.xml"), true);
        remove_file(str("registrations/index.txt"), true);
        db_table regs{true};
        ASSERT_NO_FATAL_FAILURE(acknowledge_without_room(regs));
        c.stop();
        EXPECT_EQ(stored_from(), "sip:100@a");
        EXPECT_FALSE(unwritten_rows_waiting());
    }
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(reboots, 1);
    host_actions_to_install() = host_actions();
}

// SIGTERM reaches the control loop, which writes what waits; the process
// then ends by SIGTERM all the same.
TEST(stops, a_stop_signal_writes_what_waits_and_ends_by_the_signal) {
    // The child forks off with the waiting row and the working directory.
    testing::FLAGS_gtest_death_test_style = "fast";
    db_table regs{true};
    ASSERT_NO_FATAL_FAILURE(acknowledge_without_room(regs));
    EXPECT_EXIT(sigterm_through_the_control_loop(), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(stored_from(), "sip:100@a");
}

// The stop by a signal sends the administrators' stop notice first, to the
// recipients of the restart notices.
TEST(stops, a_stop_signal_sends_the_stop_notice) {
    testing::FLAGS_gtest_death_test_style = "fast";
    remove_file(str("stop_notice.txt"), true);
    EXPECT_EXIT(
        {
            set_system_notice_sender([](int32_t domain, int setting, const str& subject, const str& body,
                                        const str& attachment) {
                std::ofstream(std::string("stop_notice.txt"))
                    << domain << "|" << (setting == setting_email_restart_system) << "|" << text(subject) << "|"
                    << text(body) << "|" << text(attachment);
            });
            sigterm_through_the_control_loop();
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(text(read_file(str("stop_notice.txt"), true)), "-1|1|PBX Stop|PBX service is stopped|");
}
