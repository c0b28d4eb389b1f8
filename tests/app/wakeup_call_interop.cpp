// Wake-up calls through the server program.  The extensions' "wakeup"
// times are stored in the working directory's rows while the server is
// stopped; their phones registered with the server before (registrations
// are kept across the restart, "save_registration" "true").  A time that
// names the current minute is called at once when the server starts; one
// that names a later minute is called in that minute and not before.  The
// called phones: baresip desk phones that answer, and sipp phones that
// see the INVITE from "wakeup" and answer busy, one of them reported missed
// by e-mail (aiosmtpd) and action URLs (a python3 web service).  Every
// peer runs on loopback ports claimed for the case; every wait is bounded;
// the cases skip without baresip (or sipp).  Last, a call-back element: 40 calls
// the calling card 70 (call-back "true"), keys extension 201 with its PIN
// and asks to be called back on its own number; ten seconds later the
// server calls 40's sipp phone and, once answered, hands the call to the
// calling card's application, which asks for the number to dial.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;
using wall_clock = std::chrono::system_clock;

// The extensions' wake-up times ("H:MM", UTC) that the next restart finds.
std::vector<std::pair<const char*, std::string>> wakeup_times;
int32_t case_domain = 0;

void add_wakeup_extensions(int32_t domain, int32_t, int32_t) {
    case_domain = domain;
    add_desk_extensions(domain, {"201", "202", "203"});
    for (const char* extension : {"201", "202", "203"}) set_extension_cells(domain, extension, {{"tz", "UTC"}});
    set_extension_cells(domain, "201", {{"mb_pin", "1357"}});
    const int32_t card = create_user(domain, 0, {str("70")}, str("callingcards"), true, false).to_int();
    const int32_t row = memory_table(table_id::callingcards).new_row(false);
    memory_table(table_id::users).set(card, str("id"), str(row, 0), db_write::notify);
    memory_table(table_id::callingcards).set(row, str("callback"), str("true"), db_write::notify);
}

void store_wakeup_times() {
    for (const auto& [extension, time] : wakeup_times) set_extension_cells(case_domain, extension, {{"wakeup", time}});
}

// The wall-clock minute of the moment, as the "wakeup" setting names it.
std::string minute_text(wall_clock::time_point at) {
    const time_t t = wall_clock::to_time_t(at);
    tm utc{};
    gmtime_r(&t, &utc);
    char text[8];
    snprintf(text, sizeof text, "%d:%02d", utc.tm_hour, utc.tm_min);
    return text;
}

wall_clock::time_point minute_start(wall_clock::time_point at) { return std::chrono::floor<std::chrono::minutes>(at); }

// Waits until the current minute has at least `seconds` left, so that a
// start in it does not slip into the next one.
void wait_for_room_in_minute(int seconds) {
    const auto now = wall_clock::now();
    const auto next = minute_start(now) + 1min;
    if (next - now < std::chrono::seconds(seconds)) std::this_thread::sleep_until(next + 1s);
}

// Whether the extension's stored row still names a wake-up time.
bool wakeup_stored(const std::string& dir, const char* extension) {
    const int32_t account = find_account(case_domain, str(extension));
    const int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    return case_file_text(dir + "/extensions/" + std::to_string(row) + ".xml").find("wakeup") != std::string::npos;
}

// A phone that sees the INVITE and answers it busy.
std::string busy_phone() {
    return sipp_scenario("phone", "  <recv request=\"INVITE\"/>\n" +
                                      sipp_answered_with(send_response({.status = "486 Busy Here", .to_tag = "ph"})));
}

// 201's missed wake-up calls are mailed to the front desk, and its own and
// the domain's action URLs (GET) go to the case's web service.
void add_reported_wakeup_extensions(int32_t domain, int32_t a40, int32_t a41) {
    add_wakeup_extensions(domain, a40, a41);
    set_extension_cells(domain, "201", {{"wakeup_fail_email", "desk@example.com"}});
    const std::string service = "http://127.0.0.1:" + notice_peers::web_port;
    memory_table(table_id::users)
        .set(find_account(domain, str("201")), str("acturl_missedwakeup"),
             str((R"({"url":")" + service + R"(/owner?x={extension}&d={domain}","method":"get"})").c_str()),
             db_write::notify);
    memory_table(table_id::domains)
        .set(domain, str("acturl_missedwakeup"),
             str((R"({"url":")" + service + R"(/domain?x={extension}","method":"get"})").c_str()), db_write::notify);
}

