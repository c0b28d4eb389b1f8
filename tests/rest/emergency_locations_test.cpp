// The emergency locations of a domain on the world of rest_fixture.h: the
// list with its default and its one user, changes only to the domain's own
// rows, the extensions' effective locations, the assignment of a location,
// the order of the reports to the script (recorded), and the system-wide
// synchronisation.
#include "rest/emergency_locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rest_fixture.h"
#include "system/automatic_reboot.h"
#include "web/classic/account_forms.h"

namespace {

// The script's reports, with the answer sent so far when each arrived.
struct report {
    // Three parts joined by blanks: the domain, the operation and a row id. The id is the
    // location's for "add" and "delete", but the account's for "assign".
    std::string event;
    // Holds what sent() gave at the moment of the call; the order test also stores "stored" or
    // "gone" here when it looks at the row instead.
    std::string answered;
};
// A function-local static, so that the hooks below can reach the list without capturing the
// fixture. It outlives each test, hence the clearing in SetUp.
std::vector<report>& reports() {
    static std::vector<report> r;
    return r;
}
int& syncs() {
    static int n = 0;
    return n;
}

// Installs recording hooks in the process-wide service tables on top of the base world, and takes
// them out again before that world is torn down.
class emergency_locations : public rest_world {
protected:
    // Row ids, created anew for each test: home belongs to the domain under test, foreign to the
    // other one and serves as the row that must stay out of reach.
    int32_t home = 0, foreign = 0;

