// The media file thread and the RTP thread's pass share the hand-over slot
// without a lock: the real file thread loads files and writes recordings
// while this thread serves the queue, as the RTP loop does.  Run under
// ThreadSanitizer, this checks the slot's release/acquire hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/file.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "media/audio_cache.h"
#include "media/audio_file_queue.h"
#include "media/media_file_thread.h"
#include "media/wav_files.h"

namespace {

TEST(media_file_thread, loads_and_writes_beside_the_rtp_pass) {
    locking_disabled = false;  // as after start-up
    std::thread(run_media_file_thread).detach();
    std::string bytes(300000, 'x');
    write_file(str(bytes.data(), static_cast<int>(bytes.size())), "threads/prompt.wav");
    srv_run_mutex.lock("media_file_threads_test", 0);
    for (int round = 0; round < 20; ++round) {
        str name("threads/rec%d.wav", format_arg_int(round));
        append_something(1, str(), name, str(static_cast<unsigned char>(round), 1000), wav_linear_mono, true, true, 1000);
        read_open("threads/prompt.wav", false);
        read_close("threads/prompt.wav");
        audio_flush("threads/prompt.wav");
    }
    // The pass never waits: give the file thread its turns in between, for
    // as long as a busy disk takes to sync the recordings.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audio_requests_queued() > 0 && std::chrono::steady_clock::now() < deadline) {
        fd_audio_prepare();
        srv_run_mutex.unlock("media_file_threads_test", 0);
        std::this_thread::yield();
        srv_run_mutex.lock("media_file_threads_test", 0);
    }
    EXPECT_EQ(audio_requests_queued(), 0);
    srv_run_mutex.unlock("media_file_threads_test", 0);
    for (int round = 0; round < 20; ++round) {
        str file = read_file(str("threads/rec%d.wav", format_arg_int(round)), true);
        ASSERT_EQ(file.length(), 1044) << round;
        EXPECT_TRUE(is_wav_linear_mono(file));
    }
    locking_disabled = true;
}

}  // namespace
