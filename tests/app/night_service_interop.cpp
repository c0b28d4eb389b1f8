// Night service through the server program.  Extension 40 (sipp, digest)
// calls service flag 70: the flag's dial-in menu answers, and the prompts
// are sox tones of their own frequencies; what the server sends the caller
// goes to a recorder of the test's on the port of the caller's offer, so
// the tones heard name the prompts.  A caller listed in "allow_ext"
// switches a manual flag without a key, and the classroom extension 42
// follows the flag into and out of do-not-disturb; a flag in clock mode
// plays its menu until a minute without a key ends the call, and the
// server's periodic check switches it at the hour its schedule names.  Then a caller
// through a gateway trunk dials 40 of the domain whose night service names
// the flag: baresip phones on 40 and on 41, the night destination, show
// which one rang.  Every peer listens on loopback ports claimed for the
// case; every wait is bounded; the cases skip without sipp, sox or baresip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "caller_ear.h"
#include "deposit_files.h"
#include "extension_caller.h"

namespace {

using namespace std::chrono_literals;

// The prompts as tones: what a case listens for has a frequency of its
// own, the clock menu's parts share one.
struct prompt_tone {
    const char* file;
    int hz;
};
constexpr prompt_tone prompt_tones[] = {
    {"ex_enter_access_code", 600}, {"ex_wrong_pin_try_again", 800},
    {"ex_enter_time", 500},        {"ex_sod_set_to", 1000},
    {"ex_holiday_is_on", 900},     {"bi_night_on", 700},
    {"bi_night_off", 400},         {"ex_set_end_of_day", 300},
    {"ex_set_start_of_day", 300},  {"ex_holiday_turn_on", 300},
    {"ex_holiday_turn_off", 300},  {"bi_press_1", 300},
    {"bi_press_2", 300},           {"bi_press_3", 300},
    {"bi_press_4", 300},
};

// What a case puts into the rows before the server starts (`adjust` takes
// no captures): the cells of flag 70's row and of the domain, and the port
// of a gateway trunk's caller (none when 0).
struct night_setup {
    std::vector<std::pair<std::string, std::string>> flag_cells;
    std::vector<std::pair<std::string, std::string>> domain_cells;
    int trunk_caller_port = 0;
};
night_setup setup;

// Flag 70 with its cells, the classroom extension 42 following it, the
// prompts, and the trunk.
void night_rows(int32_t domain, int32_t, int32_t) {
    const int32_t flag = create_user(domain, 0, {str("70")}, str("srvflags"), true, false).to_int();
    db_table& flags = memory_table(table_id::srvflags);
    const int32_t row = flags.new_row(false);
    for (const auto& [column, value] : setup.flag_cells)
        flags.set(row, str(column.c_str()), str(value.c_str()), db_write::notify);
    memory_table(table_id::users).set(flag, str("id"), str(row, 0), db_write::notify);
    const int32_t pupil = real_call_extension(domain, "42", "secret42");
    set_extension_column(pupil, "euse", "class");
    set_extension_column(pupil, "dndflag", "70");
    for (const auto& [column, value] : setup.domain_cells)
        memory_table(table_id::domains).set(domain, str(column.c_str()), str(value.c_str()), db_write::notify);
    if (setup.trunk_caller_port != 0) add_gateway_trunk(domain, "carrier", setup.trunk_caller_port, "40");
    mkdir("audio_en", 0755);
    for (const prompt_tone& p : prompt_tones)
        run_command("sox -n -r 8000 -c 1 -b 16 audio_en/" + std::string(p.file) + ".wav synth 0.4 sine " +
                    std::to_string(p.hz) + " vol 0.5 2>&1");
}

class night_service : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty() || run_command("command -v sox").empty())
            GTEST_SKIP() << "sipp or sox is not installed";
        // sipp's SIP at +0 and media from +4, the recorder at +10, the
        // phones of 40 and 41 at +12 and +24 (SIP, the port after it, ten
        // for RTP).
        ports = free_port_block(phone_ports_start(), 36, 40);
        ASSERT_NE(ports, 0) << "no free block of local ports";
        setup = night_setup();
    }
    void start(int which) {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        ASSERT_TRUE(server.start("night_" + name, real_call_server_port(which), night_rows))
            << case_file_text(server.dir + "/server.log");
        std::ofstream(server.dir + "/recorder.py") << pcmu_recorder_py;
    }

    // 40 calls the flag: answered, the keys played (none when empty; -1 a
    // second of listening), then the server's BYE taken (within
    // `wait_seconds`).  sipp's exit status; what the caller heard is in
    // heard().
    int call_flag(const std::vector<int>& keys = {}, int wait_seconds = 30) {
        ++calls;
        const std::string raw = server.dir + "/heard" + std::to_string(calls) + ".ul";
        std::string pcap;
        if (!keys.empty()) {
            pcap = server.dir + "/keys" + std::to_string(calls) + ".pcap";
            write_rtp_pcap(pcap.c_str(), rtp_dtmf_events(keys));
        }
        std::string text = ext_to(
            ext_scenario(ext_invite +
                         "  <recv response=\"180\" optional=\"true\"/>\n"
                         "  <recv response=\"183\" optional=\"true\"/>\n"
                         "  <recv response=\"200\" rrs=\"true\"/>\n" +
                         ext_ack(true) +
                         (pcap.empty() ? std::string()
                                       : "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n") +
                         sipp_bye_taken()),
            "70");
        std::ofstream(server.dir + "/flag_call.xml") << offer_to_ear(text);
        peer_process recorder;
        EXPECT_TRUE(recorder.start({"python3", server.dir + "/recorder.py", std::to_string(ear_port(ports + 4)), raw,
                                    std::to_string(wait_seconds + 30)},
                                   server.dir + "/recorder.log"));
        for (int n = 0; n < 100 && !udp_port_bound(ear_port(ports + 4)); ++n) std::this_thread::sleep_for(50ms);
        const std::string out =
            run_command("sipp -sf " + server.dir +
                        "/flag_call.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 70@pbx.example "
                        "-i 127.0.0.1 -p " +
                        std::to_string(ports) + " -mp " + std::to_string(ports + 4) +
                        " 127.0.0.1:" + std::to_string(server.port) + " -nostdin -timeout " +
                        std::to_string(wait_seconds + 30) + "s -recv_timeout " + std::to_string(wait_seconds * 1000) +
                        " -trace_err -error_file " + server.dir + "/flag_errors.log >/dev/null 2>&1; echo $?");
        recorder.stop();
        heard_file = raw;
        return std::atoi(out.c_str());
    }

    // The prompts' tones in the order heard.
    std::string heard() const {
        std::vector<int> tones;
        for (const prompt_tone& p : prompt_tones)
            if (std::find(tones.begin(), tones.end(), p.hz) == tones.end()) tones.push_back(p.hz);
        return tones_heard_in(server.dir, heard_file, tones);
    }

    // A cell of flag 70's stored row; waits (ten seconds at most) until it
    // is `want` when that is given.
    std::string flag_cell(const char* column, const std::string& want = "") const {
        std::string value;
        for (int n = 0; n < 100; ++n) {
            std::vector<std::map<str, str>> rows = stored_rows(server.dir, "srvflags");
            value = rows.empty() ? std::string() : std::string(rows[0][str(column)].view());
            if (want.empty() || value == want) break;
            std::this_thread::sleep_for(100ms);
        }
        return value;
    }
    // The classroom extension's "dnd", waited for like flag_cell.
    std::string classroom_dnd(const std::string& want) const {
        std::string value;
        for (int n = 0; n < 100; ++n) {
            for (auto& row : stored_rows(server.dir, "extensions"))
                if (row[str("euse")] == "class") value = std::string(row[str("dnd")].view());
            if (value == want) break;
            std::this_thread::sleep_for(100ms);
        }
        return value;
    }
    // How many entries of the change log read `text`.
    int change_log_count(const std::string& text) const {
        int n = 0;
        for (auto& row : stored_rows(server.dir, "extlog")) n += row[str("m")] == text.c_str() ? 1 : 0;
        return n;
    }

    std::string logs() const {
        return "\ncaller: " + case_file_text(server.dir + "/flag_errors.log").substr(0, 4000) +
               "\nrecorder: " + case_file_text(server.dir + "/recorder.log").substr(0, 2000) +
               "\nserver: " + server.call_lines() + server.lines_with("ervice flag");
    }

    int ports = 0;
    int calls = 0;
    std::string heard_file;
    call_server server;
};

}  // namespace

