// The DHCP monitor overhearing datagrams that scapy builds: on a free
// unprivileged port (setting ip_dhcp_monitor), a DISCOVER, a REQUEST
// without an address and one without the magic cookie list nothing; the
// REQUEST with options 53, 50, 12, 60 and 51 lists the phone with that
// address, host name and vendor class, expiring with its lease.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../hand_clock.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "provisioning/dhcp_monitor.h"
#include "provisioning/new_devices.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {

bool has_scapy() {
    return system((std::string(debian_python3) + " -c 'import scapy.layers.dhcp' >/dev/null 2>&1").c_str()) == 0;
}

// A port that was free a moment ago.
int32_t free_udp_port() {
    udp_socket probe;
    if (!probe.open(0, parse_ip_address(str("127.0.0.1")), true)) return 0;
    return probe.local_port();
}

}  // namespace

TEST(dhcp_monitor_interop, a_dhcp_request_from_scapy_lists_the_phone) {
    if (!has_scapy()) GTEST_SKIP() << "scapy (python3-scapy) is not installed";
    init_tables();
    reset_registry_for_test();
    use_hand_clock();
    reset_new_devices_for_test();
    int32_t port = free_udp_port();
    ASSERT_NE(port, 0);
    ctrl_write_setting(setting_ip_dhcp_monitor, str(port, 0));
    dhcp_open();
    ASSERT_TRUE(dhcp_socket().is_open());
    control_loop_handlers_to_install().dhcp_packet = dhcp_receive;
    std::string out = run_command("timeout 120 " + std::string(debian_python3) + " " +
                                  test_source_file("provisioning/dhcp_request.py") + " " + std::to_string(port) +
                                  " discover no-address no-cookie request 2>&1");
    ASSERT_EQ(out, "sent 4\n");
    // The request came last: once it is listed, the others were read too.
    const str mac("\x00\x15\x65\x12\x34\x56", 6);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!is_new_device(mac) && std::chrono::steady_clock::now() < end) control_loop_pass(100);
    control_loop_handlers_to_install().dhcp_packet = nullptr;
    dhcp_socket().close();
    ASSERT_TRUE(is_new_device(mac));
    ASSERT_EQ(new_devices().size(), 1u);
    const new_device& e = new_devices().begin()->second;
    EXPECT_EQ(std::string(ip_bytes_to_string(e.ip, false).view()), "192.168.1.50");
    EXPECT_EQ(std::string(e.hostname.view()), "SIP-T46S");
    EXPECT_EQ(std::string(e.vci.view()), "yealink-t46s");
    EXPECT_EQ(seconds_until_timeout(e.expiry), 3600);
    reset_new_devices_for_test();
}
