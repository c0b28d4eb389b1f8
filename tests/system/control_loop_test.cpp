// The control loop in-process: listener ports, idle passes, datagrams
// without a receiver, the durable writes of every pass, the start notice
// and the keep-alive period (the acceptance of connections is tested with
// the web server's table, in tests/web).
#include "system/control_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "../fsync_record.h"
#include "../log_capture.h"
#include "core/file.h"
#include "core/later_syncs.h"
#include "core/named_mutex.h"
#include "db/db_table.h"
#include "db/row_file.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "net/loop_wakeup.h"
#include "system/keep_alive.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "system/threads.h"
#include "tests/test_thread.h"
#include "tests/test_util.h"

namespace {

str loopback() { return parse_ip_address(str("127.0.0.1")); }

listener_entry& add_listener(listener_protocol type, bool tls = false) {
    listener_entry& e = listener_list().emplace_back();
    e.type = type;
    e.tls = tls;
    EXPECT_TRUE(e.listener.listen(0, loopback(), tls));
    return e;
}

void set_setting(const char* name, const char* value) { ctrl_write_setting(setting_index(str(name)), str(value)); }
}  // namespace

TEST(control_loop, listener_ports_by_family_and_tls) {
    EXPECT_EQ(get_http_port(0, loopback()), 0);
    EXPECT_EQ(text(get_ldap_port(0, loopback())), "");
    listener_entry& web = add_listener(listener_protocol::web);
    listener_entry& secure = add_listener(listener_protocol::web, true);
    listener_entry& ldap = add_listener(listener_protocol::ldap);
    EXPECT_EQ(get_http_port(0, loopback()), web.port());
    EXPECT_EQ(get_http_port(1, str(static_cast<unsigned char>(0), 4)), secure.port());
    EXPECT_EQ(get_http_port(0, str(static_cast<unsigned char>(0), 16)), 0);
    EXPECT_EQ(text(get_http_port_text(1, loopback())), std::to_string(secure.port()));
    EXPECT_EQ(text(get_ldap_port(0, loopback())), std::to_string(ldap.port()));
    EXPECT_EQ(text(get_ldap_port(1, loopback())), "");
}

TEST(control_loop, sixty_one_idle_passes_give_one_idle_report) {
    log_capture log(log_category::general, 8);
    for (int i = 0; i < 61; ++i) control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), 61u);
    std::string lines = log.text();
    size_t first = lines.find("HTTP/NTP/SNMP client waited for");
    EXPECT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find("HTTP/NTP/SNMP client waited for", first + 1), std::string::npos) << lines;
}

