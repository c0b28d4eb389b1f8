// The control loop in-process: connection acceptance and its limit, the FTP
// greeting, listener ports, idle passes, the start notice and the
// keep-alive period.
#include "system/control_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "core/clock.h"
#include "net/ip_adr.h"
#include "system/keep_alive.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "system/threads.h"
#include "web/http_connections.h"

namespace {
// The hand clock: the scheduler clock of a case that sets it, moved only by
// the case.
constexpr clockid_t hand_clock = CLOCK_TAI;
std::atomic<uint64_t> hand_clock_ns{1000000000000};
}  // namespace

// Every other clock is read from the kernel as usual.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
    if (id == hand_clock) {
        uint64_t ns = hand_clock_ns.load();
        ts->tv_sec = static_cast<time_t>(ns / 1000000000);
        ts->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
}

namespace {
std::string text(const str& s) { return std::string(s.view()); }

str loopback() { return parse_ip_address(str("127.0.0.1")); }

listener_entry& add_listener(int32_t type, bool tls = false) {
    listener_entry& e = listener_list().emplace_back();
    e.type = type;
    e.tls = tls;
    EXPECT_TRUE(e.listener.listen(0, loopback(), tls));
    return e;
}

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void set_setting(const char* name, const char* value) { ctrl_write_setting(setting_index(str(name)), str(value)); }

// Runs passes until the condition holds (at most 50 passes of 20 ms).
template <class F>
bool passes_until(F condition) {
    for (int i = 0; i < 50 && !condition(); ++i) control_loop_pass(20);
    return condition();
}

class control_loop_test : public testing::Test {
protected:
    void SetUp() override { install_http_connections(); }
};
}  // namespace

TEST_F(control_loop_test, a_connection_beyond_the_limit_is_closed_at_once) {
    log_capture log(log_category::webserver, 9);
    set_setting("http_threads", "2");
    listener_entry& l = add_listener(protocol_web);
    int a = connect_to(l.port());
    int b = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return http_connections().size() == 2; }));
    int c = connect_to(l.port());
    passes_until([&] { return log.text().find("reached maximum") != std::string::npos; });
    EXPECT_EQ(http_connections().size(), 2u);
    char byte;
    EXPECT_EQ(recv(c, &byte, 1, 0), 0);  // closed by the server
    std::string lines = log.text();
    EXPECT_NE(lines.find("Accept connection 1 from 127.0.0.1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Accept connection 2 from 127.0.0.1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Current number of requests 2 has reached maximum 2, connections not accepted"),
              std::string::npos)
        << lines;
    // A peer that closes frees its place.
    close(a);
    ASSERT_TRUE(passes_until([] { return http_connections().size() == 1; }));
    int d = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return http_connections().size() == 2; }));
    EXPECT_EQ(last_connection_id(), 3);
    close(b);
    close(c);
    close(d);
}

// Out of descriptors, the clients wait in the backlog while the listeners
// rest, instead of a loop that finds them ready in every pass; the shortage
// is logged once per interval, and the clients are served once descriptors
// are free again.
TEST_F(control_loop_test, without_descriptors_the_listeners_rest_instead_of_spinning) {
    log_capture log(log_category::general, 1);
    scheduler_clock = hand_clock;
    listener_entry& l = add_listener(protocol_web);
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(connect_to(l.port()));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    control_loop_pass(0);
    EXPECT_TRUE(http_connections().empty());
    uint64_t idle = control_loop_idle_passes();
    for (int i = 0; i < 10; ++i) control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), idle + 10) << "resting listeners are not polled";
    // The rest ends while descriptors are still short: another try, no
    // second log line within the interval.
    hand_clock_ns += ms_to_ns(listener_rest_ms);
    control_loop_pass(0);
    EXPECT_TRUE(http_connections().empty());
    std::string lines = log.text();
    size_t first = lines.find("No file descriptor left for new connections (process limit)");
    EXPECT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find("No file descriptor left", first + 1), std::string::npos) << lines;

    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    hand_clock_ns += ms_to_ns(listener_rest_ms);
    EXPECT_TRUE(passes_until([] { return http_connections().size() == 3; }));
    for (int fd : clients) close(fd);
}

TEST_F(control_loop_test, an_ftp_client_is_greeted_before_it_sends_anything) {
    log_capture log(log_category::webserver, 8);
    listener_entry& l = add_listener(protocol_ftp);
    int fd = connect_to(l.port());
    ASSERT_TRUE(passes_until([] { return http_connections().size() == 1; }));
    passes_until([] { return false; });
    char buffer[64] = {};
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "220 Zelbo PBX.\r\n");
    EXPECT_NE(log.text().find("FTP: > 220 Zelbo PBX."), std::string::npos);
    EXPECT_EQ(http_connections().begin()->second.timeout_s, 3);
    close(fd);
}

// Idle time-outs by kind: SIP 8 s, FTP 3 s, web the setting web_timeout (60 by
// default).
TEST_F(control_loop_test, accepted_connections_get_the_idle_time_of_their_kind) {
    log_capture log(log_category::webserver, 9);
    set_setting("web_timeout", "");
    const std::pair<int32_t, int32_t> kinds[] = {{protocol_sip, 8}, {protocol_web, 60}, {protocol_ldap, 60}};
    std::vector<int> clients;
    for (auto [type, seconds] : kinds) {
        listener_entry& l = add_listener(type);
        int fd = connect_to(l.port());
        clients.push_back(fd);
        size_t before = http_connections().size();
        ASSERT_TRUE(passes_until([&] { return http_connections().size() == before + 1; })) << log.text();
        EXPECT_EQ(http_connections().rbegin()->second.timeout_s, seconds) << type;
        EXPECT_EQ(http_connections().rbegin()->second.type, type);
    }
    for (int fd : clients) close(fd);
}

