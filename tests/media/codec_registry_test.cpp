// The codec registry: fixed ids and payload types, rtpmap names learned
// from SDP (folded case, channel count, the G.729A alias, the cap on
// learned names), codec tokens, the enabled list from codec_preference,
// and payload maps.
#include "media/codec_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "tests/log_capture.h"

namespace {

struct registry_started {
    registry_started() { register_codecs(); }
};
const registry_started started;

}  // namespace

// Start-up gives the fifteen fixed names the ids 1 to 15 in table order,
// with their fixed payload types.
TEST(codec_registry, fixed_ids_and_payload_types) {
    struct row {
        int32_t id;
        const char* rtpmap;
        int32_t payload_type;
    };
    const row rows[] = {{1, "telephone-event/8000", 101}, {2, "telephone-event/16000", 102},
                        {3, "telephone-event/24000", 103}, {4, "telephone-event/48000", 104},
                        {5, "PCMU/8000", 0},   {6, "PCMA/8000", 8},   {7, "GSM/8000", 3},
                        {8, "G726-32/8000", 96}, {9, "G722/8000", 9},  {10, "G729/8000", 18},
                        {11, "opus/48000", 97}, {12, "CN/8000", 13},  {13, "L16/8000", -1},
                        {14, "L16L/8000", -1}, {15, "L16B/8000", -1}};
    for (const row& r : rows) {
        EXPECT_EQ(codec_rtpmap_name(r.id), str(r.rtpmap)) << r.id;
        EXPECT_EQ(rtpmap_codec(str(r.rtpmap)), r.id) << r.rtpmap;
        EXPECT_EQ(static_payload_type(r.id), r.payload_type) << r.id;
        if (r.payload_type >= 0) {
            EXPECT_EQ(codec_for_payload_type(r.payload_type), r.id) << r.id;
        }
    }
    EXPECT_EQ(codec_rtpmap_name(0), str());
    EXPECT_EQ(codec_for_payload_type(10), -1);
    EXPECT_EQ(static_payload_type(codec_internal), -1);
    register_codecs();
    EXPECT_EQ(rtpmap_codec(str("CN/8000")), codec_cn) << "a second start-up changes nothing";

    for (int32_t id = -1; id < 20; ++id) {
        EXPECT_EQ(is_telephone_event(id), id >= 1 && id <= 4) << id;
        EXPECT_EQ(is_voice_codec(id), id == 0 || (id >= 5 && id <= 11) || (id >= 13 && id <= 15)) << id;
    }
}

// Names compare without case and channel count; the first spelling stays;
// G.729A is G.729; a new name gets the next id for good.
TEST(codec_registry, rtpmap_names_learned) {
    EXPECT_EQ(rtpmap_codec(str("pcmu/8000")), codec_pcmu);
    EXPECT_EQ(rtpmap_codec(str("PCMU/8000/1")), codec_pcmu);
    EXPECT_EQ(rtpmap_codec(str("opus/48000/2")), codec_opus);
    EXPECT_EQ(rtpmap_codec(str("G729a/8000")), codec_g729);
    EXPECT_EQ(rtpmap_codec(str("g729/8000")), codec_g729);
    EXPECT_EQ(codec_rtpmap_name(codec_pcmu), str("PCMU/8000"));

    int32_t ilbc = rtpmap_codec(str("iLBC/8000"));
    EXPECT_GE(ilbc, fixed_codec_end);
    EXPECT_EQ(rtpmap_codec(str("ILBC/8000")), ilbc);
    EXPECT_EQ(codec_rtpmap_name(ilbc), str("iLBC/8000"));
    int32_t next = rtpmap_codec(str("speex/16000/1"));
    EXPECT_EQ(next, ilbc + 1);
    EXPECT_EQ(codec_rtpmap_name(next), str("speex/16000/1")) << "kept as passed in";
    EXPECT_EQ(codec_by_name(str("ilbc")), ilbc) << "learned names resolve as tokens";
    EXPECT_FALSE(is_voice_codec(ilbc));
}

