// The list of new devices as the DHCP monitor, HTTP provisioning requests
// and ua-profile subscriptions fill it: which datagrams list a device and
// with what, expiry by lease or after 7 days on the hand clock, the cap of
// 256 entries, the model script's answers (fakes here), the provisioning
// URL sent to a subscribing device, and the {"prov":"true"} frame to every
// WebSocket client on each change.
#include "provisioning/new_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "apps/notices/notice_services.h"
#include "channel/item_tags.h"
#include "core/encoding.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/device_models.h"
#include "provisioning/dhcp_monitor.h"
#include "provisioning/tftp_device_lookup.h"
#include "system/registry.h"

namespace {

const str yealink_mac("\x00\x15\x65\x12\x34\x56", 6);

std::vector<std::pair<int32_t, std::string>>& frames() {
    static std::vector<std::pair<int32_t, std::string>> f;
    return f;
}
int& dhcp_script_calls() {
    static int n = 0;
    return n;
}
int& sip_script_calls() {
    static int n = 0;
    return n;
}

std::string opt(int code, const std::string& value) {
    return std::string(1, static_cast<char>(code)) + std::string(1, static_cast<char>(value.size())) + value;
}
std::string type(int t) { return opt(53, std::string(1, static_cast<char>(t))); }
std::string lease(uint32_t s) {
    return opt(
        51, {static_cast<char>(s >> 24), static_cast<char>(s >> 16), static_cast<char>(s >> 8), static_cast<char>(s)});
}
const std::string address_50 = opt(50, std::string("\xc0\xa8\x01\x32", 4));  // 192.168.1.50

// A BOOTP request of an Ethernet client with the options after the cookie.
str dhcp(const std::string& options, const str& mac = yealink_mac, const std::string& ciaddr = std::string(4, '\0'),
         const std::string& cookie = std::string("\x63\x82\x53\x63", 4)) {
    std::string p = {1, 1, 6, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    p += ciaddr + std::string(12, '\0');
    p += std::string(mac.view()) + std::string(16 - mac.length(), '\0');
    p += std::string(192, '\0') + cookie + options + "\xff";
    return str(p.data(), static_cast<int>(p.size()));
}

// The model script's answer for a file whose name begins with the MAC: a
// Yealink without a template.
tftp_script_answer yealink_file(const str& name) {
    tftp_script_answer a;
    a.vendor = str("Yealink");
    a.model = str("T46S");
    a.version = str("66.85");
    a.mac = name.left(12);
    return a;
}

str mac_bytes(int i) {
    std::string m = {0, 0x0b, static_cast<char>(0x82), 0, static_cast<char>(i >> 8), static_cast<char>(i)};
    return str(m.data(), 6);
}

struct new_devices_test : ::testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        use_hand_clock();
        reset_new_devices_for_test();
        frames().clear();
        dhcp_script_calls() = sip_script_calls() = 0;
        notice_services& web = notice_services_to_install();
        tftp_script_services_to_install().js_get_vendor_model_tftp = [](const str& name, const str&,
                                                                        tftp_script_answer& out) {
            out = yealink_file(name);
            return true;
        };
        web.websocket_clients = [] { return std::vector<web_client>{{3, 0, str()}, {8, 40, str()}}; };
        web.send_websocket_text = [](int32_t c, const str& text) {
            frames().emplace_back(c, std::string(text.view()));
        };
        device_model_services& script = device_model_services_to_install();
        script.js_get_vendor_model_dhcp = [](const str& mac, const str& vci, const str& host, const str& address,
                                             device_model& out) {
            ++dhcp_script_calls();
            if (vci.empty()) return false;
            out = device_model{vci, host, mac + str(" ") + address};
            return true;
        };
        script.js_get_vendor_model_http = [](const str&, const str& agent, device_model& out) {
            if (agent.left(7) != "Yealink") return false;
            out = device_model{str("Yealink"), str("T46S"), str("66.85")};
            return true;
        };
        script.js_get_vendor_model_sip = [](const str& vendor, const str&, const str&, const str&,
                                            sip_device_model& out) {
            ++sip_script_calls();
            if (vendor != "Polycom") return false;
            out.device = device_model{str("Polycom"), str("VVX 411"), str("6.4")};
            out.url = str("http://{http}/{mac}.cfg?at={ip}&v={vendor/none}");
            out.notify = vendor_notifies;
            return true;
        };
    }
    void TearDown() override {
        reset_new_devices_for_test();
        notice_services_to_install() = notice_services();
        device_model_services_to_install() = device_model_services();
        tftp_script_services_to_install() = tftp_script_services();
    }
    static const new_device* entry(const str& mac) {
        auto it = new_devices().find(mac);
        return it == new_devices().end() ? nullptr : &it->second;
    }
    static std::string text(const str& s) { return std::string(s.view()); }
    // The device's "macs" row with its model.
    static void macs_row(const char* mac, const char* vendor, const char* model, const char* version) {
        db_table& macs = memory_table(table_id::macs);
        if (macs.find(str("adr"), str(mac))) return;
        int row = macs.new_row(false);
        for (auto [column, value] : {std::pair{"adr", mac}, {"vendor", vendor}, {"model", model}, {"version", version}})
            macs.set(row, str(column), str(value), db_write::none);
    }
    static inline bool vendor_notifies = false;
};

}  // namespace

