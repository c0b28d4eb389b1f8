// Keys through the server program with real peers on loopback: sipp as the
// caller 40, whose keys go as RFC 4733 events from captures made here
// (behind half a second of audio, as a port reports no key before it has
// heard that much); baresip desk phones of 201 to 203 that answer
// (phone_set); sipp phones that answer and key: 202's for call screening,
// 201's for a camp-on callback; and a python3 web service for the hold
// music's web request.
// An auto attendant 70 serves the menu cases.  Every peer runs on loopback
// ports claimed for the case; every wait is bounded.  The recording case
// also needs sox.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// Rows of the case beyond the fixture's, made last (none when null).
void (*case_rows)(int32_t domain) = nullptr;

// The cells of the auto attendant 70 in the case.
std::vector<std::pair<const char*, std::string>> attendant_cells;

// Extensions 201 to 203 (no mailboxes), the auto attendant 70 with the
// case's cells, and the case's rows.
void add_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203"});
    int32_t aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
    db_table& attendants = memory_table(table_id::attendants);
    int32_t row = attendants.new_row(false);
    memory_table(table_id::users).set(aa, str("id"), str(row, 0), db_write::notify);
    for (const auto& [name, value] : attendant_cells)
        attendants.set(row, str(name), str(value.c_str()), db_write::notify);
    if (case_rows) case_rows(domain);
}

class attendant_keys : public phone_set {
protected:
    void SetUp() override {
        case_rows = nullptr;
        attendant_cells.clear();
        if (baresip_modules_dir().empty() || run_command("command -v sipp").empty())
            GTEST_SKIP() << "baresip or sipp is not installed";
    }

    void start_server(int lane) {
        // A short directory: baresip clips the paths of its recordings.
        ASSERT_TRUE(server.start("server_" + std::to_string(lane), real_call_server_port(lane), add_rows))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
    }

    // The caller 40's call to `to`: answered, then each batch of keys from
    // a capture of its own, then `end`.
    std::string keyed_call(const std::string& to, const std::vector<key_batch>& batches, const std::string& end) {
        return ext_keyed_call(server.dir + "/keys", to, batches, end);
    }
    // The caller's end: it hangs up after `ms`.
    static std::string hangs_up_after(int ms) {
        return "  <pause milliseconds=\"" + std::to_string(ms) + "\"/>\n" + ext_caller_bye("3");
    }

    std::string logs(const char* sipp_name = "caller") const {
        return sipp_log(sipp_name) + phone_logs() + "\nserver: " + server.call_lines();
    }
};

// The auto attendant's menu takes 2 0 2 while it plays: 202's phone rings
// and answers, and the call stands until the caller hangs up.
TEST_F(attendant_keys, digits_keyed_into_the_menu_ring_the_extension) {
    attendant_cells = {{"verify", "false"}};
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60));
    FILE* caller =
        start_sipp("caller", "40", "70@pbx.example", keyed_call("70", {{500, {2, 0, 2}}}, hangs_up_after(6000)));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 20)) << logs();
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_TRUE(call_ended(1)) << logs();
    EXPECT_EQ(server.log_count_within("Received DTMF 2, call type attendant", 10, 2), 2) << server.call_lines();
    EXPECT_EQ(server.log_count_within("Received DTMF 0, call type attendant", 10, 1), 1) << server.call_lines();
}

