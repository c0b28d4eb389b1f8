// Who may change what over REST, against the server program with curl on
// loopback: the domain's name (the system administrator's, and only to a
// valid name no other domain has), the settings a user writes for itself
// (none that limits, charges, reaches other hosts or presents the caller),
// and the domain's per-kind account limits for every account a request
// creates, as a list or as CSV lines.
#include <gtest/gtest.h>

#include <string>

#include "guard_server.h"

namespace {

class admin_rights : public guard_server {};

// A domain administrator's rename is ignored like the other columns of the
// system administrator; the system administrator's is checked as a new
// domain's name is: taken and invalid names are refused and change nothing.
TEST_F(admin_rights, only_the_system_administrator_renames_a_domain_to_a_free_valid_name) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const std::string da = login("da@pbx.example", "da-pw"), sys = login("sys", "sys-pw");
    ASSERT_FALSE(da.empty() || sys.empty());
    const std::string settings = "/rest/domain/pbx.example/settings";
    std::string status;
    for (const char* name : {"b.example", "<script>", "c.example"}) {
        EXPECT_EQ(post(da, settings, std::string("{\"name\":\"") + name + "\"}", &status), "{}");
        EXPECT_EQ(status, "200");
    }
    auto domains = [&] { return get(sys, "/rest/system/domains"); };
    std::string list = domains();
    EXPECT_EQ(text_count(list, "\"name\":\"b.example\""), 1) << list;
    EXPECT_EQ(text_count(list, "\"name\":\"pbx.example\""), 1) << list;
    EXPECT_EQ(post(sys, settings, "{\"name\":\"B.example\"}", &status), "{\"error\":\"exists\"}");
    EXPECT_EQ(status, "400");
    EXPECT_EQ(post(sys, settings, "{\"name\":\"<script>\",\"display\":\"kept out\"}", &status), "{\"error\":\"name\"}");
    EXPECT_EQ(status, "400");
    EXPECT_EQ(domains(), list) << "a refused rename changes nothing";
    EXPECT_EQ(post(sys, settings, "{\"name\":\"C.example\"}", &status), "{}");
    list = domains();
    EXPECT_EQ(text_count(list, "\"name\":\"c.example\""), 1) << list;
    EXPECT_EQ(text_count(list, "pbx.example"), 0) << list;
    EXPECT_NE(get(sys, "/rest/domain/c.example/settings", &status).find("\"name\":\"c.example\""), std::string::npos);
    EXPECT_EQ(status, "200");
}

// The settings only an administrator writes, with a value each.
struct admin_setting {
    const char* name;
    const char* value;
};
constexpr admin_setting admin_settings[] = {
    {"access_level", "1"},
    {"checked_in", "true"},
    {"door_url", "http://192.0.2.9/open"},
    {"pcap", "true"},
    {"syslog", "true"},
    {"from_header", "\\\"Boss\\\" <sip:1@pbx.example>"},
    {"sms_enabled", "true"},
    {"sani", "+15550100"},
    {"acturl_call", "http://192.0.2.9/a"},
    {"acturl_wakeupcall", "http://192.0.2.9/b"},
    {"acturl_clearwakeup", "http://192.0.2.9/c"},
    {"acturl_missedwakeup", "http://192.0.2.9/d"},
    {"acturl_dnd", "http://192.0.2.9/e"},
    {"acturl_cleardnd", "http://192.0.2.9/f"},
    {"acturl_roomcleaned", "http://192.0.2.9/g"},
    {"acturl_emergency", "http://192.0.2.9/h"},
    {"acturl_newcall", "http://192.0.2.9/i"},
    {"acturl_connect", "http://192.0.2.9/j"},
    {"acturl_mailbox", "http://192.0.2.9/k"},
};