// The DISCOVER, replies, other hardware, missing cookie or address, short
// datagrams and other message types are dropped without a trace.
TEST_F(new_devices_test, datagrams_that_list_nothing) {
    struct {
        const char* name;
        str packet;
    } cases[] = {
        {"discover", dhcp(type(1) + address_50 + lease(3600))},
        {"no address", dhcp(type(3) + lease(3600))},
        {"no magic cookie",
         dhcp(type(3) + address_50, yealink_mac, std::string(4, '\0'), std::string("\x63\x82\x53\x00", 4))},
        {"offer type", dhcp(type(2) + address_50)},
        {"decline type", dhcp(type(4) + address_50)},
        {"no message type", dhcp(address_50)},
        {"short", dhcp(type(3) + address_50).left(239)},
        {"reply", str("\x02") + dhcp(type(3) + address_50).mid(1)},
        {"token ring", str("\x01\x06") + dhcp(type(3) + address_50).mid(2)},
        {"empty", str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dhcp_receive(c.packet, ip_adr());
        EXPECT_TRUE(new_devices().empty());
        EXPECT_TRUE(frames().empty());
    }
}

// After the DISCOVER the REQUEST lists the phone with the requested address,
// host name and vendor class (their final NUL removed) and the script's
// model, expiring with the lease; each change tells both clients.
TEST_F(new_devices_test, a_request_lists_the_device_until_its_lease_ends) {
    dhcp_receive(dhcp(type(1) + opt(12, "SIP-T46S")), ip_adr());
    dhcp_receive(dhcp(type(3) + address_50 + opt(12, std::string("SIP-T46S\0", 9)) +
                      opt(60, std::string("yealink\0", 8)) + lease(3600)),
                 ip_adr());
    const new_device* e = entry(yealink_mac);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(ip_bytes_to_string(e->ip, false)), "192.168.1.50");
    EXPECT_EQ(text(e->hostname), "SIP-T46S");
    EXPECT_EQ(text(e->vci), "yealink");
    EXPECT_EQ(text(e->vendor), "yealink");
    EXPECT_EQ(text(e->version), "001565123456 192.168.1.50");
    EXPECT_EQ(seconds_until_timeout(e->expiry), 3600);
    EXPECT_TRUE(is_new_device(yealink_mac));
    std::vector<std::pair<int32_t, std::string>> both = {{3, "{\"prov\":\"true\"}"}, {8, "{\"prov\":\"true\"}"}};
    EXPECT_EQ(frames(), both);
    run_clock_s(http_thread_queue, 3599);
    EXPECT_TRUE(is_new_device(yealink_mac));
    run_clock_s(http_thread_queue, 1);
    EXPECT_FALSE(is_new_device(yealink_mac));
    EXPECT_EQ(frames().size(), 4u);
}

// An INFORM from a configured address with only the product class of
// option 125 (enterprise 3561), after pads: that class is the vendor class.
TEST_F(new_devices_test, the_product_class_stands_in_for_the_vendor_class) {
    std::string vivso =
        std::string("\x00\x00\x0d\xe9", 4) + std::string(1, 13) + opt(1, "x") + opt(3, std::string("GXP2170\0", 8));
    dhcp_receive(
        dhcp(type(8) + std::string(2, '\0') + opt(125, vivso), yealink_mac, std::string("\x0a\x00\x00\x07", 4)),
        ip_adr());
    const new_device* e = entry(yealink_mac);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(e->vci), "GXP2170");
    EXPECT_EQ(text(ip_bytes_to_string(e->ip, false)), "10.0.0.7");
    EXPECT_FALSE(e->expiry.is_armed());  // no lease time: no expiry
}

