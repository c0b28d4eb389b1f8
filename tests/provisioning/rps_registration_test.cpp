// What the redirection-service registration hands to the script hook: the
// operations with their MACs, domain names and ports for a MAC list, the
// whole device table, a domain and an account, and nothing at all while no
// provuser setting is set.
#include "provisioning/rps_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_world.h"
#include "net/net_settings.h"

namespace {

// Records every call that the registration code makes to the script hook as a line of text and
// compares the lines with what each entry point should send. The fixture puts in the recording
// hook and the settings reader before a test and takes both out afterwards. The list is a static
// that outlives a test, so it is emptied at set-up and between the steps of a test. An empty MAC
// or domain shows up as two spaces in a row.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

void fake_rps(const str& operation, const str& mac, const str& domain, int32_t http, int32_t https) {
    calls().push_back(s(operation) + " " + s(mac) + " " + s(domain) + " " + std::to_string(http) + " " +
                      std::to_string(https));
}

struct rps_world : device_world {
    void SetUp() override {
        device_world::SetUp();
        calls().clear();
        rps_script_services_to_install().js_rps = fake_rps;
        set_net_setting_reader(ctrl_read_registry);  // the ports
        ctrl_write_setting(setting_provuser4, str("maker-account"));
        // Two ports on purpose: the expected lines carry 8080 alone, so the first port of the list
        // is the one handed on.
        ctrl_write_setting(setting_ip_http_port, str("8080 8081"));
        ctrl_write_setting(setting_ip_https_port, str("8443"));
    }
    void TearDown() override {
        rps_script_services_to_install().js_rps = nullptr;
        set_net_setting_reader(nullptr);
        device_world::TearDown();
    }
    using list = std::vector<std::string>;
};

}  // namespace

TEST_F(rps_world, a_mac_list_is_added_in_upper_case_and_withdrawn_without_domain) {
    rps_register_macs(domain, str("a1b2c3d4e5f6  a1b2c3d4e5f7"), true);
    EXPECT_EQ(calls(), (list{"add A1B2C3D4E5F6 pbx.test 8080 8443", "add A1B2C3D4E5F7 pbx.test 8080 8443"}));
    calls().clear();
    // Withdrawing passes an empty domain and 0 for both ports, although the domain has a name and
    // the ports are set.
    rps_register_macs(domain, str("a1b2c3d4e5f6  a1b2c3d4e5f7"), false);
    EXPECT_EQ(calls(), (list{"sub A1B2C3D4E5F6  0 0", "sub A1B2C3D4E5F7  0 0"}));
    calls().clear();
    // The blank list makes no call, so the single line expected below belongs to the next call,
    // which sends an empty name for the domain it cannot find.
    rps_register_macs(domain, str("   "), true);
    rps_register_macs(9999, str("a1b2c3d4e5f6"), true);  // a domain without a row
    EXPECT_EQ(calls(), (list{"add A1B2C3D4E5F6  8080 8443"}));
}

TEST_F(rps_world, a_resync_starts_with_reset_and_adds_the_devices_in_scope) {
    // With the world's own device gone the table is empty, and the reset must still be sent.
    memory_table(table_id::macs).delete_row(device);
    rps_resync_macs();
    EXPECT_EQ(calls(), (list{"reset   0 0"}));

    row(table_id::macs, {{"adr", "0004f2000001"}, {"user", "7 12"}, {"domain", std::to_string(domain)}});
    row(table_id::macs, {{"adr", "0004F2000002"}, {"user", "127"}, {"domain", std::to_string(domain)}});
    row(table_id::macs, {{"adr", "0004F2000003"}, {"user", "12 12"}, {"domain", std::to_string(domain)}});
    row(table_id::macs, {{"adr", "0004F2000004"}, {"user", "12"}, {"domain", "9999"}});
    calls().clear();
    rps_resync_macs();  // addresses as stored, in row order
    EXPECT_EQ(calls(),
              (list{"reset   0 0", "add 0004f2000001 pbx.test 8080 8443", "add 0004F2000002 pbx.test 8080 8443",
                    "add 0004F2000003 pbx.test 8080 8443", "add 0004F2000004  8080 8443"}));
    calls().clear();
    // Now the row of domain 9999 drops out, which the resync of the whole table sent with an empty
    // name.
    rps_resync_domain_macs(domain);
    EXPECT_EQ(calls(), (list{"reset   0 0", "add 0004f2000001 pbx.test 8080 8443",
                             "add 0004F2000002 pbx.test 8080 8443", "add 0004F2000003 pbx.test 8080 8443"}));
    calls().clear();
    rps_resync_user_macs(domain, 12);  // 127 is not 12; a row that lists 12 twice is sent twice
    EXPECT_EQ(calls(), (list{"reset   0 0", "add 0004f2000001 pbx.test 8080 8443",
                             "add 0004F2000003 pbx.test 8080 8443", "add 0004F2000003 pbx.test 8080 8443"}));
}

TEST_F(rps_world, nothing_is_handed_on_while_every_provuser_setting_is_empty) {
    ctrl_write_setting(setting_provuser4, str());
    rps_register_macs(domain, str("a1b2c3d4e5f6"), true);
    rps_resync_macs();
    rps_resync_domain_macs(domain);
    rps_resync_user_macs(domain, 12);
    EXPECT_TRUE(calls().empty());
    // Each setting is emptied again at the end of its turn, so the next one has to open the hook
    // on its own.
    for (int setting : {setting_provuser, setting_provuser2, setting_provuser3, setting_provuser5, setting_provuser6,
                        setting_provuser9}) {
        SCOPED_TRACE(s(setting_name(setting)));
        ctrl_write_setting(setting, str("x"));
        rps_resync_macs();
        EXPECT_EQ(calls().size(), 2u);  // reset and the world's device
        calls().clear();
        ctrl_write_setting(setting, str());
    }
    ctrl_write_setting(setting_provuser7, str("x"));  // not one of them
    rps_resync_macs();
    EXPECT_TRUE(calls().empty());
}