class wakeup_call : public phone_set {
protected:
    void SetUp() override {
        wakeup_times.clear();
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
    void start_server(int lane, void (*adjust)(int32_t, int32_t, int32_t) = add_wakeup_extensions,
                      const std::string& settings = "") {
        ASSERT_TRUE(server.start("wakeup_" + std::to_string(lane), real_call_server_port(lane), adjust,
                                 "<save_registration>true</save_registration>" + settings))
            << case_file_text(server.dir + "/server.log");
    }
    // The header block of the phone's first INVITE.
    std::string invite_of(const char* extension) const {
        const std::string traced = case_file_text(phone_log(extension));
        const size_t at = traced.find("INVITE sip:" + std::string(extension));
        return at == std::string::npos ? std::string() : traced.substr(at, 900);
    }
    std::string logs() const { return "\nserver: " + server.lines_with("akeup") + server.call_lines(); }
};

}  // namespace

// 201's time is the minute of the start: the server calls its phone at
// once, the phone answers, and the stored time is cleared.  202's time, set
// in the same start, names the next minute: no call before it, the call
// within it.  Both phones registered with the first start.
TEST_F(wakeup_call, a_desk_phone_is_called_at_start_and_at_the_named_minute) {
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process at_start, at_minute;
    ASSERT_NO_FATAL_FAILURE(start_phone(at_start, 0, "201", "auto", 300));
    ASSERT_NO_FATAL_FAILURE(start_phone(at_minute, 1, "202", "auto", 300));

    // The due time keeps the seconds at which the server planned it, and
    // the call is placed on the next 15-second tick: the start comes early
    // in a minute to keep the call at start in its minute and the later
    // call inside the named one.
    wait_for_room_in_minute(40);
    const auto now = wall_clock::now();
    const auto named = minute_start(now) + 1min;
    wakeup_times = {{"201", minute_text(now)}, {"202", minute_text(named)}};
    ASSERT_TRUE(server.restart(store_wakeup_times)) << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:201", 30)) << phone_logs() << logs();
    EXPECT_NE(invite_of("201").find("<sip:wakeup@pbx.example>"), std::string::npos) << invite_of("201");
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Wakeup call for 201@pbx.example", 10, 1), 1) << logs();
    bool cleared = false;
    for (int n = 0; n < 150 && !cleared; ++n) {
        cleared = !wakeup_stored(server.dir, "201");
        if (!cleared) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(cleared) << "the called time stays stored";
    at_start.stop();

    std::this_thread::sleep_until(named - 1s);
    EXPECT_EQ(phone_count("202", "INVITE sip:202"), 0) << "called before " << minute_text(named) << phone_logs();
    const seen_at called = wait_seen(phone_log("202"), "INVITE sip:202", 90);
    const auto seen = wall_clock::now();
    ASSERT_TRUE(called.found) << phone_logs() << logs();
    EXPECT_LT(seen, named + 1min) << "called after the minute " << minute_text(named) << logs();
    EXPECT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Wakeup call for 202@pbx.example", 10, 1), 1) << logs();
    EXPECT_EQ(server.log_count_within("Wakeup call for ", 10, 2), 2) << logs();
    at_minute.stop();
    server.stop();
}

// Three sipp phones whose times are the minute of the start each see the
// INVITE from "wakeup" at once.
TEST_F(wakeup_call, the_calls_placed_at_start_reach_sipp_phones) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    // The phones wait 40 s at most for their INVITE: the minute's room is
    // found before they start.
    wait_for_room_in_minute(45);
    const char* const extensions[] = {"201", "202", "203"};
    std::vector<FILE*> phones;
    for (const char* extension : extensions) {
        const int port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(port, 0);
        const std::string name = std::string("phone") + extension;
        phones.push_back(start_sipp(name, extension, std::string(extension) + "@pbx.example", busy_phone(), "", port));
        FILE* registering =
            start_sipp("register" + std::string(extension), extension, "127.0.0.1:" + std::to_string(server.port),
                       sipp_scenario("register", sipp_register(extension, port)));
        ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register" + std::string(extension));
    }
    const std::string now = minute_text(wall_clock::now());
    for (const char* extension : extensions) wakeup_times.emplace_back(extension, now);
    ASSERT_TRUE(server.restart(store_wakeup_times)) << case_file_text(server.dir + "/server.log");
    for (size_t n = 0; n < phones.size(); ++n) {
        const std::string name = std::string("phone") + extensions[n];
        EXPECT_EQ(sipp_finished(phones[n]), 0) << sipp_log(name) << logs();
        const std::string seen = case_file_text(server.dir + "/" + name + "_messages.log");
        EXPECT_NE(seen.find("INVITE sip:" + std::string(extensions[n])), std::string::npos) << seen.substr(0, 3000);
        EXPECT_NE(seen.find("<sip:wakeup@pbx.example>"), std::string::npos) << seen.substr(0, 3000);
    }
    EXPECT_EQ(server.log_count_within("Wakeup call for ", 10, 3), 3) << logs();
    server.stop();
}

