// The jitter buffer of a call port: reordering, duplicates and late copies,
// overflow with the gap flag, a new stream, play-out of audio through the
// port's decoder and of received telephone events as DTMF tone.
#include <gtest/gtest.h>

#include <vector>

#include "core/named_mutex.h"
#include "media/call_port/call_port.h"
#include "media/tone_generator.h"

namespace {

// Linear payloads that carry their own sequence number as their one
// sample, so the played-out audio tells which packets were played in
// which order.
str jb_marked(int32_t sequence) {
    int16_t sample = static_cast<int16_t>(sequence);
    return str(&sample, 2);
}

std::vector<int32_t> jb_played(const str& decoded) {
    std::vector<int32_t> out;
    for (int i = 0; i + 1 < decoded.length(); i += 2) out.push_back(reinterpret_cast<const int16_t*>(decoded.view().data())[i / 2]);
    return out;
}

std::vector<int32_t> jb_held(const call_port& port) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < port.jitter_count; i++) out.push_back(port.jitter_slots[i].extended_seq);
    return out;
}

// An RFC 4733 payload: event, end bit and volume, duration.
str jb_event(int event, int duration, bool end) {
    return str(static_cast<char>(event), static_cast<char>(end ? 0x8A : 0x0A), static_cast<char>(duration >> 8),
               static_cast<char>(duration));
}

class jitter_buffer : public ::testing::Test {
protected:
    void SetUp() override {
        srv_run_mutex.lock("call_port_jitter_test", 1);
        register_codecs();
        port.index = 3;
    }
    void TearDown() override { srv_run_mutex.unlock("call_port_jitter_test", 1); }

    // Feeds one packet; returns what it played out.
    str feed(int32_t sequence, int32_t codec, const str& payload, bool new_stream = false) {
        str decoded;
        gap = false;
        port.run_through_jitter_buffer(sequence, codec, payload, new_stream, decoded, gap);
        return decoded;
    }
    std::vector<int32_t> feed_marked(int32_t sequence, bool new_stream = false) {
        return jb_played(feed(sequence, codec_internal, jb_marked(sequence), new_stream));
    }

    call_port port;
    bool gap = false;
};

// Each step: the packet, what it plays out, what stays held, the gap flag.
struct jitter_step {
    int32_t sequence;
    bool new_stream;
    std::vector<int32_t> played;
    std::vector<int32_t> held;
    bool gap;
};

struct jitter_case {
    const char* name;
    std::vector<jitter_step> steps;
};

const jitter_case jitter_cases[] = {
    {"in order: each packet is played when its successor arrives",
     {{10, false, {}, {10}, false}, {11, false, {10}, {11}, false}, {12, false, {11}, {12}, false}}},
    {"swapped: 11 fills the hole and 10, 11 play in one call",
     {{10, false, {}, {10}, false}, {12, false, {}, {10, 12}, false}, {11, false, {10, 11}, {12}, false}}},
    {"lost 13: the full buffer discards 12 unplayed, 14 to 16 play",
     {{12, false, {}, {12}, false},
      {14, false, {}, {12, 14}, false},
      {15, false, {}, {12, 14, 15}, false},
      {16, false, {}, {12, 14, 15, 16}, false},
      {17, false, {14, 15, 16}, {17}, true}}},
    {"a copy of a played packet and a copy of a held packet are ignored",
     {{10, false, {}, {10}, false},
      {11, false, {10}, {11}, false},
      {10, false, {}, {11}, false},
      {11, false, {}, {11}, false},
      {12, false, {11}, {12}, false}}},
    {"a new stream forgets the old one's packets and history",
     {{10, false, {}, {10}, false},
      {11, false, {10}, {11}, false},
      {10, true, {}, {10}, false},
      {11, false, {10}, {11}, false}}},
    {"an older packet stays behind slot 0 until an overflow",
     {{12, false, {}, {12}, false},
      {11, false, {}, {12, 11}, false},
      {13, false, {}, {12, 11, 13}, false},
      {14, false, {}, {12, 11, 13, 14}, false},
      {15, false, {}, {11, 13, 14, 15}, true},
      {16, false, {13, 14, 15}, {16}, true}}},
    {"the history holds the last four played packets only",
     {{1, false, {}, {1}, false},
      {2, false, {1}, {2}, false},
      {3, false, {2}, {3}, false},
      {4, false, {3}, {4}, false},
      {5, false, {4}, {5}, false},
      {6, false, {5}, {6}, false},
      {2, false, {}, {6}, false},
      {1, false, {}, {6, 1}, false}}},
    {"a jump ahead is held and played once its successor comes",
     {{100, false, {}, {100}, false},
      {101, false, {100}, {101}, false},
      {5000, false, {}, {101, 5000}, false},
      {5001, false, {}, {101, 5000, 5001}, false},
      {5002, false, {}, {101, 5000, 5001, 5002}, false},
      {5003, false, {5000, 5001, 5002}, {5003}, true}}},
};

