// What callers of agent group 700 hear while they wait, through the server
// program: the entry announcement, then the group's music, lowered every
// few seconds for the caller's position or the next periodic prompt.  The
// group has no agents; its callers are baresip phones (203, then 204) that
// record what they hear, and every prompt and the music are tones of their
// own written here, so that the order of what a caller heard and the level
// of the music under a prompt are read from its recording.  Every peer runs
// on loopback ports claimed for the case; every wait is bounded; the case
// skips without baresip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_group_fixture.h"
#include "call_server.h"
#include "phone_set.h"

using namespace std::chrono_literals;

namespace {

// The tones: the music, the welcome and recording notice, the position
// ("one caller ahead") and the periodic prompts 2 and 5.
constexpr int music_hz = 440;
constexpr int entry_hz = 600;
constexpr int position_hz = 2000;
constexpr int second_prompt_hz = 1500;
constexpr int fifth_prompt_hz = 1800;

// The group's music "moh.wav" (in the music folder), a tone of a minute.
void add_group_music(int32_t domain, int32_t group) {
    mkdir("audio_moh", 0755);
    write_tone_wav("audio_moh/moh.wav", music_hz, 60);
    db_table& mohs = memory_table(table_id::mohs);
    const int32_t music = mohs.new_row(false);
    mohs.set(music, str("domain"), str(domain, 0), db_write::notify);
    mohs.set(music, str("type"), str("file"), db_write::notify);
    mohs.set(music, str("file"), str("moh.wav"), db_write::notify);
    const int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    memory_table(table_id::acds).set(row, str("moh"), str(music, 0), db_write::notify);
}

// How far (dB) the music of the phone's recordings is below its full level
// while a periodic prompt plays: the strongest music of the half seconds
// where the music plays alone against its strongest under a prompt; "none"
// when the recordings lack either.
std::string music_drop(const std::string& dir) {
    const std::string script =
        std::string(tone_power_py) +
        "full, under = [], []\n"
        "for f in sorted(glob.glob('" +
        dir +
        "/rec/*-dec.wav')):\n"
        "    w = wave.open(f); n = w.getnframes(); s = struct.unpack('<%dh' % n, w.readframes(n))\n"
        "    for at in range(0, n - 3999, 4000):\n"
        "        m = power(s[at:at + 4000], " +
        std::to_string(music_hz) +
        ")\n"
        "        p = max(power(s[at:at + 4000], hz) for hz in (" +
        std::to_string(second_prompt_hz) + ", " + std::to_string(fifth_prompt_hz) +
        "))\n"
        "        if p > 1e10 and p > 10 * m: under.append(m)\n"
        "        elif m > 1e10 and m > 10 * p: full.append(m)\n"
        "if not full or not under: print('none'); raise SystemExit\n"
        "print('%.1f' % (10 * math.log10(max(full) / (max(under) + 1))))\n";
    return python_line(dir, "drop.py", script);
}

}  // namespace