// A renewal re-arms the expiry and changes nothing else; a lease of 0
// lists without expiry; a "macs" row names the model without the script.
TEST_F(new_devices_test, renewals_zero_leases_and_known_models) {
    macs_row("001565123456", "Yealink", "T46S", "66.85.0.5");
    dhcp_receive(dhcp(type(3) + address_50 + opt(12, "desk") + lease(0)), ip_adr());
    const new_device* e = entry(yealink_mac);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->expiry.is_armed());
    EXPECT_EQ(text(e->vendor + str("/") + e->model + str("/") + e->version), "Yealink/T46S/66.85.0.5");
    EXPECT_EQ(dhcp_script_calls(), 0);
    dhcp_receive(dhcp(type(3) + opt(50, std::string("\x0a\x00\x00\x09", 4)) + opt(12, "other") + lease(7200)),
                 ip_adr());
    EXPECT_EQ(seconds_until_timeout(e->expiry), 7200);
    EXPECT_EQ(text(e->hostname), "desk");
    EXPECT_EQ(text(ip_bytes_to_string(e->ip, false)), "192.168.1.50");
    EXPECT_EQ(frames().size(), 2u);  // the renewal told nobody
}

// HTTP: listed for 7 days when the script names a vendor, never with an
// empty User-Agent, an unknown vendor or the MAC of zeros.
TEST_F(new_devices_test, http_requests_list_devices_the_script_knows) {
    remember_new_device(str("001565123456"), str(), str("\x7f\0\0\x01", 4));
    remember_new_device(str("001565123456"), str("Unknown/1.0"), str("\x7f\0\0\x01", 4));
    remember_new_device(str("000000000000"), str("Yealink SIP-T46S"), str("\x7f\0\0\x01", 4));
    EXPECT_TRUE(new_devices().empty());
    remember_new_device(str("001565123456"), str("Yealink SIP-T46S"), str("\x7f\0\0\x01", 4));
    const new_device* e = entry(yealink_mac);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(seconds_until_timeout(e->expiry), 604800);
    str vendor, model, version;
    EXPECT_TRUE(new_device_lookup(str("001565123456"), vendor, model, version));
    EXPECT_EQ(text(vendor + str(" ") + model + str(" ") + version), "Yealink T46S 66.85");
    EXPECT_FALSE(new_device_lookup(str("001565123457"), vendor, model, version));
    forget_new_device(yealink_mac);
    EXPECT_TRUE(new_devices().empty());
    EXPECT_EQ(frames().size(), 4u);
}

// SIP: the script is asked once per device; its URL, expanded for the
// device, ends the subscription unless the MAC has a "macs" row and the
// script did not ask to notify.
TEST_F(new_devices_test, a_subscribing_device_is_sent_the_scripts_url) {
    poster_capture::capture<srv_command::soap_terminate_subscription>();
    poster_capture::drain();
    sip_device_seen(str("127.0.0.1"), str("0004F2ABCDEF"), str("Polycom"), str("VVX"), str("6.1"));
    sip_device_seen(str("127.0.0.1"), str("0004F2ABCDEF"), str("Polycom"), str("VVX"), str("6.1"));
    EXPECT_EQ(sip_script_calls(), 1);
    const new_device* e = entry(hex_decode(str("0004F2ABCDEF")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(e->model), "VVX 411");
    EXPECT_EQ(seconds_until_timeout(e->expiry), 604800);
    std::vector<posted_command> sent = poster_capture::drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at(msg_tag::url), "http://127.0.0.1/0004F2ABCDEF.cfg?at=127.0.0.1&v={vendor/none}");
    EXPECT_EQ(sent[0].at(msg_tag::device_mac), "0004F2ABCDEF");
    // An assigned device gets no URL unless the script says notify.
    for (bool notify : {false, true}) {
        reset_new_devices_for_test();
        vendor_notifies = notify;
        macs_row("0004F2ABCDEF", "", "", "");
        sip_device_seen(str("127.0.0.1"), str("0004F2ABCDEF"), str("Polycom"), str("VVX"), str("6.1"));
        EXPECT_EQ(poster_capture::drain().size(), notify ? 1u : 0u) << notify;
    }
    vendor_notifies = false;
    // A vendor the script does not know is listed with its own values.
    sip_device_seen(str("127.0.0.1"), str("001565ABCDEF"), str("Snom"), str("D785"), str("10.1"));
    EXPECT_EQ(text(entry(hex_decode(str("001565ABCDEF")))->model), "D785");
    EXPECT_TRUE(poster_capture::drain().empty());
}

