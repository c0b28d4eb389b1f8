// The table of 1024 call ports and its Call-ID map against a model:
// round-robin allocation, lookup by Call-ID and tags, release and reuse
// under random operations; a full table; a free slot still listed.
#include "media/call_port/call_port_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/encoding.h"
#include "core/named_mutex.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// The ports are built once per process, as start-up does.
struct call_port_table : ::testing::Test {
    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        srv_run_mutex.lock("call_port_table_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        take_reports();
    }
    void TearDown() override { srv_run_mutex.unlock("call_port_table_test", 1); }
};

// What the table should hold: per slot the Call-ID and the two tags, in
// the order the ports were listed under their Call-ID.
struct table_model {
    struct port {
        bool busy = false;
        std::string call_id, local_tag, remote_tag;
        uint64_t listed = 0;  // allocation number: the map's order among equal Call-IDs
    };
    std::vector<port> ports = std::vector<port>(static_cast<size_t>(call_port_count));
    int32_t cursor = 0;
    int32_t busy = 0;
    uint64_t allocations = 0;

    int32_t next_free() const {
        if (busy == call_port_count) return -1;
        for (int32_t k = 0; k < call_port_count; ++k) {
            int32_t slot = (cursor + k) % call_port_count;
            if (!ports[static_cast<size_t>(slot)].busy) return slot;
        }
        return -1;
    }
    int32_t find(const std::string& call_id, const std::string& local_tag, const std::string& remote_tag,
                 bool exact) const {
        std::multimap<uint64_t, int32_t> listed;
        for (int32_t i = 0; i < call_port_count; ++i) {
            const port& p = ports[static_cast<size_t>(i)];
            if (p.busy && p.call_id == call_id) listed.emplace(p.listed, i);
        }
        for (const auto& [order, i] : listed) {
            const port& p = ports[static_cast<size_t>(i)];
            if ((!local_tag.empty() && local_tag == p.local_tag) || (!remote_tag.empty() && remote_tag == p.remote_tag))
                return i;
        }
        return listed.size() == 1 && !exact ? listed.begin()->second : -1;
    }
};

}  // namespace

// Random allocations, lookups and releases agree with the model at every
// step: the slot handed out, the port found, the map's size, and a
// released slot offered again only after the others.
TEST_F(call_port_table, random_operations_follow_the_model) {
    std::mt19937 random(1024);
    table_model model;
    int tag_number = 0;
    for (int step = 0; step < 6000; ++step) {
        int what = static_cast<int>(random() % 10);
        std::string call_id = "call-" + std::to_string(random() % 40) + "@example.com";
        if (what < 5) {
            std::string local = "l" + std::to_string(++tag_number), remote = "r" + std::to_string(tag_number);
            int32_t expected = model.next_free();
            int32_t slot = allocate_call_port(str(call_id.c_str()), str(local.c_str()));
            ASSERT_EQ(slot, expected) << step;
            if (slot < 0) continue;
            model.cursor = (slot + 1) % call_port_count;
            call_port& p = call_ports[static_cast<size_t>(slot)];
            p.prepare_dialog(str(call_id.c_str()));
            p.local_party.set_tag(str(local.c_str()));
            p.remote_party.set_tag(str(remote.c_str()));
            model.ports[static_cast<size_t>(slot)] = {true, call_id, local, remote, ++model.allocations};
            ++model.busy;
        } else if (what < 8) {
            // A tag of some port (maybe of another Call-ID), or none.
            const table_model::port& any = model.ports[random() % model.ports.size()];
            std::string local = random() % 3 == 0 ? any.local_tag : std::string();
            std::string remote = random() % 3 == 0 ? any.remote_tag : std::string();
            bool exact = random() % 2 == 0;
            ASSERT_EQ(find_port(str(call_id.c_str()), str(local.c_str()), str(remote.c_str()), exact),
                      model.find(call_id, local, remote, exact))
                << step;
        } else {
            int32_t index = static_cast<int32_t>(random() % (call_port_count + 2)) - 1;
            if (random() % 4 != 0) {
                for (int k = 0; k < call_port_count; ++k) {
                    int32_t candidate = static_cast<int32_t>(random() % call_port_count);
                    if (model.ports[static_cast<size_t>(candidate)].busy) {
                        index = candidate;
                        break;
                    }
                }
            }
            erase_call_port(index);
            if (index >= 0 && index < call_port_count && model.ports[static_cast<size_t>(index)].busy) {
                model.ports[static_cast<size_t>(index)] = {};
                --model.busy;
            }
        }
        ASSERT_EQ(call_port_map_size(), model.busy) << step;
        if (step % 64 == 0) take_reports();
    }
    for (int32_t i = 0; i < call_port_count; ++i)
        ASSERT_EQ(call_ports[static_cast<size_t>(i)].is_free(), !model.ports[static_cast<size_t>(i)].busy) << i;
}