TEST_F(jitter_buffer, sequences) {
    for (const jitter_case& c : jitter_cases) {
        SCOPED_TRACE(c.name);
        port.jitter_count = 0;
        port.jitter_history_count = 0;
        for (const jitter_step& s : c.steps) {
            SCOPED_TRACE(s.sequence);
            EXPECT_EQ(feed_marked(s.sequence, s.new_stream), s.played);
            EXPECT_EQ(jb_held(port), s.held);
            EXPECT_EQ(gap, s.gap);
        }
    }
}

TEST_F(jitter_buffer, gap_flag_is_only_ever_set) {
    // The caller's flag survives calls that discard nothing.
    str decoded;
    bool flag = true;
    port.run_through_jitter_buffer(1, codec_internal, jb_marked(1), false, decoded, flag);
    EXPECT_TRUE(flag);
}

TEST_F(jitter_buffer, flush_plays_the_oldest_and_stops_when_empty) {
    feed(7, codec_internal, jb_marked(7));
    feed(9, codec_internal, jb_marked(9));
    EXPECT_EQ(jb_played(port.flush_jitter_buffer(5)), (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(port.jitter_count, 0u);
    EXPECT_EQ(port.jitter_history_count, 2);
    EXPECT_TRUE(port.flush_jitter_buffer(1).empty());
    // Both are now late copies.
    EXPECT_TRUE(feed(7, codec_internal, jb_marked(7)).empty());
    EXPECT_EQ(port.jitter_count, 0u);
}

TEST_F(jitter_buffer, audio_goes_through_the_ports_decoder) {
    // Three 20 ms PCMU packets and two GSM frames; the result equals a
    // decoder of its own fed the same payloads in order.
    codec_state reference;
    str expected;
    str got;
    int32_t sequence = 40;
    auto send = [&](int32_t codec, const str& payload) {
        expected += decode_audio(reference, codec, payload, true);
        got += feed(sequence++, codec, payload);
    };
    str ulaw;
    for (int i = 0; i < 160; i++) ulaw += static_cast<char>(i * 7);
    send(codec_pcmu, ulaw);
    send(codec_pcmu, ulaw.mid(80) + ulaw.left(80));
    str gsm_frame(static_cast<unsigned char>(0xD5), 33);
    send(codec_gsm, gsm_frame);
    send(codec_gsm, gsm_frame);
    send(codec_cn, str("\x40", 1));
    // The last one is still held: feed its successor to play it.
    got += feed(sequence, codec_cn, str("\x40", 1));
    EXPECT_EQ(got.length(), 2 * 320 + 2 * 320);
    EXPECT_EQ(got, expected);
}

TEST_F(jitter_buffer, telephone_event_renders_one_continuous_tone) {
    port.rfc4733_payload_types = {101};
    str got;
    int32_t sequence = 500;
    for (int duration = 160; duration <= 800; duration += 160) {
        str out = feed(sequence++, codec_te8000, jb_event(5, duration, false));
        EXPECT_EQ(out.length(), duration > 160 ? 320 : 0) << duration;
        got += out;
    }
    EXPECT_EQ(got.length(), 4 * 320);
    EXPECT_EQ(port.rx_event_rendered, 640);
    // The end packets (same duration, new sequence numbers): the first
    // plays out the last growing one, the copies add nothing.
    for (int i = 0; i < 3; i++) got += feed(sequence++, codec_te8000, jb_event(5, 800, true));
    EXPECT_EQ(got.length(), 1600);
    EXPECT_EQ(port.rx_event_rendered, 800);
    // An audio packet plays out the last end packet; its successor plays
    // the audio and resets the rendering.
    got += feed(sequence++, codec_internal, str(static_cast<unsigned char>(0), 160));
    EXPECT_EQ(got.length(), 1600);
    EXPECT_EQ(port.rx_event_rendered, 800);
    feed(sequence++, codec_internal, str(static_cast<unsigned char>(0), 160));
    EXPECT_EQ(port.rx_event_rendered, 0);

    tone_generator reference;
    str expected;
    for (int i = 0; i < 10; i++) expected += generate_tone(reference, 5);
    EXPECT_EQ(got, expected);
}

struct event_cap_case {
    int32_t codec;
    int duration;     // in the event codec's clock
    int first_bytes;  // rendered by the first packet
};

TEST_F(jitter_buffer, event_rendering_is_bounded_per_packet_and_follows_the_event_clock) {
    const event_cap_case cases[] = {
        {codec_te8000, 400, 800},        // 50 ms
        {codec_te8000, 65535, 5120},     // capped at 320 ms per packet
        {codec_te48000, 4800, 1600},     // 100 ms at 48 kHz
        {codec_te16000, 1600, 1600},     // 100 ms at 16 kHz
        {codec_te8000, 0, 0},            // nothing yet
    };
    port.rfc4733_payload_types = {101};
    int32_t sequence = 1;
    for (const event_cap_case& c : cases) {
        SCOPED_TRACE(c.duration);
        port.rx_event_rendered = 0;
        feed(sequence++, c.codec, jb_event(1, c.duration, false), true);
        EXPECT_EQ(feed(sequence++, c.codec, jb_event(1, c.duration, false)).length(), c.first_bytes);
    }
    // The long event continues where the cap stopped it.
    port.rx_event_rendered = 0;
    feed(sequence++, codec_te8000, jb_event(1, 65535, false), true);
    EXPECT_EQ(feed(sequence++, codec_te8000, jb_event(1, 65535, false)).length(), 5120);
    EXPECT_EQ(feed(sequence++, codec_te8000, jb_event(1, 65535, false)).length(), 5120);
    EXPECT_EQ(port.rx_event_rendered, 5120);
}

TEST_F(jitter_buffer, events_are_silent_without_negotiated_payload_types_or_when_truncated) {
    feed(1, codec_te8000, jb_event(1, 800, false));
    EXPECT_TRUE(feed(2, codec_te8000, jb_event(1, 800, false)).empty());
    port.rfc4733_payload_types = {101};
    feed(3, codec_te8000, str("\x01\x0A\x03", 3), true);
    EXPECT_TRUE(feed(4, codec_te8000, str()).empty());
    EXPECT_TRUE(feed(5, codec_te8000, str()).empty());
    EXPECT_EQ(port.rx_event_rendered, 0);
}

TEST_F(jitter_buffer, prepared_dialog_starts_empty) {
    feed(10, codec_internal, jb_marked(10));
    feed(11, codec_internal, jb_marked(11));
    port.prepare_dialog("jitter-call-id");
    EXPECT_EQ(port.jitter_count, 0u);
    EXPECT_EQ(port.jitter_history_count, 0);
    EXPECT_TRUE(feed(10, codec_internal, jb_marked(10)).empty());
    EXPECT_EQ(jb_held(port), (std::vector<int32_t>{10}));
}

}  // namespace
