// What members of a conference room hear, through the server program with
// three baresip desk phones on loopback: 201, 202 and 203 dial the room 800
// (chair PIN 1234, participant PIN 99, recorded), key their PINs as RFC 4733
// events from the phone's console, and send 440, 660 and 880 Hz.  Once all
// three are in, each must hear the other two tones far above its own (the
// mixer gives a member the sum without its own input), a member's own mute
// and the chair's conference mute must silence whom they name, and the
// room's recording, running from the second arrival to the last departure,
// must be a file that sox reads with a plausible length.  The prompts are short
// tones the test writes; every wait is bounded.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "../run_command.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "extension_caller.h"
#include "phone_set.h"
#include "seen_moments.h"

namespace {

using namespace std::chrono_literals;

// The room 800 of the desk phones, with its settings beyond the PINs.
void add_room(int32_t domain, std::initializer_list<std::pair<const char*, std::string>> cells) {
    add_desk_extensions(domain, {"201", "202", "203"});
    int32_t room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
    db_table& rooms = memory_table(table_id::conferences);
    int32_t row = rooms.new_row(false);
    memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::notify);
    rooms.set(row, str("pin"), str("1234"), db_write::notify);
    rooms.set(row, str("upin"), str("99"), db_write::notify);
    for (const auto& [column, value] : cells) rooms.set(row, str(column), str(value.c_str()), db_write::notify);
}
void add_recorded_room(int32_t domain, int32_t, int32_t) {
    add_room(domain, {{"mod_enter", "unmute_enter"}, {"record", "true"}});
}
// The domain's music "moh.wav" while members wait for the chair, and the
// entry rule of the case.
const char* entry_rule = "";
void add_music_room(int32_t domain, int32_t, int32_t) {
    db_table& mohs = memory_table(table_id::mohs);
    int32_t music = mohs.new_row(false);
    mohs.set(music, str("domain"), str(domain, 0), db_write::notify);
    mohs.set(music, str("type"), str("file"), db_write::notify);
    mohs.set(music, str("file"), str("moh.wav"), db_write::notify);
    add_room(domain, {{"mod_enter", entry_rule}, {"moh", std::to_string(music)}});
}

// The open room 801 of the conference star code (no PIN, no
// introduction) beside the room 800.
void add_open_room(int32_t domain, int32_t a40, int32_t a41) {
    add_recorded_room(domain, a40, a41);
    int32_t room = create_user(domain, 0, {str("801")}, str("conferences"), true, false).to_int();
    db_table& rooms = memory_table(table_id::conferences);
    int32_t row = rooms.new_row(false);
    memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::notify);
    rooms.set(row, str("type"), str("open"), db_write::notify);
    rooms.set(row, str("intro"), str("none"), db_write::notify);
}

constexpr int tones[3] = {440, 660, 880};  // sent by 201, 202, 203
constexpr int music_hz = 880;              // the music, where 203 takes no part

// The level (dB of Goertzel power) of each of the three tones in what the
// phone in `dir` decoded between two moments of the wall clock, found in
// its last recording by the moment the phone last wrote it (its end, when
// the call ended there, however late a busy machine's phone took the
// hang-up).
std::vector<double> tone_levels(const std::string& dir, double from, double to) {
    const std::string script =
        std::string(tone_power_py) + "import os\nfiles = sorted(glob.glob('" + dir +
        "/rec/*-dec.wav'))\n"
        "if not files: print('none'); raise SystemExit\n"
        "end = os.path.getmtime(files[-1])\n"
        "w = wave.open(files[-1]); n = w.getnframes(); s = struct.unpack('<%dh' % n, w.readframes(n))\n"
        "s = s[max(0, n - int(8000 * (end - " +
        std::to_string(from) + "))):max(0, n - int(8000 * (end - " + std::to_string(to) +
        ")))]\n"
        "print(' '.join('%.1f' % (10 * math.log10(power(s, hz) + 1)) for hz in [440, 660, 880]))\n";
    std::vector<double> levels(3, 0.0);
    const std::string line = python_line(dir, "levels.py", script);
    if (sscanf(line.c_str(), "%lf %lf %lf", &levels[0], &levels[1], &levels[2]) != 3) levels.clear();
    return levels;
}

