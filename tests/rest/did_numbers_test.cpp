// The DIDs of the system and of a domain on the world of rest_fixture.h:
// numbers stored in their normal form and refused when any alias holds
// them, "delete" matching the stored form only, the caller ID set only by
// the right kind of "outbound", assignment that keeps an account left
// without alias, the policies of the domain list, the domain
// administrator's rights, and the trunks sent again (counted).
#include "rest/did_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/user_creation.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

// The count lives outside the fixture object because the hook that raises it captures nothing. It
// is returned by reference so that the hook can increment it and SetUp can put it back to zero.
int& trunk_setups() {
    static int n = 0;
    return n;
}

// Two entrances lead to the DIDs: system() for the whole system and domain_did() for one domain.
// Both call the handler directly under the session the test has bound and give back the queued
// answer as one text of status, type and body. What was stored is then read from the tables, not
// from the answer.
class did_numbers : public rest_world {
protected:
    // One trunk in each of the two domains, made afresh for each test; the foreign one serves to
    // show what a domain may not use.
    int32_t trunk = 0, foreign_trunk = 0;

    void SetUp() override {
        rest_world::SetUp();
        // The static outlives a test, so without this reset an expected count such as 1 would
        // depend on the tests run before it.
        trunk_setups() = 0;
        // The hook counts calls and ignores its argument: the tests show how often trunks are
        // sent, not which trunk.
        user_creation_services_to_install().setup_trunk = [](int32_t) { ++trunk_setups(); };
        trunk = row(table_id::trunks, {{"domain", std::to_string(domain)}, {"name", "Provider"}});
        foreign_trunk = row(table_id::trunks, {{"domain", std::to_string(other)}, {"name", "Theirs"}});
    }
    void TearDown() override {
        user_creation_services_to_install().setup_trunk = nullptr;
        rest_world::TearDown();
    }
    // No route is passed here, so the tests bind a system administrator before calling it; how the
    // route turns other sessions away is checked with route_answer in the last test.
    std::string system(const char* method, const std::string& body) {
        rest_system_did(*c, str(method), cell(body));
        return queued_answer();
    }
    std::string domain_did(const char* method, const std::string& body) {
        rest_domain_did(*c, domain, str(method), cell(body));
        return queued_answer();
    }
    // The search is by name alone, across all domains. The tests take a result above zero as found
    // and anything else as absent.
    static int32_t did_row(const char* name) { return memory_table(table_id::user_alias).find(str("name"), str(name)); }
    static std::string column(table_id t, int32_t r, const char* name) {
        return std::string(memory_table(t).get(r, str(name)).view());
    }
    // The arguments go into the JSON unescaped, and `more` must bring its own leading comma:
    // add("+1", "40", R"(,"outbound":true)") posts
    // {"cmd":"add","did":"+1","user":"40","outbound":true}.
    std::string add(const std::string& did, const std::string& user, const std::string& more = "") {
        return domain_did("POST", R"({"cmd":"add","did":")" + did + R"(","user":")" + user + "\"" + more + "}");
    }
};

// A request that is understood but not carried out still has status 200, with false as its body. A
// 403 or 404 has neither type nor body, which leaves the two blanks at the end of "404  ".
constexpr const char* yes = "200 application/json true";
constexpr const char* no = "200 application/json false";

TEST_F(did_numbers, numbers_are_stored_normalised_and_never_twice) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(add("+1 (212) 555-0100", "41", R"(,"trunk":")" + std::to_string(trunk) + "\""), yes);
    const int32_t r = did_row("+12125550100");
    // An ASSERT, because the reads below need a real row.
    ASSERT_GT(r, 0);
    // The text as typed stays in "display", while the name loses blanks, brackets and hyphen: "+1
    // (212) 555-0100" becomes "+12125550100".
    EXPECT_EQ(column(table_id::user_alias, r, "display"), "+1 (212) 555-0100");
    EXPECT_EQ(column(table_id::user_alias, r, "user"), std::to_string(a41));
    EXPECT_EQ(column(table_id::user_alias, r, "type"), "did");
    EXPECT_EQ(trunk_setups(), 1);
    // Taken after the one successful add, so that the same count further down proves that no
    // refused add left a row behind.
    const int32_t before = static_cast<int32_t>(memory_table(table_id::user_alias).size());
    // Equal after normalising, an extension's name, another domain's trunk.
    for (const char* did : {"+12125550100", "+1.212.555/0100", "40"}) EXPECT_EQ(add(did, "40"), no) << did;
    // The number itself is free here, so the refusal can come from the trunk alone.
    EXPECT_EQ(add("+12125550199", "40", R"(,"trunk":")" + std::to_string(foreign_trunk) + "\""), no);
    bind_session(session_level_system_admin, 0, 0);
    // The system's resource has no domain of its own, so "dom" names it; the check for a number
    // already held applies here too.
    EXPECT_EQ(system("POST", R"({"cmd":"add","did":"+12125550100","dom":")" + std::to_string(domain) + "\"}"), no);
    EXPECT_EQ(static_cast<int32_t>(memory_table(table_id::user_alias).size()), before);
    EXPECT_EQ(trunk_setups(), 1);
    // "delete" finds the stored form only.
    EXPECT_EQ(system("POST", R"({"cmd":"delete","did":"+1 (212) 555-0100"})"), "404  ");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(domain_did("POST", R"({"cmd":"delete","did":"+1 (212) 555-0100"})"), no);
    EXPECT_EQ(domain_did("POST", R"({"cmd":"delete","did":"+12125550100"})"), yes);
    EXPECT_LE(did_row("+12125550100"), 0);
    // The deletion that succeeded sent the trunks a second time; the two that found nothing did
    // not count.
    EXPECT_EQ(trunk_setups(), 2);
}