TEST(control_loop, datagrams_without_a_receiver_are_read_and_dropped) {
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

// A flood on one SIP UDP socket: one pass reads a bounded number of its
// datagrams and the other socket's datagram too; the rest waits for the
// next passes.
std::vector<int32_t>& sip_udp_seen() {
    static std::vector<int32_t> seen;
    return seen;
}

TEST(control_loop, a_flooded_sip_socket_is_read_a_bounded_number_per_pass) {
    control_loop_handlers_to_install().sip_udp_packet = [](int32_t index, const str&, const ip_adr&, const ip_adr&,
                                                           uint64_t) { sip_udp_seen().push_back(index); };
    udp_socket& flooded = sip_udp_sockets()[1];
    udp_socket& quiet = sip_udp_sockets()[2];
    ASSERT_TRUE(flooded.open(0, loopback(), true));
    ASSERT_TRUE(quiet.open(0, loopback(), true));
    udp_socket sender;
    ASSERT_TRUE(sender.open(0, loopback(), true));
    int32_t flood = sip_udp_datagrams_per_pass * 2 + 5;
    sender.set_destination(ip_adr::from_bytes(loopback(), flooded.local_port()));
    for (int32_t i = 0; i < flood; ++i) ASSERT_TRUE(sender.send(str("OPTIONS")));
    sender.set_destination(ip_adr::from_bytes(loopback(), quiet.local_port()));
    ASSERT_TRUE(sender.send(str("OPTIONS")));

    control_loop_pass(1000);
    auto count = [](int32_t index) {
        return static_cast<int32_t>(std::count(sip_udp_seen().begin(), sip_udp_seen().end(), index));
    };
    EXPECT_EQ(count(1), sip_udp_datagrams_per_pass);
    EXPECT_EQ(count(2), 1);
    for (int pass = 0; pass < 4 && count(1) < flood; ++pass) control_loop_pass(1000);
    EXPECT_EQ(count(1), flood);
    control_loop_pass(0);
    EXPECT_EQ(count(1), flood);
}

namespace {
// The rows that one pass writes: two new rows of a persistent table, each
// with its row file and the table's next-id file.
db_table& pass_table() {
    static db_table table{true};
    return table;
}

void write_two_rows() {
    for (const char* from : {"sip:100@a", "sip:200@a"}) {
        int id = pass_table().new_row(false);
        pass_table().set(id, str("from"), str(from), db_write::notify);
    }
}

int pass_pipe[2] = {-1, -1};

// What was synced, below the working directory: a file under its temporary
// name stands as "<folder>/<temporary>", a folder as its name.
std::vector<std::string> synced_below_here() {
    char cwd[PATH_MAX];
    std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
    std::vector<std::string> out;
    for (const std::string& p : fsync_record()) {
        std::string name = p.rfind(here, 0) == 0 ? p.substr(here.size()) : p;
        size_t dot = name.find("/.");
        out.push_back(dot != std::string::npos && name.ends_with(".tmp") ? name.substr(0, dot) + "/<temporary>" : name);
    }
    return out;
}

}  // namespace

// A pass of the loop and an entry of the control timer alike end without
// waiting for the disk: every new row file they write is synced by its name
// afterwards, by the thread of the left syncs, and the table's folder once,
// after the last of them.  New rows at the
// top replace no next-id file: their own files give the next id.
TEST(control_loop, the_rows_a_pass_writes_reach_the_disk_after_it) {
    locking_disabled = false;  // as after start-up: the left syncs have a thread of their own
    db_row_file_hooks_to_install() = row_file_services();
    pass_table().add_plain_column(str("from"));
    pass_table().load(str("registrations"));
    http_thread_queue.disarm_all();  // the rounds run this case's entries alone

    ASSERT_EQ(pipe(pass_pipe), 0);
    ASSERT_EQ(write(pass_pipe[1], "x", 1), 1);
    set_poll_source(poll_source::pms_links, {[](poll_set& set) { set.add(pass_pipe[0], true, false); },
                                             [](poll_set& set, uint64_t) {
                                                 char c;
                                                 if (!set.readable(pass_pipe[0]) || read(pass_pipe[0], &c, 1) != 1)
                                                     return;
                                                 write_two_rows();
                                             }});
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    control_loop_pass(1000);
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_recording = false;
    set_poll_source(poll_source::pms_links, poll_source_row());
    close(pass_pipe[0]);
    close(pass_pipe[1]);
    EXPECT_EQ(fsync_record_threads(), std::vector<std::string>(3, "file-sync")) << "a pass of the loop";
    EXPECT_EQ(synced_below_here(),
              (std::vector<std::string>{"registrations/1.xml", "registrations/2.xml", "registrations"}))
        << "a pass of the loop";

    timeout due;
    due.callback(http_thread_queue, 0, callback_argument(write_two_rows));
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    timer_thread_round(control_timer_thread);
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_recording = false;
    EXPECT_EQ(fsync_record_threads(), std::vector<std::string>(3, "file-sync")) << "an entry of the control timer";
    EXPECT_EQ(synced_below_here(),
              (std::vector<std::string>{"registrations/3.xml", "registrations/4.xml", "registrations"}))
        << "an entry of the control timer";
    EXPECT_EQ(pass_table().row_count(), 4u);
    db_row_file_hooks_to_install() = db_row_file_hooks();
}

// What a pass posts to the server half leaves before the pass waits for
// the disk: the flush runs before a replaced file's sync.
TEST(control_loop, a_pass_flushes_its_posts_before_it_waits_for_the_disk) {
    static std::vector<std::string> order;
    order.clear();
    ASSERT_TRUE(write_file(str("old contents"), str("replaced.txt")));
    fsync_record().clear();
    fsync_recording = true;
    {
        durable_writes pass([] { order.push_back("flush, " + std::to_string(fsync_record().size()) + " synced"); });
        ASSERT_TRUE(write_file(str("new contents"), str("replaced.txt")));
    }
    fsync_recording = false;
    // Before the replaced file's sync, and before the folder's when the pass ends.
    EXPECT_EQ(order, (std::vector<std::string>{"flush, 0 synced", "flush, 1 synced"}));
    EXPECT_EQ(fsync_record().size(), 2u);  // the file before its rename, its folder at the end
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
        {43214, 1},   // 12:00:14 re-arms for 1 s
        {43215, 15},  // 12:00:15 for 15 s
        {43200, 15}, {43229, 1}, {43201, 14},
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
    keep_alive_duties_to_install() = d;
    keep_alive_timer();
    EXPECT_EQ(order,
              (std::vector<std::string>{"flags", "wakeup", "acd", "colines", "trunks", "conferences", "activesync 7"}));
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

// A client started on another thread (the control timer thread) while the
// loop sleeps in poll: its wake ends the wait long before the pass's
// time-out, so the next pass polls the new socket.
TEST(control_loop, a_wake_from_another_thread_ends_the_wait) {
    control_loop_pass(0);  // drains a wake left by an earlier test
    std::thread waker = test_thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake_control_loop();
    });
    auto start = std::chrono::steady_clock::now();
    control_loop_pass(60000);
    auto waited = std::chrono::steady_clock::now() - start;
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(30));
    // The wake was consumed: the next pass is idle.
    uint64_t idle = control_loop_idle_passes();
    control_loop_pass(0);
    EXPECT_EQ(control_loop_idle_passes(), idle + 1);
}