// 40 is listed in "allow_ext": its call switches the manual flag at once,
// without a key, plays the flag's night sound and ends with the server's
// BYE (486 for the call); the classroom extension follows into
// do-not-disturb with "DND on" in the change log.  The next call switches
// back with the other sound, and the classroom out of it.
TEST_F(night_service, an_allowed_extension_switches_the_flag_and_the_classroom_follows) {
    setup.flag_cells = {{"allow_ext", "40"}, {"state", "false"}, {"sound", "night"}};
    ASSERT_NO_FATAL_FAILURE(start(1));
    EXPECT_EQ(call_flag(), 0) << "the answered caller gets the BYE" << logs();
    EXPECT_EQ(heard(), "700") << logs();
    EXPECT_EQ(flag_cell("state", "true"), "true") << logs();
    EXPECT_EQ(classroom_dnd("true"), "true") << logs();
    EXPECT_EQ(change_log_count("DND on"), 1) << logs();

    EXPECT_EQ(call_flag(), 0) << logs();
    EXPECT_EQ(heard(), "400") << logs();
    EXPECT_EQ(flag_cell("state", "false"), "false") << logs();
    EXPECT_EQ(classroom_dnd("false"), "false") << logs();
    EXPECT_EQ(change_log_count("DND off"), 1) << logs();
}

