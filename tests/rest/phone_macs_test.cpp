// The phone list of a domain on the world of rest_fixture.h: the list and
// the single view (password only for a system administrator), changes of
// one phone, its removal with the withdrawal at the makers' services, and
// phones of another domain left as they are.
#include "rest/phone_macs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/mac_account_index.h"
#include "provisioning/rps_registration.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

// Holds one text per call of the fake maker script, such as "sub 0004F2000001". SetUp empties it
// for each test.
std::vector<std::string>& rps_calls() {
    static std::vector<std::string> c;
    return c;
}

// Three phones cover the cases: "desk" has its columns filled and two extensions, "bare" has only
// an address, and "foreign" lies in the other domain. Tests compare against these starting values,
// so a change here alters the expected lists below.
class phone_macs : public rest_world {
protected:
    int32_t desk = 0, bare = 0, foreign = 0;

    void SetUp() override {
        rest_world::SetUp();
        rps_calls().clear();
        rps_script_services_to_install().js_rps = [](const str& op, const str& mac, const str&, int32_t, int32_t) {
            rps_calls().push_back(std::string(op.view()) + " " + std::string(mac.view()));
        };
        // The removal test expects its withdrawal call with this setting filled; TearDown empties
        // it again.
        ctrl_write_setting(setting_provuser4, str("maker-account"));
        // The phone's "templ" column holds the id of this row, while the listing is expected to
        // show the name "Reception".
        const int32_t templ = row(table_id::btmpl, {{"name", "Reception"}, {"domain", std::to_string(domain)}});
        // The ids are parted by two blanks on purpose of the check: the listing must still give
        // exactly "40" and "41", without an empty extension between them.
        desk = phone("0004f2000001", domain, std::to_string(a40) + "  " + std::to_string(a41));
        macs().set(desk, str("templ"), str(templ, 0), db_write::none);
        macs().set(desk, str("pass"), str("secret1"), db_write::none);
        macs().set(desk, str("buttons"), str("<keys/>"), db_write::none);
        macs().set(desk, str("vendor"), str("Polycom"), db_write::none);
        bare = phone("0004f2000002", domain, "");
        foreign = phone("0004f2000003", other, std::to_string(o40));
        macs().set(foreign, str("vendor"), str("Yealink"), db_write::none);
    }
    void TearDown() override {
        rps_script_services_to_install().js_rps = nullptr;
        ctrl_write_setting(setting_provuser4, str());
        rest_world::TearDown();
    }
    static db_table& macs() { return memory_table(table_id::macs); }
    static int32_t phone(const char* mac, int32_t in, const std::string& users) {
        const int32_t r = row(table_id::macs, {{"adr", mac}, {"domain", std::to_string(in)}, {"user", users}});
        // Writing the row does not fill the index here, so the change from no users to these is
        // reported to it. Without this the removal test would find nothing in the index to begin
        // with.
        update_mac_account_index(r, str(), str(users.data(), static_cast<int>(users.size())));
        return r;
    }
    // The request is for the first domain whatever session is bound, so binding another session is
    // enough to test a refusal.
    std::string request(const char* method, const char* body, const char* query = "") {
        rest_domain_macs(*c, domain, str(method), str(body), str(query));
        return queued_answer();
    }
    static std::string column(int32_t r, const char* name) { return std::string(macs().get(r, str(name)).view()); }
};

// The opening brace is left out so that a test can put the password member in front. The keys'
// text itself is not listed; "buttons" only says whether there is any.
constexpr const char* desk_members =
    R"("address":"0004f2000001","extensions":["40","41"],"template":"Reception","vendor":"Polycom","model":"","version":"","rps":"","buttons":true})";
constexpr const char* bare_members =
    R"("address":"0004f2000002","extensions":[],"template":"","vendor":"","model":"","version":"","rps":"","buttons":false})";

