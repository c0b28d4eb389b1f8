// Message 82: a device's announcement reaches the plug-and-play list with
// its items in the right places.
#include "provisioning/device_announcements.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "channel/message.h"

TEST(device_announcements, the_items_reach_the_device_list) {
    log_capture log(log_category::prov, 9);
    msg_writer w;
    w.text(4, str("0004F2ABCDEF"));
    w.text(69, str("[2001:db8::1]"));
    w.text(160, str("Polycom"));
    w.text(79, str("VVX"));
    w.text(161, str("6.1"));
    ctrl_on_device_seen(w.take());
    EXPECT_EQ(log.text(), "Device 0004F2ABCDEF (Polycom VVX 6.1) seen at [2001:db8::1], not listed yet\n");
}
