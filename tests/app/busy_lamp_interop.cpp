// The busy lamp of extension 41 through the server program.  A sipp phone
// of extension 42 (which may pick up 41's calls: "pickup" is a default
// permission) subscribes to 41 with "Event: dialog" and takes every NOTIFY;
// one of 43 (whose "pickup" reaches 40 only) does the same.  Then a sipp
// caller (40) calls 41, whose sipp phone rings for two seconds, answers and
// is hung up on.  The dialog-info bodies, read from the watchers' message
// logs and parsed by Python's XML parser in the dialog-info namespace, must
// go for 42 from no dialog (version 1) to early (41 the recipient, the
// remote target the pickup code and "41"), confirmed, terminated and no
// dialog again, the versions strictly rising; 43 sees the ringing call
// confirmed without a target, at the same versions.  A Python http.server
// named in the domain's "notification_url" receives the call-state posts:
// the call of 40 to 41, and no call once it has ended.
// The keys: 42 lists 41 in its pickup list and watches the pickup code, and
// 41's do-not-disturb key ("*606" and "41"), which 41 switches on twice by
// its feature-event SUBSCRIBE.
// Browsers (Python websockets, logged in by curl): 42 and 43 (who has
// "viewcid") send {"action":"blf","add":["41"]} and get the same call as
// "blf" events at their levels; 42's login posts its user state; a browser
// of 43 (who has "viewcalls") follows the domain's calls while six short
// calls change legs for three seconds.  The cases skip without sipp (and
// curl and python3-websockets for the browsers).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "accounts/group_rows.h"
#include "call_server.h"
#include "case_directory.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "dialog_watcher.h"
#include "extension_caller.h"

namespace {

using namespace std::chrono_literals;

// The port of the web service that the status posts go to.
std::string status_port;

void watcher_rows(int32_t domain, int32_t a40, int32_t) {
    const int32_t a42 = real_call_extension(domain, "42", "secret42");
    set_extension_column(a42, "app_pass", "app42");
    set_extension_column(a42, "pickups", "41");
    const int32_t a43 = real_call_extension(domain, "43", "secret43");
    set_extension_column(a43, "app_pass", "app43");
    // 43 sees callers and the domain's calls, and may pick up 40's calls
    // alone (a group that holds "pickup" takes the default away from its
    // members).
    const int32_t viewers = new_public_group(domain, str("viewers"), str("viewcid"), id_set{a43});
    add_group_permission(viewers, str("viewcalls"));
    const int32_t pickers = new_group(domain, str("pickers"));
    add_group_permission(pickers, str("pickup"));
    add_group_members(pickers, id_set{a43});
    set_group_access(pickers, id_set{a40});
    memory_table(table_id::domains).set(domain, str("code_pickup"), str("*87"), db_write::notify);
    memory_table(table_id::domains)
        .set(domain, str("notification_url"), str(("http://127.0.0.1:" + status_port + "/state").c_str()),
             db_write::notify);
}

// 41's phone: rings two seconds, answers, and takes the caller's BYE.
const std::string lamp_ringing_phone =
    "  <recv request=\"INVITE\"/>\n" +
    send_response({.status = "180 Ringing", .to_tag = "ph", .headers = sipp_contact("41")}) +
    "  <pause milliseconds=\"2000\"/>\n" +
    sipp_answered_with(send_response(
        {.status = "200 OK", .to_tag = "ph", .headers = sipp_contact("41"), .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)})) +
    "  <recv request=\"BYE\"/>\n" + sipp_ok();

// The caller 40: answered after the ringing, hangs up two seconds later.
const std::string hanging_up_caller = ext_scenario(ext_invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"2000\"/>\n" +
                                                   ext_caller_bye("3"));

// 41's phone switches its do-not-disturb on by its feature-event SUBSCRIBE.
const std::string dnd_on =
    ext_scenario(feature_subscribe("41", "<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>"));

// 41's phone for a row of calls: rings, answers at once and takes the BYE.
const std::string quick_phone =
    "  <recv request=\"INVITE\"/>\n" +
    send_response({.status = "180 Ringing", .to_tag = "ph[call_number]", .headers = sipp_contact("41")}) +
    sipp_answered_with(send_response({.status = "200 OK",
                                      .to_tag = "ph[call_number]",
                                      .headers = sipp_contact("41"),
                                      .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)})) +
    "  <recv request=\"BYE\"/>\n" + sipp_ok();