TEST_F(phone_macs, the_password_is_shown_to_a_system_administrator_only) {
    bind_session(session_level_domain_admin, 0, domain);
    const std::string list = std::string("200 application/json [{") + desk_members + ",{" + bare_members + "]";
    EXPECT_EQ(request("GET", "", ""), list);
    // For a domain administrator "adr" does not narrow the answer: the whole list comes back,
    // without passwords. The same query from a system administrator below gives one object.
    EXPECT_EQ(request("GET", "", "adr=0004f2000001"), list);
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(request("GET", "", "adr=0004f2000001"),
              std::string(R"(200 application/json {"password":"secret1",)") + desk_members);
    EXPECT_EQ(request("GET", "", "adr=0004f2009999"), "404  ");
}

TEST_F(phone_macs, a_new_password_is_random_and_the_texts_change_only_as_strings) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(request("POST", R"({"mac":"0004f2000001","password":true})"), "200 application/json true");
    const std::string first = column(desk, "pass");
    // The value is made by the server, as the request carries only "true". It must have 16
    // characters from digits and lower case letters, and a second request must give a different
    // one.
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << first;
    EXPECT_EQ(request("POST", R"({"mac":"0004f2000001","password":true})"), "200 application/json true");
    EXPECT_NE(column(desk, "pass"), first);
    // The number for "vendor" is passed over while the two strings are stored, and the answer is
    // true. With the number alone nothing changes and the answer is false.
    EXPECT_EQ(request("POST", R"({"mac":"0004f2000001","vendor":7,"model":"VVX 450","rps":"x"})"),
              "200 application/json true");
    EXPECT_EQ(column(desk, "vendor") + "|" + column(desk, "model") + "|" + column(desk, "rps"), "Polycom|VVX 450|x");
    EXPECT_EQ(request("POST", R"({"mac":"0004f2000001","vendor":7})"), "200 application/json false");
    EXPECT_TRUE(rps_calls().empty());
}

TEST_F(phone_macs, a_removed_phone_leaves_the_index_and_the_makers_services) {
    bind_session(session_level_domain_admin, 0, domain);
    // A "password" of false removes the phone even though the body also has a vendor to set.
    EXPECT_EQ(request("POST", R"({"mac":"0004f2000001","password":false,"vendor":"Snom"})"), "200 application/json true");
    EXPECT_FALSE(macs().exists(desk));
    // Both extensions of the row must lose it in the index, or they would keep pointing at a
    // removed row.
    EXPECT_FALSE(macs_of_account(a40).contains(desk));
    EXPECT_FALSE(macs_of_account(a41).contains(desk));
    // The row keeps its address in lower case, but the script gets it in upper case, and exactly
    // once.
    EXPECT_EQ(rps_calls(), (std::vector<std::string>{"sub 0004F2000001"}));
}

// A phone of another domain, and bodies that name no phone, change nothing.
TEST_F(phone_macs, requests_naming_no_phone_of_the_domain_answer_false) {
    bind_session(session_level_domain_admin, 0, domain);
    log_capture log(log_category::webserver, 4);
    // In turn: removing and changing the other domain's phone, the address of "bare" in upper
    // case, which does not match its lower case row, no address, a number as address, and a body
    // that is no JSON.
    const char* bodies[] = {
        R"({"mac":"0004f2000003","password":false})", R"({"mac":"0004f2000003","vendor":"Snom","password":true})",
        R"({"mac":"0004F2000002","vendor":"Snom"})",  R"({"vendor":"Snom"})",
        R"({"mac":2,"vendor":"Snom"})",               "mac=0004f2000002",
    };
    for (const char* body : bodies) EXPECT_EQ(request("POST", body), "200 application/json false") << body;
    EXPECT_TRUE(macs().exists(foreign));
    EXPECT_EQ(column(foreign, "vendor"), "Yealink");
    EXPECT_EQ(column(foreign, "pass"), "");
    EXPECT_EQ(column(bare, "vendor"), "");
    EXPECT_TRUE(rps_calls().empty());
    // The address is valid this time, so it is the method that is refused.
    EXPECT_EQ(request("PUT", R"({"mac":"0004f2000002"})"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(request("GET", ""), "403  ");
}

}  // namespace