// Dial-by-name after the key 0: Ian (201, 426), Hall (202) and Gall (203,
// both 4255).  4 2 5 leaves Hall and Gall, which are offered one after the
// other; 1 takes the first, Hall, whose name is announced before 202's
// phone rings and answers.
TEST_F(attendant_keys, dial_by_name_offers_the_names_that_share_the_digits) {
    attendant_cells = {{"name_trigger", "0"}};
    case_rows = [](int32_t domain) {
        set_extension_cells(domain, "201", {{"first_name", "Ian"}});
        set_extension_cells(domain, "202", {{"first_name", "Hall"}});
        set_extension_cells(domain, "203", {{"first_name", "Gall"}});
    };
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    peer_process hall, gall;
    ASSERT_NO_FATAL_FAILURE(start_phone(hall, 0, "202", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(gall, 1, "203", "auto", 60));
    FILE* caller = start_sipp("caller", "40", "70@pbx.example",
                              keyed_call("70", {{500, {0, 4, 2, 5}}, {1500, {1}}}, hangs_up_after(8000)));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 30)) << logs();
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_TRUE(call_ended(1)) << logs();
    const std::string offered = server.lines_with("Play audio_en/aa_for.wav");
    EXPECT_EQ(text_count(offered, "aa_for.wav"), 2) << "both names offered in one prompt: " << offered;
    EXPECT_NE(server.lines_with("aa_say_extension.wav"), "") << "202's name announced" << server.lines_with("Play");
    EXPECT_EQ(phone_count("203", "Call established"), 0) << phone_logs();
}

// "##" from 40 (its "pound2" set) in a call with 202: 202 waits on 40's
// orbit and hears the music on hold, and 40's leg moves into a call of
// its own, where the domain's star code for it starts.
TEST_F(attendant_keys, double_pound_parks_the_other_party_on_the_extensions_orbit) {
    case_rows = [](int32_t domain) { set_extension_cells(domain, "40", {{"pound2", "true"}}); };
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60));
    FILE* caller =
        start_sipp("caller", "40", "202@pbx.example", keyed_call("202", {{2000, {11, 11}}}, hangs_up_after(6000)));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << logs();
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_EQ(server.log_count_within("Call 1: Process ##", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(phone_count("202", "BYE sip:"), 0) << "202 stays parked" << phone_logs();
    desk.stop();
    const std::vector<int> heard = baresip_tones_heard(phone_dir("202"), {700, 440});
    EXPECT_GE(windows_of(heard, 0, 700), 4) << "202 hears the music " << tones_text(heard);
}

// The domain's recording code "*93" keyed by the caller in a call with
// 202 (the keys less than two seconds apart) starts the recording of the
// caller's leg: the file named in the log holds 202's tone.
TEST_F(attendant_keys, the_recording_code_starts_the_recording_of_the_leg) {
    if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    case_rows = [](int32_t domain) {
        memory_table(table_id::domains).set(domain, str("record_start"), str("*93"), db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(0));
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60));
    FILE* caller =
        start_sipp("caller", "40", "202@pbx.example", keyed_call("202", {{1000, {10, 9, 3}}}, hangs_up_after(6000)));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << logs();
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_TRUE(call_ended(1)) << logs();
    EXPECT_EQ(server.log_count_within("Call 1: DTMF call record start", 10, 1), 1) << server.call_lines();
    const std::string marker = "Call 1: Leg 1 is being recorded at ";
    const std::string line = server.lines_with(marker);
    ASSERT_NE(line.find(marker), std::string::npos) << server.lines_with("ecord");
    const size_t from = line.find(marker) + marker.size();
    const std::string file = server.dir + "/" + line.substr(from, line.find('\n', from) - from);
    // The recording is GSM in WAV: sox makes plain samples of it, once the
    // media side has written it (after the call's end; 30 s at most).
    const std::string plain = server.dir + "/recording.wav";
    const std::string convert = "sox '" + file + "' -b 16 -e signed-integer '" + plain + "' 2>&1; echo $?";
    std::string converted;
    wait_seen([&] { return (converted = run_command(convert)) == "0\n"; }, 30);
    ASSERT_EQ(converted, "0\n") << file;
    const std::string script = std::string(tone_power_py) + "w = wave.open('" + plain +
                               "'); n = w.getnframes(); s = struct.unpack('<%dh' % n, w.readframes(n))\n"
                               "print(n >= 8000 * 2, power(s, 440) > 10 * power(s, 1000))\n";
    EXPECT_EQ(python_line(server.dir, "recording.py", script), "True True") << "two seconds of 202's tone in " << file;
}

