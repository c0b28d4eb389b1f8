// The wiring and its map of hook slots: after the program's wiring every
// slot listed as installed holds a function, every slot listed as a test
// seam or as left out is empty, and no slot is in any other state (nothing
// waits for a part still to be built); the wiring that tests run leaves the
// host's actions out; each slot is listed once; and every poll source is
// served by the loop itself or has a row.
// Installing calls nothing: no test here reaches a slot.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "../log_capture.h"
#include "core/log.h"
#include "system/control_loop.h"
#include "system/host_control.h"

namespace {
std::string slot_name(const hook_slot& s) { return std::string(s.record) + "." + s.name; }
}  // namespace

TEST(wiring, every_slot_is_installed_test_seam_or_left_out) {
    install_program_wiring();
    int installed = 0;
    for (const hook_slot& s : hook_slots()) {
        SCOPED_TRACE(slot_name(s));
        if (std::string(s.state) == "installed") {
            EXPECT_TRUE(s.installed()) << "listed as installed, but empty";
            ++installed;
        } else if (std::string(s.state) == "test seam" || std::string(s.state) == "left out") {
            EXPECT_FALSE(s.installed()) << s.state << ", but installed";
        } else {
            ADD_FAILURE() << "state \"" << s.state << "\": a slot is installed, a test seam or left out";
        }
    }
    EXPECT_GT(installed, 50);
    host_actions_to_install() = host_actions();  // no later test of the process reboots the host
}

// Held publications, and reading the address representation list again
// when it changes (the SIP stack reads it once per process), are parts the
// system does without: their rows say so.
TEST(wiring, held_publications_are_left_out) {
    std::set<std::string> left_out;
    for (const hook_slot& s : hook_slots())
        if (std::string(s.state) == "left out") left_out.insert(slot_name(s));
    EXPECT_EQ(left_out, (std::set<std::string>{"srv_command.soap_send_password", "meminfo.publishers",
                                               "server_settings_hooks.ip_replacement_changed"}));
}

TEST(wiring, the_wiring_of_tests_leaves_the_host_alone) {
    host_actions_to_install() = host_actions();
    install_wiring();
    EXPECT_EQ(host_actions_to_install().reboot, nullptr);
    install_program_wiring();
    EXPECT_NE(host_actions_to_install().reboot, nullptr);
    host_actions_to_install() = host_actions();
}

// Only the wiring fills the slots: a process that has not run it has none
// but the channel's own handler of the settings command.  The slots are
// read in a fresh process of this program (an earlier test of this one may
// have run the wiring); it ends with status 1 at the first slot filled.
TEST(wiring, slots_are_empty_until_the_wiring_runs) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            for (const hook_slot& s : hook_slots()) {
                if (s.installed() != (slot_name(s) == "srv_command.soap_setting")) {
                    fprintf(stderr, "%s is %s\n", slot_name(s).c_str(), s.installed() ? "filled" : "empty");
                    exit(1);
                }
            }
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(wiring, each_slot_is_listed_once_with_its_owner) {
    std::set<std::string> seen;
    for (const hook_slot& s : hook_slots()) {
        EXPECT_TRUE(seen.insert(slot_name(s)).second) << slot_name(s) << " is listed twice";
        EXPECT_NE(std::string(s.owner), "") << slot_name(s);
    }
}

TEST(wiring, every_poll_source_is_built_in_or_has_a_row) {
    std::set<std::string> rows;
    for (const hook_slot& s : hook_slots())
        if (std::string(s.record) == "poll_source") rows.insert(s.name);
    size_t built_in = 0;
    for (int32_t i = 0; i < poll_source_count; ++i)
        if (poll_source_built_in(static_cast<poll_source>(i))) ++built_in;
    EXPECT_EQ(rows.size() + built_in, static_cast<size_t>(poll_source_count));
}
