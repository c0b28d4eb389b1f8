// Permission groups and a user's calls on the server program over verified
// HTTPS with curl, with baresip phones on loopback: extension 42 picks up
// 41's ringing call by star code until an administrator's group gives it
// "pickup" only on 40; then 40 and 41 talk, and the users' call list shows
// the call, its hold, its action codes, the domain's calls without a
// private one, and keeps the call from another domain's user and from a
// user without the right to park it; 40 sets its cmc, parks 41 on orbit
// 700, where 41 hears the domain's music (700 Hz) and a sipp phone of 42
// watching the orbit's dialogs sees it busy until the parked call ends (a
// second park on the busy orbit fails), and after the call codes its own
// record only; a last call has its recording paused and resumed by a page
// request signed in with 40's web password, and is hung up over REST.  The
// accounts list of a user's client fills the notification cache.  The edge
// cases of the groups resource, as a table of requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "core/json.h"
#include "dialog_watcher.h"
#include "rest_over_https.h"

namespace {

// "pbx.example": extensions 40 to 43 with web passwords (43 may mark its
// calls private, 40 may barge, listen and teach), park orbit 700, no teach
// code and an empty app call filter, its administrator "boss1";
// "other.example" with extension 40 and its administrator "boss2".
void call_rows(int32_t domain, int32_t a40, int32_t a41) {
    const int32_t a42 = real_call_extension(domain, "42", "secret42");
    const int32_t a43 = real_call_extension(domain, "43", "secret43");
    int32_t orbit_row = 0;
    kind_account(domain, "700", "orbits", orbit_row);
    for (int32_t a : {a40, a41, a42, a43}) set_extension_column(a, "mb_enable", "false");
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    set_extension_column(a42, "web_pass", "web42");
    new_public_group(domain, str("private"), str("privacy"), id_set(a43));
    const int32_t supervisors = new_public_group(domain, str("supervisors"), str("barge"), id_set(a40));
    add_group_permission(supervisors, str("listen"));
    add_group_permission(supervisors, str("teach"));
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("code_teach"), str(), db_write::notify);
    add_admin_row("boss1", domain, "boss1-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    set_extension_column(real_call_extension(other, "40", "secret-o40"), "web_pass", "web-o40");
    add_admin_row("boss2", other, "boss2-pw");
}

json_value parsed(const std::string& answer) { return json_value(str(answer.c_str())); }

class user_calls : public rest_over_https {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server("user_calls", call_rows, "<appcalls></appcalls>"));
        // The domain's music on hold: a tone of 700 Hz.
        ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
        ASSERT_EQ(log_in("boss1", "boss1@pbx.example", "boss1-pw").size(), 22u);
        for (const char* user : {"40", "41", "42"})
            ASSERT_EQ(
                log_in(std::string("u") + user, std::string(user) + "@pbx.example", std::string("web") + user).size(),
                22u);
        ASSERT_EQ(log_in("d", "40@other.example", "web-o40").size(), 22u);
        ASSERT_EQ(log_in("boss2", "boss2@other.example", "boss2-pw").size(), 22u);
    }
    // Waits (30 s at most) until the phone's log holds the text that many
    // times.
    bool phone_holds(const char* extension, const std::string& text, int times = 1) {
        for (int n = 0; n < 300 && text_count(case_file_text(phone_log(extension)), text) < times; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return text_count(case_file_text(phone_log(extension)), text) >= times;
    }
    // The server takes a pickup of a call that began a second ago at least
    // (before that it ignores it as too early): the call's start came
    // before its INVITE reached the called phone, which the case has seen.
    void after_the_pickup_guard() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
    // The calls of the user as its client sees them.
    std::vector<json_value> calls_of(const char* user, const std::string& query = "") {
        return parsed(
                   as(std::string("u") + user, "GET", std::string("/rest/user/") + user + "@pbx.example/calls" + query))
            .items();
    }
};

}  // namespace