TEST_F(did_numbers, outbound_is_the_text_true_on_add_and_json_true_on_assign) {
    bind_session(session_level_domain_admin, 0, domain);
    // The DID is stored either way; a JSON true merely fails to set the caller ID on "add", where
    // the text "true" is wanted.
    EXPECT_EQ(add("+12125550101", "40", R"(,"outbound":true)"), yes);
    EXPECT_EQ(column(table_id::users, a40, "ani"), "");
    EXPECT_EQ(add("+12125550102", "40", R"(,"outbound":"true")"), yes);
    EXPECT_EQ(column(table_id::users, a40, "ani"), "+12125550102");
    // No account of the domain, none at all, or another domain's: false,
    // no row, no trunks sent.
    const int setups = trunk_setups();
    // The same number can be tried three times because no round stores it. The last name belongs
    // to a real account, but in the other domain.
    for (const char* user : {"49", "", "40@other.example"}) {
        EXPECT_EQ(add("+12125550103", user), no) << user;
        EXPECT_LE(did_row("+12125550103"), 0) << user;
    }
    EXPECT_EQ(trunk_setups(), setups);
    // Both assignments answer true, the second even though 41 already holds the DID; the kind of
    // "outbound" decides about the caller ID alone.
    EXPECT_EQ(domain_did("POST", R"({"cmd":"assign","did":"+12125550101","assign":"41","outbound":"true"})"), yes);
    EXPECT_EQ(column(table_id::users, a41, "ani"), "");
    EXPECT_EQ(domain_did("POST", R"({"cmd":"assign","did":"+12125550101","assign":"41","outbound":true})"), yes);
    EXPECT_EQ(column(table_id::users, a41, "ani"), "+12125550101");
    EXPECT_EQ(trunk_setups(), setups) << "assign sends no trunks";
    EXPECT_EQ(domain_did("POST", R"({"cmd":"assign","did":"+12125550101","assign":"49"})"), no);
    // An unknown command answers false here, where the system's resource answers 404.
    EXPECT_EQ(domain_did("POST", R"({"cmd":"frob"})"), no);
    // Deleting the DID clears the caller ID that named it.
    EXPECT_EQ(domain_did("POST", R"({"cmd":"delete","did":"+12125550102"})"), yes);
    EXPECT_EQ(column(table_id::users, a40, "ani"), "");
}