    void SetUp() override {
        rest_world::SetUp();
        reports().clear();
        syncs() = 0;
        account_form_services_to_install().js_location_change = [](int32_t in, const str& operation, int32_t id) {
            reports().push_back({std::to_string(in) + " " + std::string(operation.view()) + " " + std::to_string(id),
                                 sent()});
        };
        reboot_services_to_install().sync_emergency_numbers = [] { ++syncs(); };
        // This timestamp differs from the 1700000000 that a POST writes, so the list test can tell
        // a row left alone from one stored through the handler.
        home = row(table_id::locations, {{"domain", std::to_string(domain)}, {"name", "Head office"},
                                         {"city", "Boston"}, {"timestamp", "1600000000"}});
        foreign = row(table_id::locations, {{"domain", std::to_string(other)}, {"name", "Elsewhere"}});
        bind_session(session_level_domain_admin, 0, domain);
    }
    void TearDown() override {
        // The service tables outlive the fixture; a hook left in place would go on recording
        // during whatever test runs next.
        account_form_services_to_install().js_location_change = nullptr;
        reboot_services_to_install().sync_emergency_numbers = nullptr;
        rest_world::TearDown();
    }
    // The domain argument is fixed, so a test reaches the refusal for a strange domain by binding
    // another session. Answers read as status, type and body joined by blanks; "404  " ends in two
    // blanks because type and body are empty.
    std::string locations(const char* method, const std::string& body, const std::string& query = "") {
        rest_domain_locations(*c, domain, str(method), cell(body), cell(query));
        return queued_answer();
    }
    std::string location(const char* method, const std::string& body) {
        rest_domain_location(*c, domain, str(method), cell(body));
        return queued_answer();
    }
    static std::string cell_of(table_id t, int32_t r, const char* column) {
        return std::string(memory_table(t).get(r, str(column)).view());
    }
    static std::string user_location(int32_t account) { return cell_of(table_id::users, account, "location"); }
    std::string default_location() const { return cell_of(table_id::domains, domain, "default_location"); }
    std::string id(int32_t r) const { return std::to_string(r); }
};

TEST_F(emergency_locations, changes_touch_only_the_domains_rows_and_active_must_be_the_text_true) {
    EXPECT_EQ(locations("POST", R"({"name":"Annex","active":true})"), "200 application/json true");
    // last() names the new row only as long as nothing else is inserted into the table, so it is
    // read straight after the POST.
    const int32_t annex = memory_table(table_id::locations).last();
    EXPECT_EQ(cell_of(table_id::locations, annex, "domain"), id(domain));
    EXPECT_EQ(cell_of(table_id::locations, annex, "timestamp"), "1700000000");
    EXPECT_EQ(default_location(), "") << "JSON true leaves the default";
    // The id in the query turns the POST into a change of that row. Fields are taken one by one:
    // the numeric name is skipped while street and active from the same body take effect.
    EXPECT_EQ(locations("POST", R"({"street":"Main St 1","active":"true","name":7})", "id=" + id(home)),
              "200 application/json true");
    EXPECT_EQ(default_location(), id(home));
    EXPECT_EQ(cell_of(table_id::locations, home, "name"), "Head office") << "a number is no text";
    EXPECT_EQ(cell_of(table_id::locations, home, "street"), "Main St 1");

    log_capture log(log_category::webserver, 4);
    // Another domain's row, a row that does not exist, a deletion without an id and an unsupported
    // method. The body sent with each carries a name and "active", so a write that slipped through
    // would show in the foreign name or the default checked below.
    const std::pair<const char*, std::string> refused[] = {
        {"POST", "id=" + id(foreign)}, {"POST", "id=999"}, {"DELETE", "id=" + id(foreign)}, {"DELETE", ""},
        {"PUT", ""},
    };
    for (const auto& [method, query] : refused)
        EXPECT_EQ(locations(method, R"({"name":"Taken","active":"true"})", query), "404  ") << method << query;
    // Valid JSON, but an array and not an object.
    EXPECT_EQ(locations("POST", "[1]"), "404  ");
    EXPECT_EQ(cell_of(table_id::locations, foreign, "name"), "Elsewhere");
    EXPECT_EQ(default_location(), id(home));
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
    // The session now belongs to the other domain while the calls still name the first one; that
    // is a 403, unlike the 404 for a foreign row.
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(locations("GET", ""), "403  ");
    EXPECT_EQ(location("GET", ""), "403  ");
}

TEST_F(emergency_locations, the_list_names_the_one_user_and_the_default) {
    EXPECT_EQ(locations("POST", R"({"name":"Lab","user":"41"})"), "200 application/json true");
    const int32_t lab = memory_table(table_id::locations).last();
    EXPECT_EQ(user_location(a41), id(lab)) << "a posted user of the domain gets the location";
    // The location is still created and answered with true; only the assignment is dropped, as the
    // user lies outside the domain.
    EXPECT_EQ(locations("POST", R"({"name":"Nobody","user":"40@other.example"})"), "200 application/json true");
    EXPECT_EQ(user_location(o40), "");
    // Accounts 40 and 42 both get the head office. With two users there is no single one to name,
    // so its "user" is expected empty, while Lab with only 41 shows "41".
    memory_table(table_id::users).set(a40, str("location"), str(home, 0), db_write::none);
    const int32_t a42 = extension(domain, "42");
    memory_table(table_id::users).set(a42, str("location"), str(home, 0), db_write::none);
    // Written straight to the domain row, so "active" in the list has to come from comparing each
    // location with this column.
    memory_table(table_id::domains).set(domain, str("default_location"), str(lab, 0), db_write::none);
    const std::string answer = locations("GET", "");
    // The timestamp is a bare number and "active" a JSON boolean here, although a POST takes
    // "active" only as text.
    EXPECT_NE(answer.find(R"({"id":")" + id(home) +
                          R"(","name":"Head office","user":"","comment":"","street":"","apartment":"","city":"Boston",)"
                          R"("state":"","zip":"","country":"","latitude":"","longitude":"","timestamp":1600000000,)"
                          R"("active":false})"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(R"("name":"Lab","user":"41",)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("timestamp":1700000000,"active":true})"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Elsewhere"), std::string::npos) << answer;
}

TEST_F(emergency_locations, extensions_show_their_own_or_the_default_location) {
    memory_table(table_id::domains).set(domain, str("default_location"), str(home, 0), db_write::none);
    // A foreign location, an unknown user and an unknown location are each refused before anything
    // is reported, which the empty list below confirms.
    EXPECT_EQ(location("POST", R"({"user":"41","loc":")" + id(foreign) + R"("})"), "404  ") << "another domain's row";
    EXPECT_EQ(location("POST", R"({"user":"49","loc":""})"), "404  ");
    EXPECT_EQ(location("POST", R"({"user":"40","loc":"777"})"), "404  ");
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(locations("POST", R"({"name":"Annex"})"), "200 application/json true");
    const int32_t annex = memory_table(table_id::locations).last();
    // PUT works here just as POST does, whereas the handler for the locations themselves refuses
    // it.
    EXPECT_EQ(location("PUT", R"({"user":"41","loc":")" + id(annex) + R"("})"), "200 application/json {}");
    EXPECT_EQ(user_location(a41), id(annex));
    // Old data naming another domain's row shows nothing of it.
    memory_table(table_id::users).set(a40, str("location"), str(foreign, 0), db_write::none);
    // Extension 40 keeps the foreign id as its locid, but with empty texts and timestamp 0. The
    // "locations" array offers the domain's two rows and leaves the foreign one out.
    const std::string list = location("GET", "");
    EXPECT_EQ(list, "200 application/json {\"extensions\":[" +
                        std::string(R"({"user":"40","locid":")") + id(foreign) +
                        R"(","locname":"","comment":"","street":"","apartment":"","city":"","state":"","country":"",)"
                        R"("latitude":"","longitude":"","timestamp":0},)"
                        R"({"user":"41","locid":")" + id(annex) +
                        R"(","locname":"Annex","comment":"","street":"","apartment":"","city":"","state":"",)"
                        R"("country":"","latitude":"","longitude":"","timestamp":1700000000}],"locations":[{"id":")" +
                        id(home) + R"(","name":"Head office"},{"id":")" + id(annex) + R"(","name":"Annex"}]})");
    // An empty "loc" falls back to the default; deleting the default keeps
    // its id with empty texts.
    EXPECT_EQ(location("POST", R"({"user":"41","loc":""})"), "200 application/json {}");
    EXPECT_NE(location("GET", "").find(R"({"user":"41","locid":")" + id(home) + R"(","locname":"Head office")"),
              std::string::npos);
    EXPECT_EQ(locations("DELETE", "", "id=" + id(home)), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::locations).exists(home));
    // The deletion does not reset the domain's default, so the column now names a missing row and
    // readers must cope with that.
    EXPECT_EQ(default_location(), id(home));
    EXPECT_NE(location("GET", "").find(R"({"user":"41","locid":")" + id(home) + R"(","locname":"","comment":"")"),
              std::string::npos);
}

