// The control side's audio and recording posters: symbolic audio words
// turned into paths by the call's languages, commands held back until
// their prompt, music or speech files exist (and released when the speech
// service is late or absent), music-on-hold sources, capture names, the
// recording limit and the running conference recordings.
#include "channel/audio_posters.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "channel/item_tags.h"
#include "channel/record_posters.h"
#include "core/encoding.h"
#include "core/setting_list.h"
#include "core/timer.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "poster_capture.h"
#include "system/registry.h"

namespace {
using tags = std::vector<int>;

// Runs each test in a fresh directory of its own: the audio paths are
// relative to the working directory.
struct audio_posters : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        use_hand_clock();
        audio_poster_services_to_install() = audio_poster_services{};
        poster_capture::install();
        requests.clear();
        held.clear();
        // mkdtemp writes the final name over the X characters, so the path has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/calvorn-audio-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        // Has to be saved before chdir, since TearDown returns to it.
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override {
        // The hook goes first; then the clock runs one second past the speech wait, so that
        // commands still held are released here and drained instead of turning up in the next
        // test.
        audio_poster_services_to_install() = audio_poster_services{};
        run_clock_s(http_thread_queue, speech_wait_ms / 1000 + 1);  // nothing stays held
        poster_capture::drain();
        // Leave the directory before removing it: a process standing in a deleted directory gets
        // an error from getcwd, and the next SetUp would fail.
        EXPECT_EQ(chdir(previous), 0);
        std::string cleanup = "rm -rf " + folder;
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }
    // Four bytes are enough, as the tests only need the file to exist. A failed ASSERT in here
    // ends the helper, not the test that called it.
    static void file(const std::string& path) {
        std::string mkdir = "mkdir -p $(dirname " + path + ")";
        ASSERT_EQ(system(mkdir.c_str()), 0);
        std::ofstream(path) << "RIFF";
    }
    // A leg on port 5 of call object 2 in domain 1.
    static void call_on_port_5(const char* tone_language) {
        // Builds the chain from a port to its languages: leg row 1 has id 5 and refers to call 2,
        // call 2 is in domain 1, and domain 1 holds the tone language. Leg row and call number
        // differ on purpose of the lookup, so confusing them gives another language.
        for (table_id t : {table_id::legs, table_id::cobjs, table_id::domains})
            while (!memory_table(t).exists(2)) memory_table(t).new_row(false);
        memory_table(table_id::legs).set(1, str("id"), str("5"), db_write::none);
        memory_table(table_id::legs).set(1, str("ref"), str("2"), db_write::none);
        memory_table(table_id::cobjs).set(2, str("domain"), str("1"), db_write::none);
        memory_table(table_id::domains).set(1, str("lang_tones"), str(tone_language), db_write::none);
    }
    // Only notes what was asked for and never makes a file. A test ends the wait itself by passing
    // an id from held to speech_made, or lets the time run out.
    static void speak_with_hook() {
        audio_poster_services_to_install().load_speech = [](const std::vector<str>& missing, int32_t id) {
            for (const str& m : missing) requests.push_back(text_of(m));
            held.push_back(id);
        };
    }
    std::string folder;
    char previous[4096] = {};
    // Static because the hook is a lambda without captures and can reach nothing else. The values
    // outlive a test, which is why SetUp clears them.
    static inline std::vector<std::string> requests;
    static inline std::vector<int32_t> held;
};

