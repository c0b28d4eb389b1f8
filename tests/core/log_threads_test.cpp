// Logging from several threads with the logging thread running: every line
// reaches the file, and domain logs come and go under readers (the syslog
// destination changing while the logging thread sends is tested with the
// system's syslog transport, in tests/system).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"

namespace {

void start_logging() {
    locking_disabled = false;
    logging_active = true;
    for (int c = 0; c < log_category_count; ++c) set_log_level(static_cast<log_category>(c), str("5"));
    set_log_length(100);
    // The logging thread never ends; it waits in its event when the test
    // process exits.
    std::thread(run_logging_loop).detach();
}

template <class F>
bool eventually(F done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

int count_lines(const str& file) {
    std::string all(read_file(file, true).view());
    int n = 0;
    for (char c : all) n += c == '\n';
    return n;
}

}  // namespace

TEST(log_threads, every_line_from_every_thread_reaches_the_file) {
    start_logging();
    set_log_file(str("t-$.txt"));
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    std::vector<std::thread> loggers;
    for (int k = 0; k < threads; ++k) {
        loggers.emplace_back([k] {
            for (int i = 0; i < per_thread; ++i)
                if (log_enabled(log_category::sip, 4))
                    log_add_message_global(log_category::sip, 4, 0,
                                           str("thread %d line %d", format_arg_int(k), format_arg_int(i)), str());
        });
    }
    for (std::thread& t : loggers) t.join();
    str name = log_file_name(str("t-$.txt"), now_ms());
    EXPECT_TRUE(eventually([&] { return count_lines(name) >= threads * per_thread; }));
    EXPECT_EQ(log_dropped_lines(), 0u);

    std::string all(read_file(name, true).view());
    std::set<std::string> seen;
    size_t i = 0;
    while (i < all.size()) {
        size_t j = all.find('\n', i);
        std::string line = all.substr(i, j - i);
        seen.insert(line.substr(line.find(": ") + 2));
        i = j + 1;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * per_thread));
    EXPECT_TRUE(seen.count("thread 3 line 1999"));
    log_lock.lock("test", 1);
    EXPECT_EQ(log_entries_size(), 100);
    log_lock.unlock("test", 2);
}

// Readers test domain thresholds without log_lock while domain logs are
// created and deleted.
TEST(log_threads, domain_logs_change_under_readers) {
    start_logging();
    std::atomic<bool> stop{false};
    std::atomic<int> passed{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; ++k) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (int32_t d = 1; d <= 8; ++d) {
                    if (log_enabled_domain(log_category::app, 3, d)) {
                        passed.fetch_add(1);
                        log_add_message_domain(log_category::app, 3, d, str("domain message"), str());
                    }
                    effective_log_level(log_category::app, d);
                }
            }
        });
    }
    // At least 300 changes, and on until the readers saw some domains (at
    // most ten seconds).
    uint64_t give_up = now_ms() + 10000;
    for (int round = 0; round < 300 || (passed.load() < 100 && now_ms() < give_up); ++round) {
        int32_t d = round % 8 + 1;
        set_domain_log_level(d, log_category::app, str("5"));
        set_domain_log_length(d, 10);
        if (round % 3 == 0) log_delete_domain(d);
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_GT(passed.load(), 0);
}
