// The resolver on real threads and the real clock, once: a silent name
// server, the server timer thread running the resends, a network thread
// handing datagrams over, and a control-half thread listing the cache (as
// REST does) while requests start, resend and give up.  The request is given
// up no earlier than 19.5 s after it started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "tests/log_capture.h"
#include "tests/net/dns_test_util.h"

namespace {

std::atomic<int> given_up{0};
void note_given_up(int32_t) { given_up.fetch_add(1); }

// The server timer thread, stoppable.
class server_timer_runner {
public:
    server_timer_runner() {
        t_.queue = &sip_thread_queue;
        t_.half_lock = &srv_run_mutex;
        t_.caller = "run_pbxsrv_sip_timer";
        thread_ = std::thread([this] {
            srv_run_mutex.lock("run_pbxsrv_sip_timer", 1);
            while (!stop_.load()) timer_thread_round(t_);
            srv_run_mutex.unlock("run_pbxsrv_sip_timer", 2);
        });
    }
    ~server_timer_runner() {
        stop_.store(true);
        timeout wake;
        wake.callback(sip_thread_queue, 0, callback_argument());
        thread_.join();
    }

private:
    timer_thread t_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(dns_resolver_threads, a_silent_server_is_given_up_after_19_5_seconds) {
    std::string why;
    if (!enter_test_network(why)) GTEST_SKIP() << why;
    log_capture log(log_category::dns, 6);
    ASSERT_TRUE(use_only_name_server("127.0.0.9"));
    udp_socket silent;
    ASSERT_TRUE(silent.open(53, parse_ip_address(str("127.0.0.9"))));
    locking_disabled = false;

    std::atomic<bool> stop{false};
    std::atomic<int> listings{0};
    dns_network_thread network;
    std::thread control([&] {
        while (!stop.load()) {
            str json = server_dns_resolver.json_stringify();
            if (json.length() >= 2) listings.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    uint64_t started = 0;
    {
        server_timer_runner timers;
        srv_run_mutex.lock("request_dns", 1);
        started = clock_ns();
        server_dns_resolver.request_dns(str("quiet.example.test"), dns_record_type::a,
                                        callback_argument(note_given_up, 0));
        server_dns_resolver.request_dns(str("quiet.example.test"), dns_record_type::aaaa,
                                        callback_argument(note_given_up, 0));
        srv_run_mutex.unlock("request_dns", 2);
        for (int i = 0; i < 4000 && given_up.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uint64_t ended = clock_ns();
    stop.store(true);
    network.stop();
    control.join();
    locking_disabled = true;

    ASSERT_EQ(given_up.load(), 2);
    EXPECT_GE(ns_diff_ms(ended, started), 19500);
    // Each query once and six times again.
    int queries = 0;
    str datagram;
    ip_adr source;
    while (silent.receive(datagram, source)) ++queries;
    EXPECT_EQ(queries, 14);
    EXPECT_NE(log.text().find("DNS: 7 retry attempts failed for Id "), std::string::npos);
    str out;
    EXPECT_TRUE(server_dns_resolver.cache_lookup(str("quiet.example.test"), dns_record_type::a, out, false));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(server_dns_resolver.request_count(), 0);
    EXPECT_GT(listings.load(), 0);
}
