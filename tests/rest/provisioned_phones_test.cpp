// The provisioned-phone list on the world of rest_fixture.h: seen phones
// with a vendor, their bindings and registrations; binding a MAC (stored
// upper case without colons) to an extension, joining the domain's row,
// replacing doubled rows, refusing another tenant's MAC, opening the
// extension for plug-and-play and announcing the MAC (recorded).
#include "rest/provisioned_phones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_settings.h"
#include "accounts/device_registrations.h"
#include "accounts/mac_account_index.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "provisioning/new_devices.h"
#include "provisioning/rps_registration.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

// Filled by the fake maker script in the order of the calls, so a test can check how many were
// made and the first one's text.
std::vector<std::string>& rps_calls() {
    static std::vector<std::string> c;
    return c;
}

// The seen phones, the registrations and the script hook are shared by the whole process. They are
// therefore reset both before and after each test. The session starts as an administrator of the
// first domain.
class provisioned_phones : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        reset_new_devices_for_test();
        reset_device_registrations();
        rps_calls().clear();
        rps_script_services_to_install().js_rps = [](const str& op, const str& mac, const str&, int32_t, int32_t) {
            rps_calls().push_back(std::string(op.view()) + " " + std::string(mac.view()));
        };
        setting(setting_provuser4, "maker-account");
        bind_session(session_level_domain_admin, 0, domain);
    }
    void TearDown() override {
        rps_script_services_to_install().js_rps = nullptr;
        reset_new_devices_for_test();
        reset_device_registrations();
        rest_world::TearDown();
    }
    std::string request(const char* method, const std::string& body) {
        rest_system_prov_phones(*c, str(method), cell(body));
        return queued_answer();
    }
    // Only address, domain and extension vary. The fixed version "66" differs from the "66.85" of
    // the seen phones, which shows where a listed version comes from.
    std::string bind(const std::string& mac, const char* extension, const char* in = "pbx.example") {
        return request("POST", R"({"mac":")" + mac + R"(","domain":")" + in + R"(","extension":")" + extension +
                                   R"(","vendor":"Yealink","model":"T46S","version":"66","pin":"1234"})");
    }
    static db_table& macs() { return memory_table(table_id::macs); }
    static std::string column(int32_t r, const char* name) { return std::string(macs().get(r, str(name)).view()); }
    // Minutes from now until the extension's plug-and-play ends.
    static int64_t pnp_minutes(int32_t account) {
        // The setting holds the end as hexadecimal nanoseconds. The division drops the started
        // minute and the 1 adds it back: a moment after opening for 10 minutes, 9 full minutes are
        // left, which gives 10.
        const uint64_t end = hex_to_u64(get_account_setting(account, str("pnp_open")));
        return static_cast<int64_t>(end - clock_ns()) / 60000000000ll + 1;
    }
};

constexpr const char* yes = "200 application/json true";
constexpr const char* no = "200 application/json false";

