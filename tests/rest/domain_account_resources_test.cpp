// A domain's account counts, lists and bulk actions, the settings of its
// call objects and an account's histories, called as the dispatcher calls
// them on the world of rest_fixture.h.
#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_settings.h"
#include "accounts/domain_account_list.h"
#include "accounts/extension_change_log.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "provisioning/pnp_history.h"
#include "rest/account_history.h"
#include "rest/call_object_settings.h"
#include "rest/domain_account_counts.h"
#include "rest/domain_account_lists.h"
#include "rest/domain_action.h"
#include "rest/kept_pieces.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

// Tests prepare rows directly in the tables, bind a session, call a handler and compare its body
// as exact text. Some handlers answer from kept results and some depend on system-wide settings or
// on the clock, so whatever a test changes there has to be undone in TearDown.
class domain_account_resources : public rest_world {
protected:
    void TearDown() override {
        // These settings and the clock are not part of one test's object. A delegation setting
        // left at "false" would refuse the domain administrators of a later test, and a clock left
        // in the test's hand would stand still for it.
        setting(setting_ac_dom_admin, "");
        setting(setting_trunk_dom_admin, "");
        reset_pnp_history_for_test();
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    // The domain asked about is a parameter, apart from the session's domain, so that a test can
    // ask across domains and expect a refusal.
    std::string status(int32_t in, const std::string& selector, const char* method = "GET") {
        rest_domain_status(*c, in, str(method), str(), cell(selector));
        return body();
    }
    // Unlike status(), this returns the whole answer with its status, which the refusals and the
    // empty "{}" are compared with.
    std::string action(const std::string& body_text) {
        rest_domain_action(*c, domain, str("POST"), cell(body_text));
        return queued_answer();
    }
    // The body of the answer, or its status when it is not 200.
    static std::string body() {
        std::string answer = queued_answer();
        // The prefix "200 application/json " is 21 characters long, so the body starts at 21. A
        // refusal such as "403  " lacks the prefix and is returned whole.
        return answer.rfind("200 application/json ", 0) == 0 ? answer.substr(21) : answer;
    }
    static std::string user(int32_t account, const char* column) {
        return std::string(memory_table(table_id::users).get(account, str(column)).view());
    }
    // Writes the column past the handlers and their checks, so a test can also store values that a
    // request might not get through.
    static void set_user(int32_t account, const char* column, const char* value) {
        memory_table(table_id::users).set(account, str(column), str(value), db_write::none);
    }
    int32_t plan(int32_t in) { return row(table_id::dial_plan, {{"domain", std::to_string(in)}, {"name", "p"}}); }
};

// The fixture: in "other.example" four extensions (one disabled), of
// departments "Sales", "" and "Sales", one of use "hotel", one with a
// label; two hunt groups.
TEST_F(domain_account_resources, counts) {
    int32_t o41 = extension(other, "41"), o42 = extension(other, "42"), o43 = extension(other, "43");
    for (const char* name : {"50", "51"}) create_user(other, 0, {str(name)}, str("hunts"), true, false);
    set_user(o40, "department", "Sales");
    set_user(o42, "department", "Sales");
    set_user(o43, "department", "Sales");
    set_user(o43, "disabled", "true");
    set_user(o41, "ename", "Lobby");
    // The account's "id" column holds the number of its row in the extensions table. An empty text
    // would make std::stoi throw, hence the 0.
    memory_table(table_id::extensions).set(user(o42, "id").empty() ? 0 : std::stoi(user(o42, "id")), str("euse"),
                                           str("hotel"), db_write::none);
    db_table& domains = memory_table(table_id::domains);
    domains.set(other, str("max_extensions"), str("25"), db_write::none);
    domains.set(other, str("max_hunts"), str("5"), db_write::none);
    bind_session(session_level_domain_admin, 0, other);
    // The disabled 43 counts nowhere: 40, 41 and 42 make 3 extensions, and with two hunt groups
    // the total is 5. As 42 is of use "hotel", 40 and 41 are the 2 full ones, and of these just 40
    // is in "Sales". The limit 25 shows under "extensions-full" and 5 under "hunts"; the other
    // selectors answer false. An unknown selector counts 0 and comes back with its quote escaped.
    struct {
        const char* selector;
        const char* answer;
    } cases[] = {
        {"total", R"({"total":5,"limit":false,"department":{"Sales":2}})"},
        {"extensions", R"({"extensions":3,"limit":false,"department":{"Sales":2}})"},
        {"extensions-full", R"({"extensions-full":2,"limit":25,"department":{"Sales":1}})"},
        {"extensions--hotel", R"({"extensions--hotel":1,"limit":false,"department":{"Sales":1}})"},
        {"hunts", R"({"hunts":2,"limit":5,"department":{}})"},
        {"attendants", R"({"attendants":0,"limit":false,"department":{}})"},
        {"registrations", R"({"registrations":0,"limit":false})"},
        {"usage", R"({"usage":0,"limit":false,"department":{}})"},
        {"a\"b", R"({"a\"b":0,"limit":false,"department":{}})"},
    };
    for (const auto& t : cases) EXPECT_EQ(status(other, t.selector), t.answer) << t.selector;
    // The limit goes into the answer as a bare number, so a text that is not a plain whole number
    // must turn into false. Copied as it stands, 5,"x":1 would add a member of its own to the
    // JSON.
    for (const char* limit : {"", "5,\"x\":1", "-5", "5.5"}) {
        domains.set(other, str("max_hunts"), str(limit), db_write::none);
        EXPECT_EQ(status(other, "hunts"), R"({"hunts":2,"limit":false,"department":{}})") << limit;
    }
    EXPECT_EQ(status(other, "total", "PUT"), "{}");
    // The session administers "other.example", so the first domain is refused to it.
    EXPECT_EQ(status(domain, "total"), "403  ");

