// The server half's threads, one pass at a time: the media load and its
// overload guard, the network thread's DNS sockets and idle count, and the
// timer thread's rounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include "channel/item_tags.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "test_support.h"

namespace {
constexpr uint64_t ms = 1000000;

// Feeds one sample of exactly 200 ms with the given busy share (per
// ten-thousand), ending at `end` ns.
void sample(uint64_t end, int64_t busy_per_10000) {
    uint64_t busy = static_cast<uint64_t>(busy_per_10000) * 200 * ms / 10000;
    uint64_t t0 = end - 200 * ms;
    performance_statistics(t0, t0 + busy, end);
}

struct dropped {
    int32_t index, load, limit, calls;
};
std::vector<dropped> drops;
int32_t calls_in_map = 1;
int32_t sending_port = 5;

// A guard over one call whose port 5 sends, with no drop seen yet.
void install_guard() {
    drops.clear();
    calls_in_map = 1;
    sending_port = 5;
    overload_guard_hooks h;
    h.call_count = [] { return calls_in_map; };
    h.first_sending_port = [] { return sending_port; };
    h.drop_call = [](int32_t i, int32_t l, int32_t p, int32_t c) { drops.push_back({i, l, p, c}); };
    overload_guard_hooks_to_install() = h;
}

void set_performance_limit(const char* value) {
    srv_soap_dispatch(msg_item(srv_command::soap_setting,
                               msg_item(msg_tag::name, "performance_limit") + msg_item(msg_tag::value, value)));
}
}  // namespace

TEST(media_load, the_first_call_and_bad_times_change_nothing) {
    performance_statistics(0, 10 * ms, 300 * ms);
    performance_statistics(10 * ms, 0, 300 * ms);
    performance_statistics(10 * ms, 5 * ms, 300 * ms);   // busy < 0
    performance_statistics(10 * ms, 10 * ms, 10 * ms);   // nothing elapsed
    performance_statistics(10 * ms, 10 * ms, 250 * ms);  // idle only: a sample of 0
    EXPECT_EQ(media_load(), 0);
}

TEST(media_load, short_passes_add_up_to_a_sample) {
    // 100 ms busy then 99 ms idle is below 200 ms: no sample yet.
    performance_statistics(1 * ms, 101 * ms, 200 * ms);
    EXPECT_EQ(media_load(), 0);
    performance_statistics(200 * ms, 202 * ms, 202 * ms);  // 2 ms more busy: 201 ms in all
    // sample = 102/201 of 10000 = 5074; load = (0 + 5074 + 4) / 8
    EXPECT_EQ(media_load(), (5074 + 4) / 8);
}

TEST(media_load, constant_full_and_zero_load_settle) {
    uint64_t t = 1000 * ms;
    for (int i = 0; i < 200; ++i) sample(t += 200 * ms, 10000);
    EXPECT_EQ(media_load(), 9997);
    EXPECT_EQ(media_cpu_usage(), 100);
    for (int i = 0; i < 200; ++i) sample(t += 200 * ms, 0);
    EXPECT_EQ(media_load(), 4);
    EXPECT_EQ(media_cpu_usage(), 0);
}

TEST(media_load, whole_percent_rounding) {
    const std::pair<int32_t, int32_t> cases[] = {{8650, 87}, {8649, 86}, {0, 0}, {49, 0}, {50, 1}, {10000, 100}};
    for (auto& [load, percent] : cases) {
        set_media_load(load);
        EXPECT_EQ(media_cpu_usage(), percent) << load;
    }
}

TEST(media_load, the_guard_acts_above_the_limit_only) {
    install_guard();
    set_performance_limit("50");  // limit 87 percent
    uint64_t t = 10000 * ms;
    set_media_load(8700);
    sample(t, 8700);
    EXPECT_EQ(media_load(), 8700);
    EXPECT_TRUE(drops.empty()) << "8700 is not above 87 percent";
    set_media_load(8701);
    sample(t += 3000 * ms, 8701);
    EXPECT_EQ(media_load(), 8701);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].index, 5);
    EXPECT_EQ(drops[0].load, 87);
    EXPECT_EQ(drops[0].limit, 50);
    EXPECT_EQ(drops[0].calls, 1);
}

TEST(media_load, limit_from_the_setting) {
    install_guard();
    const std::tuple<const char*, int32_t, bool> cases[] = {
        // setting, load, dropped (limit = 3 * (100 - p) / 4 + p)
        {"0", 7501, true}, {"0", 7500, false}, {"100", 10000, false}, {"", 8701, true},  // empty: default 50
        {"", 8700, false}, {"60", 9001, true}, {"60", 9000, false},
    };
    uint64_t t = 10000 * ms;
    for (auto& [setting, load, expect_drop] : cases) {
        set_performance_limit(setting);
        drops.clear();
        set_media_load(load);
        sample(t += 5000 * ms, load);
        EXPECT_EQ(!drops.empty(), expect_drop) << setting << " " << load;
    }
}