// From a phone not in the list the menu asks for the PIN: 1 2 3 4 switches
// the flag and plays its sound; 1 2 3 5 plays "wrong" and asks again, and
// the third wrong PIN ends the call with a log line naming the flag.
TEST_F(night_service, the_pin_switches_and_the_third_wrong_pin_ends_the_call) {
    setup.flag_cells = {{"allow_ext", ""}, {"pin", "1234"}, {"state", "false"}, {"sound", "night"}};
    ASSERT_NO_FATAL_FAILURE(start(2));
    EXPECT_EQ(call_flag({-1, 1, 2, 3, 4}), 0) << logs();
    EXPECT_EQ(heard(), "600 700") << logs();
    EXPECT_EQ(flag_cell("state", "true"), "true") << logs();

    EXPECT_EQ(call_flag({-1, 1, 2, 3, 5, -1, -1, -1, 1, 2, 3, 5, -1, -1, -1, 1, 2, 3, 5}), 0) << logs();
    EXPECT_EQ(heard().substr(0, 15), "600 800 600 800") << logs();
    EXPECT_EQ(server.log_count_within("Service flag 70: Call 2 ended after 3 wrong PINs", 5), 1) << logs();
    EXPECT_EQ(flag_cell("state"), "true") << "wrong PINs switch nothing" << logs();
}