// "readrec" "always", "readpos" "true" with "posthres" 1, the periodic
// prompts 2 and 5, and "gap_time" "6 2" (the first slot 2 s after the
// caller entered the queue, the next ones 6 s after a prompt ended).  203
// waits first; 204, one caller ahead, hears the welcome and the recording
// notice, then its position, in that order; its first slot says the
// position again, the next ones play prompt 2, then 5.  203, never at the
// threshold, hears no position and its slots play 2, 5, 2.  Under a prompt
// the music falls to an eighth of its level (18 dB).
TEST_F(agent_group, the_waiting_caller_hears_announcements_over_lowered_music) {
    group_cells = {{"all_agents", ""},
                   {"wavfile0", "$a/acd_welcome.wav"},
                   {"readrec", "always"},
                   {"readpos", "true"},
                   {"posthres", "1"},
                   {"wavfile2", "$a/acd_second.wav"},
                   {"wavfile5", "$a/acd_fifth.wav"},
                   {"gap_time", "6 2"}};
    case_rows = add_group_music;
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    mkdir((server.dir + "/audio_en").c_str(), 0755);
    const std::pair<const char*, int> prompts[] = {
        {"acd_welcome", entry_hz},        {"bi_recording2", entry_hz},
        {"bi_recording3", entry_hz},      {"pb_one_caller_ahead", position_hz},
        {"acd_second", second_prompt_hz}, {"acd_fifth", fifth_prompt_hz}};
    for (const auto& [prompt, hz] : prompts)
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", hz, 1));
    peer_process first, second;
    // The callers' calls last as long as their own tone: 90 s.
    ASSERT_NO_FATAL_FAILURE(start_phone(first, 2, "203", "manual", 90, "700", false, 0, 90));
    ASSERT_TRUE(logged("Entering queue", 1, 20)) << logs();
    ASSERT_NO_FATAL_FAILURE(start_phone(second, 3, "204", "manual", 90, "700", false, 0, 90));
    ASSERT_TRUE(logged("Entering queue", 2, 20)) << logs();
    // The server's plays name no call, but only 204 ever hears its position
    // alone: that play is 204's first slot.  Both callers have a slot every
    // cycle, 203's first ones earlier than 204's, so of the slot prompts
    // played after it the fourth is 204's third slot (prompt 5) at the
    // latest; the fifth leaves a cycle's margin.  203's three slots come
    // before.
    const std::string own_position = "Play audio_en/pb_one_caller_ahead.wav";
    auto slots_played = [&] {
        const std::string plays = server.lines_with("Play ");
        const size_t own_slot = plays.find(own_position);
        if (own_slot == std::string::npos) return false;
        std::istringstream after(plays.substr(own_slot));
        int later = 0;
        for (std::string line; std::getline(after, line);)
            later += line.find("acd_second.wav") != std::string::npos || line.find("acd_fifth.wav") != std::string::npos;
        return later >= 5;
    };
    for (int n = 0; n < 900 && !slots_played(); ++n) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(slots_played()) << server.lines_with("Play ") << logs();
    // 204's position stays 1: its slots say it once, then the prompts.
    EXPECT_EQ(server.log_count_within(own_position, 10, 1), 1) << server.lines_with("Play ");
    std::this_thread::sleep_for(2s);
    second.stop();
    first.stop();
    server.stop();

    // The entry announcements, 203's first: the position only in 204's.
    const std::string entries = server.lines_with("acd_welcome.wav");
    const size_t second_entry = entries.find('\n') + 1;
    ASSERT_GT(second_entry, 0u) << entries;
    const std::string entry_of_first = entries.substr(0, second_entry), entry_of_second = entries.substr(second_entry);
    EXPECT_EQ(entry_of_first.find("pb_one_caller_ahead.wav"), std::string::npos) << entry_of_first;
    const size_t welcome = entry_of_second.find("acd_welcome.wav"), notice = entry_of_second.find("bi_recording2.wav"),
                 notice_end = entry_of_second.find("bi_recording3.wav"),
                 position = entry_of_second.find("pb_one_caller_ahead.wav");
    EXPECT_TRUE(welcome < notice && notice < notice_end && notice_end < position && position != std::string::npos)
        << "the entry announcement's order " << entry_of_second;

    const std::vector<int> tones = {music_hz, entry_hz, position_hz, second_prompt_hz, fifth_prompt_hz};
    const std::vector<int> heard_first = baresip_tones_heard(phone_dir("203"), tones);
    EXPECT_TRUE(runs_in_order(
        heard_first, {entry_hz, music_hz, second_prompt_hz, music_hz, fifth_prompt_hz, music_hz, second_prompt_hz}, 1))
        << "203 " << tones_text(heard_first);
    EXPECT_EQ(windows_of(heard_first, 0, position_hz), 0) << "203 " << tones_text(heard_first);
    const std::vector<int> heard_second = baresip_tones_heard(phone_dir("204"), tones);
    EXPECT_TRUE(runs_in_order(
        heard_second,
        {entry_hz, position_hz, music_hz, position_hz, music_hz, second_prompt_hz, music_hz, fifth_prompt_hz}, 1))
        << "204 " << tones_text(heard_second) << server.lines_with("Play ");
    const std::string drop = music_drop(phone_dir("204"));
    EXPECT_GE(std::atof(drop.c_str()), 12.0) << "the music under a prompt, dB below its full level: " << drop;
}