TEST_F(did_numbers, an_account_left_without_alias_stays_on_reassignment) {
    bind_session(session_level_system_admin, 0, 0);
    const std::string dom = std::to_string(domain);
    // On the system's resource PUT adds like POST, and "user" is the account's number, not a name
    // such as "41".
    EXPECT_EQ(system("PUT", R"({"cmd":"add","did":"+12125550110","dom":")" + dom + R"(","user":")" +
                                std::to_string(a41) + R"(","outbound":"true","text":"t","comment":"c"})"),
              yes);
    // The row number is kept to show later that an assignment changes this same row instead of
    // making a new one.
    const int32_t r = did_row("+12125550110");
    EXPECT_EQ(column(table_id::user_alias, r, "user"), std::to_string(a41));
    EXPECT_EQ(column(table_id::user_alias, r, "comment"), "c");
    EXPECT_EQ(column(table_id::users, a41, "ani"), "+12125550110");
    // Another domain's account: an unassigned DID.
    EXPECT_EQ(system("POST", R"({"cmd":"add","did":"+12125550111","dom":")" + dom + R"(","user":")" +
                                 std::to_string(o40) + "\"}"),
              yes);
    EXPECT_EQ(column(table_id::user_alias, did_row("+12125550111"), "user"), "");
    // 41 keeps only the DID as alias; moving the DID away leaves 41 in place.
    memory_table(table_id::user_alias).delete_row(memory_table(table_id::user_alias).find2(
        str("name"), str("41"), str("domain"), str(domain, 0)));
    EXPECT_EQ(domain_did("POST", R"({"cmd":"assign","did":"+12125550110","assign":"40"})"), yes);
    EXPECT_TRUE(memory_table(table_id::users).exists(a41));
    EXPECT_EQ(column(table_id::user_alias, r, "user"), std::to_string(a40));
    const std::string list = system("GET", "");
    // The first "ani" is empty although the number was set as 41's caller ID: the row now names
    // 40, and the assignment carried no "outbound".
    EXPECT_EQ(list, "200 application/json [{\"did\":\"+12125550110\",\"name\":\"+12125550110\",\"dom\":\"" + dom +
                        R"(","user":")" + std::to_string(a40) +
                        R"(","ani":"","trunk":"","text":"t","comment":"c"},{"did":"+12125550111","name":"+12125550111","dom":")" +
                        dom + R"(","user":"","ani":"","trunk":"","text":"","comment":""}])");
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(system("POST", R"({"cmd":"frob"})"), "404  ");
    EXPECT_EQ(system("DELETE", ""), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported cmd or DID not found."), std::string::npos);
    EXPECT_EQ(domain_did("PUT", R"({"cmd":"add","did":"+12125550112","user":"40"})"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain DID"), std::string::npos);
}

TEST_F(did_numbers, the_policy_chooses_the_rows_and_hides_other_domains_accounts) {
    // Rows are written straight into the table, past the checks of "add", which would refuse such
    // mixtures of domain and trunk. A trunk of 0 is stored as the text "0" and is answered so.
    auto alias = [&](const char* name, int32_t in, int32_t account, int32_t on) {
        return row(table_id::user_alias, {{"name", name}, {"display", name}, {"domain", std::to_string(in)},
                                          {"user", std::to_string(account)}, {"trunk", std::to_string(on)},
                                          {"type", "did"}});
    };
    // The foreign account gets a caller ID so that the empty "ani" expected below shows a value
    // held back, not one that was missing.
    memory_table(table_id::users).set(o40, str("ani"), str("+4930100"), db_write::none);
    alias("+4930100", other, o40, foreign_trunk);
    alias("+4930200", other, o40, trunk);
    alias("+12125550120", domain, a40, 0);
    bind_session(session_level_domain_admin, 0, domain);
    const std::string own = R"({"did":"+12125550120","name":"+12125550120","user":")" + std::to_string(a40) +
                            R"(","ani":"","trunk":"0"})";
    const std::string hidden = R"({"did":"+4930100","name":"+4930100","user":"","ani":"","trunk":")" +
                               std::to_string(foreign_trunk) + "\"}";
    const std::string on_ours =
        R"({"did":"+4930200","name":"+4930200","user":"","ani":"","trunk":")" + std::to_string(trunk) + "\"}";
    EXPECT_EQ(domain_did("GET", ""), R"(200 application/json {"policy":"","numbers":[)" + own + "]}");
    setting(setting_didr, "system");
    EXPECT_EQ(domain_did("GET", ""),
              R"(200 application/json {"policy":"system","numbers":[)" + hidden + "," + on_ours + "," + own + "]}");
    // The domain's own policy goes before the system's, which is still "system". Under "trunk" the
    // domain's own DID drops out, as its trunk is 0, and the foreign DID on the domain's trunk
    // remains.
    memory_table(table_id::domains).set(domain, str("didr"), str("trunk"), db_write::none);
    EXPECT_EQ(domain_did("GET", ""), R"(200 application/json {"policy":"trunk","numbers":[)" + on_ours + "]}");
    // The DID still names the deleted trunk's number, but that no longer counts as a trunk of the
    // domain.
    memory_table(table_id::trunks).delete_row(trunk);
    EXPECT_EQ(domain_did("GET", ""), R"(200 application/json {"policy":"trunk","numbers":[]})");
}

TEST_F(did_numbers, rights_of_users_and_domain_administrators) {
    // With this setting a domain administrator loses adding and deleting but can still read the
    // list.
    setting(setting_ani_dom_admin, "false");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(add("+12125550130", "40"), "403  ");
    EXPECT_EQ(domain_did("POST", R"({"cmd":"delete","did":"+12125550130"})"), "403  ");
    // Called without the helper because the raw headers are wanted here, not the shortened answer.
    rest_domain_did(*c, domain, str("POST"), str(R"({"cmd":"delete","did":"x"})"));
    EXPECT_EQ(sent().find("Cache-Control"), std::string::npos) << sent();
    // Cleared by hand so that the next answer is read by itself.
    sent().clear();
    EXPECT_EQ(domain_did("GET", "").substr(0, 3), "200");
    EXPECT_EQ(route_answer("/rest/system/did", "GET"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(add("+12125550130", "40"), yes);
    EXPECT_EQ(domain_did("POST", R"({"cmd":"delete","did":"+12125550130"})"), yes);
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(domain_did("GET", ""), "403  ");
    EXPECT_EQ(route_answer("/rest/system/did", "GET"), "HTTP/1.1 403 Permission Denied");
}

}  // namespace
