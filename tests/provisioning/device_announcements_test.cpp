// Message 82: a device's announcement reaches the list of new devices with
// its items in the right places.
#include "provisioning/device_announcements.h"

#include <gtest/gtest.h>

#include "channel/message.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/new_devices.h"
#include "system/registry.h"

TEST(device_announcements, the_items_reach_the_device_list) {
    init_tables();
    reset_registry_for_test();
    reset_new_devices_for_test();
    msg_writer w;
    w.text(4, str("0004F2ABCDEF"));
    w.text(69, str("[2001:db8::1]"));
    w.text(160, str("Polycom"));
    w.text(79, str("VVX"));
    w.text(161, str("6.1"));
    ctrl_on_device_seen(w.take());
    ASSERT_EQ(new_devices().size(), 1u);
    const new_device& e = new_devices().begin()->second;
    // The twelve hex digits sent as text come back as six raw bytes. The length is spelled out
    // because the first byte is zero and would end a plain C string.
    EXPECT_EQ(e.mac, str("\x00\x04\xf2\xab\xcd\xef", 6));
    EXPECT_EQ(std::string(ip_bytes_to_string(e.ip, true).view()), "[2001:db8::1]");
    EXPECT_EQ(std::string((e.vendor + str(" ") + e.model + str(" ") + e.version).view()), "Polycom VVX 6.1");
    // The list outlives the test, so it is emptied again for whatever runs next in this process.
    reset_new_devices_for_test();
}
