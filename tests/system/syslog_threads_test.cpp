// The syslog destination changes on one thread while the logging thread
// sends through the system's syslog transport.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/syslog.h"
#include "system/syslog_transport.h"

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
}  // namespace

// The destination changes on one thread while the logging thread sends.
TEST(syslog_threads, destination_changes_while_sending) {
    set_syslog_network(syslog_transport());
    start_logging();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    str destination("127.0.0.1:%d", format_arg_int(ntohs(a.sin_port)));

    // The receiver drains its socket all along, so that no datagram is lost
    // to a full receive buffer.
    std::atomic<bool> got_final{false};
    std::thread reader([&] {
        char buffer[2048];
        for (int i = 0; i < 6000 && !got_final.load(); ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                if (std::string(buffer, static_cast<size_t>(n)).find(" final ") != std::string::npos)
                    got_final.store(true);
        }
    });
    std::atomic<int> logged{0};
    std::thread logger([&] {
        for (int i = 0; i < 3000; ++i) {
            log_add_message_global(log_category::general, 1, 0, str("line %d", format_arg_int(i)), str());
            logged.fetch_add(1);
        }
    });
    // Each switch waits for the logger to have written more lines.
    for (int i = 0; i < 50; ++i) {
        set_syslog_server(i % 2 ? str() : destination);
        int seen = logged.load();
        for (int tries = 0; tries < 100000 && logged.load() < std::min(seen + 50, 3000); ++tries) sched_yield();
    }
    logger.join();
    set_syslog_server(destination);
    // A datagram that meets a receive buffer still full of the burst above
    // is dropped, as UDP may: the last line is sent again until it arrives.
    for (int i = 0; i < 1000 && !got_final.load(); ++i) {
        log_add_message_global(log_category::general, 1, 0, str("final %d", format_arg_int(i)), str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    EXPECT_TRUE(got_final.load());
    close(fd);
}
