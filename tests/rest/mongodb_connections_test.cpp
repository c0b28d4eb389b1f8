// The MongoDB connection resource on the world of rest_fixture.h, called
// directly with stand-in clients that record what they are asked: which
// members a POST must have in which form before a client is reached (an IP
// address and a port in range for "connect"; "<database>.<collection>" and
// Base64 of one framed BSON document for "insert"), DELETE by "id", the
// 404 with its log line for everything else, and 403 for all but the
// system administrator.
#include "rest/mongodb_connections.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "rest_fixture.h"

namespace {

// The clients' keys and what they were asked, one line each.
std::vector<std::string>& asked() {
    // Built on the first call and kept for the whole process, so lines from one test are still
    // there in the next until someone clears them.
    static std::vector<std::string> lines;
    return lines;
}
bool known(const str& key) { return key == "127.0.0.1:27017" || key == "10.0.0.9:27017"; }
bool note(const str& key, const std::string& line) {
    asked().push_back(std::string(key.view()) + " " + line);
    return known(key);
}

class mongodb_connections : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        asked().clear();
        // A reference to the installed services themselves: each assignment below takes effect at
        // once, with no separate install step.
        mongodb_admin_services& s = mongodb_admin_services_to_install();
        s.status_list = [] {
            return std::vector<str>{str("{\"id\":\"10.0.0.9:27017\"}"), str("{\"id\":\"127.0.0.1:27017\"}")};
        };
        s.connect = [](const str& key, const str& server, int32_t port, bool guarded) {
            // The suffix appears only for a true flag, so comparing with a whole line that lacks
            // it also proves that the flag was false.
            return note(key, "connect " + std::string(server.view()) + " " + std::to_string(port) +
                                 (guarded ? " guarded" : ""));
        };
        s.close = [](const str& key) { return note(key, "close"); };
        s.insert = [](const str& key, const str& collection, const str& document) {
            // The document arrives here as decoded bytes, zeros included. Hex keeps them readable
            // in a line: "BQAAAAA=" is recorded as 0500000000.
            return note(key, "insert " + std::string(collection.view()) + " " +
                                 std::string(hex_encode(document, false).view()));
        };
        s.remove = [](const str& key) { return note(key, "remove"); };
        // The default session of these tests. Connects made under it are expected to be guarded;
        // tests of other levels bind their own session over it.
        bind_session(session_level_system_admin, 0, 0);
    }
    void TearDown() override {
        mongodb_admin_services_to_install() = mongodb_admin_services();
        rest_world::TearDown();
    }
    bool unsupported_logged() const {
        // The line break is part of the search, so the message must end right after "mongodb".
        return log.text().find("REST: Unsupported call for mongodb\n") != std::string::npos;
    }
    std::string call(const char* method, const std::string& body, const char* query = "") {
        rest_system_mongodb(*c, str(method), str(body.data(), static_cast<int>(body.size())), str(query));
        return queued_answer();
    }
    // Constructed with the fixture, before SetUp runs, so it also holds what the setup logs at
    // this level.
    log_capture log{log_category::webserver, 4};
};

// Status, content type and body are joined by spaces; with the last two empty, both spaces remain
// after 404.
const std::string not_found = "404  ";
const std::string done = "200 application/json true";

