// The conference mixer: each member hears the others and the announcement
// but not itself, the recording gets everyone, the noise gate, the input
// ring, announcements in a row, the end of a DTMF digit, the 20 ms clock on
// the hand clock, the conference's life with its members, and the
// commands of the control half.
#include "media/conference_mixer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channel/message.h"
#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "tests/hand_clock.h"
#include "tests/media/audio_requests.h"

namespace {

constexpr int32_t cm_conference = 31;

// A chunk of 80 samples of one value.
str cm_level(int16_t value) { return samples_str(std::vector<int16_t>(80, value)); }

// A chunk whose sample n is base + n (so own-input subtraction is exact
// per sample, not only on average).
str cm_ramp(int16_t base) {
    std::vector<int16_t> v(80);
    for (int i = 0; i < 80; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>(base + i);
    return samples_str(v);
}

// Takes the next frame the conference delivered into port i; empty when
// none waits.
str cm_heard(int32_t i) {
    call_port& p = call_ports[static_cast<size_t>(i)];
    int s = p.find_sender(i, sender_kind::conference);
    if (s < 0) return str();
    sender_slot& slot = p.senders[static_cast<size_t>(s)];
    if (slot.backlog() == 0) return str();
    str frame = slot.frames[static_cast<size_t>(slot.read)];
    EXPECT_EQ(slot.frame_codecs[static_cast<size_t>(slot.read)], codec_internal);
    slot.read = (slot.read + 1) % sender_ring_size;
    return frame;
}

str cm_sum(std::initializer_list<str> chunks) {
    std::vector<int32_t> sums(80, 0);
    for (const str& c : chunks) {
        std::vector<int16_t> s = samples_of(c);
        for (size_t i = 0; i < 80; i++) sums[i] += s[i];
    }
    std::vector<int16_t> out(80);
    for (size_t i = 0; i < 80; i++) out[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
    return samples_str(out);
}

confmix& cm_conf() { return confmixes.at(cm_conference); }

class conference_mixer : public ::testing::Test {
protected:
    void SetUp() override {
        srv_run_mutex.lock("conference_mixer_test", 1);
        use_hand_clock();
        if (call_ports.empty()) create_call_ports();
        for (int32_t i : members) call_ports[static_cast<size_t>(i)].index = i;
        serve_audio_requests();
        take_reports();
    }
    void TearDown() override {
        for (int32_t i : members) {
            call_ports[static_cast<size_t>(i)].set_conference(0);
            call_ports[static_cast<size_t>(i)].index = -1;
            for (sender_slot& s : call_ports[static_cast<size_t>(i)].senders) s.reset();
        }
        serve_audio_requests();
        srv_run_mutex.unlock("conference_mixer_test", 1);
    }
    void join(std::initializer_list<int32_t> ports) {
        for (int32_t i : ports) call_ports[static_cast<size_t>(i)].set_conference(cm_conference);
    }

    const std::vector<int32_t> members{100, 101, 102};
};

// A hears B + C, B hears A + C, C hears A + B, a recording gets A + B + C
// (checked sample by sample in the WAV file the file thread wrote).
TEST_F(conference_mixer, members_hear_the_others_and_the_recording_hears_everyone) {
    join({100, 101, 102});
    ASSERT_EQ(confmix_count(), 1);
    cm_conf().set_recording("all", "conf/all.wav", 1, 0, false);
    // Loud enough to pass the gate from the first chunk (a peak of 8192 or
    // more lifts the input level to the gate at once).
    str a = cm_ramp(9000), b = cm_level(8500), c = cm_ramp(8200);
    const int steps = 100;  // 1 s: more than the recording's trimmed start and end
    for (int step = 0; step < steps; step++) {
        cm_conf().add_input(100, a);
        cm_conf().add_input(101, b);
        cm_conf().add_input(102, c);
        cm_conf().mix_10ms();
        EXPECT_EQ(cm_heard(100), cm_sum({b, c})) << step;
        EXPECT_EQ(cm_heard(101), cm_sum({a, c})) << step;
        EXPECT_EQ(cm_heard(102), cm_sum({a, b})) << step;
    }
    cm_conf().end_recordings();
    serve_audio_requests();
    std::ifstream in("conf/all.wav", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string file = bytes.str();
    ASSERT_GT(file.size(), 44u + 160 * 50);
    std::vector<int16_t> all = samples_of(cm_sum({a, b, c}));
    std::vector<int16_t> got = samples_of(str(file.data() + 44, static_cast<int>(file.size() - 44)));
    // The recording starts at a 10 ms boundary after the trimmed start
    // (410 bytes, not a whole chunk): match the sample phase from the first.
    size_t phase = 0;
    while (phase < 80 && all[phase] != got[0]) phase++;
    ASSERT_LT(phase, 80u);
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], all[(phase + i) % 80]) << i;
}

// A single member hears only the announcement: its own input is
// subtracted.  A second announcement waits for the first.
TEST_F(conference_mixer, announcements_play_in_turn_and_a_lone_member_hears_only_them) {
    join({100});
    cm_conf().play_announcement("dtmf:1:30");
    cm_conf().play_announcement("dtmf:2:20");
    EXPECT_EQ(cm_conf().announcement_list, str("dtmf:2:20"));
    audio_source first, second;
    open_audio_source(first, "dtmf:1:30", false);
    open_audio_source(second, "dtmf:2:20", false);
    std::vector<str> expected = {first.read(160), first.read(160), first.read(160), cm_level(0),
                                 second.read(160), second.read(160), cm_level(0), cm_level(0)};
    for (size_t step = 0; step < expected.size(); step++) {
        cm_conf().add_input(100, cm_ramp(5000));
        cm_conf().mix_10ms();
        EXPECT_EQ(cm_heard(100), expected[step]) << step;
    }
    EXPECT_TRUE(cm_conf().announcement.name.empty());
    EXPECT_TRUE(cm_conf().announcement_list.empty());
}

// Noise gate.  Each row: the member's state, one chunk's peak, whether it
// passes, and the gate and input level after it.
struct gate_case {
    const char* name;
    int32_t input_level, output_level, gate;
    int16_t peak;
    bool passes;
    int32_t gate_after, input_after;
};

const gate_case gate_cases[] = {
    {"loud above four gates: the gate rises by 256/255", 8000, 0, 1024, 8000, true, 1028, 8000},
    {"loud but below four gates: the gate stays", 3000, 0, 1024, 3000, true, 1024, 3000},
    {"faint while others talk loudly: dropped, the gate sinks", 100, 20000, 2048, 100, false, 2047, 100},
    {"faint, the gate already at 1024: dropped, the gate stays", 100, 20000, 1024, 100, false, 1024, 100},
    {"faint while everyone is silent: passes", 100, 1000, 2048, 100, true, 2048, 100},
    {"a peak above half of what it hears: passes", 100, 6000, 2048, 3100, true, 2048, (7 * 100 + 3100) / 8},
    {"falling input decays slowly", 1000, 20000, 2048, 0, false, 2047, 127 * 1000 / 128},
};

TEST(conference_gate, table) {
    for (const gate_case& c : gate_cases) {
        confmix_member m;
        m.input_level = c.input_level;
        m.output_level = c.output_level;
        m.gate = c.gate;
        EXPECT_EQ(m.gate_input(cm_level(c.peak)), c.passes) << c.name;
        EXPECT_EQ(m.gate, c.gate_after) << c.name;
        EXPECT_EQ(m.input_level, c.input_after) << c.name;
    }
    // All samples negative: the peak is 0.
    confmix_member m;
    m.input_level = 800;
    m.gate_input(cm_level(-30000));
    EXPECT_EQ(m.input_level, 127 * 800 / 128);
    // A chunk that is not 10 ms passes untouched.
    confmix_member odd;
    odd.output_level = 30000;
    EXPECT_TRUE(odd.gate_input(str("\x01\x02\x03", 3)));
    EXPECT_EQ(odd.input_level, 0);
}

TEST(conference_gate, output_level_follows_what_the_member_hears) {
    confmix_member m;
    m.track_output(cm_level(4000));
    EXPECT_EQ(m.output_level, 1000);
    m.track_output(cm_level(0));
    EXPECT_EQ(m.output_level, 63 * 1000 / 64);
    m.track_output(str("\x01\x02", 2));
    EXPECT_EQ(m.output_level, 63 * 1000 / 64);
}

// At most six chunks wait; a DTMF digit's end drops them and the levels.
TEST_F(conference_mixer, input_ring_and_digit_end) {
    join({100, 101});
    for (int i = 0; i < 9; i++) cm_conf().add_input(100, cm_level(static_cast<int16_t>(100 * (i + 1))));
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 6);
    cm_conf().add_input(100, str());
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 6);
    cm_conf().add_input(555, cm_level(1));  // no such member
    cm_conf().mix_10ms();
    EXPECT_EQ(cm_heard(101), cm_level(100));
    cm_conf().reset_member(100);
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 0);
    EXPECT_EQ(cm_conf().members.at(100).input_level, 0);
    EXPECT_EQ(cm_conf().members.at(101).output_level, 25) << "only the member that sent the digit is reset";
    cm_conf().mix_10ms();
    EXPECT_EQ(cm_heard(101), cm_level(0));
}