// 202 holds the caller 40, who hears the domain's music; its key 1 is the
// music's "http" action: one GET of the URL template with the call's
// variables filled in.
TEST_F(attendant_keys, a_key_on_hold_sends_the_musics_web_request) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
    case_rows = [](int32_t domain) {
        db_table& mohs = memory_table(table_id::mohs);
        int32_t row = mohs.new_row(false);
        mohs.set(row, str("domain"), str(domain, 0), db_write::notify);
        mohs.set(row, str("type"), str("file"), db_write::notify);
        mohs.set(row, str("file"), str("moh.wav"), db_write::notify);
        mohs.set(row, str("act1"), str("http"), db_write::notify);
        const std::string url = "http://127.0.0.1:" + notice_peers::web_port +
                                "/moh?from={from}&to={to}&remote={remote}&local={local}&inbound={inbound}"
                                "&account={account}&domain={domain}&cnam={cnam/anonymous}";
        mohs.set(row, str("key1"), str(url.c_str()), db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(4));
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60, "", true));
    FILE* caller =
        start_sipp("caller", "40", "202@pbx.example", keyed_call("202", {{5000, {1}}}, hangs_up_after(6000)));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << logs();
    phone_console console(console_port(0));
    console.send("/hold\n");
    ASSERT_TRUE(notice_peers::arrived("web/1.json")) << server.lines_with("MoH") << logs();
    json_value request = notice_peers::request(1);
    EXPECT_EQ(request.get_string(str("method")).view(), "GET");
    EXPECT_EQ(request.get_string(str("path")).view(),
              "/moh?from=40&to=202&remote=40&local=202&inbound=true&account=&domain=pbx.example&cnam=40")
        << "a call to an extension belongs to no account";
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_EQ(access("web/2.json", F_OK), -1) << "one request";
}

// When the server began to play the auto attendant's menu the second
// time (its prompt lasts two seconds of pause beyond its file).
seen_at second_menu(const call_server& server) {
    const std::string menu = "Play audio_en/aa_enter_extension_number.wav";
    return wait_seen([&] { return text_count(server.lines_with(menu), menu) >= 2; }, 30);
}

// No key in an auto attendant whose welcome repeats twice: welcome, menu,
// welcome, menu, then the operator 203 is dialled a second after the
// second menu has ended, and answers.
TEST_F(attendant_keys, no_input_leads_to_the_operator) {
    attendant_cells = {{"welcome_loop", "2"}, {"operator", "203"}};
    ASSERT_NO_FATAL_FAILURE(start_server(5));
    peer_process operator_phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(operator_phone, 1, "203", "auto", 90));
    FILE* caller = start_sipp("caller", "40", "70@pbx.example", keyed_call("70", {}, hangs_up_after(20000)));
    const seen_at menu = second_menu(server);
    ASSERT_TRUE(menu.found) << server.lines_with("Play") << logs();
    const seen_at answered = wait_seen(phone_log("203"), "Call established", 30);
    ASSERT_TRUE(answered.found) << server.lines_with("Play") << logs();
    EXPECT_GE(answered.at - menu.before, 3s) << "the menu's two seconds and the operator's one";
    EXPECT_EQ(text_count(server.lines_with("Play audio_en/aa_welcome_auto.wav"), "aa_welcome_auto.wav"), 2)
        << server.lines_with("Play");
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
}

// Without an operator the caller is hung up 10 s after the second menu.
TEST_F(attendant_keys, no_input_without_an_operator_ends_the_call) {
    attendant_cells = {{"welcome_loop", "2"}};
    ASSERT_NO_FATAL_FAILURE(start_server(6));
    FILE* caller = start_sipp("caller", "40", "70@pbx.example", keyed_call("70", {}, sipp_bye_taken()));
    const seen_at menu = second_menu(server);
    ASSERT_TRUE(menu.found) << server.lines_with("Play") << logs();
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_GE(std::chrono::steady_clock::now() - menu.before, 12s) << "the menu's two seconds and ten more";
    EXPECT_EQ(text_count(server.lines_with("Play audio_en/aa_welcome_auto.wav"), "aa_welcome_auto.wav"), 2)
        << server.lines_with("Play");
}