// The caller 40 for a row of calls: hangs up 300 ms after the answer.
const std::string quick_caller = ext_scenario(ext_invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"300\"/>\n" +
                                              ext_caller_bye("3"));

// The lines of a browser's output that are "blf" events of 41's calls, a
// repeat folded.
std::vector<std::string> blf_calls_of_41(const std::string& text) {
    std::vector<std::string> blf;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("{\"action\":\"blf\",\"user\":\"41\",\"calls\":", 0) != 0) continue;
        if (blf.empty() || blf.back() != line) blf.push_back(line);
    }
    return blf;
}

class busy_lamp : public testing::Test {
protected:
    // The case's ports: SIP of the watcher, the phone, the registering
    // sipp and the caller at +0 to +3; media of the phone at +4, of the
    // caller at +8; SIP of further watchers at +12 to +15.
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 16, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
        ASSERT_EQ(system(("rm -rf " + status_dir + " && mkdir " + status_dir).c_str()), 0);
        ASSERT_TRUE(status_service.start({debian_python3, CALVORN_SOURCE_DIR "/tests/interfaces/action_url_server.py",
                                          status_dir + "/port", status_dir},
                                         status_dir + ".out"));
        for (int n = 0; n < 200 && access((status_dir + "/port").c_str(), F_OK) != 0; ++n)
            std::this_thread::sleep_for(50ms);
        status_port = case_file_text(status_dir + "/port");
        while (!status_port.empty() && status_port.back() == '\n') status_port.pop_back();
        ASSERT_FALSE(status_port.empty()) << case_file_text(status_dir + ".out");
    }
    void start(const std::string& settings_elements = "") {
        ASSERT_TRUE(
            server.start(std::string("busy_lamp_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                         real_call_server_port(1), watcher_rows, settings_elements))
            << case_file_text(server.dir + "/server.log");
    }
    std::string server_address() const { return "127.0.0.1:" + std::to_string(server.port); }
    // 41's phone for that many calls of the scenario, registered.
    void phone_of_41(const std::string& scenario, int calls) {
        std::ofstream(server.dir + "/phone.xml") << ext_scenario(scenario);
        std::vector<std::string> args = sipp_args("phone", sipp_ports + 1, std::to_string(sipp_ports + 4), calls);
        args.push_back(server_address());
        ASSERT_TRUE(phone.start(args, server.dir + "/phone.out"));
        for (int n = 0; n < 100 && !udp_port_bound(sipp_ports + 1); ++n) std::this_thread::sleep_for(50ms);
        std::ofstream(server.dir + "/register.xml") << ext_scenario(sipp_register("41", sipp_ports + 1));
        ASSERT_EQ(std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + server.dir +
                                        "/register.xml -m 1 -t u1 -au 41 -ap secret41 "
                                        "-i 127.0.0.1 -p " +
                                        std::to_string(sipp_ports + 2) + " " + server_address() +
                                        " -nostdin -timeout 30s -recv_timeout 20000 >/dev/null 2>&1; echo $?")
                                .c_str()),
                  0)
            << "41 registered";
    }
    // 40 calls 41 with the scenario that many times, `rate` calls a second.
    void calls_to_41(const std::string& scenario, int calls, int rate) {
        std::ofstream(server.dir + "/caller.xml") << scenario;
        const std::string called = run_command(
            "sipp -sf " + server.dir + "/caller.xml -m " + std::to_string(calls) + " -r " + std::to_string(rate) +
            " -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example "
            "-i 127.0.0.1 -p " +
            std::to_string(sipp_ports + 3) + " -mp " + std::to_string(sipp_ports + 8) + " " + server_address() +
            " -nostdin -timeout 60s -recv_timeout 30000 -trace_err -error_file " + server.dir +
            "/caller_errors.log >/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::atoi(called.c_str()), 0)
            << case_file_text(server.dir + "/caller_errors.log") << case_file_text(server.dir + "/phone_errors.log")
            << server.call_lines();
    }
    // 41's phone registered, then 40's call to it: rings, is answered and
    // hung up by the caller.
    void call_41() {
        ASSERT_NO_FATAL_FAILURE(phone_of_41(lamp_ringing_phone, 1));
        calls_to_41(hanging_up_caller, 1, 1);
    }
    // A sipp of one scenario run on its port (its media on `media` when
    // given) for that many calls, with its errors and messages logged in
    // the server's directory.
    std::vector<std::string> sipp_args(const std::string& name, int port, const std::string& media,
                                       int calls = 1) const {
        std::vector<std::string> args{"sipp", "-sf", server.dir + "/" + name + ".xml", "-m", std::to_string(calls)};
        for (const char* word : {"-t", "u1", "-i", "127.0.0.1", "-p"}) args.push_back(word);
        args.push_back(std::to_string(port));
        args.insert(args.end(), {"-mp", media.empty() ? std::to_string(sipp_media_block()) : media});
        args.insert(args.end(), {"-nostdin", "-timeout", "300s", "-trace_err", "-error_file",
                                 server.dir + "/" + name + "_errors.log", "-trace_msg", "-message_file",
                                 server.dir + "/" + name + "_messages.log"});
        return args;
    }
    // A sipp phone of `user` on its port that subscribes to the dialogs of
    // `target` (its scenario and logs named `name`).
    void start_watcher(peer_process& watcher, const std::string& name, int port, const std::string& user,
                       const std::string& target) {
        ASSERT_TRUE(watcher.start(dialog_watcher_argv(server.dir, name, port, user, target, server_address()),
                                  server.dir + "/" + name + ".out"));
    }
    std::vector<notify_line> notifies(const std::string& name = "watcher") const {
        return dialog_notifies(server.dir, name);
    }
    void wait_notifies(const std::string& name, size_t count) const { wait_dialog_notifies(server.dir, name, count); }
    std::string watcher_log(const std::string& name = "watcher") const { return dialog_watcher_log(server.dir, name); }
    // Opens the web port on a free local port (0 when there is none).
    std::string web_settings() {
        web_port = claimed_loopback_port();
        return web_port == 0 ? "" : "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>";
    }
    // The session of the extension logged in by curl with its app password.
    std::string login(const std::string& user) const {
        const std::string proof(md5_hex(str(("app" + user).c_str())).view());
        std::string session =
            run_command("timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"" + user + "@pbx.example " +
                        proof + "\"}' http://127.0.0.1:" + std::to_string(web_port) + "/rest/system/session");
        return session.size() > 2 ? session.substr(1, session.size() - 2) : "";
    }
    // A browser of the session that sends the command and prints every
    // event into `events` for a minute; true once it listens.
    bool start_browser(peer_process& browser, const std::string& session, const std::string& command,
                       const std::string& events) const {
        return browser.start({debian_python3, CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                              std::to_string(web_port), "listen", session, "60", command},
                             events) &&
               file_holds(events, "listening", 30);
    }

    // The bodies of the posts to the status URL so far, in order.
    std::vector<std::string> status_posts() const {
        std::vector<std::string> bodies;
        for (int n = 1;; ++n) {
            const std::string text = case_file_text(status_dir + "/" + std::to_string(n) + ".json");
            if (text.empty()) return bodies;
            json_value post(str(text.c_str()));
            bodies.push_back(std::string(post.get_string(str("method")).view()) + " " +
                             std::string(post.get_string(str("path")).view()) + " " +
                             std::string(post.get_string(str("body")).view()));
        }
    }
    // The last of those posts that gives the calls (the accounts' states
    // come in posts of their own, in any order with it); empty for none.
    std::string last_call_state() const {
        const std::vector<std::string> posts = status_posts();
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->find("{\"action\":\"call-state\"") != std::string::npos) return *it;
        return std::string();
    }

    // The web service's own directory, one per case (cases run side by side).
    const std::string status_dir =
        std::string("busy_lamp_status_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    peer_process status_service, phone;
    call_server server;
    int sipp_ports = 0, web_port = 0;
};

bool skip_browsers(std::string& why) {
    if (run_command("command -v curl").empty())
        why = "curl is not installed";
    else if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        why = "Python websockets (python3-websockets) is not installed";
    return !why.empty();
}

}  // namespace

