// A domain's extensions, registrations and phones over verified HTTPS with
// curl against the server program: the extension table's paging table over
// 25 extensions, contacts added by hand and the ones refused, the domain's
// registration summary without a choice, the phones by MAC address with a
// renewed provisioning password, check-sync and the resynchronisation, and
// who of another domain is refused.
#include <gtest/gtest.h>

#include <string>

#include "accounts/domain_creation.h"
#include "accounts/account_lookup.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

// 23 more extensions in "pbx.example" (25 with 40 and 41; "2", "10" and
// "100" among them, 101 keeps no phones), its administrator "boss", a
// phone of each domain, and "other.example" with its administrator
// "boss2"; 40's web password is "web-40".
void phone_rows(int32_t domain, int32_t a40, int32_t) {
    for (const char* name : {"2", "10", "100"}) real_call_extension(domain, name, "secret-x");
    for (int n = 101; n <= 120; ++n) real_call_extension(domain, std::to_string(n).c_str(), "secret-x");
    set_extension_column(find_account(domain, str("101")), "euse", "noreg");
    set_extension_column(a40, "web_pass", "web-40");
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss2", other, "boss2-pw");
    db_table& macs = memory_table(table_id::macs);
    for (const auto& [mac, d] : {std::pair{"0004f2000001", domain}, std::pair{"0004f2000009", other}}) {
        const int32_t row = macs.new_row(false);
        macs.set(row, str("adr"), str(mac), db_write::none);
        macs.set(row, str("domain"), str(d, 0), db_write::notify);
    }
}

size_t items(const std::string& answer) {
    return json_value(str(answer.data(), static_cast<int>(answer.size()))).items().size();
}

class domain_phones : public rest_over_https {};

}  // namespace

TEST_F(domain_phones, extensions_registrations_and_phones_of_a_domain) {
    ASSERT_NO_FATAL_FAILURE(start_server("domain_phones", phone_rows));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("boss2", "boss2@other.example", "boss2-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    const std::string d = "/rest/domain/pbx.example/";

    // The extension table.
    const std::string list = d + "extensions";
    EXPECT_EQ(as("boss", "GET", list + "?size=0"), "25");
    EXPECT_EQ(as("boss", "GET", list + "?size=0&account=40"), "25");
    EXPECT_EQ(items(as("boss", "GET", list)), 25u);
    EXPECT_EQ(as("boss", "GET", list + "?page=2"), "[]");
    EXPECT_EQ(as("boss", "GET", list + "?size=x"), "[]");
    EXPECT_EQ(items(as("boss", "GET", list + "?size=-3")), 25u);
    const std::string first = as("boss", "GET", list + "?page=0&size=3");
    const size_t at10 = first.find("\"name\":\"10\""), at100 = first.find("\"name\":\"100\""),
                 at101 = first.find("\"name\":\"101\"");
    EXPECT_TRUE(at10 < at100 && at100 < at101 && at101 != std::string::npos) << first;
    EXPECT_EQ(items(as("boss", "GET", list + "?page=9&size=3")), 1u);
    EXPECT_EQ(as("boss", "GET", list + "?page=10&size=3"), "[]");
    EXPECT_EQ(items(as("boss", "GET", list + "?account=40&page=3&size=5")), 1u);
    EXPECT_EQ(status("boss2", "GET", list), "403 0");
    EXPECT_EQ(status("u40", "GET", list), "403 0");

    // Contacts by hand.
    const std::string mine = "/rest/user/40@pbx.example/registration";
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"sip:desk@127.0.0.1:5099"})"), "true");
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"sip:desk@127.0.0.1:5098","event":"Dialog"})"), "true");
    EXPECT_EQ(as("u40", "POST", mine, R"({"adr":"file:/x"})"), "false");
    EXPECT_EQ(as("u40", "POST", mine, "{\"adr\":\"sip:a@b\\r\\nVia: x\"}"), "false");
    const std::string contacts = as("u40", "GET", mine);
    EXPECT_NE(contacts.find(R"("event":"REGISTER","to":"40","adr":"","contact":"sip:desk@127.0.0.1:5099","user-agent":"","duration":""})"),
              std::string::npos) << contacts;
    EXPECT_NE(contacts.find(R"("event":"dialog")"), std::string::npos) << contacts;
    EXPECT_EQ(items(contacts), 2u) << contacts;
    EXPECT_EQ(status("boss", "POST", "/rest/user/101@pbx.example/registration", R"({"adr":"sip:x@127.0.0.1"})"),
              "404 0");
    EXPECT_EQ(status("boss2", "GET", mine), "403 0");

    // The summary of no chosen extension.
    EXPECT_EQ(as("boss", "GET", d + "reghist?duration=60"), R"({"registered":true,"extensions":{}})");
    EXPECT_EQ(status("boss2", "GET", "/rest/user/40@pbx.example/reghist?format=raw"), "403 0");

    // Phones: a new password, shown to the system administrator only; the
    // other domain's phone stays.
    EXPECT_EQ(as("boss", "POST", d + "macs", R"({"mac":"0004f2000001","password":true,"vendor":"Snom"})"), "true");
    EXPECT_EQ(as("boss", "POST", d + "macs", R"({"mac":"0004f2000009","password":false})"), "false");
    const std::string listed = as("boss", "GET", d + "macs?adr=0004f2000001");
    EXPECT_EQ(listed.find("password"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("vendor":"Snom")"), std::string::npos) << listed;
    const std::string single = as("sys", "GET", d + "macs?adr=0004f2000001");
    const json_value phone(str(single.data(), static_cast<int>(single.size())));
    EXPECT_EQ(phone.get_string(str("password")).length(), 16) << single;
    EXPECT_EQ(status("sys", "GET", d + "macs?adr=0004f2000009").substr(0, 3), "200");
    EXPECT_EQ(status("sys", "GET", d + "macs?adr=0004f20000ff"), "404 0");

    // Check-sync and the resynchronisation.
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/check-sync?reboot=1"), "true");
    EXPECT_EQ(as("boss", "GET", d + "check-sync"), "true");
    EXPECT_EQ(as("boss", "POST", d + "syncrpc"), "true");
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/syncrpc"), "true");
    EXPECT_EQ(as("sys", "POST", "/rest/system/syncrpc"), "true");
    EXPECT_EQ(status("boss", "GET", d + "syncrpc"), "404 0");
    EXPECT_EQ(status("boss2", "POST", d + "syncrpc"), "403 0");
    EXPECT_EQ(status("boss", "POST", "/rest/system/syncrpc"), "403 0");
}
