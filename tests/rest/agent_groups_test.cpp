// The agent-group resources on the world of rest_fixture.h: the call
// records of group 73 (a page, the statistics over days, an agent's count
// and page) with a hidden call among them, the outbound list's changes,
// the script's late answer to an agent's question, and the day window of a
// wallboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "../test_sources.h"
#include "accounts/number_form.h"
#include "core/time_zone.h"
#include "rest/agent_group_records.h"
#include "rest/agent_views.h"
#include "rest/outbound_lists.h"
#include "rest/rest_services.h"
#include "rest/wallboards.h"
#include "rest_fixture.h"

namespace {

class agent_groups : public rest_world {
protected:
    int32_t a42 = 0, records[8] = {};

    void SetUp() override {
        rest_world::SetUp();
        a42 = extension(domain, "42");
        int32_t row = memory_table(table_id::acds).new_row(false);
        memory_table(table_id::acds).set(row, str("all_agents"), str("40 41"), db_write::none);
        memory_table(table_id::users).set(acd, str("id"), str(row, 0), db_write::none);
        bind_session(session_level_domain_admin, 0, domain);
        // Oldest first: a day outside the counted ones, 40's call, 41's
        // call that 40 missed, a hidden call, a caller who hung up waiting,
        // 40 talking 0 ms, a deleted agent's call, and 42's miss.
        record(0, "c0", a41, "20280227", "1000", "", "", "");
        record(1, "c1", a40, "20280228", "60000", "5000", "", "");
        record(2, "c2", a41, "20280229", "30000", "", "", std::to_string(a40));
        record(3, "c3", a40, "20280301", "10000", "0", "", "");
        record(4, "c4", 0, "20280301", "0", "", "hw", "");
        record(5, "c5", a40, "20280301", "0", "", "rr", "");
        record(6, "c6", 9999, "20280301", "5000", "", "admin", "");
        record(7, "c7", 0, "20280301", "", "", "", std::to_string(a42) + " " + std::to_string(attendant));
        disk_table& cdr = disk_table_of(table_id::cdr);
        int32_t hidden = cdr.find(str("i"), str("c3"));
        cdr.set(hidden, str("n"), str("true"), false);
        cdr.write_row(hidden);
    }
    void TearDown() override {
        rest_services_to_install() = rest_services();
        rest_world::TearDown();
    }
    void record(int n, const char* cid, int32_t agent, const char* day, const char* talk, const char* idle,
                const char* reason, const std::string& missed) {
        disk_table& t = disk_table_of(table_id::cdri);
        records[n] = disk_row(table_id::cdri, {{"cid", cid},
                                               {"u", std::to_string(acd)},
                                               {"e", agent ? std::to_string(agent) : ""},
                                               {"f", "from" + std::to_string(n)},
                                               {"t", "73"},
                                               {"s", std::to_string(1830000000 + n) + ".250"},
                                               {"ds", day},
                                               {"di", "1000"},
                                               {"dr", "2000"},
                                               {"dt", talk},
                                               {"dh", "0"},
                                               {"dl", idle},
                                               {"r", reason},
                                               {"im", missed}});
        t.write_row(records[n]);
        disk_row(table_id::cdr, {{"i", cid}, {"d", std::to_string(domain)}, {"r", "0.0" + std::to_string(n)}});
        disk_table_of(table_id::cdr).write_row(disk_table_of(table_id::cdr).last());
    }
    std::string cdr(const char* query) {
        rest_acd_cdr(*c, acd, str("GET"), str(), str(query));
        return queued_answer();
    }
    std::string stat(const char* query) {
        rest_acd_stat(*c, acd, str("GET"), str(), str(query));
        return queued_answer();
    }
    std::string acdcdr(int32_t account, const char* query) {
        rest_user_acdcdr(*c, account, str("GET"), str(), str(query));
        return queued_answer();
    }
    // The "from" members of a list answer, in order.
    static std::string froms(const std::string& answer) {
        std::string out;
        for (size_t at = answer.find("\"from\":\""); at != std::string::npos; at = answer.find("\"from\":\"", at + 1)) {
            size_t start = at + 8;
            out += answer.substr(start, answer.find('"', start) - start) + " ";
        }
        return out;
    }
};

// Newest first without the hidden call; pages and sizes as numbers.
TEST_F(agent_groups, the_group_page_skips_hidden_calls) {
    EXPECT_EQ(froms(cdr("")), "from7 from6 from5 from4 from2 from1 from0 ");
    EXPECT_EQ(froms(cdr("size=2&page=2")), "from5 from4 ");
    EXPECT_EQ(froms(cdr("size=2&page=4")), "from0 ");
    EXPECT_EQ(cdr("size=0"), "200 application/json []");
    EXPECT_EQ(cdr("page=0"), "200 application/json []");
    EXPECT_EQ(cdr("size=x"), "200 application/json []");
    std::string one = cdr("size=1&page=6");
    EXPECT_EQ(
        one,
        "200 application/json [{\"start\":1830000001.250,\"from\":\"from1\",\"to\":\"73\",\"agent\":\"\\\"40\\\" "
        "<sip:40@pbx.example>\",\"rating\":\"0.01\",\"duration\":{\"ivr\":1,\"ring\":2,\"talk\":60,\"hold\":0}}]");
    // A start that is no decimal number prints 0.
    disk_table_of(table_id::cdri).set(records[1], str("s"), str("1.2.3"), false);
    disk_table_of(table_id::cdri).write_row(records[1]);
    EXPECT_NE(cdr("size=1&page=6").find("{\"start\":0,"), std::string::npos);
}

// Three days back from 1 March of a leap year; agents by name with their
// sums (a miss counts for any account, here the attendant 60 too), the
// others by exit reason.
TEST_F(agent_groups, statistics_over_days) {
    const std::string counters =
        "\"redirect_waiting\":0,\"redirect_ringing\":1,\"redirect_anonymous\":0,\"hangup_waiting\":1,"
        "\"hangup_ringing\":0,\"user_interaction\":0,\"admin_interaction\":1,\"max_calls\":0,\"soap\":0,"
        "\"other\":1}";
    EXPECT_EQ(stat("date=20280301&days=3"),
              "200 application/json {\"agents\":["
              "{\"agent\":\"40\",\"calls\":1,\"missed\":1,\"ivr\":1,\"ring\":2,\"talk\":60,\"hold\":0,"
              "\"idle\":{\"calls\":1,\"duration\":5500}},"
              "{\"agent\":\"41\",\"calls\":1,\"missed\":0,\"ivr\":1,\"ring\":2,\"talk\":30,\"hold\":0,"
              "\"idle\":{\"calls\":1,\"duration\":500}},"
              "{\"agent\":\"42\",\"calls\":0,\"missed\":1,\"ivr\":0,\"ring\":0,\"talk\":0,\"hold\":0,"
              "\"idle\":{\"calls\":0,\"duration\":0}},"
              "{\"agent\":\"60\",\"calls\":0,\"missed\":1,\"ivr\":0,\"ring\":0,\"talk\":0,\"hold\":0,"
              "\"idle\":{\"calls\":0,\"duration\":0}}]," +
                  counters);
    // An idle limit of 5 s leaves 40's 5000 ms out; no date counts all once.
    std::string all = stat("idle=5&days=9");
    EXPECT_NE(all.find("{\"agent\":\"40\",\"calls\":1,\"missed\":1,\"ivr\":1,\"ring\":2,\"talk\":60,\"hold\":0,"
                       "\"idle\":{\"calls\":0,\"duration\":0}}"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("{\"agent\":\"41\",\"calls\":2,"), std::string::npos) << all;
    EXPECT_EQ(stat("date=20280301&days=-1"),
              "200 application/json {\"agents\":[],\"redirect_waiting\":0,\"redirect_ringing\":0,"
              "\"redirect_anonymous\":0,\"hangup_waiting\":0,\"hangup_ringing\":0,\"user_interaction\":0,"
              "\"admin_interaction\":0,\"max_calls\":0,\"soap\":0,\"other\":0}");
    // A far-back count ends after ten years of days.
    EXPECT_EQ(stat("date=20280301&days=2000000000").substr(0, 40), stat("date=20280301&days=3660").substr(0, 40));
}

// The count leaves the hidden call out; a page numbers it and shrinks.
TEST_F(agent_groups, an_agents_records_count_and_pages) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(acdcdr(a40, "acd=73"), "200 application/json 7");
    EXPECT_EQ(acdcdr(a40, "acd=73&day=20280301"), "200 application/json 4");
    EXPECT_EQ(froms(acdcdr(a40, "acd=73&page=1&size=3")), "from7 from6 from5 ");
    EXPECT_EQ(froms(acdcdr(a40, "acd=73&page=2&size=3")), "from4 from2 ");
    std::string first = acdcdr(a40, "acd=73&page=1&size=1");
    EXPECT_EQ(first,
              "200 application/json [{\"id\":\"c7\",\"extension\":\"\",\"from\":\"from7\",\"to\":\"73\","
              "\"language\":\"\",\"code\":\"\",\"start\":\"1830000007.250\",\"ivr\":\"1000\",\"ring\":\"2000\","
              "\"talk\":\"\",\"hold\":\"0\",\"idle\":\"\",\"reason\":\"\",\"codec\":\"\",\"rating\":\"0.07\","
              "\"missed\":[\"42\"]}]");
    // 42 is no agent and holds no permission; a name that is no group.
    bind_session(session_level_user, a42, domain);
    EXPECT_EQ(acdcdr(a42, "acd=73"), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(acdcdr(a40, "acd=41"), "403  ");
    rest_user_acdcdr(*c, a40, str("DELETE"), str(), str("acd=73"));
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_EQ(acdcdr(a40, "acd=73&page=-3&size=0").substr(0, 30), acdcdr(a40, "acd=73&page=1&size=50").substr(0, 30));
}

// The list's POST: new numbers in global form, once; changes and
// deletions by string id of this group; other elements passed over.
TEST_F(agent_groups, outbound_list_changes) {
    setting(setting_log_event_webserver, "4");
    auto post = [&](const std::string& body) {
        rest_acd_outbound(*c, acd, str("POST"), str(body.c_str()), str());
        return queued_answer();
    };
    auto get = [&](const char* query) {
        rest_acd_outbound(*c, acd, str("GET"), str(), str(query));
        return queued_answer();
    };
    disk_table& t = disk_table_of(table_id::outbounds);
    EXPECT_EQ(post("[{\"number\":\"+49 (30) 123-45\",\"name\":\"A\"},{\"number\":\"+49 30 12345\"},{\"number\":\"\"},"
                   "7,{\"name\":\"no number\"}]"),
              "200 application/json true");
    EXPECT_EQ(get(""), "200 application/json 1");
    int32_t first = t.last();
    EXPECT_EQ(t.get(first, str("number")), normalize_number(domain, str("+49 30 12345")));
    EXPECT_EQ(t.get(first, str("name")), "A");
    EXPECT_EQ(post("[{\"number\":\"555 1\"},{\"number\":\"555 2\"}]"), "200 application/json true");
    // A numeric id adds its number instead of changing the entry.
    EXPECT_EQ(post("[{\"id\":" + std::to_string(first) + ",\"number\":\"555 3\"}]"), "200 application/json true");
    EXPECT_EQ(get(""), "200 application/json 4");
    EXPECT_EQ(t.get(first, str("number")), normalize_number(domain, str("+49 30 12345")));
    // The two oldest.
    std::string page = get("page=1&size=2");
    EXPECT_EQ(page.find("{\"id\":\"" + std::to_string(first) + "\",\"name\":\"A\",\"number\":\""), 22u) << page;
    EXPECT_EQ(std::count(page.begin(), page.end(), '{'), 2) << page;
    EXPECT_EQ(get("page=0&size=2"), "200 application/json []");
    EXPECT_EQ(get("page=1"), "200 application/json []");
    // A status put back to be called, then the entry deleted.
    t.set(first, str("status"), str("Ok"), false);
    t.write_row(first);
    EXPECT_EQ(post("[{\"id\":\"" + std::to_string(first) + "\",\"status\":\"\",\"attempts\":\"0\"}]"),
              "200 application/json true");
    EXPECT_EQ(t.get(first, str("status")), "");
    EXPECT_EQ(t.get(first, str("atts")), "0");
    EXPECT_EQ(post("[{\"id\":\"" + std::to_string(first) + "\"}]"), "200 application/json true");
    EXPECT_FALSE(t.exists(first));
    // A row of another group stays.
    int32_t foreign = disk_row(table_id::outbounds, {{"number", "1"}, {"user", std::to_string(hunt)}});
    t.write_row(foreign);
    EXPECT_EQ(post("[{\"id\":\"" + std::to_string(foreign) + "\"}]"), "200 application/json true");
    EXPECT_TRUE(t.exists(foreign));
    EXPECT_EQ(post("not json"), "200 application/json true");
    log_capture log(log_category::webserver, 4);
    rest_acd_outbound(*c, acd, str("PUT"), str("[]"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for ACD wave"), std::string::npos);
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(get(""), "403  ");
}

// A question for the statistics script waits for its answer, which
// reaches the connection once; without a script it is answered 404.
TEST_F(agent_groups, the_scripts_answer_reaches_the_waiting_request_once) {
    bind_session(session_level_user, a40, domain);
    rest_user_acdinfo(*c, a40, str("GET"), str(), str("info=other"));
    EXPECT_EQ(queued_answer(), "404  ");
    static int32_t asked = 0;
    static std::string question;
    rest_services_to_install().js_get_acd_info = [](int32_t id, int32_t, int32_t, const str& query) {
        asked = id;
        question = std::string(query.view());
        return true;
    };
    rest_user_acdinfo(*c, a40, str("GET"), str(), str("info=agents"));
    EXPECT_EQ(queued_answer(), "");
    EXPECT_EQ(asked, c->connection_id);
    EXPECT_EQ(question, "info=agents");
    acd_info_answer(asked + 1, str("{\"x\":2}"));
    EXPECT_EQ(queued_answer(), "");
    acd_info_answer(asked, str("{\"x\":1}"));
    EXPECT_EQ(queued_answer(), "200 application/json {\"x\":1}");
    acd_info_answer(asked, str("{\"x\":1}"));
    EXPECT_EQ(queued_answer(), "");
}

// The day of 29 March 2026 in Berlin has 23 hours; the window still lasts
// 86400 s and so ends at 01:00 of the next local day.
TEST_F(agent_groups, the_wallboard_day_on_a_daylight_saving_change) {
    std::ifstream file(test_source_file("../data/web/timezones.xml"));
    std::string zones((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    read_time_zone_text(str(zones.data(), static_cast<int>(zones.size())));
    hand_wall_ms = 1774785600000;  // 2026-03-29 12:00 UTC, 14:00 in Berlin
    wallboard_day day = wallboard_day_at(now_ms(), str("Europe/Berlin"));
    EXPECT_EQ(day.date, "20260329");
    EXPECT_EQ(day.from, 1774738800000u);  // 2026-03-28 23:00 UTC
    EXPECT_EQ(day.to - day.from, 86400000u);
    local_time end = get_localtime3(static_cast<uint32_t>(day.to / 1000), str("Europe/Berlin"));
    EXPECT_EQ(end.day, 30);
    EXPECT_EQ(end.hour, 1);
    EXPECT_EQ(end.minute, 0);
}

}  // namespace