TEST_F(busy_lamp, sip_watchers_see_the_call_ring_answer_and_end_as_their_pickup_right_allows) {
    ASSERT_NO_FATAL_FAILURE(start());
    peer_process watcher, blind;
    ASSERT_NO_FATAL_FAILURE(start_watcher(watcher, "watcher", sipp_ports, "42", "41"));
    wait_notifies("watcher", 1);
    ASSERT_NO_FATAL_FAILURE(start_watcher(blind, "blind", sipp_ports + 12, "43", "41"));
    wait_notifies("blind", 1);
    for (const char* name : {"watcher", "blind"}) {
        const std::vector<notify_line> first = notifies(name);
        ASSERT_EQ(first.size(), 1u) << watcher_log(name) << server.lines_with("SUBSCRIBE");
        EXPECT_EQ(first[0].version, 1) << name;
        EXPECT_EQ(first[0].entity, "sip:41@pbx.example") << name;
        EXPECT_EQ(first[0].dialogs, "none") << name;
    }

    ASSERT_NO_FATAL_FAILURE(call_41());

    // The call's end is reported to both.
    auto ended = [&](const char* name) {
        for (const notify_line& l : notifies(name))
            if (l.dialogs.find("terminated") != std::string::npos) return true;
        return false;
    };
    for (int n = 0; n < 300 && !(ended("watcher") && ended("blind")); ++n) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);  // a NOTIFY that drops the ended dialog, when one comes
    watcher.stop();
    blind.stop();
    phone.stop();

    const std::vector<notify_line> lines = notifies("watcher"), blind_lines = notifies("blind");
    std::vector<std::string> states = folded_states(lines, "sip:41@pbx.example");
    std::vector<std::string> blind_states = folded_states(blind_lines, "sip:41@pbx.example");
    // The terminated copy goes with the account's next change; when the
    // call's end and its last leg's removal fall into one calculation no
    // such change follows, and the lamp's last word is "terminated".
    for (std::vector<std::string>* s : {&states, &blind_states})
        if (s->size() > 1 && s->back() == "none") s->pop_back();
    const std::vector<std::string> expected{"none", "early/recipient/*8741", "confirmed/recipient/-",
                                            "terminated/recipient/-"};
    EXPECT_EQ(states, expected) << seen_of(lines) << watcher_log();
    // 43 may not pick up 41's calls: the ringing call is busy to it, with no
    // target, and every change comes with the same version as to 42.
    const std::vector<std::string> blind_expected{"none", "confirmed/recipient/-", "terminated/recipient/-"};
    EXPECT_EQ(blind_states, blind_expected) << seen_of(blind_lines) << watcher_log("blind");
    EXPECT_EQ(versions_of(blind_lines), versions_of(lines)) << seen_of(lines) << seen_of(blind_lines);
    for (size_t i = 0; i < lines.size() && i < blind_lines.size(); ++i)
        if (lines[i].dialogs == "early/recipient/*8741") {
            EXPECT_EQ(blind_lines[i].dialogs, "confirmed/recipient/-") << seen_of(blind_lines);
        }

    // The posts trail the call by the throttle's second at most.
    const std::string no_call = "POST /state {\"action\":\"call-state\",\"calls\":[]}";
    for (int n = 0; n < 150 && last_call_state() != no_call; ++n) std::this_thread::sleep_for(100ms);
    const std::vector<std::string> posts = status_posts();
    std::string all;
    for (const std::string& p : posts) all += p + "\n";
    ASSERT_FALSE(posts.empty()) << server.lines_with("state");
    EXPECT_EQ(last_call_state(), no_call) << all;
    int with_the_call = 0;
    for (const std::string& p : posts)
        with_the_call += p.find("\"from-number\":\"40\"") != std::string::npos &&
                         p.find("\"to-number\":\"41\"") != std::string::npos;
    EXPECT_GE(with_the_call, 1) << all;
}