TEST(media_load, at_most_one_drop_every_two_seconds) {
    install_guard();
    set_performance_limit("50");
    uint64_t first = 50000 * ms;
    set_media_load(10000);
    sample(first, 10000);
    sample(first + 1500 * ms, 10000);
    EXPECT_EQ(drops.size(), 1u);
    sample(first + 2100 * ms, 10000);
    EXPECT_EQ(drops.size(), 2u);
}

TEST(media_load, nothing_to_drop) {
    install_guard();
    set_performance_limit("50");
    uint64_t t = 50000 * ms;
    set_media_load(10000);
    calls_in_map = 0;
    sample(t, 10000);
    EXPECT_TRUE(drops.empty()) << "no calls";
    calls_in_map = 2;
    sending_port = -1;
    sample(t += 200 * ms, 10000);
    EXPECT_TRUE(drops.empty()) << "no port sends RTP";
    // The failed attempt did not start the 2 s pause.
    sending_port = 9;
    sample(t += 200 * ms, 10000);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].index, 9);
    EXPECT_EQ(drops[0].calls, 2);
}

namespace {
str loopback4() {
    str a;
    a.append(127);
    a.append(0);
    a.append(0);
    a.append(1);
    return a;
}
}  // namespace

TEST(server_network, answers_on_the_dns_socket_reach_the_resolver) {
    // The resolver names the id and the source of an answer that matches
    // no request of its own.
    enable_logging(log_category::dns, "8");
    open_dns_client_sockets(true, false);
    ASSERT_GE(dns_client_socket4.fd(), 0);
    EXPECT_LT(dns_client_socket6.fd(), 0);
    udp_socket peer;
    ASSERT_TRUE(peer.open(0, loopback4()));
    peer.set_destination(ip_adr::from_bytes(loopback4(), dns_client_socket4.local_port()));
    ASSERT_TRUE(
        peer.send("\x12\x34"
                  "answer"));
    std::string line = "DNS: Answer 4660 from 127.0.0.1:" + std::to_string(peer.local_port()) + " matches no request";
    for (int i = 0; i < 50 && !log_has(line.c_str()); ++i) pbxsrv_sip_pass(100);
    EXPECT_TRUE(log_has(line.c_str()));
    EXPECT_EQ(pbxsrv_sip_idle_count(), 0);
}

TEST(server_network, idle_passes_are_counted_and_reported) {
    enable_logging(log_category::general, "4");
    for (int i = 0; i < 60; ++i) pbxsrv_sip_pass(1);
    EXPECT_EQ(pbxsrv_sip_idle_count(), 60);
    EXPECT_FALSE(log_has("SIP client waited for"));
    pbxsrv_sip_pass(1);  // the 61st time-out
    EXPECT_EQ(pbxsrv_sip_idle_count(), 61);
    EXPECT_TRUE(log_has("SIP client waited for"));
}

TEST(server_network, each_pass_flushes_the_reports) {
    // The posted flag stays set after the drain that the post armed has run;
    // the pass's flush arms the drain once more (it then finds nothing).
    out_post(msg_item(15, str()));
    http_thread_queue.next();
    EXPECT_EQ(out_queue_size(), 0);
    EXPECT_EQ(http_thread_queue.size(), 0);
    pbxsrv_sip_pass(1);
    EXPECT_EQ(http_thread_queue.size(), 1);
    http_thread_queue.next();
    pbxsrv_sip_pass(1);
    EXPECT_EQ(http_thread_queue.size(), 0);
}

TEST(server_network, dns_queries_leave_by_the_socket_of_their_family) {
    open_dns_client_sockets(true, false);
    udp_socket server;
    if (!server.open(53, loopback4())) {
        // Port 53 needs privileges: check only that a query to a family
        // without a socket is dropped quietly, and say that the rest did
        // not run.
        send_dns_query(str('\0', 16), "query");
        GTEST_SKIP() << "port 53 is not available to this user: only the dropped query was checked";
    }
    send_dns_query(str('\0', 16), "lost");  // no IPv6 socket: lost
    send_dns_query(loopback4(), "query");
    str datagram;
    ip_adr source;
    for (int i = 0; i < 200 && datagram.empty(); ++i) {
        server.receive(datagram, source);
        if (datagram.empty()) usleep(1000);
    }
    EXPECT_EQ(text_of(datagram), "query");
    EXPECT_EQ(source.port, dns_client_socket4.local_port());
}

TEST(server_timer, a_due_entry_runs_in_the_same_round) {
    set_srv_command_handler(srv_command::soap_send_reinvite, record<57>);
    pbxsrv_post(msg_item(57, "now"));
    pbxsrv_flush();
    timer_thread_round(server_timer_thread);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].payload, "now");
}

TEST(server_timer, a_round_runs_at_most_one_callback) {
    set_srv_command_handler(srv_command::soap_send_reinvite, record<57>);
    timeout other;
    static int others = 0;
    other.callback(sip_thread_queue, 0, callback_argument([] { ++others; }));
    pbxsrv_post(msg_item(57, "x"));
    pbxsrv_flush();
    timer_thread_round(server_timer_thread);
    EXPECT_EQ(others + static_cast<int>(seen().size()), 1);
    timer_thread_round(server_timer_thread);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(seen().size(), 1u);
}