TEST_F(control_loop_test, listener_ports_by_family_and_tls) {
    EXPECT_EQ(get_http_port(0, loopback()), 0);
    EXPECT_EQ(text(get_ldap_port(0, loopback())), "");
    listener_entry& web = add_listener(protocol_web);
    listener_entry& secure = add_listener(protocol_web, true);
    listener_entry& ldap = add_listener(protocol_ldap);
    EXPECT_EQ(get_http_port(0, loopback()), web.port());
    EXPECT_EQ(get_http_port(1, str(static_cast<unsigned char>(0), 4)), secure.port());
    EXPECT_EQ(get_http_port(0, str(static_cast<unsigned char>(0), 16)), 0);
    EXPECT_EQ(text(get_http_port_text(1, loopback())), std::to_string(secure.port()));
    EXPECT_EQ(text(get_ldap_port(0, loopback())), std::to_string(ldap.port()));
    EXPECT_EQ(text(get_ldap_port(1, loopback())), "");
}

TEST_F(control_loop_test, sixty_one_idle_passes_give_one_idle_report) {
    log_capture log(log_category::general, 8);
    for (int i = 0; i < 61; ++i) control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), 61u);
    std::string lines = log.text();
    size_t first = lines.find("HTTP/NTP/SNMP client waited for");
    EXPECT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find("HTTP/NTP/SNMP client waited for", first + 1), std::string::npos) << lines;
}

TEST_F(control_loop_test, datagrams_without_a_receiver_are_read_and_dropped) {
    // The DHCP socket, polled without a handler, must not keep the poll ready.
    set_setting("ip_dhcp_monitor", "0");
    dhcp_open();
    EXPECT_FALSE(dhcp_socket().is_open());
    ASSERT_TRUE(dhcp_socket().open(0, loopback(), true));
    udp_socket sender;
    ASSERT_TRUE(sender.open(0, loopback(), true));
    sender.set_destination(ip_adr::from_bytes(loopback(), dhcp_socket().local_port()));
    ASSERT_TRUE(sender.send(str("DISCOVER")));
    control_loop_pass(1000);
    control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), 1u);
}

TEST(start_notice, body_with_version_addresses_reason_and_location) {
    std::set<str> addresses = {str("192.0.2.2"), str("127.0.0.1")};
    std::string body = text(restart_notice_body(str("unknown"), str(), addresses));
    EXPECT_EQ(body.rfind("PBX system has been started with version 0.1.0 built on ", 0), 0u) << body;
    EXPECT_NE(body.find(" on 127.0.0.1 192.0.2.2 and reason unknown."), std::string::npos) << body;
    EXPECT_EQ(body.back(), '.');
    body = text(restart_notice_body(str("crash"), str("TCP loop"), addresses));
    EXPECT_NE(body.find("and reason crash.\nLocation: TCP loop"), std::string::npos) << body;
}

TEST(keep_alive, ticks_fall_on_the_quarter_minutes) {
    const std::pair<int64_t, int32_t> cases[] = {
        {43214, 1},  // 12:00:14 re-arms for 1 s
        {43215, 15}, // 12:00:15 for 15 s
        {43200, 15},
        {43229, 1},
        {43201, 14},
    };
    for (auto [now, delay] : cases) EXPECT_EQ(seconds_to_next_quarter_minute(now), delay) << now;
}

TEST(keep_alive, a_tick_runs_the_duties_in_order_and_rearms_itself) {
    static std::vector<std::string> order;
    keep_alive_duties d;
    d.service_flag_clock_tick = [] {
        order.push_back("flags");
        return int32_t{7};
    };
    d.process_wakeup_elements = [] { order.push_back("wakeup"); };
    d.acd_outbound_tick = [] { order.push_back("acd"); };
    d.process_co_lines = [] { order.push_back("colines"); };
    d.refresh_trunk_registrations = [] { order.push_back("trunks"); };
    d.update_conference_status = [] { order.push_back("conferences"); };
    d.activesync_timer_sync = [](int32_t delay) { order.push_back("activesync " + std::to_string(delay)); };
    set_keep_alive_duties(d);
    keep_alive_timer();
    EXPECT_EQ(order, (std::vector<std::string>{"flags", "wakeup", "acd", "colines", "trunks", "conferences",
                                               "activesync 7"}));
    // The call statistics close the tick.
    EXPECT_TRUE(usage_counter(usage_counter_id::calls_global).is_gauge());
    EXPECT_TRUE(usage_counter(usage_counter_id::legs_global).is_gauge());
    EXPECT_TRUE(keep_alive_timeout.is_armed());
    int32_t ms = ms_until_timeout(keep_alive_timeout);
    EXPECT_GT(ms, 6000);
    EXPECT_LE(ms, 7000);
}

TEST(threads, affinity_masks) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"6", 6}, {"", 1}, {"abc", 1}, {"0", 0}, {" 3", 3}, {"-1", 0xffffffffu}, {"4x", 1},
    };
    for (auto [value, mask] : cases) EXPECT_EQ(affinity_mask_value(str(value)), mask) << value;
}
