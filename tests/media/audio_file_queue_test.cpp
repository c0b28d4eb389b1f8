// The audio file requests served by the RTP thread's pass and the file
// thread's jobs (run here in turn on the test's thread), the audio cache's
// lifetimes and byte bound, and the WAV files that appends leave behind
// (checked with soxi).
#include "media/audio_file_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "codec_test_support.h"
#include "core/file.h"
#include "media/audio_cache.h"
#include "media/media_file_thread.h"
#include "media/media_ports.h"
#include "media/wav_files.h"
#include "tests/file_size_limit.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/run_command.h"

namespace {

constexpr uint64_t afq_second = 1000000000;

// Serves the queue as the RTP loop and the file thread would, until it is
// empty; returns the jobs handed over, in order.
std::vector<media_file_job> afq_serve_all() {
    std::vector<media_file_job> jobs;
    media_file_slot& slot = media_file_slot_of_process();
    for (int pass = 0; pass < 10000 && audio_requests_queued() > 0; ++pass) {
        fd_audio_prepare();
        if (slot.busy.load()) {
            jobs.push_back(slot.job);
            run_media_file_job(slot);
        }
    }
    EXPECT_EQ(audio_requests_queued(), 0);
    return jobs;
}

std::string afq_file(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    make_parent_directories(str(name.c_str()));
    file_of_bytes(name, bytes.data(), bytes.size());
    return bytes;
}

uint32_t afq_read32(const str& s, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
    return v;
}

class audio_file_queue : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        afq_serve_all();
        audio_cache().clear();
        take_reports();
    }
};

// Two ports play one prompt: one load, usage 2; once both closed, the entry
// stays until a close is served after its expiry (60 s, an hour when kept
// long).
TEST_F(audio_file_queue, shared_prompt_lingers_until_expiry) {
    struct linger_case {
        bool keep_long;
        uint64_t linger;
    };
    for (linger_case c : {linger_case{false, 60}, linger_case{true, 3600}}) {
        audio_cache().clear();
        std::string bytes = afq_file("prompts/hello.wav", 1000);
        read_open("prompts/hello.wav", c.keep_long);
        read_open("prompts\\hello.wav", c.keep_long);  // another name: its own load
        read_open("prompts/hello.wav", c.keep_long);
        EXPECT_EQ(afq_serve_all().size(), 2u);
        audio_cache_entry* e = audio_cache().find("prompts/hello.wav");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->usage, 2);
        EXPECT_EQ(std::string(e->data.view()), bytes);
        read_close("prompts/hello.wav");
        read_close("prompts/hello.wav");
        read_close("prompts\\hello.wav");
        afq_serve_all();
        ASSERT_NE(audio_cache().find("prompts/hello.wav"), nullptr) << "still within its linger time";
        hand_clock_ns += (c.linger + 1) * afq_second;
        read_close("other.wav");
        afq_serve_all();
        EXPECT_EQ(audio_cache().find("prompts/hello.wav"), nullptr) << c.linger;
    }
}

// Loading in chunks of 131072 bytes: a file of exactly one chunk needs a
// second read that finds nothing; one byte less needs one.
TEST_F(audio_file_queue, chunked_loading) {
    struct size_case {
        size_t size;
        std::vector<media_file_job> jobs;
    };
    const size_case cases[] = {
        {131071, {media_file_job::open_read}},
        {131072, {media_file_job::open_read, media_file_job::read_next}},
        {300000, {media_file_job::open_read, media_file_job::read_next, media_file_job::read_next}},
        {0, {media_file_job::open_read}},
    };
    for (const auto& c : cases) {
        std::string name = "sizes/" + std::to_string(c.size) + ".wav";
        std::string bytes = afq_file(name, c.size);
        read_open(str(name.c_str()), false);
        EXPECT_EQ(afq_serve_all(), c.jobs) << c.size;
        audio_cache_entry* e = audio_cache().find(str(name.c_str()));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->data.view()), bytes) << c.size;
    }
}

