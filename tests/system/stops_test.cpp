// Every stop of the process first writes what a write batch still holds
// and syncs what waits: a stop signal (through the control loop, after
// which the process still ends by that signal), the maintenance exit and
// the host reboot.  The batch's thread is held in the rename of its first
// file (tests/fsync_record.h), as on a busy disk; the stop writes the rest
// itself and waits for that one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/file.h"
#include "core/named_mutex.h"
#include "core/setting_list.h"
#include "system/control_loop.h"
#include "system/host_control.h"
#include "system/stop_signals.h"
#include "system/system_notice.h"
#include "tests/fsync_record.h"
#include "tests/test_thread.h"
#include "tests/test_util.h"

namespace {

// A batch of two files whose thread waits in the rename of the first; the
// disk lets it go a little later, from a thread of its own.
struct held_batch {
    write_batch batch;
    std::thread disk;
    bool held = false;
    held_batch() {
        rename_held = "w/first.xml";
        {
            write_batch_scope scope(batch);
            write_file(str("1"), str("w/first.xml"));
            write_file(str("2"), str("w/second.xml"));
        }
        held = comes_true([] { return renames_waiting == 1; });
        disk = test_thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            rename_held = nullptr;
        });
    }
    ~held_batch() { disk.join(); }
};

bool batch_files_written() {
    return text(read_file(str("w/first.xml"), true)) == "1" && text(read_file(str("w/second.xml"), true)) == "2";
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
    locking_disabled = false;  // the batch has a thread of its own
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
        remove_file(str("w/first.xml"), true);
        remove_file(str("w/second.xml"), true);
        held_batch held;
        ASSERT_TRUE(held.held) << "the batch's thread did not begin with its first file";
        c.stop();
        EXPECT_TRUE(batch_files_written());
        EXPECT_EQ(held.batch.waiting(), 0);
    }
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(reboots, 1);
    host_actions_to_install() = host_actions();
    locking_disabled = true;
}

// SIGTERM reaches the control loop, which writes what waits; the process
// then ends by SIGTERM all the same.
TEST(stops, a_stop_signal_writes_what_waits_and_ends_by_the_signal) {
    testing::FLAGS_gtest_death_test_style = "fast";
    remove_file(str("w/first.xml"), true);
    remove_file(str("w/second.xml"), true);
    EXPECT_EXIT(
        {
            locking_disabled = false;
            held_batch held;
            if (!held.held) _exit(1);
            sigterm_through_the_control_loop();
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(batch_files_written());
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