// 42 lists 41 for pickup and watches the pickup code: 41's ringing call
// comes with the bare code as the target.  42 also watches 41's
// do-not-disturb key, which starts off (41 has no do-not-disturb) and turns
// on once however often 41 switches it on.
TEST_F(busy_lamp, pickup_and_do_not_disturb_keys_of_desk_phones) {
    ASSERT_NO_FATAL_FAILURE(start());
    peer_process pickup, dnd_key;
    ASSERT_NO_FATAL_FAILURE(start_watcher(pickup, "pickup", sipp_ports, "42", "*87"));
    ASSERT_NO_FATAL_FAILURE(start_watcher(dnd_key, "dnd_key", sipp_ports + 12, "42", "*60641"));
    wait_notifies("pickup", 1);
    wait_notifies("dnd_key", 1);
    const std::vector<notify_line> first_key = notifies("dnd_key");
    ASSERT_EQ(first_key.size(), 1u) << watcher_log("dnd_key") << server.lines_with("SUBSCRIBE");
    EXPECT_EQ(first_key[0].entity, "sip:*60641@pbx.example");
    EXPECT_EQ(first_key[0].dialogs, "none");
    ASSERT_FALSE(notifies("pickup").empty()) << watcher_log("pickup") << server.lines_with("SUBSCRIBE");

    ASSERT_NO_FATAL_FAILURE(call_41());
    // The pickup lamp shows 41's call like 41's own lamp, but offers the
    // ringing call to the bare pickup code; the ended call is told as
    // terminated, then (with the next change, when one comes) dropped.
    auto ended = [&] {
        for (const notify_line& l : notifies("pickup"))
            if (l.dialogs == "terminated/recipient/-") return true;
        return false;
    };
    for (int n = 0; n < 100 && !ended(); ++n) std::this_thread::sleep_for(100ms);
    const std::vector<notify_line> picked = notifies("pickup");
    std::vector<std::string> states = folded_states(picked, "sip:*87@pbx.example");
    if (states.size() > 1 && states.back() == "none") states.pop_back();
    const std::vector<std::string> expected{"none", "early/recipient/*87", "confirmed/recipient/-",
                                            "terminated/recipient/-"};
    EXPECT_EQ(states, expected) << seen_of(picked) << watcher_log("pickup");
    phone.stop();

    // 41 switches its do-not-disturb on twice: one NOTIFY with the key on.
    std::ofstream(server.dir + "/feature.xml") << dnd_on;
    for (int time = 0; time < 2; ++time)
        ASSERT_EQ(std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + server.dir +
                                        "/feature.xml -m 1 -t u1 -au 41 -ap secret41 -auth_uri 41@pbx.example "
                                        "-i 127.0.0.1 -p " +
                                        std::to_string(sipp_ports + 13) + " " + server_address() +
                                        " -nostdin -timeout 60s -recv_timeout 30000 -trace_err -error_file " +
                                        server.dir + "/feature_errors.log >/dev/null 2>&1; echo $?")
                                .c_str()),
                  0)
            << case_file_text(server.dir + "/feature_errors.log");
    wait_notifies("dnd_key", 2);
    std::this_thread::sleep_for(2s);  // a third NOTIFY, when one comes
    const std::vector<notify_line> key = notifies("dnd_key");
    ASSERT_EQ(key.size(), 2u) << seen_of(key) << watcher_log("dnd_key");
    EXPECT_GT(key[1].version, key[0].version);
    EXPECT_EQ(key[1].entity, "sip:*60641@pbx.example");
    EXPECT_EQ(key[1].dialogs, "confirmed/-/-");
    pickup.stop();
    dnd_key.stop();
}