// The SIP port of the provider's caller that the trunk knows its calls by.
int trunk_caller_port = 0;

// A provider's caller +15550100 through the trunk "carrier" to 202: its
// call is answered (202 asks outside callers for their name), it says its
// name and keys '#' after `name_ms`, then `end`.
std::string provider_caller(const std::string& capture, int name_ms, const std::string& end) {
    const std::string from = "<sip:+15550100@provider.example>";
    return sipp_scenario("provider", send_request({.method = "INVITE",
                                                   .ids = sipp_caller_ids("To: <sip:202@pbx.example>", from),
                                                   .uri = "sip:202@[remote_ip]:[remote_port]",
                                                   .headers = sipp_contact("caller"),
                                                   .body = sipp_sdp("- 1 1", sipp_pcmu_and_keys)}) +
                                         R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + send_request({.method = "ACK", .ids = sipp_caller_ids("[last_To:]", from), .headers = "[routes]\n"}) +
                                         "  <pause milliseconds=\"" + std::to_string(name_ms) +
                                         "\"/>\n  <nop><action><exec play_pcap_audio=\"" + capture +
                                         "\"/></action></nop>\n" + end);
}

// A sipp phone of the extension `user`: it answers, listens to the prompt
// for a second and a half and keys the capture, then hangs up after
// `stay_ms`.
std::string keying_phone(const std::string& user, const std::string& capture, int stay_ms) {
    return sipp_answering_phone(user, "  <pause milliseconds=\"1500\"/>\n  <nop><action><exec play_pcap_audio=\"" +
                                          capture + "\"/></action></nop>\n  <pause milliseconds=\"" +
                                          std::to_string(stay_ms) + "\"/>\n");
}

// Call screening (202's phone keys): 202 asks outside callers for their name ("anonymous"
// "all"); the caller says it and keys '#', 202's phone (sipp) answers and
// hears the options.  Its '4', 2 0 3 '#' sends the caller to 203 (baresip),
// which answers; its '2' gives the caller the busy ending.
TEST_F(attendant_keys, the_screening_called_party_redirects_or_refuses_the_caller) {
    const struct {
        const char* name;
        std::vector<int> keys;
        bool redirected;
    } cases[] = {{"redirect", {4, 2, 0, 3, 11}, true}, {"busy", {2}, false}};
    int lane = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trunk_caller_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(trunk_caller_port, 0);
        case_rows = [](int32_t domain) {
            set_extension_cells(domain, "202", {{"anonymous", "all"}});
            add_gateway_trunk(domain, "carrier", trunk_caller_port, "202");
        };
        ASSERT_TRUE(server.start(std::string("server_") + c.name, real_call_server_port(lane--), add_rows))
            << case_file_text(server.dir + "/server.log");
        peer_process redirect_target;
        ASSERT_NO_FATAL_FAILURE(start_phone(redirect_target, 1, "203", "auto", 60));
        // 202's sipp answers on a port of its own, registered there first.
        const int phone_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(phone_port, 0);
        const std::string keys = server.dir + "/screening_keys.pcap";
        write_rtp_pcap(keys.c_str(), rtp_dtmf_events(c.keys));
        FILE* phone = start_sipp("phone", "202", "202@pbx.example", keying_phone("202", keys, 8000), "", phone_port);
        FILE* registering = start_sipp("register", "202", "127.0.0.1:" + std::to_string(server.port),
                                       sipp_scenario("register", sipp_register("202", phone_port)));
        ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register");
        const std::string name = server.dir + "/name.pcap";
        write_rtp_pcap(name.c_str(), rtp_dtmf_events({-1, 11}));
        const std::string from = "<sip:+15550100@provider.example>";
        const std::string end = c.redirected ? "  <pause milliseconds=\"10000\"/>\n" +
                                                   send_request({.method = "BYE",
                                                                 .cseq = 2,
                                                                 .ids = sipp_caller_ids("[last_To:]", from),
                                                                 .headers = "[routes]\n"}) +
                                                   "  <recv response=\"200\"/>\n"
                                             : sipp_bye_taken();
        FILE* caller = start_sipp("provider", "caller", "202@pbx.example", provider_caller(name, 3000, end), "",
                                  trunk_caller_port);
        if (c.redirected) {
            EXPECT_TRUE(file_holds(phone_log("203"), "Call established", 40)) << logs("provider") << sipp_log("phone");
        }
        EXPECT_EQ(sipp_finished(caller), 0) << logs("provider") << sipp_log("phone");
        EXPECT_EQ(sipp_finished(phone), 0) << sipp_log("phone") << server.call_lines();
        if (!c.redirected) {
            EXPECT_EQ(phone_count("203", "Call established"), 0) << phone_logs();
        }
        redirect_target.stop();
        server.stop();
    }
}

