// Voicemail through the server program, with a baresip phone as the caller:
// 40 calls 41, which has no phone and its mailbox on.  The box's prompts
// are tones of their own frequencies (deposit_files.h), so that what the
// caller decoded tells them apart; sox reads them back in 50 ms windows.
// The phone is told by its console when to hang up, and the moment comes
// from what the server does (the row of the message being recorded), not
// from a fixed pause, so a loaded machine does not move the durations.
// Notices go to aiosmtpd on loopback.  Every case starts the server on a
// free SIP port of its own and claims a block of ports for the phone; the
// cases skip without baresip or sox.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../baresip_console.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "apps/mailbox/message_store.h"
#include "call_server.h"
#include "case_directory.h"
#include "core/clock.h"
#include "core/escape.h"
#include "core/file.h"
#include "core/json.h"
#include "deposit_files.h"
#include "notice_peers.h"
#include "seen_moments.h"
#include "web/files/web_file_store.h"

namespace {

using namespace std::chrono_literals;

std::string vm_text(const str& s) { return std::string(s.view()); }

// What a case puts into the rows before the server starts (`adjust` takes
// no captures).
struct box_setup {
    const char* greeting_seconds = "0.3";
    const char* mb_min_dur = "";
    const char* mb_size = "";
    const char* mb_policy = "";
    int held = 0;  // messages already in 41's box, call ids "held-1" on
    const char* email_vmail = "";
    const char* vmail_option = "";
    const char* copies_to = "";  // mailbox_access and mailbox_group of 41
    int cell_port = 0;           // 41's cell phone 5550123 is a sipp on this port (none when 0)
    bool transcribed = false;    // "transcribe.js" answers twice with a text
};
box_setup setup;
int32_t a40 = 0, a41 = 0;  // the accounts of the last start

void voicemail_rows(int32_t domain, int32_t caller, int32_t box) {
    a40 = caller;
    a41 = box;
    set_extension_column(a41, "mb_enable", "");
    set_extension_column(a41, "personal", "1");
    set_extension_column(a41, "personal_greetings", "1");
    set_extension_column(a41, "email_address", "ann@example.com");
    set_extension_column(a41, "mb_size", setup.mb_size);
    set_extension_column(a41, "mb_policy", setup.mb_policy);
    set_extension_column(a41, "email_vmail", setup.email_vmail);
    set_extension_column(a41, "vmail_option", setup.vmail_option);
    set_extension_column(a41, "mailbox_access", setup.copies_to);
    set_extension_column(a41, "mailbox_group", setup.copies_to);
    if (!notice_peers::web_port.empty()) {
        // The owner's and the domain's mailbox action URLs (GET) at the
        // cases' web service.
        const std::string service = "http://127.0.0.1:" + notice_peers::web_port;
        memory_table(table_id::users)
            .set(a41, str("acturl_mailbox"),
                 str((R"({"url":")" + service + R"(/owner?x={extension}&f={filename}","method":"get"})").c_str()),
                 db_write::notify);
        memory_table(table_id::domains)
            .set(domain, str("acturl_mailbox"),
                 str((R"({"url":")" + service + R"(/domain?d={domain}&t={type}","method":"get"})").c_str()),
                 db_write::notify);
    }
    memory_table(table_id::domains).set(domain, str("mb_min_dur"), str(setup.mb_min_dur), db_write::notify);
    if (setup.cell_port != 0) {
        // The owner is called back on the cell phone at once; the trunk
        // "cellular" sends every outside number to the cell phone's sipp.
        set_extension_column(a41, "cell_dis", "5550123");
        set_extension_column(a41, "cell_mwi", "true");
        const std::string address = "127.0.0.1:" + std::to_string(setup.cell_port);
        add_plan_over_trunk(
            domain,
            add_trunk_row(domain,
                          {{"name", "cellular"}, {"type", "gateway"}, {"outbound_proxy", address}, {"aadr", address}}));
    }
    if (setup.transcribed)
        store_system_file(str("transcribe.js"),
                          str("system.transcribe = function (id, key, samples, cut, lang, country, done) {\n"
                              "  console.log(1, 'TRANSCRIBE ' + key + ' ' + samples.length + ' ' + cut);\n"
                              "  done(id, 'Please call me back');\n"
                              "  done(id, 'A second answer');\n"
                              "};\n"),
                          access_tier::super_admin);
    write_deposit_prompts(a41, setup.greeting_seconds);
    for (int n = 1; n <= setup.held; ++n) {
        int32_t id = new_message_row(a41, str("vmail"), str(".wav"), str("<sip:40@pbx.example>"),
                                     str("<sip:41@pbx.example>"), str(("held-" + std::to_string(n)).c_str()));
        run_command("sox -n -r 8000 -c 1 -b 16 " +
                    vm_text(memory_table(table_id::messages).get(id, str("filename"))) + " synth 1 sine 600 2>&1");
    }
}

// The tones heard in order: for each run of at least two 50 ms windows
// that hold one of the prompts' frequencies (or the caller's 440 Hz), that
// frequency; blank-separated.
std::string heard_tones(const std::string& phone_dir) {
    std::string wav = run_command("ls " + phone_dir + "/rec/*-dec.wav 2>/dev/null | tail -1");
    while (!wav.empty() && (wav.back() == '\n' || wav.back() == ' ')) wav.pop_back();
    if (wav.empty()) return "no recording: " + run_command("ls -la '" + phone_dir + "/rec' 2>&1");
    const std::string table = run_command(
        "export LC_ALL=C; f='" + wav + "'; for t in $(seq 0 0.05 $(soxi -D \"$f\")); do sox \"$f\" -n trim $t 0.05 "
        "stat 2>&1 | awk '/^RMS +amplitude/{r=$3} /^Rough +frequency/{f=$3} END{print r+0, f+0}'; done");
    std::istringstream lines(table);
    std::vector<int> windows;
    double rms = 0, hz = 0;
    while (lines >> rms >> hz) {
        int tone = 0;
        for (int known : {300, 440, 500, 700, 1000})
            if (rms > 0.05 && std::fabs(hz - known) < 60) tone = known;
        windows.push_back(tone);
    }
    std::string out;
    int last = 0;
    for (size_t at = 0; at < windows.size();) {
        size_t end = at;
        while (end < windows.size() && windows[end] == windows[at]) ++end;
        if (windows[at] != 0 && end - at >= 2 && windows[at] != last) {
            out += (out.empty() ? "" : " ") + std::to_string(windows[at]);
            last = windows[at];
        }
        at = end;
    }
    return out;
}

class voicemail_call : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v baresip").empty() || baresip_modules_dir().empty())
            GTEST_SKIP() << "baresip is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        // SIP and the port after it, ten for RTP, one for the console.
        ports = free_port_block(phone_ports_start(), 13, 40);
        ASSERT_NE(ports, 0) << "no free block of local ports";
        setup = box_setup();
    }
    void start(int which, const std::string& settings = "") {
        // The case's name, with the "/" of a parameterised one made "_".
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        ASSERT_TRUE(server.start("voicemail_" + name, real_call_server_port(which), voicemail_rows, settings))
            << case_file_text(server.dir + "/server.log");
    }
    // 40 dials 41 (sending 440 Hz) and the box answers.
    void call_the_box() {
        // Beside the server's directory, whose long name would cut baresip's
        // names of its recordings.
        phone_dir = std::filesystem::current_path().string() + "/phone_40";
        ASSERT_TRUE(write_baresip_phone(phone_dir, ports, ports + 2,
                                        baresip_extension_account("40", server.port, false, "manual"), 440));
        std::ofstream(phone_dir + "/config", std::ios::app) << baresip_console_config(ports + 12);
        ASSERT_TRUE(phone.start(baresip_command(phone_dir, {"-s", "-t", "60", "-e", "/dial sip:41@pbx.example"}),
                                phone_dir + ".log"));
        ASSERT_TRUE(file_holds(phone_dir + ".log", "Call established", 20)) << logs();
    }
    // Waits (30 s at most) until the box records the message: its row of
    // type "com" is written when the recording starts, with the server's
    // stamp of that moment.
    bool recording() {
        for (int n = 0; n < 300; ++n) {
            for (auto& row : stored_messages(server.dir))
                if (row[str("type")] == "com") {
                    const double start = static_cast<double>(parse_seconds_ms(row[str("start")])) / 1000;
                    recorded_from = {start, start};
                    return true;
                }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Lets the recording run until `ms` after its start, then hangs up.
    void hang_up_after(int ms) {
        const double left = recorded_from.after + ms / 1000.0 - seconds_now();
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
        hang_up();
    }
    void hang_up() {
        recorded_to.after = seconds_now();
        phone_console(ports + 12).send("/hangup\n");
    }
    // Waits (30 s at most) until the server has ended the call, then lets
    // the phone end (its recording is complete then).
    bool call_ended() {
        const std::string ended = "Call 1: Last leg disconnected";
        for (int n = 0; n < 300 && server.log_count(ended) == 0; ++n) std::this_thread::sleep_for(100ms);
        recorded_to.before = seconds_now();
        phone.stop();
        return server.log_count(ended) == 1;
    }
    // The seconds the server can have recorded: from its stamp of the start
    // to its handling of the hang-up, which came after the phone was told
    // and before the end of the call was logged.
    double least_recorded() const { return least_between(recorded_from, recorded_to); }
    double most_recorded() const { return most_between(recorded_from, recorded_to); }
    // The voicemail rows of the account.
    std::vector<std::map<str, str>> messages_of(int32_t account) {
        std::vector<std::map<str, str>> out;
        for (auto& row : messages_of_type("vmail"))
            if (row[str("user")].to_int() == account) out.push_back(row);
        return out;
    }
    // The rows of the messages table of that type.
    std::vector<std::map<str, str>> messages_of_type(const char* type) {
        std::vector<std::map<str, str>> out;
        for (auto& row : stored_messages(server.dir))
            if (row[str("type")] == type) out.push_back(row);
        return out;
    }
    // The server with 41's messages transcribed by "transcribe.js" (the
    // key given) and its notices sent to the aiosmtpd of `peers`.
    void start_transcribed(notice_peers& peers, int which, const std::string& key) {
        ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
        setup.transcribed = true;
        ASSERT_NO_FATAL_FAILURE(start(which, "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                                 "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"
                                                 "<google_voice2text_key>" + key +
                                                 "</google_voice2text_key><log_event_script>5</log_event_script>"));
    }
    // The one e-mail of the message holds the first callback's text, the
    // second callback is ignored; `samples` is the number of bytes the
    // script got, uncut.
    void expect_one_transcribed_mail(const std::string& key, double& samples) {
        ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << server.lines_with("ranscri");
        std::string body;
        notice_peers::message(1, body);
        EXPECT_NE(body.find("Please call me back"), std::string::npos) << body;
        EXPECT_EQ(body.find("A second answer"), std::string::npos);
        const std::string asked = server.lines_with("TRANSCRIBE " + key + " ");
        const size_t at = asked.find("TRANSCRIBE " + key + " ");
        ASSERT_NE(at, std::string::npos) << server.lines_with("ranscri");
        samples = std::atof(asked.c_str() + at + 12 + key.size());
        EXPECT_NE(asked.find(" false"), std::string::npos) << asked;
        EXPECT_EQ(server.log_count_within("ignored: it is not waiting", 5), 1);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(access("mail/2.json", F_OK), -1) << "one e-mail";
    }
    std::string logs() {
        return "\nphone: " + case_file_text(phone_dir + ".log").substr(0, 6000) + "\nserver: " + server.call_lines() +
               server.lines_with("ecord") + server.lines_with("oice");
    }

    int ports = 0;
    std::string phone_dir;
    peer_process phone;
    call_server server;
    seen_moment recorded_from, recorded_to;
};

}  // namespace