TEST_F(user_calls, pickup_rights_and_a_users_calls) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    peer_process p40, p41, p42;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 300, "", true, 0, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "manual", 300, "", true, 0, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 2, "42", "auto", 300, "", true, 0, 60));
    phone_console c40(console_port(0)), c41(console_port(1)), c42(console_port(2));
    const std::string logs_hint = "\nserver: ";
    // 42's busy lamp of orbit 700, idle at first.
    peer_process orbit_lamp;
    const int lamp_port = claimed_loopback_port();
    ASSERT_NE(lamp_port, 0) << "no free local port for the watcher";
    ASSERT_TRUE(orbit_lamp.start(dialog_watcher_argv(server.dir, "orbit_lamp", lamp_port, "42", "700",
                                                     "127.0.0.1:" + std::to_string(server.port)),
                                 server.dir + "/orbit_lamp.out"));
    wait_dialog_notifies(server.dir, "orbit_lamp", 1);
    ASSERT_EQ(dialog_notifies(server.dir, "orbit_lamp").size(), 1u) << dialog_watcher_log(server.dir, "orbit_lamp");

    // 42 picks up 41's ringing call by its code.
    c40.send("/dial sip:41@pbx.example\n");
    ASSERT_TRUE(phone_holds("41", "INVITE sip:41")) << case_file_text(phone_log("41"));
    after_the_pickup_guard();
    c42.send("/dial sip:*8741@pbx.example\n");
    ASSERT_TRUE(phone_holds("42", "Call established")) << logs_hint << server.call_lines();
    ASSERT_TRUE(phone_holds("40", "Call established")) << server.call_lines();
    c42.send("/hangup\n");
    ASSERT_TRUE(phone_holds("40", "BYE sip:", 1)) << case_file_text(phone_log("40"));

    // An administrator's group gives 42 "pickup" on 40 only: the next
    // pickup of 41's call fails.
    const std::string group = as(
        "boss1", "POST", "/rest/domain/pbx.example/groups",
        R"({"name":"pickers","members":["42"],"permissions":["pickup"],"scope":{"name":"specific","accounts":["40"]}})");
    ASSERT_GT(std::atoi(group.c_str()), 0) << group;
    c40.send("/dial sip:41@pbx.example\n");
    ASSERT_TRUE(phone_holds("41", "INVITE sip:41", 2)) << case_file_text(phone_log("41"));
    after_the_pickup_guard();
    c42.send("/dial sip:*8741@pbx.example\n");
    EXPECT_EQ(server.log_count_within("Code pickup failed *8741", 30), 1) << server.call_lines();
    EXPECT_EQ(server.log_count("is too short"), 0)
        << "refused for its rights, not as too early" << server.lines_with("pickup");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(text_count(case_file_text(phone_log("40")), "Call established"), 1) << "40 talks with nobody";
    EXPECT_EQ(text_count(case_file_text(phone_log("41")), "CANCEL sip:41"), 1) << "41 still rings";
    c42.send("/hangup\n");

    // 41 answers: 40 and 41 talk; 43 talks privately with 42.
    c41.send("/accept\n");
    ASSERT_TRUE(phone_holds("41", "Call established")) << server.call_lines();
    peer_process p43;
    ASSERT_NO_FATAL_FAILURE(start_phone(p43, 3, "43", "auto", 90, "42", false, 0, 40));
    ASSERT_TRUE(phone_holds("42", "Call established", 2)) << server.call_lines();

    std::vector<json_value> mine = calls_of("40");
    ASSERT_EQ(mine.size(), 1u) << as("u40", "GET", "/rest/user/40@pbx.example/calls");
    EXPECT_EQ(json_text(mine[0], "state"), "connected");
    EXPECT_FALSE(mine[0].get_bool(str("hold")));
    const std::string call_id = json_text(mine[0], "id");
    c40.send("/hold\n");
    bool held = false;
    for (int n = 0; n < 300 && !held; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mine = calls_of("40");
        held = mine.size() == 1 && mine[0].get_bool(str("hold"));
    }
    EXPECT_TRUE(held) << as("u40", "GET", "/rest/user/40@pbx.example/calls");
    c40.send("/resume\n");

    // The call object by id, with the codes of the actions.
    const std::vector<json_value> domain_calls = calls_of("40", "?type=domain");
    ASSERT_EQ(domain_calls.size(), 1u) << "the private call is not listed";
    EXPECT_EQ(json_text(domain_calls[0], "id"), call_id);
    std::string object_id;
    for (int id = 1; id < 50 && object_id.empty(); ++id)
        if (as("u40", "GET", "/rest/user/40@pbx.example/calls?id=" + std::to_string(id)).find(call_id) !=
            std::string::npos)
            object_id = std::to_string(id);
    ASSERT_FALSE(object_id.empty());
    const json_value one = parsed(as("u40", "GET", "/rest/user/40@pbx.example/calls?id=" + object_id));
    const json_value& actions = one.get_object(str("permissions"));
    EXPECT_EQ(json_text(actions, "barge"), "*8140");
    EXPECT_EQ(json_text(actions, "listen"), "*8340");
    EXPECT_EQ(json_text(actions, "teach"), "") << "no teach code in the domain";
    EXPECT_TRUE(actions.get_bool(str("hangup")));
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/calls?id=0"), "[]");
    // The domain's list with an id: its first call alone, with the actions.
    const json_value first = parsed(as("u40", "GET", "/rest/user/40@pbx.example/calls?type=domain&id=0"));
    EXPECT_EQ(json_text(first, "id"), call_id);
    EXPECT_EQ(json_text(first.get_object(str("permissions")), "barge"), "*8140");

    // Another domain's user and a user without a leg or the right to take
    // 41's call reach nothing.
    EXPECT_EQ(as("d", "GET", "/rest/user/40@other.example/calls?id=" + object_id), "[]");
    EXPECT_EQ(as("d", "DELETE", "/rest/user/40@other.example/calls?id=" + object_id), "false");
    const std::string park = "{\"park\":\"700\",\"id\":\"" + call_id + "\"}";
    EXPECT_EQ(as("d", "POST", "/rest/user/40@other.example/calls", park), "false");
    EXPECT_EQ(as("u42", "POST", "/rest/user/42@pbx.example/calls", park), "false");
    EXPECT_EQ(status("u40", "GET", "/rest/user/41@pbx.example/calls"), "403 0");

    // 40 codes the call and parks 41; the orbit is then taken.
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/calls", "{\"cmc\":\"4711\",\"id\":\"" + call_id + "\"}"),
              "true");
    EXPECT_EQ(json_text(calls_of("40")[0], "cmc"), "4711");
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/calls", park), "true") << server.call_lines();
    EXPECT_TRUE(phone_holds("40", "BYE sip:", 2)) << "40 left the parked call";
    const std::vector<json_value> parked = calls_of("41");
    ASSERT_EQ(parked.size(), 1u) << server.call_lines();
    EXPECT_EQ(json_text(parked[0], "type"), "orbit") << "41 waits on the orbit";
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/calls", park), "false");
    // The lamp turns busy (42 may not take the parked call: no target).
    auto lamp_shows = [&](const std::string& dialogs) {
        for (const notify_line& l : dialog_notifies(server.dir, "orbit_lamp"))
            if (l.dialogs == dialogs) return true;
        return false;
    };
    for (int n = 0; n < 300 && !lamp_shows("confirmed/recipient/-"); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Two seconds of music at least.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // 41 leaves the orbit: the lamp goes idle again, and 41 heard the
    // music after it last heard 40.
    c41.send("/hangup\n");
    ASSERT_TRUE(phone_holds("41", "BYE sip:", 1)) << server.call_lines();
    for (int n = 0; n < 300 && !lamp_shows("terminated/recipient/-"); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<notify_line> lamp = dialog_notifies(server.dir, "orbit_lamp");
    std::vector<std::string> lamp_states = folded_states(lamp, "sip:700@pbx.example");
    if (lamp_states.size() > 1 && lamp_states.back() == "none") lamp_states.pop_back();
    const std::vector<std::string> busy_while_parked{"none", "confirmed/recipient/-", "terminated/recipient/-"};
    EXPECT_EQ(lamp_states, busy_while_parked) << seen_of(lamp) << dialog_watcher_log(server.dir, "orbit_lamp");
    orbit_lamp.stop();
    auto music_after_40 = [](const std::vector<int>& heard) {
        size_t last_talk = heard.size();
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] == 440) last_talk = i;
        return last_talk < heard.size() && windows_of(heard, last_talk + 1, 700) >= 4;
    };
    std::vector<int> heard_by_41 = baresip_tones_heard(phone_dir("41"), {440, 700});
    for (int n = 0; n < 20 && !music_after_40(heard_by_41); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        heard_by_41 = baresip_tones_heard(phone_dir("41"), {440, 700});
    }
    EXPECT_TRUE(music_after_40(heard_by_41)) << "41 hears 40, then the music " << tones_text(heard_by_41);

    // 40 and 41 once more, hung up over REST.
    c40.send("/dial sip:41@pbx.example\n");
    ASSERT_TRUE(phone_holds("41", "INVITE sip:41", 3)) << server.call_lines();
    c41.send("/accept\n");
    ASSERT_TRUE(phone_holds("41", "Call established", 2)) << server.call_lines();
    mine = calls_of("40");
    ASSERT_EQ(mine.size(), 1u);
    // A page request that signs in with 40's web password pauses and
    // resumes the recording of its call.
    for (const char* action : {"mute", "unmute"})
        run_command(curl("phone40") + "-o /dev/null -u 40@pbx.example:web40 " +
                    url(std::string("/welcome.htm?auth=basic&rec=") + action));
    EXPECT_EQ(server.log_count_within("User 40 muted recording", 5), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within("User 40 unmuted recording", 5), 1) << server.call_lines();
    std::string last_id;
    for (int id = 1; id < 80 && last_id.empty(); ++id)
        if (as("u40", "GET", "/rest/user/40@pbx.example/calls?id=" + std::to_string(id))
                .find(json_text(mine[0], "id")) != std::string::npos)
            last_id = std::to_string(id);
    EXPECT_EQ(as("u40", "DELETE", "/rest/user/40@pbx.example/calls?id=" + last_id), "true");
    EXPECT_TRUE(phone_holds("40", "BYE sip:", 3)) << case_file_text(phone_log("40"));
    EXPECT_TRUE(phone_holds("41", "BYE sip:", 2)) << case_file_text(phone_log("41"));

    // After the parked call, its Call-ID codes 40's own record only.
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/calls", "{\"cmc\":\"0815\",\"id\":\"" + call_id + "\"}"),
              "true");
    std::string record;
    const json_value newest = parsed(as("boss1", "GET", "/rest/domain/pbx.example/cdr/0-20"));
    for (const json_value& r : newest.items())
        if (json_text(r, "call_id") == call_id) record = std::to_string(r.get_int(str("id")));
    ASSERT_FALSE(record.empty()) << as("boss1", "GET", "/rest/domain/pbx.example/cdr/0-20");
    const json_value document = parsed(as("boss1", "GET", "/rest/domain/pbx.example/cdr?id=" + record));
    int coded = 0;
    for (const json_value& leg : document.get_array(str("extensionlegs")).items()) {
        if (json_text(leg, "cmc") != "0815") continue;
        ++coded;
        EXPECT_EQ(json_text(leg, "extension"), "40");
    }
    EXPECT_GE(coded, 1) << as("boss1", "GET", "/rest/domain/pbx.example/cdr?id=" + record);
}