TEST_F(mongodb_connections, post_reaches_a_client_only_with_members_in_form) {
    // The ports bracket the allowed range: 65535 reaches the client, 0 and 65536 do not, and
    // neither does 27017 as a string. A collection needs text on both sides of its first dot, so
    // "pbx.a.b" passes while ".events" and "pbx." fail.
    struct post_case {
        const char* body;
        const char* asked;  // what the client was asked; "" for nothing (and 404)
    };
    // Documents: {} is 05 00 00 00 00 ("BQAAAAA="); a length field of 6
    // ("BgAAAAA="), a last byte of 1 ("BQAAAAE="), four bytes ("BAAAAA==").
    const post_case cases[] = {
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.1","port":27017})",
         "127.0.0.1:27017 connect 127.0.0.1 27017 guarded"},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"::1","port":65535})",
         "127.0.0.1:27017 connect ::1 65535 guarded"},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"db.example","port":27017})", ""},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"","port":27017})", ""},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.1","port":0})", ""},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.1","port":65536})", ""},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.1"})", ""},
        {R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.1","port":"27017"})", ""},
        {R"({"id":"127.0.0.1:27017","action":"close"})", "127.0.0.1:27017 close"},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":"BQAAAAA="})",
         "127.0.0.1:27017 insert pbx.events 0500000000"},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.a.b","document":"BQAAAAA="})",
         "127.0.0.1:27017 insert pbx.a.b 0500000000"},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"events","document":"BQAAAAA="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":".events","document":"BQAAAAA="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.","document":"BQAAAAA="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":"BgAAAAA="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":"BQAAAAE="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":"BAAAAA=="})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":"not base64!"})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events","document":""})", ""},
        {R"({"id":"127.0.0.1:27017","action":"insert","collection":"pbx.events"})", ""},
        {R"({"id":"127.0.0.1:27017","action":"drop"})", ""},
        {R"({"id":"127.0.0.1:27017"})", ""},
        {"not json", ""},
    };
    for (const post_case& k : cases) {
        // Both records start empty for each case, otherwise a line left by the case before would
        // decide the checks below.
        asked().clear();
        clear_log();
        const bool reaches = *k.asked != 0;
        EXPECT_EQ(call("POST", k.body), reaches ? done : not_found) << k.body;
        // Compares the whole list, so a second or stray call to a client fails the case too.
        EXPECT_EQ(asked(), reaches ? std::vector<std::string>{k.asked} : std::vector<std::string>{}) << k.body;
        EXPECT_EQ(unsupported_logged(), !reaches) << k.body;
    }
    // A key without a client is asked and refused.
    EXPECT_EQ(call("POST", R"({"id":"127.0.0.2:1","action":"close"})"), not_found);
}

TEST_F(mongodb_connections, get_lists_delete_removes_and_other_methods_fail) {
    EXPECT_EQ(call("GET", ""), "200 application/json [{\"id\":\"10.0.0.9:27017\"},{\"id\":\"127.0.0.1:27017\"}]");
    EXPECT_EQ(call("DELETE", "", "id=10.0.0.9:27017"), done);
    EXPECT_EQ(call("DELETE", "", "id=10.0.0.8:27017"), not_found);
    EXPECT_EQ(call("DELETE", ""), not_found);
    // Two lines for three DELETEs: the one without an id was refused before any client was asked.
    EXPECT_EQ(asked(), (std::vector<std::string>{"10.0.0.9:27017 remove", "10.0.0.8:27017 remove"}));
    clear_log();
    // The same body is carried out as a POST, so the method alone causes this 404.
    EXPECT_EQ(call("PUT", R"({"id":"127.0.0.1:27017","action":"close"})"), not_found);
    EXPECT_TRUE(unsupported_logged());
    mongodb_admin_services_to_install() = mongodb_admin_services();
    EXPECT_EQ(call("GET", ""), "200 application/json []") << "no clients without the client code";
}

// The super administrator's server is connected as it is; below it the
// client judges the address (mongodb_client.h).
TEST_F(mongodb_connections, only_a_server_named_below_the_super_administrator_is_guarded) {
    bind_session(session_level_super_admin, 0, 0);
    EXPECT_EQ(call("POST", R"({"id":"127.0.0.1:27017","action":"connect","server":"127.0.0.7","port":27017})"), done);
    EXPECT_EQ(asked(), std::vector<std::string>{"127.0.0.1:27017 connect 127.0.0.7 27017"});
}

TEST_F(mongodb_connections, only_the_system_administrator) {
    bind_session(session_level_domain_admin, 0, domain);
    // Goes by the path instead of calling the handler directly. PUT, which a system administrator
    // sees answered with 404, gives 403 here as well.
    for (const char* method : {"GET", "POST", "DELETE", "PUT"})
        EXPECT_EQ(route_answer("/rest/system/mongodb", method), "HTTP/1.1 403 Permission Denied") << method;
    EXPECT_TRUE(asked().empty());
}

}  // namespace