// "add" after the store, "delete" before the row goes, "assign" after the
// answer.
TEST_F(emergency_locations, the_script_hears_of_each_change_in_order) {
    EXPECT_EQ(locations("POST", R"({"name":"Annex","user":"40"})"), "200 application/json true");
    const int32_t annex = memory_table(table_id::locations).last();
    // One POST with a user yields two reports: first the new location's id, then the id of the
    // account it was assigned to.
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].event, id(domain) + " add " + id(annex));
    EXPECT_EQ(reports()[1].event, id(domain) + " assign " + id(a40));
    reports().clear();
    // Replaces the fixture's hook to ask whether the row still exists when the report arrives;
    // TearDown clears whichever hook is installed last.
    account_form_services_to_install().js_location_change = [](int32_t in, const str& operation, int32_t id) {
        reports().push_back({std::to_string(in) + " " + std::string(operation.view()) + " " + std::to_string(id),
                             memory_table(table_id::locations).exists(id) ? "stored" : "gone"});
    };
    EXPECT_EQ(locations("DELETE", "", "id=" + id(annex)), "200 application/json true");
    ASSERT_EQ(reports().size(), 1u);
    // "stored" shows that the script can still read the location while it handles the deletion.
    EXPECT_EQ(reports()[0].event + " " + reports()[0].answered, id(domain) + " delete " + id(annex) + " stored");
    reports().clear();
    account_form_services_to_install().js_location_change = [](int32_t in, const str& operation, int32_t id) {
        reports().push_back({std::to_string(in) + " " + std::string(operation.view()) + " " + std::to_string(id),
                             sent()});
    };
    // Called without the helper, since what counts is the answer as the hook saw it. The location
    // "0" is accepted and reported, unlike the unknown 777 above.
    rest_domain_location(*c, domain, str("POST"), str(R"({"user":"41","loc":"0"})"));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].event, id(domain) + " assign " + id(a41));
    // The blank line ends the HTTP headers and {} is the whole body, so the complete answer was
    // out before the report.
    EXPECT_NE(reports()[0].answered.find("\r\n\r\n{}"), std::string::npos) << "the answer went first";
}

TEST_F(emergency_locations, the_system_synchronisation_needs_sync_and_a_system_administrator) {
    log_capture log(log_category::webserver, 4);
    // Goes through the router with the domain administrator's session from SetUp; the calls after
    // it reach the handler directly.
    EXPECT_EQ(route_answer("/rest/system/location", "GET"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_system_admin, 0, 0);
    rest_system_location(*c, str("GET"), str(), str("sync=1"));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    EXPECT_EQ(syncs(), 1);
    // A missing and an empty sync are refused alike; the parameter needs a value.
    for (const char* query : {"", "sync="}) {
        rest_system_location(*c, str("GET"), str(), str(query));
        EXPECT_EQ(queued_answer(), "404  ") << query;
    }
    rest_system_location(*c, str("POST"), str(), str("sync=1"));
    EXPECT_EQ(queued_answer(), "404  ");
    // Still one: none of the refused calls started a synchronisation.
    EXPECT_EQ(syncs(), 1);
    EXPECT_NE(log.text().find("REST: Unsupported call for system admins"), std::string::npos);
}

}  // namespace
