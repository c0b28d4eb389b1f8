// The failover monitor against real peers on loopback: a primary on a
// closed port fails its checks until the monitor verifies with the
// reference host, a `python3 -m http.server`, and takes over: the database
// is loaded from disk, every trunk re-registered in ascending order and the
// action URL sent once.  While it stands by no table file changes.  The
// polls run on the hand clock; the loop that serves the HTTP client polls
// with short real waits and is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../loopback_ports.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "core/file.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "net/poll_set.h"
#include "net/webclient.h"
#include "system/database_load.h"
#include "system/failover.h"
#include "system/registry.h"
#include "tests/net/peer_wait.h"

namespace {

std::vector<std::string>& take_over_calls() {
    static std::vector<std::string> calls;
    return calls;
}

// A loopback port that nothing listens on once the function returns,
// claimed for the case (tests/loopback_ports.h).
int fot_free_port() { return free_port_block(phone_ports_start(), 1, 1); }

// Serves the HTTP client with short real waits while the hand clock moves
// 100 ms per pass and the due timers run.  Until `done` or 20 s of real
// time.
template <class F>
bool fot_drive(F done) {
    auto real_ns = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    };
    uint64_t end = real_ns() + s_to_ns(20);
    while (!done() && real_ns() < end) {
        poll_set set;
        webclient_poll_fill(set);
        set.wait(5);
        webclient_poll_serve(set);
        advance_clock_ms(100);
        run_due_timers(http_thread_queue);
    }
    return done();
}

struct failover_take_over_case : testing::Test {
    char home[PATH_MAX] = {};
    peer_process reference;
    void SetUp() override {
        use_hand_clock();
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory("failover_case", home));
        settings_file_name = str("pbx.xml");
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        failover_services& s = failover_services_to_install();
        s.reregister_trunk = [](const str& id) { take_over_calls().push_back("trunk " + std::string(id.view())); };
        s.send_action_url = [](int32_t domain, const str& parameters) {
            take_over_calls().push_back("action " + std::to_string(domain) + " " + std::string(parameters.view()));
        };
        take_over_calls().clear();
        reset_failover_for_test();
        init_settings();
        init_tables();
        for (int id : {3, 1}) memory_table(table_id::trunks).set(id, str("name"), str("t"), db_write::notify);
    }
    void TearDown() override {
        reset_failover_for_test();
        webclients().clear();
        failover_services_to_install() = failover_services();
        EXPECT_EQ(chdir(home), 0);
    }
};

}  // namespace

TEST_F(failover_take_over_case, closed_primary_then_reference_takes_over) {
    if (system("python3 -c 'import http.server' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    int closed = fot_free_port();
    int port = fot_free_port();
    ASSERT_EQ(system("mkdir -p www && echo ok > www/index.html"), 0);
    ASSERT_TRUE(reference.start(
        {"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", "www"},
        "reference.log"));
    ASSERT_TRUE(wait_for_tcp(port, reference)) << "python3 -m http.server did not listen";
    std::ofstream(failover_file_name)
        << "<Failover><Interval>2</Interval><Failures>3</Failures><Primary>http://127.0.0.1:" << closed
        << "/health</Primary><Validate>http://127.0.0.1:" << port
        << "/</Validate><ActionUrl>{&quot;url&quot;:&quot;http://127.0.0.1/x&quot;}</ActionUrl></Failover>";
    log_capture log(log_category::general, 9);
    failover_load();
    // The standby loads no rows and writes no file.
    load_database();
    EXPECT_EQ(memory_table(table_id::trunks).row_count(), 0u);
    std::map<std::string, std::string> before, after;
    case_files_snapshot(".", before);
    memory_table(table_id::trunks).set(7, str("name"), str("standby"), db_write::notify);
    ctrl_write_registry(setting_sys_name, str("standby"), true);
    case_files_snapshot(".", after);
    EXPECT_EQ(before, after);

    ASSERT_TRUE(fot_drive([] { return failover_settings().state == failover_state::verifying; })) << log.text();
    std::string text = log.text();
    EXPECT_NE(text.find("Check failover every 2s"), std::string::npos);
    EXPECT_NE(text.find("Primary host check failed 1/3"), std::string::npos) << text;
    EXPECT_NE(text.find("Primary host check failed 2/3"), std::string::npos) << text;
    EXPECT_NE(text.find("Primary host check failed, starting to verify with reference server"), std::string::npos);
    EXPECT_TRUE(take_over_calls().empty());

    ASSERT_TRUE(fot_drive([] { return failover_settings().state == failover_state::failover; })) << log.text();
    EXPECT_NE(log.text().find("Reference host check succeeded, starting failover"), std::string::npos);
    std::vector<std::string> want = {"trunk 1", "trunk 3", "action 0 {\"url\":\"http://127.0.0.1/x\"}"};
    EXPECT_EQ(take_over_calls(), want);
    EXPECT_TRUE(memory_table(table_id::trunks).exists(3));
    EXPECT_FALSE(memory_table(table_id::trunks).exists(7));
    EXPECT_FALSE(failover_standby_guard());
    // The database writes again; no further checks are made.
    memory_table(table_id::trunks).set(5, str("name"), str("after"), db_write::notify);
    EXPECT_FALSE(case_file_text("trunks/5.xml").empty());
    clear_log();
    int passes = 0;
    fot_drive([&passes] { return ++passes > 300; });
    EXPECT_EQ(take_over_calls().size(), 3u);
    EXPECT_EQ(failover_settings().state, failover_state::failover);
}
