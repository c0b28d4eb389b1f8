// The emergency call notice: destination by position, the caller id shown
// when it differs, the notice text with and without location, the action
// URL variables, the emergency mark, do-not-disturb and forwarding off, and
// the emergency page.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "calls/emergency_notice.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Collects what the installed services were called with. It lives at namespace scope because the
// lambdas in SetUp capture nothing.
struct notice_record {
    std::vector<std::string> emails;  // subject + "|" + body
    std::vector<std::map<str, str>> urls;
    // Filled in the same call as urls, so equal indexes belong to the same request.
    std::vector<std::string> url_templates;
    std::vector<std::string> cids;  // port + "|" + name-addr
    std::vector<std::string> dnd;
    std::vector<std::string> pages;
    // Both input and result: tests put settings in, and notice_set_setting writes changes back
    // here, which is how a cleared forwarding becomes visible.
    std::map<std::pair<int32_t, std::string>, std::string> settings;
};
notice_record notices;

std::string s(const str& text) { return std::string(text.view()); }

str notice_setting(int32_t account, const str& column) {
    auto it = notices.settings.find({account, s(column)});
    return it == notices.settings.end() ? str() : str(it->second.c_str());
}
void notice_set_setting(int32_t account, const str& column, const str& value) {
    notices.settings[{account, s(column)}] = s(value);
}
// Only the caller 5 and the page 8 have names; account 0 gets an empty one.
str notice_name(int32_t account) { return account == 5 ? str("201") : account == 8 ? str("alarm") : str(); }
str notice_domain_name(int32_t) { return str("example.com"); }

struct emergency_notice_fixture : testing::Test {
    int call = 0, leg = 0;
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        // Milliseconds, while the epoch variable is expected in whole seconds, 1709820309.
        hand_wall_ms = 1709820309000;  // 2024-03-07 14:05:09 UTC
        // Has to come before the settings are filled further down, as it empties them too.
        notices = notice_record{};
        emergency_notice_services& e = emergency_notice_services_to_install();
        e.send_e911_emails = [](int32_t, const str& subject, const str& body, const str&) {
            notices.emails.push_back(s(subject) + "|" + s(body));
        };
        e.send_action_url = [](int32_t, const str& url, const std::map<str, str>& variables) {
            notices.url_templates.push_back(s(url));
            notices.urls.push_back(variables);
        };
        e.post_dialog_cid = [](const str& port, const str& text) { notices.cids.push_back(s(port) + "|" + s(text)); };
        e.set_extension_dnd_default = [](int32_t account, const str& value) {
            notices.dnd.push_back(std::to_string(account) + "=" + s(value));
        };
        e.start_hoot_request = [](int32_t page, int32_t, const str& from, const str& file, int32_t) {
            notices.pages.push_back(std::to_string(page) + " " + s(from) + " " + s(file));
        };
        call_account_services& a = call_account_services_to_install();
        a.account_setting = notice_setting;
        a.set_account_setting = notice_set_setting;
        a.domain_name = notice_domain_name;
        db_account_services_to_install().account_name = notice_name;

        db_table& domains = memory_table(table_id::domains);
        // The first domain row, which the tests address as 1.
        int d = domains.new_row(false);
        domains.set(d, str("display"), str("ACME"), db_write::none);
        domains.set(d, str("acturl_emergency"), str("http://domain.example/e"), db_write::none);
        // Rows are added up to 8 because the caller is account 5 and the page is account 8.
        db_table& users = memory_table(table_id::users);
        while (!users.exists(8)) users.new_row(false);
        // Names row 2 of the locations table, filled below.
        users.set(5, str("location"), str("2"), db_write::none);
        users.set(5, str("param1"), str("p1"), db_write::none);
        // Differs from the domain's URL so that the order of the two requests can be checked.
        users.set(5, str("acturl_emergency"), str("http://user.example/e"), db_write::none);
        // This type is what makes account 8 a paging group. Account 5 has none, which the last
        // test relies on.
        users.set(8, str("type"), str("hoots"), db_write::none);
        notices.settings[{5, "first_name"}] = "Ann";
        notices.settings[{5, "display_name"}] = "Lee";
        // A forwarding target has to be set beforehand, or its removal could not be seen.
        notices.settings[{5, "cfa"}] = "0301234";
        db_table& locations = memory_table(table_id::locations);
        while (!locations.exists(2)) locations.new_row(false);
        locations.set(2, str("name"), str("Ann Lee"), db_write::none);
        locations.set(2, str("street"), str("1 Main St"), db_write::none);
        locations.set(2, str("latitude"), str("52.5"), db_write::none);
        locations.set(2, str("longitude"), str("13.4"), db_write::none);
        db_table& cobjs = memory_table(table_id::cobjs);
        call = cobjs.new_row(false);
        // The number in the notice, 112, is the user part of this address.
        cobjs.set(call, str("to"), str("<sip:112@example.com>"), db_write::none);
        cobjs.set(call, str("from"), str("\"Ann\" <sip:201@example.com>;tag=1"), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        leg = legs.new_row(false);
        // The caller id is posted under this id, not under the leg's row number.
        legs.set(leg, str("id"), str("17"), db_write::none);
    }
    void TearDown() override {
        hand_wall_ms = 0;
        emergency_notice_services_to_install() = emergency_notice_services{};
        call_account_services_to_install() = call_account_services{};
        db_account_services_to_install().account_name = nullptr;
    }
};

