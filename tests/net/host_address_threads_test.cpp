// Source-address selection and the name servers from several threads at
// once, as the senders of both halves and the RTP thread use them, while
// the routing list and the name-server setting change.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "net/host_address.h"
#include "tests/net/net_test_util.h"

TEST(host_address_threads, lookups_while_the_lists_change) {
    use_test_settings();
    std::ofstream("resolv.conf") << "nameserver 192.0.2.53\nsearch example.com\n";
    set_resolv_conf_path(str("resolv.conf"));
    locking_disabled = false;

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([t, &stop, &wrong] {
            ip_adr fallback = ip_adr::from_bytes(parse_ip_address(str("192.0.2.99")), 5060);
            int i = 0;
            while (!stop.load()) {
                unsigned char d[4] = {10, static_cast<unsigned char>(t), static_cast<unsigned char>(i >> 8),
                                      static_cast<unsigned char>(i)};
                str destination(d, 4);
                str local = get_ip_adr(destination);
                // Either the route's address or the kernel's answer.
                if (local.length() != 4) wrong.fetch_add(1);
                str replacement = get_ip_replacement(destination, fallback);
                if (replacement.length() != 4) wrong.fetch_add(1);
                if (get_dns_servers().size() > 2) wrong.fetch_add(1);
                (void)get_default_domain();
                (void)get_ip_adr(parse_ip_address(str("127.0.0.1")));
                ++i;
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        update_ip_routing_list(str(round % 2 ? "198.51.100.7" : "10.0.0.0/255.0.0.0/192.0.2.1"));
        set_dns_servers(str(round % 3 ? "192.0.2.1 192.0.2.2" : ""));
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    locking_disabled = true;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(ip_adr_cache_size(), ip_adr_cache_limit);
}
