// The host seam: nothing changes the host unless an action is installed.
#include "system/host_control.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"

TEST(host_control, without_actions_the_host_is_left_alone) {
    host_actions_to_install() = host_actions();  // as a process has them before the wiring
    log_capture log(log_category::general, 1);
    EXPECT_FALSE(host_reboot());
    EXPECT_NE(log.text().find("does not reboot its host"), std::string::npos);
}

TEST(host_control, installed_actions_receive_the_calls) {
    static int reboots = 0;
    host_actions a;
    a.reboot = [] {
        ++reboots;
        return true;
    };
    host_actions_to_install() = a;
    EXPECT_TRUE(host_reboot());
    EXPECT_EQ(reboots, 1);
    host_actions_to_install() = host_actions();
}