// Camp-on: 202 takes no second call ("cw" "false") and is in a call with
// 203 (baresip phones).  201 (sipp) calls 202, is answered with the busy
// ending's camp-on offer and keys 1; the server confirms the request and
// ends the call (201 takes its BYE).  When 203 ends its call,
// the server calls 201 back at its registered sipp phone with the
// announcement that 202 is now available; 201 keys 1 and 202's phone rings
// and answers.
TEST_F(attendant_keys, a_camp_on_request_calls_back_when_the_extension_is_free) {
    case_rows = [](int32_t domain) { set_extension_cells(domain, "202", {{"cw", "false"}}); };
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process desk, other;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 90));
    ASSERT_NO_FATAL_FAILURE(start_phone(other, 1, "203", "manual", 20, "202"));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 15)) << logs();

    const int phone_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(phone_port, 0);
    const std::string key = server.dir + "/callback_key.pcap";
    write_rtp_pcap(key.c_str(), rtp_dtmf_events({1}));
    FILE* phone = start_sipp("phone", "201", "201@pbx.example", keying_phone("201", key, 8000), "", phone_port);
    FILE* registering = start_sipp("register", "201", "127.0.0.1:" + std::to_string(server.port),
                                   sipp_scenario("register", sipp_register("201", phone_port)));
    ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register");

    // The caller's scenario is 40's with 201 in its place.
    std::string offer = keyed_call("202", {{1500, {1}}}, sipp_bye_taken());
    for (size_t at = offer.find("sip:40@"); at != std::string::npos; at = offer.find("sip:40@", at))
        offer.replace(at + 4, 2, "201");
    FILE* caller = start_sipp("caller", "201", "202@pbx.example", offer);
    EXPECT_EQ(sipp_finished(caller), 0) << logs();
    EXPECT_EQ(phone_count("202", "Call established"), 1) << "the offer rang 202" << phone_logs();

    const seen_at rung = wait_seen([&] { return phone_count("202", "Call established") == 2; }, 40);
    EXPECT_TRUE(rung.found) << logs() << sipp_log("phone");
    EXPECT_EQ(sipp_finished(phone), 0) << sipp_log("phone") << server.call_lines();
    EXPECT_GE(server.log_count("aa_now_available.wav"), 1) << server.lines_with("Play");
    desk.stop();
    other.stop();
}

// 202's id in the case of the offer.
int32_t offered_box = 0;

