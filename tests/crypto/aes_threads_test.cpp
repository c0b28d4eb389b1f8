// AES contexts on several threads at once: the shared tables are built by
// whichever thread constructs the first context and only read afterwards;
// contexts share nothing else.  Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "core/random.h"
#include "crypto/aes.h"

namespace {

// Strings are made on several threads: the locks must be live, as they are
// once the process has started its threads.
class aes_threads : public testing::Test {
protected:
    void SetUp() override { locking_disabled = false; }
};

TEST_F(aes_threads, first_contexts_built_concurrently_agree) {
    // Each test runs in a fresh process, so no table exists yet here.
    constexpr int thread_count = 4;
    str key = random_bytes(16), iv = random_bytes(16), plain = random_bytes(1000);
    std::vector<str> results(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            aes_cipher c;
            c.set_key_size(128, aes_cfb);
            c.init_encrypt(key, iv);
            results[t] = c.encrypt(plain, str(), str());
        });
    }
    for (auto& th : threads) th.join();

    aes_cipher d;
    d.set_key_size(128, aes_cfb);
    d.init_decrypt(key, iv);
    EXPECT_EQ(d.decrypt(results[0], str(), str()), plain);
    for (int t = 1; t < thread_count; ++t) EXPECT_EQ(results[t], results[0]);
}

TEST_F(aes_threads, contexts_per_thread_in_every_mode) {
    constexpr int thread_count = 4;
    str key = random_bytes(32), iv = random_bytes(16), nonce = random_bytes(8), aad = random_bytes(13);
    std::vector<int> failures(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            const aes_mode modes[] = {aes_cbc, aes_cfb, aes_gcm};
            for (int round = 0; round < 20; ++round) {
                aes_mode mode = modes[(t + round) % 3];
                str plain = random_bytes(16 * (round + 1));
                aes_cipher e, d;
                e.set_key_size(256, mode);
                d.set_key_size(256, mode);
                e.init_encrypt(key, iv);
                d.init_decrypt(key, iv);
                if (!(d.decrypt(e.encrypt(plain, aad, nonce), aad, nonce) == plain)) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
