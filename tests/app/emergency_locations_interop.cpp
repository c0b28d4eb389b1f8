// Emergency locations and numbers in the server program, over verified
// HTTPS with curl: extensions given the same address through their
// settings share one location, the domain's location resource tells
// eani.js of the assignment, the system administrator's synchronisation
// raises the web request limit and reports the emergency numbers, and a
// deleted account's location is revoked.
#include <gtest/gtest.h>

#include <string>

#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

int32_t extension_41 = 0;

// "boss" administers "pbx.example"; 41 has an emergency number.  The
// domain's location "Depot" is 42's own, and an extension of
// "other.example" names its id too (a number typed into a user's form).
void location_rows(int32_t domain, int32_t, int32_t a41) {
    add_admin_row("boss", domain, "boss-pw");
    db_table& locations = memory_table(table_id::locations);
    const int32_t depot = locations.new_row(false);
    locations.set(depot, str("domain"), str(domain, 0), db_write::none);
    locations.set(depot, str("name"), str("Depot"), db_write::notify);
    db_table& users = memory_table(table_id::users);
    users.set(real_call_extension(domain, "42", "secret42"), str("location"), str(depot, 0), db_write::notify);
    create_domain({str("other.example")});
    const int32_t other = real_call_extension(find_domain_exact(str("other.example")), "40", "secret-o40");
    users.set(other, str("location"), str(depot, 0), db_write::notify);
    extension_41 = a41;
    set_extension_column(a41, "eani", "+19785550141");
    store_system_file(str("eani.js"),
                      str("system.eani = function (d, a, n) { console.log(1, 'EANI ' + d + '|' + a + '|' + n); };\n"
                          "system.location = function (o) { console.log(1, 'LOCATION ' + JSON.stringify(o)); };\n"),
                      access_tier::super_admin);
}

class emergency_locations : public rest_over_https {};

}  // namespace

TEST_F(emergency_locations, locations_and_numbers_reach_the_provider_script) {
    ASSERT_NO_FATAL_FAILURE(start_server("emergency_locations", location_rows,
                                         "<log_event_script>5</log_event_script>"
                                         "<location_provider>https://provider.invalid</location_provider>"
                                         "<max_web_requests>1</max_web_requests>"));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    const std::string address =
        R"({"table":"users","settings":[{"name":"name","value":"Office"},{"name":"street","value":"1 Main St"},)"
        R"({"name":"city","value":"Boston"}]})";
    for (const char* account : {"40", "41"})
        EXPECT_EQ(as("boss", "POST", std::string("/rest/domain/pbx.example/account/") + account + "/user_settings",
                     address),
                  "{}");
    const std::string listed = as("boss", "GET", "/rest/domain/pbx.example/locations");
    ASSERT_EQ(listed.find("\"street\":\"1 Main St\""), listed.rfind("\"street\":\"1 Main St\"")) << listed;
    EXPECT_NE(listed.find(R"("name":"Depot","user":"42")"), std::string::npos) << "the domain's only holder" << listed;
    const size_t id_at = listed.rfind("{\"id\":\"", listed.find("\"street\":\"1 Main St\""));
    ASSERT_NE(id_at, std::string::npos) << listed;
    const std::string id = listed.substr(id_at + 7, listed.find('"', id_at + 7) - id_at - 7);
    EXPECT_EQ(server.lines_with("LOCATION "), "") << "settings assign without telling the provider";

    // The domain's location resource tells the provider.
    EXPECT_EQ(as("boss", "POST", "/rest/domain/pbx.example/location", R"({"user":"41","loc":")" + id + "\"}"), "{}");
    EXPECT_EQ(server.log_count_within("LOCATION {\"operation\":\"assign\"", 5), 1);
    EXPECT_NE(server.lines_with("LOCATION ").find(",\"id\":" + std::to_string(extension_41) +
                                                  ",\"location\":" + id + "}"),
              std::string::npos)
        << server.lines_with("LOCATION ");

    // The synchronisation: the limit raised once, the numbers reported.
    ASSERT_EQ(log_in_super("sa").size(), 22u);
    EXPECT_EQ(as("sa", "GET", "/rest/system/location?sync=1"), "true");
    EXPECT_EQ(server.log_count_within("EANI pbx.example|41|+19785550141", 5), 1);
    EXPECT_EQ(server.lines_with("Sync EANI: Increasing the number of web requests from 1 to ").empty(), false)
        << server.lines_with("Sync EANI");
    EXPECT_EQ(as("sa", "GET", "/rest/system/location?sync=1"), "true");

    // A deleted account's location is revoked; the row stays for 40.
    EXPECT_EQ(as("boss", "DELETE", "/rest/domain/pbx.example/addacc/41"), "true");
    EXPECT_EQ(server.log_count_within("LOCATION {\"operation\":\"revoke\"", 5), 1);
    EXPECT_EQ(server.times_logged("EANI pbx.example|41|+19785550141"), 2) << "one report per synchronisation";
    EXPECT_EQ(server.times_logged("Sync EANI: Increasing"), 1) << "the limit is raised once";
    EXPECT_NE(as("boss", "GET", "/rest/domain/pbx.example/locations").find("\"id\":\"" + id + "\""),
              std::string::npos);
}