// 201's phone (sipp) refuses its wake-up call with 486: the server logs the
// refusal and reports the missed call with reason "error", by e-mail to
// 201's "wakeup_fail_email" at aiosmtpd and by the owner's and the
// domain's action URLs.
TEST_F(wakeup_call, a_refused_call_is_reported_missed_by_email_and_action_urls) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    ASSERT_NO_FATAL_FAILURE(start_server(4, add_reported_wakeup_extensions,
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    wait_for_room_in_minute(45);
    const int port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(port, 0);
    FILE* phone = start_sipp("phone201", "201", "201@pbx.example", busy_phone(), "", port);
    FILE* registering = start_sipp("register201", "201", "127.0.0.1:" + std::to_string(server.port),
                                   sipp_scenario("register", sipp_register("201", port)));
    ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register201");
    wakeup_times = {{"201", minute_text(wall_clock::now())}};
    ASSERT_TRUE(server.restart(store_wakeup_times)) << case_file_text(server.dir + "/server.log");
    EXPECT_EQ(sipp_finished(phone), 0) << sipp_log("phone201") << logs();
    EXPECT_EQ(server.log_count_within("Caller: Called party rejected or did not press any DTMF after connecting", 10), 1)
        << logs();

    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("desk@example.com"), std::string::npos);
    EXPECT_EQ(std::string(headers.get_string(str("Subject")).view()),
              "Wakeup service: 201@pbx.example did not answer the wakeup call.");
    body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
    EXPECT_NE(body.find("Reason error\n. Please send someone to the guest room and wake them up!"), std::string::npos)
        << body;
    ASSERT_TRUE(notice_peers::arrived("web/2.json")) << server.lines_with("ction") << logs();
    std::vector<std::string> paths;
    for (int n = 1; n <= 2; ++n)
        paths.emplace_back(notice_peers::request(n).get_string(str("path")).view());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/domain?x=201", "/owner?x=201&d=pbx.example"}));
    server.stop();
}

// 40 keys into the calling card's prompts (played as early media, the card
// call is never answered): extension 201, its PIN, then 1 for a call-back
// to its own number, which ends the call busy.  The call-back reaches 40's
// sipp phone, and the answered call gets the card's number prompt.
TEST_F(wakeup_call, a_callback_element_calls_back_into_the_calling_card) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    const int phone_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(phone_port, 0);
    FILE* registering = start_sipp("register40", "40", "127.0.0.1:" + std::to_string(server.port),
                                   sipp_scenario("register", sipp_register("40", phone_port)));
    ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register40");

    const std::string keys = server.dir + "/card_keys.pcap";
    write_rtp_pcap(keys.c_str(), rtp_dtmf_events({-1, 2, 0, 1, -1, 1, 3, 5, 7, -1, -1, 1}));
    const std::string caller = ext_to(ext_scenario(ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183"/>
  <pause milliseconds="500"/>
  <nop><action><exec play_pcap_audio=")" + keys + R"("/></action></nop>
  <recv response="486"/>
)" + ext_ack(false)),
                                      "70");
    FILE* calling = start_sipp("caller", "40", "70@pbx.example", caller);
    EXPECT_EQ(sipp_finished(calling), 0) << sipp_log("caller") << logs();
    // The call-back comes ten seconds after the key at the earliest, on a
    // keep-alive tick: the phone (which waits 40 s for its INVITE) starts
    // now, at the contact registered before.
    FILE* phone = start_sipp("phone40", "40", "40@pbx.example",
                             sipp_answering_phone("40", "  <pause milliseconds=\"8000\"/>\n"), "", phone_port);
    EXPECT_EQ(sipp_finished(phone), 0) << sipp_log("phone40") << logs();
    const std::string seen = case_file_text(server.dir + "/phone40_messages.log");
    EXPECT_NE(seen.find("INVITE sip:40"), std::string::npos) << seen.substr(0, 3000);
    EXPECT_EQ(server.log_count_within("Callback call for 201@pbx.example to ", 10, 1), 1) << logs();
    EXPECT_GE(server.log_count("ex_enter_number.wav"), 1) << server.lines_with("Play") << logs();
    server.stop();
}