TEST_F(audio_posters, symbolic_words_take_the_calls_languages) {
    // Call 2 speaks German and any other call French, so the "fr" result for port 9, which has no
    // leg, shows that the language was not taken from call 2.
    audio_poster_services_to_install().call_language = [](int32_t call) { return str(call == 2 ? "de" : "fr"); };
    call_on_port_5("nl");
    struct resolve_case {
        const char* port;
        const char* list;
        const char* resolved;
    } cases[] = {
        {"5", "$a/aa_welcome.wav $m/jazz.wav sounds/x.wav", "audio_de/aa_welcome.wav audio_moh/jazz.wav sounds/x.wav"},
        {"5", "$t/ring.wav", "audio_nl/ring.wav"},
        {"9", "$a/x.wav", "audio_fr/x.wav"},
        {"5", "$ $x/file.wav $s/en/aGk=", "$ $x/file.wav $s/en/aGk="},
        {"5", "a  b", "a b"},
        {"5", "", ""},
    };
    // Each word is resolved by itself: $a takes the call's language, $t the domain's tone
    // language, $m none. Unknown forms and $s words come back unchanged, and a double blank
    // shrinks to one.
    for (const auto& k : cases)
        EXPECT_EQ(text_of(resolve_audio_names(str(k.port), str(k.list))), k.resolved) << k.list;
}

TEST_F(audio_posters, tones_fall_back_to_the_setting_then_english) {
    // An empty domain language makes the setting decide; once the setting is empty as well,
    // English is left.
    call_on_port_5("");
    ctrl_write_registry(setting_language_tones, str("it"), false);
    EXPECT_EQ(text_of(resolve_audio_names(str("5"), str("$t/busy.wav"))), "audio_it/busy.wav");
    ctrl_write_registry(setting_language_tones, str(""), false);
    EXPECT_EQ(text_of(resolve_audio_names(str("5"), str("$t/busy.wav"))), "audio_en/busy.wav");
    poster_capture::drain();
}

TEST_F(audio_posters, a_missing_prompt_holds_the_first_command_only) {
    speak_with_hook();
    post_set_playfile(str("5"), str("$a/held_once.wav"), false, false, str(""));
    // The same missing prompt for another port goes out at once, although the file still does not
    // exist: only the first command waits.
    post_set_playfile(str("6"), str("$a/held_once.wav"), false, false, str(""));
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u) << "the path was looked at once";
    // Item 19 carries the port, so the posted command is the second one and port 5 is the one
    // still held.
    EXPECT_EQ(c[0].at(19), "6");
    EXPECT_EQ(requests, std::vector<std::string>{"audio_en/held_once.wav"});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held_audio_messages(), 1);
    speech_made(held[0]);
    // A repeated answer for the same id must not play the prompt twice.
    speech_made(held[0]);
    c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u) << "posted once when the files are made";
    EXPECT_EQ(c[0].at(19), "5");
    EXPECT_EQ(held_audio_messages(), 0);
}

TEST_F(audio_posters, speech_is_requested_by_text_and_found_by_digest) {
    speak_with_hook();
    str text = base64_encode(str("hello there"), 1000);
    std::string path = "audio_en/synth/" + text_of(md5_hex(str("hello there"))) + ".wav";
    post_set_playfile(str("5"), str("$s/en/") + text, false, false, str(""));
    EXPECT_TRUE(poster_capture::drain().empty());
    // The speech service receives the language and the encoded text, not a path, since it needs
    // the words to speak them.
    EXPECT_EQ(requests, std::vector<std::string>{"text:en:" + text_of(text)});

    str other = base64_encode(str("already said"), 1000);
    // The file name is the MD5 of the plain text, not of its base64 form. With the file in place
    // the second command is not held, while the first one still waits.
    file("audio_en/synth/" + text_of(md5_hex(str("already said"))) + ".wav");
    post_set_playfile(str("5"), str("$s/en/") + other, false, false, str(""));
    EXPECT_EQ(poster_capture::drain().size(), 1u) << "an existing speech file is posted at once";
    // Releases the first command, the only one held. Its file was never written, so the release
    // depends on the answer and not on a new look at the disk.
    speech_made(held[0]);
    EXPECT_EQ(poster_capture::drain().size(), 1u);
}