// The caller hears the greeting, "leave a message" and the beep, in this
// order and nothing after the beep; hanging up 3 s into the recording
// leaves one "vmail" message of 3 s whose WAV soxi reads and whose tone is
// the caller's 440 Hz.
TEST_F(voicemail_call, the_caller_hears_the_announcement_in_order_and_leaves_a_message) {
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    ASSERT_TRUE(recording()) << logs();
    hang_up_after(3200);
    ASSERT_TRUE(call_ended()) << logs();
    EXPECT_EQ(heard_tones(phone_dir), "500 700 1000") << logs();
    std::vector<std::map<str, str>> rows;
    for (int n = 0; n < 100 && rows.empty(); ++n) {
        rows = messages_of_type("vmail");
        if (rows.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(rows.size(), 1u) << logs();
    // Whole seconds of the time the server recorded: 3.2 s and the moments
    // the hang-up took to reach it.
    const int duration = std::atoi(vm_text(rows[0][str("duration")]).c_str());
    EXPECT_GE(duration, static_cast<int>(least_recorded())) << least_recorded() << " s at least" << logs();
    EXPECT_LE(duration, static_cast<int>(most_recorded())) << most_recorded() << " s at most" << logs();
    const std::string wav = server.dir + "/" + vm_text(rows[0][str("filename")]);
    std::string seconds;
    for (int n = 0; n < 100; ++n) {
        seconds = run_command("soxi -D " + wav + " 2>/dev/null");
        if (std::atof(seconds.c_str()) > 2.5) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(std::atof(seconds.c_str()), 2.5) << seconds << logs();
    std::string rough = run_command("sox " + wav + " -n stat 2>&1 | grep 'Rough' | awk '{print $3}'");
    EXPECT_NEAR(std::atof(rough.c_str()), 440, 40) << rough;
}

// Hanging up while recording: the domain's minimum length (1 s when it is
// empty) decides on the time the server recorded.  A discarded message
// leaves no row and both log lines.
struct minimum_case {
    const char* mb_min_dur;
    int recorded_ms;  // from the start of the recording to the hang-up
};

void PrintTo(const minimum_case& c, std::ostream* out) {
    *out << "mb_min_dur \"" << c.mb_min_dur << "\", hang-up after " << c.recorded_ms << " ms";
}

class voicemail_minimum : public voicemail_call, public testing::WithParamInterface<minimum_case> {};

TEST_P(voicemail_minimum, hanging_up_keeps_or_discards_by_the_minimum) {
    const minimum_case& c = GetParam();
    setup.mb_min_dur = c.mb_min_dur;
    ASSERT_NO_FATAL_FAILURE(start(1));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    ASSERT_TRUE(recording()) << logs();
    hang_up_after(c.recorded_ms);
    ASSERT_TRUE(call_ended()) << logs();
    // The row is gone or rewritten when the hang-up has been handled.
    for (int n = 0; n < 100 && !messages_of_type("com").empty(); ++n) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(messages_of_type("com").empty()) << logs();
    std::vector<std::map<str, str>> kept = messages_of_type("vmail");
    // What the server recorded decides: kept when even the least time
    // reaches the minimum (a busy machine's late hang-up keeps the message
    // of a case meant to discard it), discarded when even the most stays
    // below it, either in between.
    const int minimum = *c.mb_min_dur ? std::atoi(c.mb_min_dur) : 1;
    const std::string recorded = std::to_string(least_recorded()) + " to " + std::to_string(most_recorded()) + " s";
    if (least_recorded() >= minimum || (most_recorded() >= minimum && !kept.empty())) {
        ASSERT_EQ(kept.size(), 1u) << recorded << logs();
        const int duration = std::atoi(vm_text(kept[0][str("duration")]).c_str());
        EXPECT_GE(duration, static_cast<int>(least_recorded())) << recorded;
        EXPECT_LE(duration, static_cast<int>(most_recorded())) << recorded;
        EXPECT_EQ(server.log_count("too short"), 0) << logs();
        return;
    }
    EXPECT_TRUE(kept.empty()) << recorded << logs();
    EXPECT_EQ(server.log_count_within(" to 41 too short, discarding it", 10, 1), 1) << server.lines_with("Voicemail from") << logs();
    EXPECT_EQ(server.log_count_within("is not kept, not sending MWI", 10, 1), 1) << logs();
}

INSTANTIATE_TEST_SUITE_P(minimum, voicemail_minimum,
                         testing::Values(minimum_case{"", 300}, minimum_case{"5", 3200}, minimum_case{"2", 3200}));

// A box of size 3 that holds 3 messages.  With the policy "room" the
// oldest goes and the caller is recorded; without a policy the caller
// hears "full", the box hangs up, and the owner gets the mailbox-full
// notice with the count 3.
class voicemail_full_box : public voicemail_call, public testing::WithParamInterface<const char*> {};

TEST_P(voicemail_full_box, a_full_box_makes_room_or_refuses) {
    const bool room = std::string(GetParam()) == "room";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    setup.mb_size = "3";
    setup.mb_policy = GetParam();
    setup.held = 3;
    ASSERT_NO_FATAL_FAILURE(start(2, "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                         "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    if (room) {
        ASSERT_TRUE(recording()) << logs();
        hang_up_after(3200);
    }
    ASSERT_TRUE(call_ended()) << logs();
    EXPECT_EQ(heard_tones(phone_dir), room ? "500 700 1000" : "300") << logs();
    // The messages by call id in order, "new" for the one just recorded.
    std::string call_ids;
    for (int n = 0; n < 50; ++n) {
        std::vector<std::string> ids;
        for (auto& row : messages_of_type("vmail")) {
            str id = row[str("callid")];
            ids.push_back(id.left(5) == "held-" ? vm_text(id) : std::string("new"));
        }
        std::sort(ids.begin(), ids.end());
        call_ids.clear();
        for (const std::string& id : ids) call_ids += id + " ";
        if (!room || call_ids.find("new") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    if (room) {
        EXPECT_EQ(call_ids, "held-2 held-3 new ") << "the oldest went" << logs();
        return;
    }
    EXPECT_EQ(call_ids, "held-1 held-2 held-3 ") << call_ids;
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(vm_text(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
        << vm_text(headers.get_string(str("To")));
    EXPECT_EQ(vm_text(headers.get_string(str("Subject"))), "Mailbox of 41 is full");
    EXPECT_NE(body.find("holds 3 messages"), std::string::npos) << body;
}

INSTANTIATE_TEST_SUITE_P(policy, voicemail_full_box, testing::Values("room", ""));

// A caller who hangs up during the greeting left no message: the owner
// gets the missed-call notice, and no message is stored.
TEST_F(voicemail_call, hanging_up_during_the_greeting_mails_the_missed_call_notice) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    setup.greeting_seconds = "5";
    ASSERT_NO_FATAL_FAILURE(start(3, "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                         "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    std::this_thread::sleep_for(1000ms);
    hang_up();
    ASSERT_TRUE(call_ended()) << logs();
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(vm_text(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
        << vm_text(headers.get_string(str("To")));
    EXPECT_EQ(vm_text(headers.get_string(str("Subject"))).rfind("Missed call from", 0), 0u)
        << vm_text(headers.get_string(str("Subject")));
    EXPECT_TRUE(stored_messages(server.dir).empty()) << logs();
    EXPECT_EQ(heard_tones(phone_dir), "500") << "the greeting only" << logs();
}

// The owner's e-mail of a deposited message: aiosmtpd with STARTTLS takes
// it, Python's email package reads it.  With "attach" it carries the stored
// WAV (or the MP3 that the transcoding service answered), names the caller
// and has the template's subject; vmail_option then flags the row deleted or
// makes it heard; "none" sends nothing.  The SOAP receiver hears of the file.
// With 40 in 41's mailbox_access and mailbox_group, 40 gets two copies: one
// with the message's Call-ID, one with "<Call-ID>#<40's id>".
struct mail_case {
    const char* why;
    const char* style;
    const char* option;
    const char* transcoding;  // "": none; else the service's answer, "mp3" or "404"
    const char* attachment;   // content type; empty: no mail
    const char* new_after;
    bool deleted_after;
    bool copies = false;
};

void PrintTo(const mail_case& c, std::ostream* out) { *out << c.why; }

class voicemail_mail : public voicemail_call, public testing::WithParamInterface<mail_case> {};

TEST_P(voicemail_mail, the_owner_gets_the_message_by_mail) {
    const mail_case& c = GetParam();
    if (run_command("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start(true)) << case_file_text("mail/sink.out");
    // The transcoding service: the same kind of web service as the SOAP
    // receiver, answering with the MP3 made here or with 404.
    peer_process transcoder;
    std::string settings = "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                           "</email_smtp><smtp_starttls>true</smtp_starttls><email_certs>false</email_certs>"
                           "<email_from>PBX &lt;pbx@example.com&gt;</email_from><log_event_email>8</log_event_email>"
                           "<soap_mailbox_file>http://127.0.0.1:" + notice_peers::web_port +
                           "/soap</soap_mailbox_file>";
    const std::string mp3 = std::filesystem::current_path().string() + "/reply.mp3";
    if (*c.transcoding) {
        mkdir("transcode", 0755);
        run_command("ffmpeg -y -loglevel error -f lavfi -i sine=frequency=440:duration=1 -ar 8000 -ac 1 " + mp3 +
                    " 2>&1");
        ASSERT_FALSE(case_file_text(mp3).empty()) << "ffmpeg made no MP3";
        std::ofstream(std::string("transcode/answer"))
            << (std::string(c.transcoding) == "mp3" ? "200\n" + case_file_text(mp3) : std::string("404\nno"));
        ASSERT_TRUE(transcoder.start({debian_python3, std::string(CALVORN_SOURCE_DIR) +
                                      "/tests/interfaces/action_url_server.py", "transcode/port", "transcode"},
                                     "transcode/out.txt"));
        const std::string port = wait_for_file("transcode/port", transcoder);
        ASSERT_FALSE(port.empty());
        settings += "<transcode_url>http://127.0.0.1:" + port + "/convert?d={domain}</transcode_url>";
    }
    setup.email_vmail = c.style;
    setup.vmail_option = c.option;
    if (c.copies) setup.copies_to = "40";
    ASSERT_NO_FATAL_FAILURE(start(5, settings));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    ASSERT_TRUE(recording()) << logs();
    hang_up_after(3200);
    ASSERT_TRUE(call_ended()) << logs();
    const std::string prepared = "Preparing to send voicemail message";
    for (int n = 0; n < 300 && server.log_count(prepared) == 0; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(server.log_count_within(prepared, 10, 1), 1) << server.lines_with("oicemail") << logs();
    std::vector<std::map<str, str>> rows = messages_of(a41);
    ASSERT_EQ(rows.size(), 1u) << logs();
    std::map<str, str> row = rows[0];
    const std::string file = vm_text(row[str("filename")]);

    // The web service heard three requests, in any order: the SOAP notice
    // of the file and the owner's and the domain's mailbox action URLs
    // (sent even with style "none").
    ASSERT_TRUE(notice_peers::arrived("web/3.json"))
        << server.lines_with("SOAP") << server.lines_with("ction") << logs();
    std::map<std::string, json_value> requests;
    for (int n = 1; n <= 3; ++n) {
        json_value request = notice_peers::request(n);
        const std::string path = vm_text(request.get_string(str("path")));
        requests.emplace(path.substr(0, path.find('?')), request);
    }
    ASSERT_EQ(requests.count("/soap"), 1u) << server.lines_with("SOAP");
    ASSERT_EQ(requests.count("/owner") + requests.count("/domain"), 2u) << server.lines_with("ction");
    const std::string owner_path = vm_text(requests.at("/owner").get_string(str("path")));
    EXPECT_EQ(owner_path.rfind("/owner?x=41&f=", 0), 0u) << owner_path;
    EXPECT_NE(owner_path.find(file.substr(file.rfind('/') + 1)), std::string::npos) << owner_path << " " << file;
    EXPECT_EQ(vm_text(requests.at("/domain").get_string(str("path"))), "/domain?d=pbx.example&t=vmail");
    json_value soap = requests.at("/soap");
    const std::string envelope = vm_text(soap.get_string(str("body")));
    EXPECT_NE(envelope.find("<sns:MailboxFile><CallID>" + vm_text(xml_escape(row[str("callid")])) + "</CallID><File>" +
                            file + "</File><Purpose>mailbox</Purpose></sns:MailboxFile>"),
              std::string::npos)
        << envelope;
    bool action = false;
    for (const json_value& h : soap.get_array(str("headers")).items())
        if (h.items().size() == 2 && h.items()[0].string_ref().equals_nocase("SOAPAction"))
            action = h.items()[1].string_ref() == "MailboxFile";
    EXPECT_TRUE(action) << "SOAPAction: MailboxFile";

    if (!*c.attachment) {
        std::this_thread::sleep_for(1000ms);
        EXPECT_EQ(access("mail/1.json", F_OK), -1) << "no e-mail with style none";
    } else {
        ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
        std::string body;
        json_value headers = notice_peers::message(1, body);
        EXPECT_NE(vm_text(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
            << vm_text(headers.get_string(str("To")));
        EXPECT_EQ(vm_text(headers.get_string(str("Subject"))).rfind("Voicemail from ", 0), 0u)
            << vm_text(headers.get_string(str("Subject")));
        EXPECT_NE(body.find("<b>"), std::string::npos) << body;
        EXPECT_NE(body.find("40"), std::string::npos) << "the caller is named: " << body;
        json_value parts(str(case_file_text("mail/m1/parts.json").c_str()));
        ASSERT_EQ(parts.items().size(), 2u);
        EXPECT_EQ(vm_text(parts.items()[0].get_string(str("type"))), "text/html");
        EXPECT_EQ(vm_text(parts.items()[1].get_string(str("type"))), c.attachment);
        const std::string attached = case_file_text("mail/m1/part-1.bin");
        const std::string stem = file.substr(file.find('/') + 1, file.rfind('.') - file.find('/') - 1);
        if (std::string(c.attachment) == "audio/mp3") {
            EXPECT_EQ(vm_text(parts.items()[1].get_string(str("file"))), stem + ".mp3");
            EXPECT_TRUE(attached == case_file_text(mp3)) << "the service's MP3 is attached";
            EXPECT_EQ(vm_text(row[str("mp3")]), "recordings/" + stem + ".mp3");
            json_value request = json_value(str(case_file_text("transcode/1.json").c_str()));
            EXPECT_EQ(vm_text(request.get_string(str("path"))), "/convert?d=pbx.example");
        } else {
            EXPECT_EQ(vm_text(parts.items()[1].get_string(str("file"))), stem + ".wav");
            EXPECT_TRUE(attached == case_file_text(server.dir + "/" + file)) << "the stored WAV is attached";
            EXPECT_EQ(vm_text(row[str("mp3")]), "");
            std::ofstream("mail/m1/audio.wav") << attached;
            const double seconds = std::atof(run_command("soxi -D mail/m1/audio.wav 2>/dev/null").c_str());
            EXPECT_NEAR(seconds, 3.0, 0.3);
            std::string rough = run_command("sox mail/m1/audio.wav -n stat 2>&1 | grep 'Rough' | awk '{print $3}'");
            EXPECT_NEAR(std::atof(rough.c_str()), 440, 40) << rough;
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(access("mail/2.json", F_OK), -1) << "one e-mail";
    }
    // The option's effect is written with the mail; the row file follows.
    for (int n = 0; n < 50; ++n) {
        rows = messages_of(a41);
        if (rows.size() == 1 && vm_text(rows[0][str("new")]) == c.new_after &&
            (vm_text(rows[0][str("urgent")]).find("deleted") != std::string::npos) == c.deleted_after)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(vm_text(rows[0][str("new")]), c.new_after);
    EXPECT_EQ(vm_text(rows[0][str("urgent")]).find("deleted") != std::string::npos, c.deleted_after)
        << vm_text(rows[0][str("urgent")]);
    std::vector<std::string> copies;
    for (auto& copy : messages_of(a40)) copies.push_back(vm_text(copy[str("callid")]));
    std::sort(copies.begin(), copies.end());
    const std::string call_id = vm_text(row[str("callid")]);
    if (c.copies) {
        EXPECT_EQ(copies, std::vector<std::string>({call_id, call_id + "#" + std::to_string(a40)}));
    } else {
        EXPECT_TRUE(copies.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    style, voicemail_mail,
    testing::Values(mail_case{"attach", "attach", "", "", "audio/wav", "true", false, true},
                    mail_case{"attach_then_delete", "attach", "delete", "", "audio/wav", "true", true},
                    mail_case{"attach_then_read", "attach", "read", "", "audio/wav", "false", false},
                    mail_case{"none", "none", "delete", "", "", "true", false},
                    mail_case{"transcoded_to_mp3", "attach", "", "mp3", "audio/mp3", "true", false},
                    mail_case{"transcoding_fails", "attach", "", "404", "audio/wav", "true", false}),
    [](const testing::TestParamInfo<mail_case>& info) { return std::string(info.param.why); });

// A new message calls the owner back on the cell phone ("cell_mwi"
// "true"): once 40's message is stored the server calls 5550123 through the
// trunk, the cell phone (sipp) answers, listens two seconds and hangs up.
TEST_F(voicemail_call, a_new_message_calls_the_owner_back_on_the_cell_phone) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    setup.cell_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(setup.cell_port, 0);
    ASSERT_NO_FATAL_FAILURE(start(6));
    const std::string cell = server.dir + "/cell";
    std::ofstream(cell + ".xml") << sipp_answering_phone("5550123", "  <pause milliseconds=\"2000\"/>\n");
    FILE* cell_phone =
        popen(("sipp -sf " + cell + ".xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(setup.cell_port) + " -mp " +
               std::to_string(setup.cell_port + 2) + " -nostdin -timeout 90s -trace_err -error_file " + cell +
               "_errors.log -trace_msg -message_file " + cell + "_messages.log >/dev/null 2>&1; echo $?")
                  .c_str(),
              "r");
    ASSERT_NE(cell_phone, nullptr);
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    ASSERT_TRUE(recording()) << logs();
    std::this_thread::sleep_for(2s);
    hang_up();
    ASSERT_TRUE(call_ended()) << logs();
    std::string status;
    char buf[64];
    while (fgets(buf, sizeof buf, cell_phone)) status += buf;
    pclose(cell_phone);
    const std::string cell_log = case_file_text(cell + "_errors.log") + case_file_text(cell + "_messages.log");
    EXPECT_EQ(std::atoi(status.c_str()), 0) << cell_log << logs() << server.lines_with("ell phone");
    EXPECT_NE(cell_log.find("INVITE sip:5550123@"), std::string::npos) << cell_log;
}

// With a transcription key, the message's samples go to "transcribe.js";
// the text of its callback is in the one e-mail, a second callback is
// ignored.
TEST_F(voicemail_call, the_scripts_transcript_is_in_the_email) {
    notice_peers peers;
    ASSERT_NO_FATAL_FAILURE(start_transcribed(peers, 7, "key-1"));
    ASSERT_NO_FATAL_FAILURE(call_the_box());
    ASSERT_TRUE(recording()) << logs();
    hang_up_after(2200);
    ASSERT_TRUE(call_ended()) << logs();
    double samples = 0;
    ASSERT_NO_FATAL_FAILURE(expect_one_transcribed_mail("key-1", samples));
    // The 16-bit samples at 8 kHz of the time the server recorded (2.2 s
    // and the moments the hang-up took), less the audio still under way.
    EXPECT_TRUE(lasted_between(samples / 16000, recorded_from, recorded_to, 0.3));
}

// The same with a sipp caller: 40 dials 41 and sends four seconds of
// 440 Hz from a capture, then hangs up.  The callback's text is also
// stored with the message.
TEST_F(voicemail_call, a_sipp_callers_message_is_transcribed) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_NO_FATAL_FAILURE(start_transcribed(peers, 4, "key-2"));
    const std::string caller = server.dir + "/caller";
    std::ofstream(caller + ".xml") << ext_keyed_call(caller, "41", {{500, {-1, -1, -1, -1}, 440}},
                                                     "  <pause milliseconds=\"4800\"/>\n" + ext_caller_bye("3"));
    const std::string out = run_command(
        "sipp -sf " + caller + ".xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example -i 127.0.0.1 -p " +
        std::to_string(ports) + " -mp " + std::to_string(ports + 2) + " 127.0.0.1:" + std::to_string(server.port) +
        " -nostdin -timeout 60s -recv_timeout 30000 -trace_err -error_file " + caller + "_errors.log >/dev/null 2>&1; "
        "echo $?");
    EXPECT_EQ(std::atoi(out.c_str()), 0) << case_file_text(caller + "_errors.log") << server.call_lines();
    double samples = 0;
    ASSERT_NO_FATAL_FAILURE(expect_one_transcribed_mail("key-2", samples));
    // What was recorded of the tone after the prompts: 3 to 7 s.
    EXPECT_GT(samples, 3 * 16000);
    EXPECT_LT(samples, 7 * 16000);
    const std::vector<std::map<str, str>> rows = messages_of(a41);
    ASSERT_EQ(rows.size(), 1u) << logs();
    EXPECT_EQ(vm_text(rows[0].at(str("text"))), "Please call me back");
}