TEST_F(provisioned_phones, the_list_shows_seen_phones_with_a_vendor_and_their_bindings) {
    sip_device_seen(str("127.0.0.1"), str("000C29AB12CD"), str("Yealink"), str("T46S"), str("66.85"));
    // Without a vendor this phone must be missing from the list below.
    sip_device_seen(str("127.0.0.2"), str("000C29AB12CE"), str(), str("T46S"), str("66.85"));
    // A domain administrator may not read the list, though the same session may bind a phone in
    // the next line.
    EXPECT_EQ(route_answer("/rest/system/prov_phones", "GET"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(bind("00:0c:29:ab:12:cd", "41"), yes);
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(request("GET", ""),
              R"(200 application/json [{"vendor":"Yealink","model":"T46S","version":"66.85","mac":"000C29AB12CD",)"
              R"("ip":"127.0.0.1","hostname":"","vci":"","assigned":["41@pbx.example"],"provisional":false}])");
    // A registration noted for the address is what turns "provisional" from false to true.
    note_device_registration(str("000C29AB12CD"), str("call-1"), str("Yealink"), ip_adr(), 60);
    EXPECT_NE(request("GET", "").find(R"("provisional":true})"), std::string::npos);
    // Switching the setting off empties the list for good: the phones do not return when it is on
    // again.
    setting(setting_list_new_macs, "false");
    EXPECT_EQ(request("GET", ""), "200 application/json []");
    setting(setting_list_new_macs, "true");
    EXPECT_EQ(request("GET", ""), "200 application/json []") << "the list was emptied";
}

TEST_F(provisioned_phones, a_binding_joins_the_domains_row_and_opens_the_extension) {
    // A duration of 0 does not mean closed: the extension is expected to be open for 10 minutes.
    setting(setting_pnp_duration, "0");
    EXPECT_EQ(bind("00:0c:29:ab:12:cd", "41"), yes);
    const int32_t r = macs().find(str("adr"), str("000C29AB12CD"));
    ASSERT_GT(r, 0);
    const std::string pass = column(r, "pass");
    EXPECT_EQ(pass.size(), 16u);
    EXPECT_EQ(pass.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << pass;
    EXPECT_EQ(column(r, "user") + "|" + column(r, "domain") + "|" + column(r, "macpin") + "|" + column(r, "vendor"),
              std::to_string(a41) + "|" + std::to_string(domain) + "|1234|Yealink");
    EXPECT_TRUE(macs_of_account(a41).contains(r));
    EXPECT_EQ(pnp_minutes(a41), 10);
    setting(setting_pnp_duration, "30");
    // The address is now in lower case without colons and must still find the same row, so
    // extension 40 joins it. The next call binds 41 again, which must not list it twice.
    EXPECT_EQ(bind("000c29ab12cd", "40"), yes);
    EXPECT_EQ(bind("000C29AB12CD", "41"), yes);
    EXPECT_EQ(macs().select(str("adr"), str("000C29AB12CD")).size(), 1u);
    const std::vector<std::string> ids{std::to_string(a40), std::to_string(a41)};
    // Extension 41 was bound first, yet the smaller id comes first.
    EXPECT_EQ(column(r, "user"), std::min(ids[0], ids[1]) + " " + std::max(ids[0], ids[1]));
    // Joining keeps the password, so a phone already set up with it goes on working.
    EXPECT_EQ(column(r, "pass"), pass);
    EXPECT_EQ(pnp_minutes(a40), 30);
    // Each of the three bindings announces the address, including the repeated one.
    EXPECT_EQ(rps_calls().size(), 3u);
    EXPECT_EQ(rps_calls()[0], "add 000C29AB12CD");
    // Two rows of one MAC end as one fresh row of the new account.
    const int32_t twin = row(table_id::macs, {{"adr", "000C29AB12CD"}, {"domain", std::to_string(domain)},
                                              {"user", std::to_string(a40)}});
    EXPECT_EQ(bind("000C29AB12CD", "41"), yes);
    // Neither old row survives: the new one has its own id and password and only extension 41.
    // Extension 40, which was in both old rows, loses the phone, and the index must drop the old
    // row too.
    const id_set rows = macs().select(str("adr"), str("000C29AB12CD"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows.contains(r));
    EXPECT_FALSE(rows.contains(twin));
    EXPECT_EQ(column(*rows.begin(), "user"), std::to_string(a41));
    EXPECT_NE(column(*rows.begin(), "pass"), pass);
    EXPECT_FALSE(macs_of_account(a40).contains(r));
}

TEST_F(provisioned_phones, another_tenants_mac_and_bad_requests_change_nothing) {
    const int32_t theirs = row(table_id::macs, {{"adr", "000C29AB12CD"}, {"domain", std::to_string(other)},
                                                {"user", std::to_string(o40)}});
    log_capture log(log_category::webserver, 4);
    // The domain administrator is told only that another tenant has the address; the log names
    // that tenant when a system administrator tries.
    EXPECT_EQ(bind("00:0c:29:ab:12:cd", "41"), no);
    EXPECT_NE(log.text().find("MAC 000C29AB12CD is already used in another tenant"), std::string::npos);
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(bind("000C29AB12CD", "41"), no);
    EXPECT_NE(log.text().find("MAC 000C29AB12CD is already used in tenant other.example"), std::string::npos);
    EXPECT_EQ(column(theirs, "user"), std::to_string(o40));
    // A malformed address answers false, but an empty one, an unknown extension and an unknown
    // domain answer true. The table size below shows that none of them stored a row, so true is no
    // proof of a binding.
    EXPECT_EQ(bind("12:34", "41"), no);
    EXPECT_EQ(bind("", "41"), yes);
    EXPECT_EQ(bind("000C29AB12CE", "49"), yes);
    EXPECT_EQ(bind("000C29AB12CE", "41", "nowhere.example"), yes);
    EXPECT_EQ(macs().size(), 1u);
    EXPECT_TRUE(rps_calls().empty());
    // The body names the first domain, which this administrator does not manage, so the call is
    // refused outright instead of answered with false.
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(bind("000C29AB12CE", "41"), "403  ");
    EXPECT_EQ(request("DELETE", ""), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
}

}  // namespace