TEST_F(audio_posters, a_late_or_absent_speech_service_does_not_hang_the_call) {
    speak_with_hook();
    post_set_playfile(str("5"), str("$m/late.wav"), false, false, str(""));
    // Stops one second short of the limit; the next step of one second reaches it, which pins the
    // wait from both sides.
    run_clock_s(http_thread_queue, speech_wait_ms / 1000 - 1);
    EXPECT_TRUE(poster_capture::drain().empty());
    run_clock_s(http_thread_queue, 1);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u) << "posted without the file after the wait";
    EXPECT_EQ(c[0].at(99), "audio_moh/late.wav");
    speech_made(held[0]);
    EXPECT_TRUE(poster_capture::drain().empty()) << "a late callback posts nothing twice";

    // A name not used before, so that the command cannot pass merely because its path was looked
    // at earlier.
    audio_poster_services_to_install().load_speech = nullptr;
    post_set_playfile(str("5"), str("$m/nobody.wav"), false, false, str(""));
    EXPECT_EQ(poster_capture::drain().size(), 1u) << "no speech service: at once";
}

// No speech hook is installed here, so nothing is held although none of the named files exist, and
// the seven calls give seven commands in order.
TEST_F(audio_posters, command_items) {
    post_set_playfile(str("5"), str(""), true, false, str(""));
    post_set_playfile(str("5"), str("x.wav"), false, true, str("150"));
    post_set_playfile_multi({str("1"), str("2")}, str("x.wav"), false, false, false);
    post_delete_file(1, str("recordings/a.wav"), true);
    post_audio_flush(str("audio_en/x.wav"));
    post_set_playback_speed(str("5"), 120);
    post_conference_announcement(str("5"), str("3"), str("$m/conf_ann.wav"));
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 7u);
    // The order of the items is checked along with their presence. The second command differs by
    // item 133, which appears when the last argument is not empty.
    EXPECT_EQ(c[0].tags(), (tags{19, 100, 16, 99, 98}));
    EXPECT_EQ(c[0].at(98), "true");
    EXPECT_EQ(c[1].tags(), (tags{19, 100, 16, 99, 133, 98}));
    // Two ports make one command with item 19 twice, not two commands.
    EXPECT_EQ(c[2].tags(), (tags{19, 19, 100, 16, 99, 98}));
    EXPECT_EQ(c[2].at(98), "false");
    EXPECT_EQ(c[3].items, (std::vector<std::pair<int, std::string>>{{85, "recordings/a.wav"}, {16, "true"}}));
    EXPECT_EQ(c[4].items, (std::vector<std::pair<int, std::string>>{{53, "audio_en/x.wav"}}));
    EXPECT_EQ(c[5].items, (std::vector<std::pair<int, std::string>>{{19, "5"}, {133, "120"}}));
    // The announcement's $m word is resolved before posting, and the command names conference 3
    // but not port 5.
    EXPECT_EQ(c[6].items, (std::vector<std::pair<int, std::string>>{{30, "3"}, {85, "audio_moh/conf_ann.wav"}}));
}

TEST_F(audio_posters, music_on_hold_sources) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:jazz.wav", "audio_moh/jazz.wav"},  {"file:music/jazz.wav", "music/jazz.wav"},
        {"$m/jazz.wav", "audio_moh/jazz.wav"},    {"rtp:4000:pcmu", "rtp:4000:pcmu"},
        {"", ""},
    };
    // A bare name after "file:" is looked for in audio_moh, while one with a folder keeps its
    // path; an rtp source and an empty one pass through as they are.
    for (const auto& [source, sent] : cases) post_set_mohfile(str("5"), str(source), str("last"), 65536, -512);
    auto c = poster_capture::drain();
    // Has to stop the test on a mismatch, because the loop below uses the same index for the
    // commands and the cases.
    ASSERT_EQ(c.size(), std::size(cases));
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].at(82), cases[i].second) << cases[i].first;
        EXPECT_EQ(c[i].tags(), (tags{19, 82, 81, 80, 165}));
    }
    // A negative value has to arrive with its sign.
    EXPECT_EQ(c[0].at(80), "-512");
}