TEST_F(busy_lamp, browser_watchers_get_the_blf_events_at_their_levels_and_a_login_posts_the_user_state) {
    std::string why;
    if (skip_browsers(why)) GTEST_SKIP() << why;
    const std::string settings = web_settings();
    ASSERT_FALSE(settings.empty()) << "no free local port for the web server";
    ASSERT_NO_FATAL_FAILURE(start(settings));
    const std::string session42 = login("42"), session43 = login("43");
    ASSERT_FALSE(session42.empty()) << "42 logged in";
    ASSERT_FALSE(session43.empty()) << "43 logged in";

    // 42 may pick up 41's calls (level 3), 43 sees their callers (level 2).
    peer_process browser42, browser43;
    const std::string events42 = server.dir + "/browser42.out", events43 = server.dir + "/browser43.out";
    const std::string blf_add = R"({"action":"blf","add":["41"]})";
    ASSERT_TRUE(start_browser(browser42, session42, blf_add, events42)) << case_file_text(events42);
    ASSERT_TRUE(start_browser(browser43, session43, blf_add, events43)) << case_file_text(events43);
    ASSERT_NO_FATAL_FAILURE(call_41());
    const std::string idle = R"({"action":"blf","user":"41","calls":[]})";
    // The last event shows 41 idle again once the call has ended.
    auto idle_again = [&](const std::string& events) {
        const std::string text = case_file_text(events);
        return text.find("\"confirmed\"") != std::string::npos && text.size() > idle.size() &&
               text.rfind(idle + "\n") == text.size() - idle.size() - 1;
    };
    for (int n = 0; n < 300 && !(idle_again(events42) && idle_again(events43)); ++n) std::this_thread::sleep_for(100ms);
    browser42.stop();
    browser43.stop();
    phone.stop();

    const std::string confirmed =
        R"({"action":"blf","user":"41","calls":[{"state":"confirmed","direction":"recipient","name":"40","number":"40"}]})";
    const std::vector<std::string> level3{
        idle,
        R"({"action":"blf","user":"41","calls":[{"state":"early","direction":"recipient","name":"40","number":"40","pickup":")",
        confirmed, idle};
    const std::vector<std::string> blf42 = blf_calls_of_41(case_file_text(events42));
    ASSERT_EQ(blf42.size(), level3.size()) << case_file_text(events42);
    for (size_t i = 0; i < blf42.size(); ++i) EXPECT_EQ(blf42[i].rfind(level3[i], 0), 0u) << i << ": " << blf42[i];
    const std::vector<std::string> level2{
        idle,
        R"({"action":"blf","user":"41","calls":[{"state":"early","direction":"recipient","name":"40","number":"40"}]})",
        confirmed, idle};
    EXPECT_EQ(blf_calls_of_41(case_file_text(events43)), level2) << case_file_text(events43);
    // The dnd and chat states come with each subscription, to every browser
    // that watches 41: twice to 42, once to 43.
    for (const auto& [events, times] : {std::pair{events42, 2}, std::pair{events43, 1}}) {
        const std::string text = case_file_text(events);
        EXPECT_EQ(text_count(text, R"({"action":"blf","user":"41","dnd":false})"), times) << text;
        EXPECT_EQ(text_count(text, R"({"action":"blf","user":"41","chat":false})"), times) << text;
    }

    // The login posted 42's user state to the status URL.
    bool posted = false;
    for (int n = 0; n < 100 && !posted; ++n) {
        for (const std::string& p : status_posts())
            posted = posted || p.rfind(
                                   "POST /state {\"action\":\"user-state\",\"type\":\"extensions\",\"account\":\"42\","
                                   "\"domain\":\"pbx.example\"",
                                   0) == 0;
        if (!posted) std::this_thread::sleep_for(100ms);
    }
    std::string all;
    for (const std::string& p : status_posts()) all += p + "\n";
    EXPECT_TRUE(posted) << all;
}