// What the receive path hands the conference: full 10 ms pieces of a
// packet's audio; nothing from a muted member, or in a muted conference
// from a member that may not talk; a telephone event adds nothing and its
// end packet drops the waiting input.
TEST_F(conference_mixer, received_audio_reaches_the_member_input) {
    join({100, 101});
    call_port& p = call_ports[100];
    p.rfc4733_payload_types = {101};
    str audio = cm_level(3000) + cm_level(3001) + str("\x01\x02", 2);  // 20 ms and a stray odd piece
    p.feed_conference(0, str(static_cast<unsigned char>(0xFF), 160), audio);
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 2);
    p.feed_conference(101, str("\x05\x0a\x00\xa0", 4), audio);
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 2) << "an event adds no audio";
    p.feed_conference(101, str("\x05\x8a\x03\x20", 4), audio);
    EXPECT_EQ(cm_conf().members.at(100).waiting(), 0) << "the event's end drops the waiting input";
    struct mute_case {
        bool port_muted, conference_muted, talk;
        int waiting;
    };
    const mute_case cases[] = {{true, false, false, 0}, {false, true, false, 0}, {false, true, true, 2},
                               {false, false, false, 2}};
    for (const mute_case& c : cases) {
        cm_conf().reset_member(100);
        p.conference_muted = c.port_muted;
        cm_conf().muted = c.conference_muted;
        p.conference_talk = c.talk;
        p.feed_conference(0, str(), audio);
        EXPECT_EQ(cm_conf().members.at(100).waiting(), c.waiting) << c.port_muted << c.conference_muted << c.talk;
    }
    p.conference_muted = false;
    p.conference_talk = false;
    p.rfc4733_payload_types.clear();
}