    bind_session(session_level_system_admin, 0, 0);
    // For a system administrator the same selector gives a list by department instead of a count:
    // 41 and both hunt groups have none, 40 is the full one of "Sales" and 42 its hotel one.
    EXPECT_EQ(status(other, "usage"), R"([{"name":"","full":1,"hunts":2},{"name":"Sales","full":1,"hotel":1}])");
    // The report counts labels by department; 41 with "Lobby" is the one account that has a label.
    EXPECT_EQ(status(other, "report"), R"([{"name":"","Lobby":1}])");
    // A department becomes a key of the JSON, so its quote has to be escaped there too. 40 stays
    // in "Sales", which splits the former 2 into 1 and 1.
    set_user(o42, "department", "Sa\"les");
    EXPECT_EQ(status(other, "extensions"), R"({"extensions":3,"limit":false,"department":{"Sa\"les":1,"Sales":1}})");
}

// The counts and the administration list are kept per account
// (rest/kept_pieces.h): after each change they answer what answers made
// afresh give, and a registration stops counting when it runs out, with
// no table changed.
TEST_F(domain_account_resources, kept_counts_and_lists_follow_every_change) {
    // With the clock in the test's hand a registration can run out without waiting.
    use_hand_clock();
    bind_session(session_level_domain_admin, 0, domain);
    const char* const selectors[] = {"total", "extensions", "extensions-full", "registrations"};
    auto userlist = [&](const char* kind) {
        rest_domain_userlist(*c, domain, str("GET"), str(), str(kind));
        return body();
    };
    // Four counts and two lists are joined into one text, so that a single comparison notices a
    // stale answer in any of them.
    auto answers = [&] {
        std::string all;
        for (const char* selector : selectors) all += status(domain, selector) + "\n";
        return all + userlist("") + "\n" + userlist("extensions");
    };
    const std::string id = std::to_string(a40);
    // The changes are plain function pointers that capture nothing, so the fixture is handed to
    // them. They run in order and are not undone: each starts from the tables the previous one
    // left.
    struct change {
        const char* what;
        void (*apply)(const domain_account_resources& t);
    } changes[] = {
        {"a department", [](const domain_account_resources& t) { set_user(t.a40, "department", "Sales"); }},
        {"an extension's use", [](const domain_account_resources& t) { set_ext(t.a41, "euse", "hotel"); }},
        {"an extension's names", [](const domain_account_resources& t) { set_ext(t.a40, "first_name", "Ada"); }},
        {"a registration",
         [](const domain_account_resources& t) {
             // "date" is the moment the registration runs out, in nanoseconds written as hex: 30
             // seconds from now is clock_ns() plus 30 * 1000000000.
             row(table_id::registrations,
                 {{"domain", std::to_string(t.domain)},
                  {"tuser", std::to_string(t.a40)},
                  {"contact", "<sip:40@192.0.2.1>"},
                  {"date", std::string(u64_to_hex(clock_ns() + 30ull * 1000000000ull).view())}});
         }},
        {"an account disabled", [](const domain_account_resources& t) { set_user(t.a41, "disabled", "true"); }},
        {"an alias name",
         [](const domain_account_resources& t) {
             db_table& aliases = memory_table(table_id::user_alias);
             aliases.set(aliases.find(str("user"), str(t.a40, 0)), str("name"), str("40x"), db_write::none);
         }},
        {"a new account", [](const domain_account_resources& t) { extension(t.domain, "42"); }},
    };
    // The first round makes the pieces that the loop then expects to find kept.
    std::string before = answers();
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        // Equal text alone would not show that anything was kept, so the number of pieces made is
        // compared as well: asking again must not raise it.
        const int64_t made = pieces_made();
        EXPECT_EQ(answers(), before) << "no change, the kept answers";
        EXPECT_EQ(pieces_made(), made);
        ch.apply(*this);
        // Asked straight after the change, before anything is forgotten, so this is what a client
        // would get from the kept pieces.
        const std::string kept = answers();
        for (const char* kind : {"", "extensions"})
            EXPECT_EQ(userlist(kind), std::string(domain_account_list(domain, str(kind)).view())) << "made at once";
        // Forgetting forces the next round to work everything out again from the tables. If a
        // change had failed to renew a kept piece, the two texts would differ here.
        forget_piece_lists();
        EXPECT_EQ(answers(), kept) << "answers made afresh";
        // The answers after this change are the starting point for the next one.
        before = kept;
    }
    EXPECT_EQ(status(domain, "registrations"), R"({"registrations":1,"limit":false})");
    // The registration was given 30 seconds, so 31 are enough to pass its end. A kept count that
    // watched nothing but table changes would still say 1.
    advance_clock_s(31);
    EXPECT_EQ(status(domain, "registrations"), R"({"registrations":0,"limit":false})") << "it ran out";
    EXPECT_EQ(userlist("extensions").find("\"regs\":1"), std::string::npos);
}