// A user's own write stores its plain settings and none of the table; the
// domain's administrator writes them all.
TEST_F(admin_rights, a_user_writes_no_setting_that_limits_charges_or_reaches_other_hosts) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const std::string user = login("40@pbx.example", "web40"), da = login("da@pbx.example", "da-pw");
    ASSERT_FALSE(user.empty() || da.empty());
    std::string elements = "{\"name\":\"department\",\"value\":\"Sales\"},{\"name\":\"first_name\",\"value\":\"Sam\"}";
    for (const admin_setting& s : admin_settings)
        elements += std::string(",{\"name\":\"") + s.name + "\",\"value\":\"" + s.value + "\"}";
    const std::string change = "{\"table\":\"users\",\"settings\":[" + elements + "]}";
    const std::string own = "/rest/domain/pbx.example/account/40/user_settings";
    std::string status;
    EXPECT_EQ(post(user, own, change, &status), "{}");
    EXPECT_EQ(status, "200");
    std::string stored = get(da, "/rest/domain/pbx.example/user_settings/40");
    EXPECT_NE(stored.find("\"department\":\"Sales\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"first_name\":\"Sam\""), std::string::npos) << stored;
    for (const admin_setting& s : admin_settings)
        EXPECT_NE(stored.find(std::string("\"") + s.name + "\":\"\""), std::string::npos) << s.name << " in " << stored;
    EXPECT_EQ(post(da, own, change, &status), "{}");
    stored = get(da, "/rest/domain/pbx.example/user_settings/40");
    for (const admin_setting& s : admin_settings) {
        EXPECT_NE(stored.find(std::string("\"") + s.name + "\":\""), std::string::npos) << s.name;
        EXPECT_EQ(stored.find(std::string("\"") + s.name + "\":\"\""), std::string::npos) << s.name << " in " << stored;
    }
}

// "self" names the session's account.  Basic credentials bring no session,
// so under them a path's "self" names nobody and is refused (403), as a
// request without the right is, while the account's own name is served;
// in the user's session "self" is its account.
TEST_F(admin_rights, self_under_basic_credentials_is_refused_and_in_a_session_is_the_account) {
    ASSERT_TRUE(start(nullptr)) << logs();
    std::string status;
    for (const char* path : {"/rest/domain/pbx.example/account/self/user_settings", "/rest/user/self/adrbook"}) {
        rest("-u 40:web40", path, &status);
        EXPECT_EQ(status, "403") << path;
    }
    const std::string own = rest("-u 40:web40", "/rest/domain/pbx.example/account/40/user_settings", &status);
    EXPECT_EQ(status, "200") << own;
    const std::string user = login("40@pbx.example", "web40");
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(get(user, "/rest/domain/pbx.example/account/self/user_settings", &status), own);
    EXPECT_EQ(status, "200");
}

// With room for one hunt group and two auto attendants, a list of three
// hunt groups makes the first, and a CSV import the two attendants it has
// room for; each answer names the accounts past the limit.
TEST_F(admin_rights, account_limits_hold_for_every_account_a_request_creates) {
    ASSERT_TRUE(start([](int32_t domain, int32_t, int32_t) {
        memory_table(table_id::domains).set(domain, str("max_hunts"), str("1"), db_write::none);
        memory_table(table_id::domains).set(domain, str("max_attendants"), str("2"), db_write::notify);
    })) << logs();
    const std::string da = login("da@pbx.example", "da-pw");
    ASSERT_FALSE(da.empty());
    const std::string add = "/rest/domain/pbx.example/addacc";
    std::string status;
    EXPECT_EQ(post(da, add, "{\"type\":\"hunts\",\"account\":\"700 701 702\"}", &status),
              "{\"over_limit\":[\"701\",\"702\"]}");
    EXPECT_EQ(status, "200");
    EXPECT_EQ(post(da, add, "{\"type\":\"hunts\",\"account\":\"703\"}", &status), "{\"over_limit\":[\"703\"]}");
    EXPECT_EQ(status, "403");
    EXPECT_EQ(post(da, add,
                   "{\"type\":\"\",\"csv\":\"type,alias\\nhunts,704\\nattendants,800\\nattendants,801\\n"
                   "attendants,802\\n\"}",
                   &status),
              "{\"over_limit\":[\"704\",\"802\"]}");
    EXPECT_EQ(status, "200");
    const std::string users = get(da, "/rest/domain/pbx.example/users");
    EXPECT_EQ(text_count(users, "\"usertype\":\"hunts\""), 1) << users;
    EXPECT_EQ(text_count(users, "\"usertype\":\"attendants\""), 2) << users;
    for (const char* name : {"\"700\"", "\"800\"", "\"801\""}) EXPECT_NE(users.find(name), std::string::npos) << name;
}

}  // namespace