// Sums beyond 16 bits are clamped, also after the own input is taken out.
TEST_F(conference_mixer, clamping) {
    join({100, 101, 102});
    cm_conf().add_input(100, cm_level(30000));
    cm_conf().add_input(101, cm_level(30000));
    cm_conf().add_input(102, cm_level(-30000));
    cm_conf().mix_10ms();
    EXPECT_EQ(cm_heard(100), cm_level(0));
    EXPECT_EQ(cm_heard(102), cm_level(32767));
}

// Ticks every 20 ms, two steps each; after a stall the late tick runs and
// the clock starts again from now.
TEST_F(conference_mixer, clock_on_the_hand_clock) {
    run_due_timers(rtp_thread_queue);
    uint64_t start = hand_clock_ns.load();
    join({100, 101});
    EXPECT_EQ(cm_conf().timer.due(), start + 20000000);
    auto feed = [&](int n) {
        for (int i = 0; i < n; i++) cm_conf().add_input(100, cm_level(static_cast<int16_t>(1000 + i)));
    };
    feed(4);
    advance_clock_ms(19);
    EXPECT_EQ(run_due_timers(rtp_thread_queue), 0);
    advance_clock_ms(1);
    EXPECT_EQ(run_due_timers(rtp_thread_queue), 1);
    EXPECT_EQ(cm_heard(101), cm_level(1000));
    EXPECT_EQ(cm_heard(101), cm_level(1001));
    EXPECT_EQ(cm_heard(101), str());
    EXPECT_EQ(cm_conf().timer.due(), start + 40000000);
    advance_clock_ms(100);
    // The late tick, then one at once for the time that passed.
    EXPECT_EQ(run_due_timers(rtp_thread_queue), 2);
    EXPECT_EQ(cm_conf().timer.due(), hand_clock_ns.load() + 20000000);
}