TEST_F(user_calls, a_clients_accounts_list_is_remembered_for_its_account) {
    ASSERT_GT(log_in_super("super").size(), 2u);
    const std::string memory = "/rest/system/stats?type=memory";
    EXPECT_EQ(as("super", "GET", memory).find("notify_app_user_cache"), std::string::npos);
    EXPECT_NE(as("u40", "GET", "/rest/user/40@pbx.example/accounts").find("\"41\""), std::string::npos);
    EXPECT_NE(as("super", "GET", memory).find("\"notify_app_user_cache\":1"), std::string::npos)
        << as("super", "GET", memory);
}

// The edge cases of the groups resource, one request after the other as
// their callers send them: the domain path, users, a holder of "group",
// wildcard groups, members and scopes, another domain.
TEST_F(user_calls, groups_over_https) {
    const std::string domain_groups = "/rest/domain/pbx.example/groups";
    auto id_of = [](const std::string& answer) { return std::to_string(std::atoi(answer.c_str())); };
    const std::string shared = id_of(as("boss1", "POST", domain_groups, R"({"name":"shared","shared":false})"));
    const std::string managers =
        id_of(as("boss1", "POST", domain_groups, R"({"name":"managers","members":["41"],"permissions":["group"]})"));
    const std::string wildcard = id_of(as("boss1", "POST", domain_groups, R"({"name":"all","members":"*"})"));
    const std::string mine = id_of(as("u40", "POST", "/rest/user/40@pbx.example/groups",
                                      R"({"name":"mine","shared":true,"permissions":["barge"]})"));
    struct step {
        const char* who;
        const char* method;
        std::string path, body, answer;  // the whole answer, or "~" and a part of it
    };
    const std::string u40 = "/rest/user/40@pbx.example/groups", u41 = "/rest/user/41@pbx.example/groups";
    const step steps[] = {
        {"boss1", "GET", domain_groups + "?permission=call", "", "false"},
        {"boss1", "GET", domain_groups + "?scope=call", "", "[]"},
        {"boss1", "GET", domain_groups + "?group=" + shared, "",
         "{\"name\":\"shared\",\"scope\":\"\",\"data\":\"\",\"members\":[],\"permissions\":[]}"},
        {"u40", "GET", u40 + "?group=" + mine, "",
         "{\"name\":\"mine\",\"scope\":\"\",\"data\":\"\",\"members\":[],\"permissions\":[]}"},
        {"u41", "GET", u41, "", "~\"name\":\"shared\""},
        {"u41", "POST", u41, "{\"id\":" + managers + ",\"name\":\"taken\"}", "404"},
        {"u41", "GET", u41 + "?group=" + managers, "", "~\"name\":\"managers\""},
        {"boss1", "GET", domain_groups, "", "~\"name\":\"all\",\"data\":\"\",\"permissions\":[],\"members\":\"*\""},
        {"boss1", "DELETE", domain_groups + "?group=" + wildcard + "&member=40", "", "true"},
        {"boss1", "GET", domain_groups + "?group=" + wildcard, "", "~\"members\":\"*\""},
        {"boss1", "POST", domain_groups, "{\"id\":" + shared + ",\"members\":[\"41\",\"40\",\"41\"]}", shared},
        {"boss1", "GET", domain_groups + "?group=" + shared, "", "~\"members\":[\"41\",\"40\"]"},
        {"boss1", "POST", domain_groups, "{\"id\":" + shared + ",\"members\":\"\"}", shared},
        {"boss1", "GET", domain_groups + "?group=" + shared, "", "~\"members\":[]"},
        {"boss1", "POST", domain_groups,
         "{\"id\":" + shared + ",\"scope\":{\"name\":\"specific\",\"accounts\":[\"40\",\"nobody\"]}}", shared},
        {"boss1", "GET", domain_groups + "?group=" + shared, "",
         "~\"scope\":{\"name\":\"specific\",\"accounts\":[\"40\"]}"},
        {"boss1", "GET", domain_groups + "?member=nobody", "",
         "[{\"id\":" + wildcard + ",\"name\":\"all\",\"data\":\"\",\"permissions\":[]}]"},
        {"boss2", "GET", "/rest/domain/other.example/groups?group=" + shared, "", "404"},
        {"boss2", "GET", domain_groups, "", "403"},
        {"d", "GET", u40, "", "403"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(std::string(s.who) + " " + s.method + " " + s.path + " " + s.body);
        if (s.answer == "404" || s.answer == "403") {
            EXPECT_EQ(status(s.who, s.method, s.path, s.body), s.answer + " 0");
        } else if (s.answer.rfind("~", 0) == 0) {
            EXPECT_NE(as(s.who, s.method, s.path, s.body).find(s.answer.substr(1)), std::string::npos)
                << as(s.who, s.method, s.path, s.body);
        } else {
            EXPECT_EQ(as(s.who, s.method, s.path, s.body), s.answer);
        }
    }
    EXPECT_EQ(server.log_count_within("Cannot remove member 40 from wildcard group all", 10), 1);
    // An "id" sent as a string makes a new group.
    EXPECT_NE(id_of(as("boss1", "POST", domain_groups, "{\"id\":\"" + shared + "\",\"name\":\"new\"}")), shared);
}
