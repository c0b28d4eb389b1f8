// The memory report's trunk count, read by the control half while the
// server half adds and removes trunks: the count takes the server half's
// lock, so it never reads the table in the middle of a change (which
// ThreadSanitizer reports).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/format.h"
#include "core/named_mutex.h"
#include "trunks/server_trunks.h"

TEST(server_trunks_threads, the_memory_report_counts_trunks_while_the_server_half_changes_them) {
    locking_disabled = false;
    std::atomic<bool> stop{false};
    std::thread server([&stop] {
        // Each trunk is added and removed again under one hold each, so a
        // count taken under the lock is 0 or 1.
        for (int i = 0; !stop.load(); ++i) {
            named_lock hold(srv_run_mutex, "test_server_half", 1);
            str id("t%d", format_arg_int(i / 2 % 8));
            if (i % 2 == 0)
                server_trunks()[id].id = id;
            else
                server_trunks().erase(id);
        }
    });
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        named_lock hold(ctrl_run_mutex, "test_meminfo", 1);
        int32_t n = srvtrunks_size().to_int();
        wrong += n != 0 && n != 1;
    }
    stop.store(true);
    server.join();
    locking_disabled = true;
    EXPECT_EQ(wrong, 0);
    reset_server_trunks();
}