// A flag in clock mode, open 8:00-17:00 every day: "2" and 8 3 0 set the
// start of today to 8:30 in today's override and confirm it; "4" makes
// today a holiday.
TEST_F(night_service, the_clock_menu_edits_today) {
    setup.flag_cells = {{"allow_ext", "**"}, {"mode", "clock"}};
    for (const char* day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        setup.flag_cells.emplace_back(day, "8:00-17:00");
    ASSERT_NO_FATAL_FAILURE(start(6));
    EXPECT_EQ(call_flag({-1, 2, 8, 3, 0}), 0) << logs();
    EXPECT_EQ(server.log_count_within("Start of day has been set to 8:30", 10, 1), 1) << logs();
    const std::string today = flag_cell("today");
    EXPECT_EQ(today.size(), std::string("2026 12 14 8:30-17:00").size()) << today;
    EXPECT_NE(today.find(" 8:30-17:00"), std::string::npos) << today;
    EXPECT_NE(heard().find("1000"), std::string::npos) << "the confirmation" << logs();

    EXPECT_EQ(call_flag({-1, 4}), 0) << logs();
    EXPECT_EQ(server.log_count_within("Holiday has been turned on", 10, 1), 1) << logs();
    EXPECT_NE(flag_cell("today").find(" true"), std::string::npos) << flag_cell("today");
    EXPECT_NE(heard().find("900"), std::string::npos) << logs();
}

// A flag in clock mode answers with its menu and plays it again while no
// key comes; sixty seconds after the answer the server ends the call.
TEST_F(night_service, a_clock_menu_without_a_key_ends_after_a_minute) {
    setup.flag_cells = {{"allow_ext", "**"}, {"mode", "clock"}, {"mon", "8:00-17:00"}};
    ASSERT_NO_FATAL_FAILURE(start(3));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(call_flag({}, 120), 0) << "the answered caller gets the BYE" << logs();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(seconds, 59) << logs();
    EXPECT_LT(seconds, 100) << logs();
    EXPECT_EQ(heard(), "300") << "the menu, and nothing else" << logs();
    EXPECT_EQ(server.log_count_within("Call 1: Last leg disconnected", 5), 1) << logs();
}

// A flag in clock mode ("invert": on during its hours) whose hours begin at
// the next full minute at least half a minute away: the server's periodic
// check switches it on at that minute, once, and the classroom extension
// follows into do-not-disturb with one "DND on" in the change log.  The
// flag's zone is UTC, or Tokyo's (UTC+9, no daylight saving) when that
// minute would not fall before midnight UTC, so the boundary is always today.
TEST_F(night_service, the_periodic_check_switches_a_clock_flag_at_its_hour) {
    const time_t now = time(nullptr);
    const long utc_minute = (static_cast<long>(now % 86400) + 30 + 59) / 60;
    const bool past_midnight = utc_minute >= 24 * 60 - 1;
    const long minute = past_midnight ? (utc_minute + 9 * 60) % (24 * 60) : utc_minute;
    char begins[16];
    snprintf(begins, sizeof begins, "%ld:%02ld", minute / 60, minute % 60);
    setup.flag_cells = {{"mode", "clock"},   {"invert", "true"}, {"tz", past_midnight ? "Asia/Tokyo" : "UTC"},
                        {"state", "false"}, {"last", "false"}};
    for (const char* day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        setup.flag_cells.emplace_back(day, std::string(begins) + "-24:00");
    ASSERT_NO_FATAL_FAILURE(start(5));
    EXPECT_EQ(flag_cell("state"), "false") << "before " << begins;
    EXPECT_EQ(flag_cell("state", "true"), "false") << "not before " << begins;
    std::string state;
    for (int n = 0; n < 15 && state != "true"; ++n) state = flag_cell("state", "true");
    EXPECT_EQ(state, "true") << begins << logs();
    EXPECT_EQ(flag_cell("last"), "true");
    EXPECT_EQ(classroom_dnd("true"), "true") << logs();
    EXPECT_EQ(change_log_count("DND on"), 1) << logs();
}

// A caller through the trunk dials 40; the domain's night service sends
// the call to 41 while flag 70 is "true" and leaves it with 40 while it is
// "false".
struct night_case {
    const char* state;
    const char* rings;
    const char* silent;
};

class night_service_trunk : public night_service, public testing::WithParamInterface<night_case> {};

TEST_P(night_service_trunk, the_flag_decides_which_extension_rings) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    setup.flag_cells = {{"state", GetParam().state}};
    setup.domain_cells = {{"flag", "70"}, {"night", "41"}};
    setup.trunk_caller_port = ports;
    ASSERT_NO_FATAL_FAILURE(start(4));
    peer_process phones[2];
    const char* const extensions[2] = {"40", "41"};
    for (int i = 0; i < 2; ++i) {
        const std::string at = server.dir + "/phone_" + extensions[i];
        ASSERT_TRUE(write_baresip_phone(at, ports + 12 + 12 * i, ports + 14 + 12 * i,
                                        baresip_extension_account(extensions[i], server.port, true, "auto"), 440));
        ASSERT_TRUE(phones[i].start(baresip_command(at, {"-t", "40"}), at + ".log"));
        ASSERT_TRUE(file_holds(at + ".log", "} 200 ", 10)) << "baresip registered: " << case_file_text(at + ".log");
    }
    std::ofstream(server.dir + "/trunk_caller.xml") << ext_scenario(provider_caller_scenario("40", "40", 1000));
    const std::string out =
        run_command("sipp -sf " + server.dir + "/trunk_caller.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(ports) +
                    " -mp " + std::to_string(ports + 4) + " 127.0.0.1:" + std::to_string(server.port) +
                    " -nostdin -timeout 30s -recv_timeout 15000 -trace_err -error_file " + server.dir +
                    "/trunk_errors.log >/dev/null 2>&1; echo $?");
    const std::string rang = server.dir + "/phone_" + GetParam().rings + ".log";
    const std::string other = server.dir + "/phone_" + GetParam().silent + ".log";
    const std::string all = "\ncaller: " + case_file_text(server.dir + "/trunk_errors.log").substr(0, 3000) +
                            "\nrang: " + case_file_text(rang).substr(0, 4000) + "\nserver: " + server.call_lines() +
                            server.lines_with("Night mode");
    EXPECT_EQ(std::atoi(out.c_str()), 0) << "the caller was answered and ended the call" << all;
    EXPECT_TRUE(file_holds(rang, "Call established", 15)) << all;
    EXPECT_EQ(case_file_text(other).find("Incoming call"), std::string::npos) << case_file_text(other);
    EXPECT_EQ(case_file_text(other).find("Call established"), std::string::npos) << case_file_text(other);
}

INSTANTIATE_TEST_SUITE_P(flag, night_service_trunk,
                         testing::Values(night_case{"true", "41", "40"}, night_case{"false", "40", "41"}),
                         [](const testing::TestParamInfo<night_case>& info) {
                             return std::string("state_") + info.param.state;
                         });