// A table builds the group of a port when the port is first touched and
// no other; a port keeps its place, free until allocated.
TEST(call_port_groups, built_when_first_touched) {
    call_port_slots table;
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.groups_built(), 0);
    call_port& p = table[70];
    EXPECT_EQ(table.groups_built(), 1);
    EXPECT_TRUE(p.is_free());
    EXPECT_EQ(&table[70], &p);
    EXPECT_EQ(&table[64] + 6, &p) << "a group is one array";
    table[call_port_count - 1].index = 5;
    EXPECT_EQ(table.groups_built(), 2);
    EXPECT_EQ(table[call_port_count - 1].index, 5);
    int32_t slots = 0;
    for (call_port& q : table) slots += q.is_free() ? 1 : 0;
    EXPECT_EQ(slots, 0) << "an empty table has no slots to walk";
}

// A snapshot of a port set lists it in order as it was when taken, below,
// at and above the size kept without a heap block, while the walk empties
// and refills the set.
TEST(port_snapshot, keeps_the_set_as_taken) {
    for (int32_t n : {0, 1, 7, 8, 9, 40}) {
        SCOPED_TRACE(n);
        std::set<int32_t> ports;
        for (int32_t k = 0; k < n; ++k) ports.insert((k * 37) % 1024);
        const std::vector<int32_t> expected(ports.begin(), ports.end());
        std::vector<int32_t> walked;
        for (int32_t i : port_snapshot(ports)) {
            walked.push_back(i);
            ports.clear();
            ports.insert(1023 - i);
        }
        EXPECT_EQ(walked, expected);
    }
}

// All 1024 ports taken: the next allocation gets -1; a release frees that
// one slot; the port is cleared and the control half told.
TEST_F(call_port_table, full_table_and_release) {
    int32_t first = allocate_call_port(str("full-0"), str("t0"));
    ASSERT_GE(first, 0);
    for (int i = 1; i < call_port_count; ++i)
        ASSERT_GE(allocate_call_port(str(("full-" + std::to_string(i)).c_str()), str("t")), 0) << i;
    EXPECT_EQ(allocate_call_port(str("one-more"), str("t")), -1);
    EXPECT_EQ(call_port_map_size(), call_port_count);
    int32_t victim = (first + 500) % call_port_count;
    call_ports[static_cast<size_t>(victim)].prepare_dialog(str("full-500"));
    take_reports();
    erase_call_port(victim);
    EXPECT_TRUE(call_ports[static_cast<size_t>(victim)].is_free());
    EXPECT_TRUE(call_ports[static_cast<size_t>(victim)].call_id.empty());
    auto reports = take_reports();
    bool told = false;
    for (const auto& [type, payload] : reports) told = told || type == 16;
    EXPECT_TRUE(told) << "message 16 for the released port";
    EXPECT_EQ(allocate_call_port(str("again"), str("t")), victim);
    erase_call_port(-1);
    erase_call_port(call_port_count);
    EXPECT_EQ(call_port_map_size(), call_port_count);
}

// A free slot whose Call-ID is still listed is skipped (and logged); the
// stale entry stays.  Several ports under one Call-ID are told apart by
// their tags; with no tag to match, only a lone port is found, and only
// when the lookup is not exact.
TEST_F(call_port_table, stale_entry_skipped_and_shared_call_ids) {
    int32_t a = allocate_call_port(str("shared"), str("a"));
    ASSERT_GE(a, 0);
    call_ports[static_cast<size_t>(a)].prepare_dialog(str("shared"));
    call_ports[static_cast<size_t>(a)].local_party.set_tag(str("a"));
    EXPECT_EQ(find_port(str("shared"), str(), str(), false), a) << "a lone port";
    EXPECT_EQ(find_port(str("shared"), str(), str(), true), -1);
    EXPECT_EQ(find_port(str("shared"), str("zz"), str("rr"), false), a);
    EXPECT_EQ(call_ports[static_cast<size_t>(a)].remote_party.tag(), str("rr")) << "the missing tag filled in";

    int32_t stale = (a + 1) % call_port_count;
    call_port_map.emplace(str("ghost"), stale);
    log_capture log(log_category::media, 0);
    int32_t b = allocate_call_port(str("shared"), str("b"));
    EXPECT_EQ(b, (a + 2) % call_port_count);
    EXPECT_NE(log.text().find("ist still listed"), std::string::npos) << log.text();
    call_ports[static_cast<size_t>(b)].prepare_dialog(str("shared"));
    call_ports[static_cast<size_t>(b)].local_party.set_tag(str("b"));
    EXPECT_EQ(find_port(str("shared"), str("b"), str(), true), b);
    EXPECT_EQ(find_port(str("shared"), str("a"), str(), true), a);
    EXPECT_EQ(find_port(str("shared"), str(), str(), false), -1) << "two ports, no tag";
    EXPECT_EQ(text_of(call_ports[static_cast<size_t>(b)].call_id), "shared");
}