// 43 (who has "viewcalls") follows the domain's calls while six short calls
// of 40 to 41 in three seconds change legs (each call two legs made, rung,
// answered and removed): the first change is told at once, the rest at most
// once a second.
TEST_F(busy_lamp, domain_call_events_come_at_most_once_a_second) {
    std::string why;
    if (skip_browsers(why)) GTEST_SKIP() << why;
    const std::string settings = web_settings();
    ASSERT_FALSE(settings.empty()) << "no free local port for the web server";
    ASSERT_NO_FATAL_FAILURE(start(settings));
    const std::string session = login("43");
    ASSERT_FALSE(session.empty()) << "43 logged in";
    peer_process browser;
    const std::string events = server.dir + "/browser.out";
    ASSERT_TRUE(start_browser(browser, session, R"({"action":"domain-calls","subscribe":true})", events))
        << case_file_text(events);
    const std::string call_state = "{\"action\":\"call-state\",";
    // The subscription's own event, then a quiet throttle (its second, and
    // one more to find nothing pending).
    for (int n = 0; n < 100 && text_count(case_file_text(events), call_state) == 0; ++n)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(text_count(case_file_text(events), call_state), 1) << case_file_text(events);
    ASSERT_NO_FATAL_FAILURE(phone_of_41(quick_phone, 6));
    // Quiet: no event for 2.5 s (a throttle second and one more), however
    // late a busy machine tells of the registration (60 s at most).
    for (int n = 0, quiet = 0, seen = text_count(case_file_text(events), call_state); n < 600 && quiet < 25; ++n) {
        std::this_thread::sleep_for(100ms);
        const int now = text_count(case_file_text(events), call_state);
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    const int before = text_count(case_file_text(events), call_state);

    const auto begin = std::chrono::steady_clock::now();
    calls_to_41(quick_caller, 6, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The last change is told at the latest a second after it.
    const std::string no_call = "{\"action\":\"call-state\",\"calls\":[]}";
    auto settled = [&] {
        const std::string text = case_file_text(events);
        return text.size() > no_call.size() && text.rfind(no_call + "\n") == text.size() - no_call.size() - 1;
    };
    std::this_thread::sleep_for(1500ms);
    for (int n = 0; n < 100 && !settled(); ++n) std::this_thread::sleep_for(100ms);
    browser.stop();
    phone.stop();
    const std::string text = case_file_text(events);
    EXPECT_TRUE(settled()) << text;
    const int told = text_count(text, call_state) - before;
    EXPECT_GE(told, 2) << text;
    // Changes spread over three seconds: one event at once and one at the
    // end of each second; a slower machine spreads the calls wider.
    const int limit = 1 + std::max(3, static_cast<int>(std::ceil(seconds)));
    EXPECT_LE(told, limit) << seconds << " s\n" << text;
    EXPECT_NE(text.find("\"from-number\":\"40\""), std::string::npos) << text;
}