// The last member leaves: the timer stops, recordings are closed (the file
// is reported written) and the conference is gone; the same number starts
// afresh.  Joining and leaving set the media time-out.
TEST_F(conference_mixer, life_with_its_members) {
    server_setting("timeout_conference", "5");
    join({100, 101});
    EXPECT_EQ(call_ports[100].rtp_timeout, 10u) << "at least 10 s";
    server_setting("timeout_conference", "600");
    cm_conf().muted = true;
    cm_conf().set_recording("r", "conf/life.wav", 7, 0, false);
    for (int i = 0; i < 60; i++) {
        cm_conf().add_input(100, cm_level(3000));
        cm_conf().mix_10ms();
    }
    call_ports[100].set_conference(0);
    EXPECT_EQ(call_ports[100].rtp_timeout, 600u);
    EXPECT_EQ(call_ports[100].find_sender(100, sender_kind::conference), -1);
    EXPECT_EQ(confmix_count(), 1);
    EXPECT_TRUE(cm_conf().timer.is_armed());
    call_ports[101].set_conference(0);
    EXPECT_EQ(confmix_count(), 0);
    serve_audio_requests();
    int written = 0;
    for (const auto& [type, payload] : take_reports()) written += type == 30;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(run_due_timers(rtp_thread_queue), 0);
    advance_clock_ms(100);
    EXPECT_EQ(run_due_timers(rtp_thread_queue), 0) << "no tick of a conference that is gone";
    join({101});
    EXPECT_FALSE(cm_conf().muted);
    EXPECT_TRUE(cm_conf().recordings.empty());
    server_setting("timeout_conference", "3600");
}

// Moving from one conference to another leaves the first.
TEST_F(conference_mixer, changing_conference) {
    join({100, 101});
    call_ports[101].set_conference(cm_conference + 1);
    EXPECT_EQ(cm_conf().members.size(), 1u);
    EXPECT_EQ(confmixes.at(cm_conference + 1).members.size(), 1u);
    EXPECT_EQ(call_ports[101].find_sender(101, sender_kind::conference), 0);
    call_ports[101].set_conference(0);
    EXPECT_EQ(confmix_count(), 1);
    // Adding a member twice keeps its single conference slot.
    cm_conf().add_member(100);
    EXPECT_EQ(cm_conf().members.size(), 1u);
    EXPECT_EQ(call_ports[100].find_sender(100, sender_kind::conference), 0);
    EXPECT_LT(call_ports[100].senders[1].source, 0);
}

// Commands 8, 9, 86 and 87; a number without a conference does nothing.
TEST_F(conference_mixer, commands) {
    join({100});
    soap_conf_mute(msg_item(30, str("%d", format_arg_int(cm_conference))) + msg_item(84, "true"));
    EXPECT_TRUE(cm_conf().muted);
    soap_conf_mute(msg_item(30, "999") + msg_item(84, "true"));
    soap_play_conference_annoucement(msg_item(30, str("%d", format_arg_int(cm_conference))) +
                                     msg_item(85, "dtmf:3:10 dtmf:4:10"));
    EXPECT_EQ(cm_conf().announcement.name, str("dtmf"));
    EXPECT_EQ(cm_conf().announcement_list, str("dtmf:4:10"));
    str number = str("%d", format_arg_int(cm_conference));
    soap_set_conf_recording(msg_item(19, number) + msg_item(64, "rec") + msg_item(109, "conf/cmd.wav") +
                            msg_item(108, "linear") + msg_item(48, "30") + msg_item(9, "true"));
    ASSERT_EQ(cm_conf().recordings.count("rec"), 1u);
    const media_recording& r = cm_conf().recordings.at("rec");
    EXPECT_EQ(r.path, str("conf/cmd.wav"));
    EXPECT_EQ(r.format, 1);
    EXPECT_EQ(r.max_seconds, 30);
    EXPECT_TRUE(r.append);
    soap_set_conf_recording(msg_item(19, number) + msg_item(64, "rec"));
    EXPECT_EQ(cm_conf().recordings.count("rec"), 0u) << "an empty path stops it";
    soap_set_conf_recording(msg_item(19, number) + msg_item(64, "a") + msg_item(109, "conf/a.wav"));
    soap_set_conf_recording(msg_item(19, number) + msg_item(64, "b") + msg_item(109, "conf/b.wav") +
                            msg_item(108, "gsm"));
    EXPECT_EQ(cm_conf().recordings.at("a").format, 7);
    EXPECT_EQ(cm_conf().recordings.at("b").format, 49);
    soap_end_conf_recording(msg_item(19, "999"));
    EXPECT_EQ(cm_conf().recordings.size(), 2u);
    soap_end_conf_recording(msg_item(19, number));
    EXPECT_TRUE(cm_conf().recordings.empty());
}

}  // namespace
