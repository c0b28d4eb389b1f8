// The clients' direct road to the resolver on real threads: the control
// half asks under ctrl_run_mutex, a network thread hands dnsmasq's answers
// to the resolver under srv_run_mutex (the resolver's callbacks run there),
// and the answers reach the waiting HTTP clients on the control timer queue.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "core/timer.h"
#include "net/client_dns.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "net/webclient.h"
#include "tests/hand_clock.h"
#include "tests/net/dns_test_util.h"

TEST(client_dns_threads, answers_cross_from_the_network_thread_to_the_clients) {
    std::string why;
    if (!enter_test_network(why)) GTEST_SKIP() << why;
    constexpr int names = 20;
    std::vector<std::string> records = {"--local=/example.test/"};
    for (int i = 0; i < names; ++i)
        records.push_back("--host-record=h" + std::to_string(i) + ".example.test,127.0.0." + std::to_string(10 + i));
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.2", records)) << "dnsmasq did not start";
    ASSERT_TRUE(use_only_name_server("127.0.0.2"));
    for (int i = 0; i < names; ++i) {
        webclient& c = webclients()[str(("c" + std::to_string(i)).c_str())];
        c.name = str(("c" + std::to_string(i)).c_str());
        c.queue.emplace_back();
        c.port = 80;
        c.state = webclient_state::resolving;
    }
    locking_disabled = false;

    dns_network_thread network;
    ctrl_run_mutex.lock("run_server", 1);
    for (int i = 0; i < names; ++i)
        request_client_dns(str(("h" + std::to_string(i) + ".example.test").c_str()),
                           str(("wc c" + std::to_string(i)).c_str()), str("a"));
    // A second round for the same names is answered from the cache.
    for (int i = 0; i < names; ++i)
        request_client_dns(str(("h" + std::to_string(i) + ".example.test").c_str()),
                           str(("wc c" + std::to_string(i)).c_str()), str("a"));
    ctrl_run_mutex.unlock("run_server", 2);
    auto all_connected = [&] {
        for (auto& [name, c] : webclients())
            if (c.state != webclient_state::connecting) return false;
        return true;
    };
    bool done = false;
    for (int pass = 0; pass < 1000 && !done; ++pass) {
        ctrl_run_mutex.lock("run_server", 3);
        run_due_timers(http_thread_queue);
        done = all_connected();
        ctrl_run_mutex.unlock("run_server", 4);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    network.stop();
    locking_disabled = true;
    ASSERT_TRUE(done);
    for (int i = 0; i < names; ++i)
        EXPECT_EQ(std::string(webclients()[str(("c" + std::to_string(i)).c_str())].address.view()),
                  "127.0.0." + std::to_string(10 + i));
    webclients().clear();
}