// Preparing a dialog makes a new 30-byte SRTP key and 4-byte SSRC each
// time (the key never appears in the log, only a short hash of it), takes
// the tag length from sdp_taglen, and starts both coders afresh, so a
// port's second call codes G.726 and G.722 like its first.
TEST_F(call_port_table, prepare_dialog_keys_and_fresh_coders) {
    int32_t slot = allocate_call_port(str("keys"), str("k"));
    ASSERT_GE(slot, 0);
    call_port& p = call_ports[static_cast<size_t>(slot)];
    log_capture log(log_category::media, 9);
    server_setting("sdp_taglen", "80");
    p.prepare_dialog(str("keys"));
    str first_key = p.srtp_tx_key;
    EXPECT_EQ(first_key.length(), 30);
    EXPECT_EQ(p.ssrc.length(), 4);
    EXPECT_EQ(p.crypto_suite, str("AES_CM_128_HMAC_SHA1_80"));
    server_setting("sdp_taglen", "32");
    p.prepare_dialog(str("keys"));
    EXPECT_EQ(p.crypto_suite, str("AES_CM_128_HMAC_SHA1_32"));
    EXPECT_NE(p.srtp_tx_key, first_key);
    std::string text = log.text();
    EXPECT_NE(text.find("SRTP tx keys"), std::string::npos) << text;
    for (const str& key : {first_key, p.srtp_tx_key}) {
        for (bool upper : {false, true}) {
            std::string hex(hex_encode(key, upper).view());
            EXPECT_EQ(text.find(hex.substr(0, 12)), std::string::npos) << "key material in the log: " << text;
        }
    }

    std::vector<int16_t> tone;
    for (int i = 0; i < 800; ++i) tone.push_back(static_cast<int16_t>(8000 * ((i / 20) % 2 ? 1 : -1)));
    str first_g726 = encode_audio(p.encoder, codec_g726_32, samples_str(tone));
    str first_g722 = encode_audio(p.encoder, codec_g722, samples_str(tone));
    p.prepare_dialog(str("keys"));
    EXPECT_EQ(encode_audio(p.encoder, codec_g726_32, samples_str(tone)), first_g726);
    EXPECT_EQ(encode_audio(p.encoder, codec_g722, samples_str(tone)), first_g722);
}

// Call-port references of the server commands: a Call-ID wins over a
// number; anything that names no port in use is logged with the index as
// it stood.
TEST_F(call_port_table, lookup_index_by_number_and_call_id) {
    log_capture log(log_category::sip, 7);
    // Ports up to slot 7, each under the Call-ID "c-" and its slot.
    for (int32_t got = -1, n = 0; got != 7 && n < call_port_count; ++n) {
        got = allocate_call_port(str("pending"), str("t"));
        ASSERT_GE(got, 0);
        call_port_map.erase(call_port_map.find(str("pending")));
        call_port_map.emplace(str("c-%d", format_arg_int(got)), got);
    }
    int32_t other = allocate_call_port(str("7"), str("t"));  // a Call-ID that reads as a number
    ASSERT_GE(other, 0);
    ASSERT_NE(other, 7);
    EXPECT_EQ(lookup_index(str("c-7")), 7);
    EXPECT_EQ(lookup_index(str("7")), other) << "a Call-ID wins over a number";
    EXPECT_EQ(lookup_index(str(" \t3")), 3);
    clear_log();
    erase_call_port(3);
    EXPECT_EQ(lookup_index(str("3")), -1);
    EXPECT_EQ(lookup_index(str("abc")), -1);
    EXPECT_EQ(lookup_index(str("1024")), -1);
    EXPECT_EQ(lookup_index(str("-5")), -1);
    EXPECT_EQ(lookup_index(str("12x")), -1);
    EXPECT_EQ(log.text(), "lookup_index error: Call port index is 3\n"
                          "lookup_index error: Call port index is -1\n"
                          "lookup_index error: Call port index is 1024\n"
                          "lookup_index error: Call port index is -5\n"
                          "lookup_index error: Call port index is -1\n");
}

// The overload guard's drop: the port is hung up with the resource reason
// (Reason header) and cause, and stops counting as sending; an index outside the table is only logged.
TEST_F(call_port_table, resource_hangup_stops_the_port_sending) {
    log_capture log(log_category::media, 2);
    int32_t port = allocate_call_port(str("busy"), str("t"));
    ASSERT_GE(port, 0);
    call_ports[static_cast<size_t>(port)].sending = true;
    EXPECT_EQ(first_sending_port(), port);
    resource_hangup(port, 91, 50, 1);
    EXPECT_FALSE(call_ports[static_cast<size_t>(port)].sending);
    EXPECT_EQ(first_sending_port(), -1);
    // The Reason header carries the preemption text; the hang-up's cause
    // word is "resource".
    EXPECT_EQ(std::string(call_ports[static_cast<size_t>(port)].hdr_reason.view()),
              "Preemption;cause=3;text=\"Resouce Exhaustion\"");
    EXPECT_EQ(std::string(call_ports[static_cast<size_t>(port)].hangup_cause.view()), "resource");
    resource_hangup(2000, 91, 50, 1);
    std::string lines = log.text();
    EXPECT_NE(lines.find("Dropping call with media CPU usage 91, threshold 50, last_numcalls 1"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Resouce Exhaustion: Call 2000 not found"), std::string::npos) << lines;
}