TEST_F(domain_account_resources, lists_and_password_rules) {
    bind_session(session_level_domain_admin, 0, domain);
    rest_domain_system_setting(*c, domain, str("GET"), str(), str("password_policy"));
    EXPECT_EQ(body(), R"({"password_policy":"medium"})");
    // A setting that is not offered answers an empty object, not a 404.
    rest_domain_system_setting(*c, domain, str("GET"), str(), str("other"));
    EXPECT_EQ(body(), "{}");
    // The list of extensions keeps a disabled account, whereas the counts leave it out. "60" is
    // the attendant and must not appear among the extensions.
    set_user(a41, "disabled", "true");
    rest_domain_userlist(*c, domain, str("GET"), str(), str("extensions"));
    std::string list = body();
    EXPECT_NE(list.find("\"41\""), std::string::npos) << list;
    EXPECT_EQ(list.find("\"60\""), std::string::npos) << list;
    rest_domain_userlist(*c, domain, str("DELETE"), str(), str());
    EXPECT_EQ(body(), "404  ");
}

TEST_F(domain_account_resources, bulk_actions) {
    bind_session(session_level_domain_admin, 0, domain);
    log_capture logs(log_category::webserver, 4);
    // A body that cannot be parsed is still answered with 200 and an empty object; the log alone
    // tells that nothing was done.
    EXPECT_EQ(action("not json"), "200 application/json {}");
    EXPECT_NE(logs.text().find("REST: domain action. No action found."), std::string::npos);
    // Accounts are selected by name, separated by blanks; dial plans further down are selected by
    // row number.
    action(R"({"type":"accounts","action":"disable_selected","selected":"40 41"})");
    EXPECT_EQ(user(a40, "disabled") + user(a41, "disabled"), "truetrue");
    action(R"({"type":"accounts","action":"enable_selected","selected":"40 41"})");
    EXPECT_EQ(user(a40, "disabled") + user(a41, "disabled"), "falsefalse");
    int32_t own = plan(domain), theirs = plan(other);
    // One request names a plan of each domain. The foreign one is passed over without failing the
    // request, and the own one is still deleted.
    action(R"({"type":"dialplans","action":"delete_selected","selected":")" + std::to_string(own) + " " +
           std::to_string(theirs) + "\"}");
    EXPECT_FALSE(memory_table(table_id::dial_plan).exists(own));
    EXPECT_TRUE(memory_table(table_id::dial_plan).exists(theirs));

    // Another domain's plan is never set; the own one is.
    own = plan(domain);
    // Emptied first, so that an empty column after the request proves that the foreign plan was
    // not stored.
    set_user(a40, "dial_plan", "");
    action(R"({"type":"accounts","action":"set_dialplan","selected":"40","set_dialplan":")" +
           std::to_string(theirs) + "\"}");
    EXPECT_EQ(user(a40, "dial_plan"), "");
    action(R"({"type":"accounts","action":"set_dialplan","selected":"40","set_dialplan":")" + std::to_string(own) +
           "\"}");
    EXPECT_EQ(user(a40, "dial_plan"), std::to_string(own));

    // The delegation settings, which a system administrator passes.
    setting(setting_ac_dom_admin, "false");
    setting(setting_trunk_dom_admin, "false");
    // One request for each type. The check of 40 below shows that the refusal comes before any
    // change: the account is still enabled from above.
    for (const char* refused : {R"({"type":"accounts","action":"disable_selected","selected":"40"})",
                                R"({"type":"dialplans","action":"delete_selected","selected":"1"})",
                                R"({"type":"trunks","action":"disable_selected","selected":"1"})"})
        EXPECT_EQ(action(refused), "403  ") << refused;
    EXPECT_EQ(user(a40, "disabled"), "false");
    // The settings are still "false" here, so the success is due to the session's level.
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(action(R"({"type":"accounts","action":"disable_selected","selected":"40"})"), "200 application/json {}");
    EXPECT_EQ(user(a40, "disabled"), "true");
}