// TFTP and FTP file requests: the script names the device from the file
// name "<mac>.<template or none>[.show]".  A device without a template, or
// with one and the show flag, is listed with its address for 7 days; one
// the script has a template for, the MAC of zeros and a failed script are
// not.  The caller gets the MAC and the template in every case.
TEST_F(new_devices_test, file_requests_list_devices_without_a_file) {
    tftp_script_services_to_install().js_get_vendor_model_tftp = [](const str& name, const str&,
                                                                    tftp_script_answer& out) {
        if (name.left(4) == "fail") return false;
        out = yealink_file(name);
        if (name.mid(13).left(4) != "none") out.answer = str("mac={mac}");
        out.show = name.ends_with(str(".show"));
        return true;
    };
    const str address("\x0a\0\0\x21", 4);
    struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"001565123456.cfg", false},
        {"000000000000.none", false},
        {"fail01234567.none", false},
        {"001565123457.none", true},
        {"001565ABCDEF.cfg.show", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        str mac = str(c.name).left(12);
        tftp_lookup_result found = tftp_device_lookup(str(c.name), str(), address);
        EXPECT_EQ(text(found.mac), mac == "fail01234567" ? "" : text(mac));
        const new_device* e = entry(hex_decode(mac));
        ASSERT_EQ(e != nullptr, c.listed);
        if (!e) continue;
        EXPECT_EQ(text(ip_bytes_to_string(e->ip, false)), "10.0.0.33");
        EXPECT_EQ(text(e->vendor + str(" ") + e->model + str(" ") + e->version), "Yealink T46S 66.85");
        EXPECT_EQ(seconds_until_timeout(e->expiry), 604800);
    }
    EXPECT_EQ(new_devices().size(), 2u);
    EXPECT_EQ(frames().size(), 4u);  // two listings, two clients each
}

// With 256 devices no path lists or refreshes one; a DHCP renewal of a
// listed device still re-arms its expiry.  list_new_macs "false" stops all.
TEST_F(new_devices_test, a_full_list_refuses_new_devices) {
    for (int i = 0; i < 256; ++i) dhcp_receive(dhcp(type(3) + address_50 + lease(60), mac_bytes(i)), ip_adr());
    ASSERT_EQ(new_devices().size(), 256u);
    dhcp_receive(dhcp(type(3) + address_50 + opt(60, "yealink")), ip_adr());
    remember_new_device(str("001565123456"), str("Yealink SIP-T46S"), str("\x7f\0\0\x01", 4));
    sip_device_seen(str("127.0.0.1"), str("001565123456"), str("Polycom"), str("VVX"), str("6.1"));
    tftp_device_lookup(str("001565123456.cfg"), str(), str("\x7f\0\0\x01", 4));
    EXPECT_FALSE(is_new_device(yealink_mac));
    str listed = hex_encode(mac_bytes(7), true);
    remember_new_device(listed, str("Yealink SIP-T46S"), str("\x7f\0\0\x01", 4));
    EXPECT_EQ(seconds_until_timeout(entry(mac_bytes(7))->expiry), 60);
    dhcp_receive(dhcp(type(3) + address_50 + lease(900), mac_bytes(7)), ip_adr());
    EXPECT_EQ(seconds_until_timeout(entry(mac_bytes(7))->expiry), 900);
    EXPECT_EQ(new_devices().size(), 256u);

    reset_new_devices_for_test();
    ctrl_write_setting(setting_list_new_macs, str("false"));
    dhcp_receive(dhcp(type(3) + address_50 + opt(60, "yealink")), ip_adr());
    remember_new_device(str("001565123456"), str("Yealink SIP-T46S"), str("\x7f\0\0\x01", 4));
    sip_device_seen(str("127.0.0.1"), str("001565123456"), str("Polycom"), str("VVX"), str("6.1"));
    tftp_device_lookup(str("001565123456.cfg"), str(), str("\x7f\0\0\x01", 4));
    EXPECT_TRUE(new_devices().empty());
}
