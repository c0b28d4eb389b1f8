// G.729A channels decoded on several threads at once: the record in use and
// the overflow indication are per thread, so each thread's output equals
// decoding its stream alone.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "media/g729/g729_channel.h"

namespace {

str decode_stream(unsigned seed) {
    std::mt19937 rng(seed);
    g729_state record;
    g729_init(record);
    str out;
    for (int k = 0; k < 200; ++k) {
        uint8_t frame[10];
        for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
        out += g729_decode_payload(record, str(frame, 10));
    }
    return out;
}

TEST(G729Threads, ChannelsOnThreadsDoNotMeet) {
    locking_disabled = false;  // as after start-up: the output strings take the string lock
    constexpr int threads = 4;
    std::vector<str> alone(threads), together(threads);
    for (int i = 0; i < threads; ++i) alone[i] = decode_stream(100 + i);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) workers.emplace_back([&together, i] { together[i] = decode_stream(100 + i); });
    for (std::thread& w : workers) w.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(together[i], alone[i]) << i;
}

}  // namespace