struct rule_case;

class conference_mix : public phone_set {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty() || run_command("command -v soxi").empty())
            GTEST_SKIP() << "baresip or sox is not installed";
    }
    void start_room(void (*rows)(int32_t, int32_t, int32_t) = add_recorded_room) {
        ASSERT_TRUE(server.start("server_mix", real_call_server_port(3), rows))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", music_hz));
        ASSERT_EQ(mkdir((server.dir + "/audio_en").c_str(), 0755), 0);
        for (const char* prompt : {"co_welcome_conference", "co_enter_pin", "co_right_pin", "co_only_one",
                                   "co_there_is", "co_there_are", "co_more_participants", "co_record", "bi_2"})
            ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", 600, 1));
    }
    // The phone of `extension` (n-th of the case) dials the room, sending
    // `hz`, and keys `pin` once the call is up: one key at a time, each
    // released (the console's 0x04) before the next.
    void enter(peer_process& phone, int n, const char* extension, int hz, const std::string& pin) {
        ASSERT_NO_FATAL_FAILURE(start_phone(phone, n, extension, "auto", 90, "800", true, hz, 80));
        ASSERT_TRUE(file_holds(phone_log(extension), "Call established", 15)) << phone_logs() << logs();
        std::this_thread::sleep_for(1500ms);
        key(n, pin);
    }
    // Member n keys the sequence inside the conference.
    void key(int n, const std::string& sequence) {
        phone_console console(console_port(n));
        for (char k : sequence) {
            console.send(std::string(1, k));
            std::this_thread::sleep_for(200ms);
            console.send("\x04");
            std::this_thread::sleep_for(200ms);
        }
    }
    std::string logs() const { return "\nserver: " + server.call_lines() + server.lines_with("onference"); }
    // Participant 202, then the chair 201, in a room of the rule.
    void run_rule(const rule_case& r);
};