// The camp-on offer of an extension whose phone rings unanswered (202's
// baresip in manual answer mode), with the default offer and the mailbox
// on: after 202's mailbox delay (2 s) the caller 40 (sipp) hears "the party
// does not answer", the callback offer and "leave a message" (short tones
// here), and a no-answer delay (4 s) that runs out meanwhile does not start
// the offer over.  Key 1 registers the callback and ends the call, nothing
// stored; key 2 takes the caller to 202's mailbox, which stores the
// caller's 440 Hz; no key: the offer plays twice, then the mailbox takes
// the call and stores the message, and 202's history rows of the call say
// that the mailbox took it.
TEST_F(attendant_keys, an_unanswered_extension_offers_the_callback_and_the_mailbox) {
    case_rows = [](int32_t domain) {
        offered_box = find_account(domain, str("202"));
        set_extension_cells(domain, "202", {{"mb_enable", ""}, {"mb_timeout", "2"}, {"cfn_timeout", "4"}});
        mkdir("audio_en", 0755);
        for (const auto& [file, hz] : {std::pair{"aa_no_answer", 500}, {"aa_receive_callback", 600}, {"aa_leave_message", 700}})
            run_command(std::string("sox -n -r 8000 -c 1 -b 16 audio_en/") + file + ".wav synth 0.3 sine " +
                        std::to_string(hz) + " vol 0.5 2>&1");
    };
    ASSERT_NO_FATAL_FAILURE(start_server(6));
    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 150));
    const auto offers = [&] { return server.log_count("aa_receive_callback.wav"); };
    const auto messages = [&] {
        int n = 0;
        for (auto& row : stored_messages(server.dir))
            n += row[str("type")] == "vmail" && row[str("user")].to_int() == offered_box;
        return n;
    };
    const std::vector<int> speaking(12, -1);
    const struct {
        const char* name;
        std::vector<key_batch> batches;
        std::string end;
        int offered;    // plays of the offer
        bool stored;    // a message left
    } cases[] = {
        {"key 1: the callback", {{1500, {1}}}, sipp_bye_taken(), 1, false},
        {"key 2: the mailbox", {{1500, {2}}, {1000, speaking, 440}}, hangs_up_after(13000), 1, true},
        {"no key: the offer twice, then the mailbox", {{0, std::vector<int>(34, -1), 440}}, hangs_up_after(35000), 2,
         true},
    };
    int nth = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++nth;
        const int offered_before = offers(), stored_before = messages();
        FILE* caller = start_sipp("caller", "40", "202@pbx.example",
                                  ext_keyed_call(server.dir + "/keys" + std::to_string(nth) + "_", "202", c.batches,
                                                 c.end));
        EXPECT_EQ(sipp_finished(caller), 0) << logs();
        ASSERT_TRUE(call_ended(nth)) << logs();
        EXPECT_EQ(offers() - offered_before, c.offered) << server.lines_with("aa_receive_callback");
        if (!c.stored) {
            // The request is confirmed ("the service is active") and the
            // call ends.
            EXPECT_GE(server.log_count("bi_active.wav"), 1) << server.lines_with("Play");
            EXPECT_EQ(messages(), stored_before);
            continue;
        }
        ASSERT_TRUE(wait_seen([&] { return messages() == stored_before + 1; }, 15).found) << logs();
        for (auto& row : stored_messages(server.dir)) {
            if (row[str("type")] != "vmail" || row[str("user")].to_int() != offered_box) continue;
            if (row[str("callid")].empty()) continue;
            EXPECT_GE(row[str("duration")].to_int(), 2) << "the caller's words are stored";
        }
    }
    // The call the mailbox took after the offer (the last) is the mailbox's
    // in 202's history: the row of its phone that rang says so.
    int mailbox_rows = 0, rows_of_202 = 0;
    for (auto& row : stored_rows(server.dir, "cdre")) {
        if (row[str("u")].to_int() != offered_box) continue;
        ++rows_of_202;
        mailbox_rows += row[str("y")] == "mailbox";
    }
    EXPECT_GE(rows_of_202, 3) << "a row per call";
    EXPECT_EQ(mailbox_rows, 2) << "the calls the mailbox took";
    desk.stop();
}

}  // namespace