// A missing file reads as empty (logged); a name outside the working
// directory is refused without touching the disk and also reads as empty.
TEST_F(audio_file_queue, missing_and_refused_names_read_empty) {
    log_capture log(log_category::media, 2);
    struct name_case {
        const char* name;
        size_t jobs;
    };
    for (name_case c : {name_case{"no/such/file.wav", 1}, name_case{"../escape.wav", 0},
                        name_case{"/etc/hostname", 0}, name_case{"a/../../b.wav", 0}, name_case{"..\\x.wav", 0}}) {
        read_open(c.name, false);
        EXPECT_EQ(afq_serve_all().size(), c.jobs) << c.name;
        audio_cache_entry* e = audio_cache().find(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->usage, 1);
        EXPECT_TRUE(e->data.empty());
    }
    EXPECT_NE(log.text().find("Media: Could not open no/such/file.wav"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Media: File name ../escape.wav is outside the working directory"), std::string::npos);
    // A path that does not fit the slot makes no entry at all.
    std::string long_name(5000, 'a');
    read_open(str(long_name.c_str()), false);
    EXPECT_TRUE(afq_serve_all().empty());
    EXPECT_EQ(audio_cache().find(str(long_name.c_str())), nullptr);
}

TEST_F(audio_file_queue, flush_while_playing) {
    afq_file("moh.wav", 100);
    read_open("moh.wav", false);
    afq_serve_all();
    str copy = audio_cache().find("moh.wav")->data;
    audio_flush("moh.wav");
    afq_serve_all();
    EXPECT_EQ(audio_cache().find("moh.wav"), nullptr);
    EXPECT_EQ(copy.length(), 100);
    log_capture log(log_category::media, 5);
    read_close("moh.wav");
    afq_serve_all();
    EXPECT_NE(log.text().find("Media: File moh.wav not found in the cache for closing"), std::string::npos);
    // Command 2 does the same.
    read_open("moh.wav", false);
    afq_serve_all();
    soap_audio_flush(msg_item(msg_tag::file, "moh.wav"));
    afq_serve_all();
    EXPECT_EQ(audio_cache().find("moh.wav"), nullptr);
}

// A recording in three appends, the last with an odd total: the zero pad
// byte counts in the RIFF size and not in the data size; soxi agrees; the
// control half hears of it once.
TEST_F(audio_file_queue, appends_write_and_complete_wav_files) {
    str part(static_cast<unsigned char>(0x5A), 1001);
    append_something(7, "", "rec/a/b/c/call.wav", part, wav_ulaw_mono, true, false, 0);
    append_something(7, "", "rec/a/b/c/call.wav", part, wav_ulaw_mono, false, false, 0);
    append_something(7, "", "rec/a/b/c/call.wav", part, wav_ulaw_mono, false, true, 3003);
    EXPECT_EQ(afq_serve_all().size(), 3u);
    str file = read_file("rec/a/b/c/call.wav", true);
    ASSERT_EQ(file.length(), 44 + 3003 + 1);
    EXPECT_EQ(afq_read32(file, 40), 3003u);
    EXPECT_EQ(afq_read32(file, 4), 3003u + 36 + 1);
    EXPECT_EQ(file.at(44 + 3003), 0);
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].second.find("rec/a/b/c/call.wav"), std::string::npos);
    if (system("command -v soxi >/dev/null 2>&1") == 0) {
        int status = 0;
        std::string out = run_command("soxi -s rec/a/b/c/call.wav 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "3003\n");
    }
    // GSM and raw formats: header of 60 bytes, or none.
    append_something(1, "12", "fax/doc.raw", str("abc"), 0, true, true, 3);
    append_something(1, "", "rec/gsm.wav", str(static_cast<unsigned char>(0), 130), wav_gsm_mono, true, true, 130);
    afq_serve_all();
    EXPECT_EQ(std::string(read_file("fax/doc.raw", true).view()), "abc");
    str gsm = read_file("rec/gsm.wav", true);
    ASSERT_EQ(gsm.length(), 60 + 130);
    EXPECT_EQ(afq_read32(gsm, 48), 640u);
    EXPECT_EQ(take_reports().size(), 2u);
}

// The control half hears only of files that were opened and written
// whole: a file that lost a piece on its way reports nothing at its end.
TEST_F(audio_file_queue, failed_appends_are_logged_and_not_reported) {
    log_capture log(log_category::general, 4);
    set_log_level(log_category::media, str("4"));
    append_something(1, "", "never/created.wav", str("x"), wav_linear_mono, false, true, 1);
    append_something(1, "", "../outside.wav", str("x"), wav_linear_mono, true, true, 1);
    append_something(1, "", "big.wav", str(static_cast<unsigned char>(1), 131073), wav_linear_mono, true, true, 1);
    afq_serve_all();
    EXPECT_TRUE(take_reports().empty());
    EXPECT_FALSE(path_exists("never/created.wav"));
    EXPECT_FALSE(path_exists("big.wav"));
    EXPECT_NE(log.text().find("Could not open for writing never/created.wav: No such file or directory"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Media: Append request for file big.wav failed because it cannot send 131073 bytes"),
              std::string::npos);
}

// A recording whose middle piece found no room (the file-size limit at 0
// stands in for a full disk) is no whole file: its end, written again with
// room, reports nothing, so no message is announced for it.  The next
// recording of the name starts afresh.
TEST_F(audio_file_queue, a_recording_that_lost_a_piece_reports_nothing) {
    str part(static_cast<unsigned char>(0x5A), 100);
    append_something(7, "", "rec/lost.wav", part, wav_ulaw_mono, true, false, 0);
    afq_serve_all();
    {
        file_size_limit no_room(0);
        ASSERT_TRUE(no_room.set());
        append_something(7, "", "rec/lost.wav", part, wav_ulaw_mono, false, false, 0);
        afq_serve_all();
    }
    append_something(7, "", "rec/lost.wav", part, wav_ulaw_mono, false, true, 300);
    afq_serve_all();
    EXPECT_TRUE(take_reports().empty());
    append_something(7, "", "rec/lost.wav", part, wav_ulaw_mono, true, true, 100);
    afq_serve_all();
    EXPECT_EQ(take_reports().size(), 1u);
}

TEST_F(audio_file_queue, delete_rename_and_cache_only) {
    afq_file("del/a.wav", 10);
    read_open("del/a.wav", false);
    afq_serve_all();
    delete_something("del/a.wav", true);
    afq_serve_all();
    EXPECT_EQ(audio_cache().find("del/a.wav"), nullptr);
    EXPECT_TRUE(file_exists("del/a.wav"));
    soap_delete_file(msg_item(msg_tag::audio_file, "del/a.wav") + msg_item(msg_tag::option, "false"));
    afq_serve_all();
    EXPECT_FALSE(path_exists("del/a.wav"));

    afq_file("del/b.wav", 10);
    rename_something("del/b.wav", "del/c.wav");
    rename_something("del/c.wav", "../c.wav");
    afq_serve_all();
    EXPECT_FALSE(path_exists("del/b.wav"));
    EXPECT_TRUE(file_exists("del/c.wav"));

    // A zero byte would cut the name short at the file system: the name is
    // refused whole, so "del/c.wav" stays.
    log_capture log(log_category::media, 2);
    delete_something(str("del/c.wav\0.tmp", 14), false);
    EXPECT_TRUE(afq_serve_all().empty());
    EXPECT_TRUE(file_exists("del/c.wav"));
    EXPECT_NE(log.text().find("outside the working directory"), std::string::npos);
}

TEST_F(audio_file_queue, statistics) {
    EXPECT_EQ(std::string(get_cache_filenames().view()), "[]");
    EXPECT_EQ(std::string(get_audio_stat().view()), "WAV cache: 0");
    afq_file("s1.wav", 5);
    afq_file("s\"2.wav", 7);
    read_open("s1.wav", false);
    read_open("s\"2.wav", true);
    afq_serve_all();
    read_close("s1.wav");
    afq_serve_all();
    hand_clock_ns += 61 * afq_second;
    EXPECT_EQ(std::string(get_cache_filenames().view()),
              "[{\"name\":\"s\\\"2.wav\",\"usage\":1,\"duration\":3539,\"size\":7},"
              "{\"name\":\"s1.wav\",\"usage\":0,\"duration\":0,\"size\":5}]");
    EXPECT_EQ(std::string(get_audio_stat().view()), "WAV cache: 2");
}

// The byte bound: unused entries go first, least recently used first; then
// entries in use; the entry just added always stays.
TEST(audio_file_cache, bound_in_bytes_evicts_least_recently_used) {
    audio_file_cache cache(100);
    cache.add("a", str(static_cast<unsigned char>(1), 40), false);
    cache.add("b", str(static_cast<unsigned char>(1), 40), false);
    cache.close("b");  // b unused
    cache.open_again(*cache.find("a"));
    cache.add("c", str(static_cast<unsigned char>(1), 40), false);
    EXPECT_EQ(cache.find("b"), nullptr) << "unused goes first";
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.bytes(), 80);
    cache.add("d", str(static_cast<unsigned char>(1), 40), false);
    EXPECT_EQ(cache.find("a"), nullptr) << "then the least recently used";
    EXPECT_NE(cache.find("c"), nullptr);
    cache.add("huge", str(static_cast<unsigned char>(1), 500), false);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_NE(cache.find("huge"), nullptr);
    EXPECT_EQ(cache.bytes(), 500);
}

}  // namespace