// The members' keys change what the others hear, phase by phase (four
// seconds each, the keys between them): all three; 202 muted by its own
// "*1"; the conference muted by the chair's "*7" as well (only the chair is
// heard); all unmuted again by the chair's "*8" and 202's "*2".
TEST_F(conference_mix, three_members_hear_each_other_their_mutes_and_the_recording_from_the_second) {
    ASSERT_NO_FATAL_FAILURE(start_room());
    peer_process phones[3];
    ASSERT_NO_FATAL_FAILURE(enter(phones[0], 0, "201", tones[0], "1234"));
    ASSERT_GE(server.log_count_within("configured to unmute when the moderator enters", 15), 1) << logs();
    ASSERT_NO_FATAL_FAILURE(enter(phones[1], 1, "202", tones[1], "99"));
    // The second hears "there is" one member and the recording notice (a
    // second long, as the chair's was), then joins.
    ASSERT_GE(server.log_count_within("co_there_is.wav", 15), 1) << logs();
    for (int n = 0; n < 50 && server.log_count("co_record.wav") < 2; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(server.log_count_within("co_record.wav", 10, 2), 2) << logs();
    ASSERT_NO_FATAL_FAILURE(enter(phones[2], 2, "203", tones[2], "99"));
    // The third hears the count: "there are" two "more participants".
    ASSERT_GE(server.log_count_within("co_more_participants.wav", 15), 1) << logs();
    EXPECT_GE(server.log_count("bi_2.wav"), 1) << logs();
    std::this_thread::sleep_for(3s);  // the rest of its prompt

    enum { all, self_muted, conference_muted, unmuted, phase_count };
    double began[phase_count], ended[phase_count];
    const char* const keys[phase_count] = {"", "*1", "*7", "*8"};
    for (int p = 0; p < phase_count; ++p) {
        if (p == self_muted) key(1, keys[p]);
        if (p == conference_muted || p == unmuted) key(0, keys[p]);
        if (p == unmuted) key(1, "*2");
        began[p] = seconds_now();
        std::this_thread::sleep_for(4s);
        ended[p] = seconds_now();
    }
    // The last departure, which ends the recording, comes after the
    // hang-ups are sent and before the server has ended every call.
    seen_moment last_left;
    last_left.after = seconds_now();
    for (int n = 0; n < 3; ++n) phone_console(console_port(n)).send("/hangup\n");
    for (int nth = 1; nth <= 3; ++nth) ASSERT_TRUE(call_ended(nth)) << phone_logs() << logs();
    last_left.before = seconds_now();

    // levels[phase][member][tone], from the middle of each phase.
    std::vector<double> levels[phase_count][3];
    const char* const extensions[3] = {"201", "202", "203"};
    for (int p = 0; p < phase_count; ++p)
        for (int m = 0; m < 3; ++m) {
            levels[p][m] = tone_levels(phone_dir(extensions[m]), began[p] + 1.0, ended[p] - 0.5);
            ASSERT_EQ(levels[p][m].size(), 3u) << extensions[m] << " made no recording" << phone_logs();
        }
    // A member hears a tone when it stands 30 dB above one it must not hear
    // (its own, or a muted member's), in the same phase or, for the chair
    // who hears nobody, against the same tone in the first phase.
    struct heard {
        int member;
        int loud_phase, loud_tone;
        int quiet_phase, quiet_tone;
    };
    std::vector<heard> cases;
    for (int p : {static_cast<int>(all), static_cast<int>(unmuted)})
        for (int m = 0; m < 3; ++m)
            for (int t = 0; t < 3; ++t)
                if (t != m) cases.push_back({m, p, t, p, m});
    const heard muted_cases[] = {
        {0, self_muted, 2, self_muted, 1},
        {2, self_muted, 0, self_muted, 1},
        {1, self_muted, 0, self_muted, 1},
        {1, self_muted, 2, self_muted, 1},
        {0, all, 2, conference_muted, 2},
        {1, conference_muted, 0, conference_muted, 2},
        {2, conference_muted, 0, conference_muted, 1},
    };
    cases.insert(cases.end(), std::begin(muted_cases), std::end(muted_cases));
    const char* const phase_names[phase_count] = {"all", "self_muted", "conference_muted", "unmuted"};
    for (const heard& c : cases)
        EXPECT_GE(levels[c.loud_phase][c.member][c.loud_tone] - levels[c.quiet_phase][c.member][c.quiet_tone], 30.0)
            << extensions[c.member] << " hears " << tones[c.loud_tone] << " Hz (" << phase_names[c.loud_phase]
            << ") over " << tones[c.quiet_tone] << " Hz (" << phase_names[c.quiet_phase] << ")";
    server.stop();

    // One recording: one row in "recs", a file sox reads, as long as the
    // time from its start, which the server stamped on the row when the
    // second member arrived, to the last departure.
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(server.dir.c_str()), 0);
    init_tables();
    disk_table& recs = disk_table_of(table_id::recs);
    const int32_t room = find_account(find_domain_exact(str("pbx.example")), str("800"));
    const id_set rows = recs.select(str("a"), str(room, 0));
    // Columns without an index are read from the table's file.
    const std::string file = rows.size() == 1 ? std::string(recs.get(*rows.begin(), str("f")).view()) : "";
    const int32_t duration = rows.size() == 1 ? recs.get(*rows.begin(), str("D")).to_int() : 0;
    const double started = rows.size() == 1 ? static_cast<double>(parse_seconds_ms(recs.get(*rows.begin(), str("t")))) / 1000 : 0;
    ASSERT_EQ(chdir(home), 0);
    ASSERT_EQ(rows.size(), 1u) << logs();
    int status = -1;
    const std::string seconds = run_command("soxi -D '" + server.dir + "/" + file + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << seconds;
    const seen_moment recording_began{started, started};
    // The file may lack the mixer's last buffered fraction of a second; the
    // row counts whole seconds.
    EXPECT_TRUE(lasted_between(std::atof(seconds.c_str()), recording_began, last_left, 1.0)) << file;
    EXPECT_TRUE(lasted_between(duration, recording_began, last_left, 1.0));
    EXPECT_EQ(run_command("find '" + server.dir + "' -name 'conf-*' | wc -l"), "1\n") << "the third started none";
}

// The entry rules with a participant (202) who arrives first and the chair
// (201) who follows, phase by phase (four seconds each): 202 alone hears
// the music while the chair is awaited; the chair's arrival ends it; then
// the keys of the rule, one phase after each.
enum { chair, participant, music };  // members 201, 202; tones 440, 660, 880
enum { awaited, chair_in, first_key, second_key };
struct heard {
    int member;
    int loud_phase, loud_tone;
    int quiet_phase, quiet_tone;
    const char* what;
};
struct rule_case {
    const char* rule;
    const char* waiting_log;  // once the participant is in
    const char* entry_log;    // once per arrival of the rule's kind
    int chair_logs;           // its count once the chair is in
    std::vector<std::pair<int, const char*>> keys;
    std::vector<heard> cases;
};
const rule_case rules[] = {
    // The conference stays muted (202 unheard) until the chair's "*8".
    {"unmute_explicit",
     "No moderator present in conference",
     "configured to unmute explicitily by the moderator",
     1,
     {{chair, "*8"}},
     {
         {participant, awaited, music, awaited, participant, "202 hears the music while alone"},
         {participant, chair_in, chair, chair_in, music, "202 hears the chair and no music once it is in"},
         {participant, first_key, chair, first_key, music, "202 hears the chair after the unmute"},
         {chair, first_key, participant, chair_in, participant, "the chair hears 202 only after its *8"},
         {chair, first_key, participant, first_key, chair, "the chair hears 202 over its own tone"},
     }},
    // Each arrival is muted on its own until it keys "*2".
    {"mute_all",
     "configured to mute participants when entering",
     "configured to mute participants when entering",
     2,
     {{participant, "*2"}, {chair, "*2"}},
     {
         {participant, awaited, music, awaited, participant, "202 hears the music while alone"},
         {participant, awaited, music, chair_in, music, "the chair's arrival ends the music"},
         {chair, first_key, participant, chair_in, participant, "202 is muted until its own *2"},
         {chair, first_key, participant, first_key, chair, "the chair hears 202 over its own tone"},
         {participant, second_key, chair, first_key, chair, "the chair is muted until its own *2"},
         {participant, second_key, chair, second_key, participant, "202 hears the chair over its own tone"},
     }},
};

void conference_mix::run_rule(const rule_case& r) {
    entry_rule = r.rule;
    ASSERT_NO_FATAL_FAILURE(start_room(add_music_room));
    peer_process phones[2];
    ASSERT_NO_FATAL_FAILURE(enter(phones[participant], participant, "202", tones[participant], "99"));
    ASSERT_GE(server.log_count_within(r.waiting_log, 15), 1) << logs();
    std::this_thread::sleep_for(1s);
    const int phase_count = 2 + static_cast<int>(r.keys.size());
    std::vector<double> began(phase_count), ended(phase_count);
    for (int p = 0; p < phase_count; ++p) {
        if (p == chair_in) {
            ASSERT_NO_FATAL_FAILURE(enter(phones[chair], chair, "201", tones[chair], "1234"));
            for (int n = 0; n < 150 && server.log_count(r.entry_log) < r.chair_logs; ++n)
                std::this_thread::sleep_for(100ms);
            ASSERT_EQ(server.log_count(r.entry_log), r.chair_logs) << logs();
            std::this_thread::sleep_for(1s);
        }
        if (p >= first_key) key(r.keys[p - first_key].first, r.keys[p - first_key].second);
        began[p] = seconds_now();
        std::this_thread::sleep_for(4s);
        ended[p] = seconds_now();
    }
    for (int n = 0; n < 2; ++n) phone_console(console_port(n)).send("/hangup\n");
    for (int nth = 1; nth <= 2; ++nth) ASSERT_TRUE(call_ended(nth)) << phone_logs() << logs();

    // levels[phase][member][tone] from the middle of each phase; the
    // chair's from its arrival on.
    std::vector<double> levels[second_key + 1][2];
    const char* const extensions[2] = {"201", "202"};
    for (int p = 0; p < phase_count; ++p)
        for (int m = 0; m < 2; ++m) {
            if (m == chair && p == awaited) continue;
            levels[p][m] = tone_levels(phone_dir(extensions[m]), began[p] + 1.0, ended[p] - 0.5);
            ASSERT_EQ(levels[p][m].size(), 3u) << extensions[m] << " made no recording" << phone_logs();
        }
    for (const heard& c : r.cases)
        EXPECT_GE(levels[c.loud_phase][c.member][c.loud_tone] - levels[c.quiet_phase][c.member][c.quiet_tone], 30.0)
            << c.what;
}

// The conference star code: 201 (a sipp phone) calls 202 and 203, whose
// desk phones answer and send 660 and 880 Hz, and holds both calls; 201's
// desk phone then dials "*53" and sends 440 Hz.  The server ends 201's two
// held legs and puts 202, 203 and the star-code call into the open room
// 801: each of the three hears the other two at least 30 dB above its own
// tone.
TEST_F(conference_mix, the_conference_code_puts_the_held_calls_and_the_user_into_one_room) {
    ASSERT_NO_FATAL_FAILURE(start_room(add_open_room));
    peer_process phones[3];
    const char* const extensions[3] = {"201", "202", "203"};
    for (int n : {1, 2})
        ASSERT_NO_FATAL_FAILURE(start_phone(phones[n], n, extensions[n], "auto", 90, "", true, tones[n], 45));
    FILE* held[2] = {};
    const std::string names[2] = {"held202", "held203"};
    for (int n : {0, 1}) {
        held[n] = start_sipp(names[n], "201", extensions[n + 1] + std::string("@pbx.example"),
                             held_call("201", extensions[n + 1]));
        ASSERT_NE(held[n], nullptr);
        ASSERT_TRUE(file_holds(server.dir + "/" + names[n] + "_messages.log", "CSeq: 3 ACK", 15))
            << sipp_log(names[n]) << logs();
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(start_phone(phones[0], 0, "201", "auto", 90, "*53", true, tones[0], 45));
    for (int n : {0, 1}) EXPECT_EQ(sipp_finished(held[n]), 0) << "the server ended 201's held leg" << sipp_log(names[n]);
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    // The moves into the room, then a time of talk.
    std::this_thread::sleep_for(2s);
    const double began = seconds_now();
    std::this_thread::sleep_for(4s);
    const double ended = seconds_now();
    for (int n = 0; n < 3; ++n) phone_console(console_port(n)).send("/hangup\n");
    for (int nth = 1; nth <= 3; ++nth) ASSERT_TRUE(call_ended(nth)) << phone_logs() << logs();

    for (int m = 0; m < 3; ++m) {
        const std::vector<double> levels = tone_levels(phone_dir(extensions[m]), began + 0.5, ended - 0.5);
        ASSERT_EQ(levels.size(), 3u) << extensions[m] << " made no recording" << phone_logs();
        for (int t = 0; t < 3; ++t) {
            if (t == m) continue;
            EXPECT_GE(levels[t] - levels[m], 30.0)
                << extensions[m] << " hears " << tones[t] << " Hz over its own " << tones[m] << " Hz" << logs();
        }
    }
}

TEST_F(conference_mix, unmute_explicit_keeps_the_conference_muted_until_the_chair_unmutes_it) { run_rule(rules[0]); }

TEST_F(conference_mix, mute_all_mutes_every_arrival_until_it_unmutes_itself) { run_rule(rules[1]); }

}  // namespace