TEST_F(audio_posters, capture_names_one_per_minute) {
    hand_wall_ms = 1772528730000;  // 3 March 2026, 09:05:30 UTC
    EXPECT_EQ(text_of(make_pcap_name()), "pcap/20260303/0905");
    // 20 seconds later it is 09:05:50, still the same minute, so the name does not change.
    hand_wall_ms += 20000;
    EXPECT_EQ(text_of(make_pcap_name()), "pcap/20260303/0905");
    // The wall clock is a global that outlives the test, so it is put back by hand.
    hand_wall_ms = 0;
}

TEST_F(audio_posters, recording_limit_only_when_starting_and_set) {
    struct limit_case {
        const char* setting;
        const char* destination;
        const char* item48;
    } cases[] = {{"600", "recordings/r.wav", "600"}, {"600", "", "<absent>"}, {"0", "r.wav", "<absent>"},
                 {"", "r.wav", "<absent>"}};
    for (const auto& k : cases) {
        ctrl_write_registry(setting_max_rec_duration, str(k.setting), false);
        // Empties the capture after the setting is written, so that the count below covers the
        // recording command alone.
        poster_capture::drain();
        post_set_recording(str("5"), str("record"), str(k.destination), str("gsm"), false, str(""));
        auto c = poster_capture::drain();
        ASSERT_EQ(c.size(), 1u);
        // The limit of 600 is sent only together with a destination; without one, or with a
        // setting of "0" or "", item 48 is left out.
        EXPECT_EQ(c[0].at(48), k.item48) << k.setting << " " << k.destination;
        EXPECT_EQ(c[0].at(99), "<absent>");
    }
}

TEST_F(audio_posters, conference_recordings_start_and_end_once) {
    ctrl_write_registry(setting_max_rec_duration, str("3600"), false);
    poster_capture::drain();
    // A fixed time lets the start reported at the end be compared exactly.
    hand_wall_ms = 1772528730000;
    EXPECT_FALSE(conf_recording_active(7));
    post_set_conf_recording(7, str("record"), str("recordings/conf7.wav"), str("linear"), true);
    EXPECT_TRUE(conf_recording_active(7));
    uint64_t start = 0;
    str format, destination;
    // Ending hands back what was noted at the start through the last three arguments: start time
    // in milliseconds, format and destination.
    post_end_conf_recording(7, start, format, destination);
    EXPECT_EQ(start, 1772528730000u);
    EXPECT_EQ(text_of(format), "linear");
    EXPECT_EQ(text_of(destination), "recordings/conf7.wav");
    post_end_conf_recording(7, start, format, destination);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 2u) << "the second end posts nothing";
    // Item 48 is present because the limit was set to 3600 above. The end command needs nothing
    // but the conference number.
    EXPECT_EQ(c[0].tags(), (tags{19, 64, 108, 109, 48, 9}));
    EXPECT_EQ(c[1].items, (std::vector<std::pair<int, std::string>>{{19, "7"}}));
    hand_wall_ms = 0;
}

TEST_F(audio_posters, fax_commands) {
    post_start_t38(str("5"), str(""), false, true);
    post_start_t38(str("5"), str("fax/in.tif"), true, false);
    post_fax_detection(str("5"), true);
    post_add_fax_page(str("5"), str("page"), 3);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 4u);
    // Without a file there is no item 135; the second call, with a file and its third argument
    // true, adds "ced" there.
    EXPECT_EQ(c[0].tags(), (tags{19, 109, 52}));
    EXPECT_EQ(c[1].items,
              (std::vector<std::pair<int, std::string>>{{19, "5"}, {109, "fax/in.tif"}, {135, "ced"}, {52, "false"}}));
    EXPECT_EQ(c[2].tags(), (tags{19, 52}));
    EXPECT_EQ(c[3].items, (std::vector<std::pair<int, std::string>>{{19, "5"}, {15, "page"}, {117, "3"}}));
}
}  // namespace