// Codec tokens: numbers are fixed payload types, names rtpmap names or the
// fixed tokens, anything else 0.
TEST(codec_registry, codec_tokens) {
    struct row {
        const char* token;
        int32_t id;
    };
    const row rows[] = {{"0", codec_pcmu},   {"8", codec_pcma},       {" \t18", codec_g729},
                        {"10", -1},          {"-5", -1},              {"ulaw", codec_pcmu},
                        {"PCMU", codec_pcmu}, {"alaw", codec_pcma},    {"G729A", codec_g729},
                        {"g729", codec_g729}, {"opus", codec_opus},    {"telephone-event", codec_te16000},
                        {"g726-32", codec_g726_32}, {"l16b", codec_l16b}, {"cn", codec_cn},
                        {"nothing", 0},      {"", 0},                 {"1 2", 0}};
    for (const row& r : rows) EXPECT_EQ(codec_by_name(str(r.token)), r.id) << '"' << r.token << '"';
}

// The enabled list from codec_preference, with the telephone events that
// go with it.
TEST(codec_registry, enabled_list_from_preference) {
    struct row {
        const char* preference;
        std::vector<int32_t> list;
    };
    const row rows[] = {
        {"0 8 9 18", {codec_pcmu, codec_pcma, codec_g722, codec_g729, codec_te8000}},
        {"opus 0", {codec_opus, codec_pcmu, codec_te8000, codec_te48000}},
        {"opus", {codec_opus, codec_te48000}},
        {"", {}},
        {" \t\r\n", {}},
        {"  0  10 bogus 0\r\n", {codec_pcmu, codec_pcmu, codec_te8000}},
    };
    for (const row& r : rows) {
        server_setting("codec_preference", r.preference);
        build_codec_list();
        EXPECT_EQ(enabled_codecs(), r.list) << '"' << r.preference << '"';
    }
}

// Both directions of a payload map, overwritten one direction at a time.
TEST(codec_registry, payload_map_directions) {
    payload_map map;
    add_payload_mapping(map, 96, codec_g726_32);
    add_payload_mapping(map, 96, codec_opus);
    EXPECT_EQ(map.codec_of(96), codec_opus);
    EXPECT_EQ(map.payload_type_of(codec_g726_32), 96);
    EXPECT_EQ(map.payload_type_of(codec_opus), 96);
    add_payload_mapping(map, 111, codec_opus);
    EXPECT_EQ(map.payload_type_of(codec_opus), 111);
    EXPECT_EQ(map.codec_of(96), codec_opus) << "a codec may be reached from two payload types";
    EXPECT_EQ(map.codec_of(5), -1);
    map.codecs.push_back(1);
    map.clear();
    EXPECT_EQ(map.codec_of(96), -1);
    EXPECT_EQ(map.payload_type_of(codec_opus), -1);
    EXPECT_TRUE(map.codecs.empty());
}

// At most 256 learned names of at most 64 bytes: past that a new name gets
// -1 (never 0, the linear codec) with one log line; known names still
// resolve.
TEST(codec_registry, learned_names_capped) {
    log_capture log(log_category::media, 9);
    EXPECT_EQ(rtpmap_codec(str(std::string(max_rtpmap_name_length + 1, 'x').c_str())), -1);
    int32_t first = rtpmap_codec(str("cap-first/8000"));
    ASSERT_GT(first, 0);
    int32_t last = first;
    for (int i = 0; last > 0; ++i) {
        int32_t id = rtpmap_codec(str(("cap-" + std::to_string(i) + "/8000").c_str()));
        if (id < 0) break;
        last = id;
    }
    EXPECT_EQ(last, fixed_codec_end + max_learned_codecs - 1);
    EXPECT_EQ(rtpmap_codec(str("one-more/8000")), -1);
    EXPECT_EQ(rtpmap_codec(str("one-more/8000")), -1);
    EXPECT_EQ(rtpmap_codec(str("CAP-FIRST/8000")), first);
    EXPECT_EQ(rtpmap_codec(str("PCMA/8000")), codec_pcma);
    EXPECT_EQ(codec_rtpmap_name(last + 1), str());
    std::string text = log.text();
    size_t at = text.find("not learned");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("not learned", at + 1), std::string::npos) << "logged once: " << text;
}