TEST_F(domain_account_resources, call_object_settings) {
    int32_t settings = row(table_id::attendants, {{"timeout", "20"}});
    // The attendant's "id" column is pointed at the new row, which is how its timeout gets into
    // the answer.
    set_user(attendant, "id", std::to_string(settings).c_str());
    bind_session(session_level_domain_admin, 0, domain);
    rest_attendant_settings(*c, attendant, str("GET"), str());
    std::string all = body();
    EXPECT_NE(all.find(R"("primary":"60")"), std::string::npos) << all;
    EXPECT_NE(all.find(R"("timeout":"20")"), std::string::npos) << all;
    // Columns without a value are listed with an empty text, not left out.
    EXPECT_NE(all.find(R"(":"")"), std::string::npos) << all;
    // Values are taken as texts: the number 30 leaves the timeout empty, neither 30 nor the former
    // 20. "primary" can be read but not set, and an unknown member is ignored.
    rest_attendant_settings(*c, attendant, str("POST"), str(R"({"timeout":30,"primary":"99","nope":"x"})"));
    EXPECT_EQ(body(), "{}");
    EXPECT_EQ(std::string(memory_table(table_id::attendants).get(settings, str("timeout")).view()), "");
    EXPECT_EQ(user(attendant, "name").find("99"), std::string::npos);
    rest_attendant_settings(*c, attendant, str("POST"), str("[]"));
    EXPECT_EQ(body(), "404  ");

    // The comma operator makes the call first and then reads its answer, all within one
    // expectation.
    EXPECT_EQ((rest_conference_list(*c, conference, str("GET"), str()), body()), "[]");
    // A schedule belongs to the conference whose number is in its "id". The start "1700000000x" is
    // read up to the first character that is no digit and an empty end becomes 0, so the JSON
    // always gets numbers here; the moderator is stored as an account number and answered as the
    // name "40".
    for (const char* name : {"first", "second"})
        row(table_id::schedules, {{"id", std::to_string(conference)},
                                  {"name", name},
                                  {"moderator", std::to_string(a40)},
                                  {"start", "1700000000x"},
                                  {"end", ""},
                                  {"record", "true"}});
    rest_conference_list(*c, conference, str("GET"), str());
    EXPECT_EQ(body(), R"([{"name":"first","mod":"40","start":1700000000,"end":0,"status":"","rec":"true"},)"
                      R"({"name":"second","mod":"40","start":1700000000,"end":0,"status":"","rec":"true"}])");
    bind_session(session_level_user, a40, domain);
    rest_attendant_settings(*c, attendant, str("GET"), str());
    EXPECT_EQ(body(), "403  ");
}

TEST_F(domain_account_resources, account_histories) {
    bind_session(session_level_user, a41, domain);
    rest_user_log(*c, a41, str("GET"));
    EXPECT_EQ(body(), "[]");
    // The minutes have to be a text; the stored "pnp_open" setting shows that the account was
    // opened.
    rest_user_pnp(*c, a41, str("POST"), str(R"({"minutes":"15"})"));
    EXPECT_EQ(body(), "true");
    EXPECT_FALSE(get_account_setting(a41, str("pnp_open")).empty());
    // The minutes as a JSON number, then a text too large for 32 bits: the log read next must hold
    // a "Stop plug and play" line beside the opening one.
    rest_user_pnp(*c, a41, str("POST"), str(R"({"minutes":15})"));
    rest_user_pnp(*c, a41, str("POST"), str(R"({"minutes":"99999999999"})"));
    rest_user_log(*c, a41, str("GET"));
    std::string log = body();
    EXPECT_NE(log.find(R"("msg":"Open for plug and play"})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("msg":"Stop plug and play"})"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"time\":0,"), std::string::npos) << log;
    // The earlier entries are removed so that the log holds exactly one, which can be compared as
    // a whole and found with rows.begin().
    disk_table_of(table_id::extlog).delete_where(str("u"), decimal(a41));
    add_extlog_entry(a41, extlog_author{str("192.0.2.1"), str("41")}, str("x"));
    id_set rows;
    disk_table_of(table_id::extlog).select_into(rows, str("u"), decimal(a41));
    // A stored time that is no number is answered as 0. Copied as it stands, "1,2" would break the
    // JSON.
    disk_table_of(table_id::extlog).set(*rows.begin(), str("t"), str("1,2"), true);
    rest_user_log(*c, a41, str("GET"));
    EXPECT_EQ(body(), R"([{"time":0,"who":"41","src":"192.0.2.1","msg":"x"}])");
    rest_user_log(*c, a41, str("DELETE"));
    EXPECT_EQ(body(), "true");
    EXPECT_EQ((rest_user_log(*c, a41, str("GET")), body()), "[]");

    const std::string hash(64, 'a');
    // The history holds two entries separated by a blank, and the hash is in the second, followed
    // by a slash and a number. A lookup has to get past the first entry and leave out what follows
    // the slash.
    memory_table(table_id::extensions)
        .set(std::stoi(user(a41, "id")), str("sip_hist"), cell("b " + hash + "/1700000000"), db_write::none);
    // The hash is compared exactly, so capitals do not match. A missing or unknown pool answers
    // false, and so does "http", because the hash was stored in "sip_hist".
    struct {
        std::string query;
        const char* answer;
    } pwhist[] = {{"pool=sip&hash=" + hash, "true"},
                  {"pool=sip&hash=" + std::string(64, 'A'), "false"},
                  {"hash=" + hash, "false"},
                  {"pool=ftp&hash=" + hash, "false"},
                  {"pool=http&hash=" + hash, "false"}};
    for (const auto& t : pwhist) {
        rest_user_pwhist(*c, a41, str("GET"), cell(t.query));
        EXPECT_EQ(body(), t.answer) << t.query;
    }

    // Refused even for the user's own account; the domain administrator below gets through.
    rest_user_generated(*c, a41, str("GET"), str(), str());
    EXPECT_EQ(body(), "403  ");
    bind_session(session_level_domain_admin, 0, domain);
    rest_user_generated(*c, a41, str("GET"), str(), str("reset=1&id=1"));
    EXPECT_EQ(body(), "true");
}

}  // namespace