// The position of the dialled number in the emergency list picks the entry of the destination
// list: index 1 of "+1555 +1666" gives +1666. A list with a single entry gives that entry for
// index 1 as well. With no list at all the dialled 112 stays the destination, and since nothing
// differs no caller id is posted.
TEST_F(emergency_notice_fixture, destination_by_position_and_caller_id_when_it_differs) {
    struct dest_case {
        const char* user_edest;
        const char* domain_edest;
        int32_t index;
        const char* expected;
        bool cid_shown;
    };
    const dest_case cases[] = {
        {"+1555 +1666", "", 1, "+1666", true},
        {"+1555", "", 1, "+1555", true},
        {"", "", 1, "112", false},
        {"", "999 888", 1, "888", true},  // the domain's list when the account has none
    };
    for (const dest_case& c : cases) {
        // The record adds up over calls, so it is emptied to count the posts of one case.
        notices.cids.clear();
        notices.settings[{5, "edest"}] = c.user_edest;
        memory_table(table_id::domains).set(1, str("edest"), str(c.domain_edest), db_write::none);
        // The starting text proves that the destination is written in each case, even when it ends
        // up as the dialled number.
        str destination("unchanged");
        send_emergency_notice(call, leg, 1, 5, c.index, destination);
        EXPECT_EQ(destination, c.expected) << c.user_edest;
        ASSERT_EQ(notices.cids.size(), c.cid_shown ? 1u : 0u) << c.user_edest;
        if (c.cid_shown) {
            // Port 17 is the leg's id, and the destination serves as both display name and user
            // part, in the domain's name.
            EXPECT_EQ(notices.cids[0], "17|\"" + std::string(c.expected) + "\" <sip:" + c.expected + "@example.com>");
        }
    }
}

TEST_F(emergency_notice_fixture, notice_text_variables_mark_and_switches) {
    notices.settings[{5, "edest"}] = "+1555";
    str destination;
    send_emergency_notice(call, leg, 1, 5, 0, destination);
    ASSERT_EQ(notices.emails.size(), 1u);
    // Subject and body are joined by a bar. The location has no city and no comment: the empty
    // comment still gets its line, the city gets none.
    EXPECT_EQ(notices.emails[0],
              "ACME: 201 is calling 112|"
              "Account 201 (Ann Lee) is calling the emergency number 112 at 2024/03/07 14:05:09.\n"
              "Set location for 201:\nCaller Name: Ann Lee\nComment: \nStreet: 1 Main St\nCoordinates: 52.5,13.4\n");
    // One request goes to the account's URL and then one to the domain's.
    ASSERT_EQ(notices.urls.size(), 2u);
    EXPECT_EQ(notices.url_templates, (std::vector<std::string>{"http://user.example/e", "http://domain.example/e"}));
    std::map<str, str>& v = notices.urls[0];
    EXPECT_EQ(v[str("epoch")], "1709820309");
    // The variable carries the number dialled, not the destination +1555.
    EXPECT_EQ(v[str("emergencynumber")], "112");
    EXPECT_EQ(v[str("domain")], "example.com");
    EXPECT_EQ(v[str("extension")], "201");
    // The column is called param1 but the variable parm1.
    EXPECT_EQ(v[str("parm1")], "p1");
    EXPECT_EQ(v[str("location-name")], "Ann Lee");
    EXPECT_EQ(v[str("location-city")], "");
    // The mark is "911" although 112 was dialled; is_emergency_call recognises a call by this
    // value.
    EXPECT_EQ(memory_table(table_id::cobjs).get(call, str("priority")), "911");
    EXPECT_EQ(notices.dnd, (std::vector<std::string>{"5=false"}));
    EXPECT_EQ(notice_setting(5, str("cfa")), "");
    // The domain names no page in this test, so none is started.
    EXPECT_TRUE(notices.pages.empty());
}

TEST_F(emergency_notice_fixture, without_caller_or_location_and_with_a_page) {
    db_table& domains = memory_table(table_id::domains);
    // Without a display name the subject loses its "ACME: " prefix.
    domains.set(1, str("display"), str(), db_write::none);
    domains.set(1, str("epage"), str("8"), db_write::none);
    db_table& audio = memory_table(table_id::audiofiles);
    int file = audio.new_row(false);
    audio.set(file, str("name"), str("alarm.wav"), db_write::none);
    // The domain stores the row number of the audio file, and the page is given the file's name.
    domains.set(1, str("efile"), str(file, 0), db_write::none);
    str destination;
    // Account 0 means no known caller. The body then says "Someone" and has no location block,
    // while the subject still shows 201, the user part of the call's from address.
    send_emergency_notice(call, leg, 1, 0, 0, destination);
    ASSERT_EQ(notices.emails.size(), 1u);
    EXPECT_EQ(notices.emails[0], "201 is calling 112|Someone is calling the emergency number 112 at 2024/03/07 14:05:09.\n");
    EXPECT_EQ(notices.urls[1][str("location-name")], "");
    EXPECT_EQ(notices.urls[1][str("extension")], "");
    // There is no account whose do-not-disturb could be switched off.
    EXPECT_TRUE(notices.dnd.empty());
    // The page is announced under its own account name, "alarm".
    EXPECT_EQ(notices.pages, (std::vector<std::string>{"8 alarm alarm.wav"}));
    EXPECT_EQ(destination, "112");
    // A page that is no paging group plays nothing.
    notices.pages.clear();
    // Account 5 exists but is not of the paging type, so the existence of the row alone does not
    // start a page.
    domains.set(1, str("epage"), str("5"), db_write::none);
    send_emergency_notice(call, leg, 1, 0, 0, destination);
    EXPECT_TRUE(notices.pages.empty());
}

}  // namespace
