// The digests and HMACs keep no shared state: several threads hashing at once
// (as the RTP thread and both halves do) get the results of one thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "peer.h"

TEST(crypto_threads, concurrent_macs_and_digests) {
    constexpr int threads = 4;
    constexpr int rounds = 300;
    std::vector<str> keys, packets, expected_mac, expected_sha256, expected_md5;
    for (int t = 0; t < threads; ++t) {
        keys.push_back(pseudo_random_bytes(20, static_cast<unsigned>(t)));
        packets.push_back(pseudo_random_bytes(172, static_cast<unsigned>(t + 100)));
        expected_mac.push_back(hmac_sha1(keys[t], packets[t]));
        expected_sha256.push_back(sha256_raw(packets[t]));
        expected_md5.push_back(md5_hex(packets[t]));
    }
    locking_disabled = false;  // the process is multi-threaded from here on
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (!(hmac_sha1(keys[t], packets[t]) == expected_mac[t])) ++failures[t];
                if (!(sha256_raw(packets[t]) == expected_sha256[t])) ++failures[t];
                if (!(md5_hex(packets[t]) == expected_md5[t])) ++failures[t];
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
