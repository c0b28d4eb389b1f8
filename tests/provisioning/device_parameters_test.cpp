// The values a template reads for a device, in the order of their sources,
// the pairing window, group expansion and the multicast paging values.
#include "provisioning/device_parameters.h"

#include <gtest/gtest.h>

#include "device_world.h"
#include "system/process.h"

namespace {

struct device_parameter : device_world {};

// Most names are read for extension 40, some for no account at all (0). Later lines change single
// parameters and read again, so their order matters: the version is first the product's own, then
// the one set among the parameters.
TEST_F(device_parameter, sources_in_their_order) {
    reload_pnp_definitions(0, str("<plug-and-play><file name=\"f\"><vendor>V</vendor>"
                                  "<parameter name=\"tz\"><value>+1</value><display>Zone</display></parameter>"
                                  "<parameter name=\"lang\"><value>en</value></parameter>"
                                  "</file></plug-and-play>"));
    // Three sources now offer "lang": the definition says "en", the domain "de" and extension 41
    // "fr". The most specific one wins, so 40 reads "de" and 41 reads "fr".
    row(table_id::pnp_parms, {{"name", "lang"}, {"domain", std::to_string(domain)}, {"value", "de"}});
    row(table_id::pnp_parms, {{"name", "lang"}, {"user", std::to_string(a41)}, {"value", "fr"}});
    ctrl_write_setting(setting_max_ring_duration, str("60"));
    // Given a value so that the empty result expected for "pnp_description" below cannot be
    // explained by an unset setting.
    ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
    parameters[str("user-agent")] = str("Acme T46");
    parameters[str("rps")] = str();
    set(table_id::extensions, kind_row(a40), "pnp_open", "x");
    set(table_id::domains, domain, "display", "The PBX");
    struct value_case {
        const char* name;
        int32_t account;  // -1: extension 40
        const char* value;
    } cases[] = {
        {"\"abc\"", -1, "abc"},
        {"\"a\\\"b\"", -1, "a\"b"},
        {"\"", -1, ""},
        {"user-agent", -1, "Acme T46"},
        {"rps", -1, ""},
        {"tz", -1, "+1"},
        {"lang", -1, "de"},
        {"lang", 0, "de"},
        {"active", 0, "false"},
        {"active", -1, "true"},
        {"account", -1, "40"},
        {"account", 0, ""},
        {"provisional", -1, "false"},
        {"MAX_RING_DURATION", -1, "60"},
        {"pnp_description", -1, ""},
        {"pnp_open", -1, "x"},
        {"type", -1, "extensions"},
        {"display", 0, "The PBX"},
        {"no-such-thing", -1, ""},
    };
    for (const value_case& c : cases) EXPECT_EQ(s(get(c.name, c.account)), c.value) << c.name;
    EXPECT_EQ(s(get("lang", a41)), "fr");
    EXPECT_EQ(s(get("version")), product_version());
    parameters[str("version")] = str("1.2.3");
    EXPECT_EQ(s(get("version")), "1.2.3");
    parameters[str("rps")] = str("yes");
    EXPECT_EQ(s(get("rps")), "1");
    parameters[str("ip")] = str("\xc0\xa8\x01\x0a");
    EXPECT_EQ(s(get("ip")), "192.168.1.10");
    // Four bytes, eleven zeros and a final one make the 16 bytes of an IPv6 address. The zeros are
    // added by count because a literal without a length would end at the first of them.
    parameters[str("ip")] = str("\x20\x01\x0d\xb8", 4) + str(static_cast<unsigned char>(0), 11) + str("\x01");
    EXPECT_EQ(s(get("ip")), "[2001:db8::1]");
    parameters[str("mac")] = str("000000000000");
    EXPECT_EQ(s(get("provisional")), "true");
    EXPECT_EQ(s(get("pairing")), "false");
    parameters.erase(str("host"));
    EXPECT_EQ(s(get("provision_has_cert")), "false");
    EXPECT_TRUE(is_secret_device_parameter(str("password")));
    EXPECT_TRUE(is_secret_device_parameter(str("pass")));
    EXPECT_FALSE(is_secret_device_parameter(str("display")));
}

// An image is found only by category and resolution together. The domain's image has no version
// and reads as "0"; the one that belongs to extension 40 reads as "7" there and as empty for 41.
TEST_F(device_parameter, background_images_and_pairing_windows) {
    row(table_id::images, {{"domain", std::to_string(domain)}, {"category", "bg"}, {"resolution", "480x272"}});
    row(table_id::images,
        {{"user", std::to_string(a40)}, {"category", "bg"}, {"resolution", "800x480"}, {"version", "7"}});
    EXPECT_EQ(s(get("bgimage:bg")), "");
    EXPECT_EQ(s(get("bgimage:bg:480x272")), "0");
    EXPECT_EQ(s(get("bgimage:bg:800x480")), "7");
    EXPECT_EQ(s(get("bgimage:bg:800x480", a41)), "");

    use_hand_clock();
    EXPECT_EQ(s(get("pairing")), "false");
    // Writes the end of the pairing window into extension 41 as hexadecimal nanoseconds, relative
    // to the hand clock. The sum is done in signed numbers so that a negative offset gives a
    // moment in the past.
    auto open_until = [&](int64_t offset_ns) {
        uint64_t end = static_cast<uint64_t>(static_cast<int64_t>(hand_clock_ns.load()) + offset_ns);
        set(table_id::extensions, kind_row(a41), "pnp_open", std::string(u64_to_hex(end).view()));
    };
    open_until(60000000000);
    EXPECT_EQ(s(get("pairing")), "true");
    EXPECT_TRUE(pairing_open(device));
    open_until(-400000000);  // less than half a second ago: still open
    EXPECT_TRUE(pairing_open(device));
    open_until(-2000000000);
    EXPECT_FALSE(pairing_open(device));
}

TEST_F(device_parameter, groups_expand_to_extensions_and_multicast_values) {
    int32_t a42 = extension(domain, "42");
    group("70", "hoots", table_id::hoots,
          {{"ext", "40 41"}, {"mode", "multicast"}, {"ip", "224.0.1.75:5000"}, {"display", "Floor"}});
    group("71", "hoots", table_id::hoots, {{"ext", "42"}, {"mode", "unicast"}});
    group("72", "hoots", table_id::hoots, {{"ext", "42 70"}, {"mode", "multicast"}, {"ip", "224.0.1.76:6000"}});
    group("73", "hoots", table_id::hoots, {{"ext", "40"}, {"record", "trigger"}});
    group("80", "hunts", table_id::hunts, {{"st1_ext", "42"}, {"st3_ext", "73 80"}});
    // The last argument limits how deep groups are opened. At 0 the group 70 adds nothing and only
    // 40 remains; at 1 it yields 40 and 41.
    EXPECT_EQ(expand_account_list(domain, str("40  70"), 0).size(), 1);
    EXPECT_EQ(expand_account_list(domain, str("70"), 1).size(), 2);
    EXPECT_EQ(expand_account_list(domain, str("73"), 3).size(), 0);
    // Only 42 comes out: 73 contributes nobody, as the line above shows, the group's mention of
    // itself must not loop, and the unknown name is skipped.
    id_set hunt = expand_account_list(domain, str("80 nobody"), 3);
    EXPECT_EQ(hunt.size(), 1);
    EXPECT_TRUE(hunt.contains(a42));
    ctrl_write_setting(setting_packet_size, str("20"));
    // The first number picks a multicast group and the second the part of it: address, port, both,
    // packet size, display name or group number. Extension 40 reaches group 72 only through 70,
    // which is nested in it.
    struct multicast_case {
        int32_t n, selector;
        const char* value;
    } cases[] = {{0, 0, "224.0.1.75"}, {0, 1, "5000"}, {0, 2, "224.0.1.75:5000"}, {0, 3, "20"},
                 {0, 4, "Floor"},      {0, 5, "70"},   {1, 0, "224.0.1.76"},      {2, 0, "none"}};
    for (const multicast_case& c : cases)
        EXPECT_EQ(s(multicast_paging_value(a40, c.n, c.selector, str("none"))), c.value) << c.n << c.selector;
    // Not a member of the first group: the default, though a member of the second.
    EXPECT_EQ(s(multicast_paging_value(a42, 0, 0, str("none"))), "none");
    // Positions count the domain's multicast groups, not those the account belongs to: 70 is 0 and
    // 72 is 1 for everyone, and the unicast group 71 takes no position.
    EXPECT_EQ(s(multicast_paging_value(a42, 1, 0, str("none"))), "224.0.1.76");
}

}  // namespace
