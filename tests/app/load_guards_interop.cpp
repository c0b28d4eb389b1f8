// The server program under load, with curl, sipp and ldapwhoami as the
// peers on loopback: while a backup of 8 045 extensions is restored into
// another domain (PUT /rest/system/domains/{name}), a REST GET and a SIP
// OPTIONS over UDP are each answered within a second, every second, and
// the restore's own answer comes once every account is there; twenty
// phones behind one address register once a second each for a minute,
// every REGISTER answered, and the address is never blacklisted; while
// 1 000 idle connections, then 1 000 that send a header line every 5 s,
// come to the web port from 40 loopback addresses (connection_flood.py), a
// REST GET, a SIP OPTIONS over TCP and an LDAP bind are each answered
// within a second, and the slow heads are closed at their deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "guard_server.h"
#include "load_probes.h"
#include "system/control_loop.h"
#include "tests/test_thread.h"

namespace {

constexpr int restored_extensions = 8045;

// The extensions 1000 to 9044 of "pbx.example" beside 40 and 41: the
// backup that the restore reads.  Their rows hold what the server's start
// would otherwise add to each (the busy choice, a web password), so that
// the start does not rewrite 8 045 rows, which on a busy disk takes
// minutes.
void many_extensions(int32_t domain, int32_t, int32_t) {
    db_table& extensions = memory_table(table_id::extensions);
    for (int n = 0; n < restored_extensions; ++n) {
        const std::string name = std::to_string(1000 + n);
        const int32_t account = real_call_extension(domain, name.c_str(), ("secret" + name).c_str());
        const int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        extensions.set(row, str("bob"), str("false"), db_write::none);
        extensions.set(row, str("web_pass"), str(("web" + name).c_str()), db_write::notify);
    }
}

class load_guards : public guard_server {};

TEST_F(load_guards, a_domain_restore_leaves_the_server_answering) {
    ASSERT_TRUE(start(many_extensions, "<out_of_dialog_options>true</out_of_dialog_options>")) << logs();
    const std::string sys = login("sys", "sys-pw");
    const std::string backup = server.dir + "/backup.tar";
    const std::string web = "http://127.0.0.1:" + std::to_string(http_port);
    ASSERT_EQ(run_command("curl -s --max-time 120 -o " + backup + " -w '%{http_code}' -b session=" + sys + " " + web +
                          "/rest/system/domains/pbx.example"),
              "200");
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);

    std::atomic<bool> restored{false};
    std::string answer;
    double seconds = 0;
    std::thread restore = test_thread([&] {
        const auto start = std::chrono::steady_clock::now();
        answer = run_command("curl -s --max-time 240 -X PUT --data-binary @" + backup + " -b session=" + sys + " " +
                             web + "/rest/system/domains/b.example");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        restored = true;
    });
    std::vector<std::string> pings;
    std::thread pinger = test_thread([&] {
        const std::string options = "-t u1 -p " + std::to_string(port) + " -m 1 -recv_timeout 1000";
        pings = every_second(restored, 240, [&] {
            return sipp("ping", options_ping_over("UDP"), options, 5) == 0 ? std::string() : std::string("no answer");
        });
    });
    double slowest = 0;
    int rounds = 0;  // the GETs sent while the restore ran
    const std::vector<std::string> gets = every_second(restored, 240, [&] {
        ++rounds;
        return get_within_a_second("-b session=" + sys, web + "/rest/system/domains", &slowest);
    });
    restore.join();
    pinger.join();
    EXPECT_EQ(answer, "true");
    EXPECT_GE(rounds, 2) << "a restore too short for two rounds of the probes: " << seconds << " s";
    EXPECT_TRUE(gets.empty()) << gets.size() << " GETs slow or unanswered in " << seconds << " s, the first at "
                              << gets.front();
    EXPECT_TRUE(pings.empty()) << pings.size() << " OPTIONS unanswered within 1 s in " << seconds << " s, the first at "
                               << pings.front() << sipp_log("ping");
    std::printf("restore of %d extensions: %.1f s, the slowest GET meanwhile %.3f s\n", restored_extensions + 2,
                seconds, slowest);
    const std::string total = get(sys, "/rest/domain/b.example/status/total");
    EXPECT_NE(total.find("\"total\":" + std::to_string(restored_extensions + 2)), std::string::npos) << total;
}

// Twenty phones behind one address (accounts 200 to 219, each with ports
// of its own, a new one for every registration) register once a second
// each for a minute: 1 200 REGISTERs challenged and then answered 200,
// and the address is never blacklisted.  The server must keep the phones'
// pace: beside other tests on two busy processors it fell behind them and
// answered some new REGISTERs 503 (its load shedding), so the case runs
// alone with the other load cases.
TEST_F(load_guards, twenty_phones_behind_one_address_register_for_a_minute_unharmed) {
    ASSERT_TRUE(start([](int32_t domain, int32_t, int32_t) {
        for (int n = 200; n < 220; ++n) {
            const std::string name = std::to_string(n), password = "secret" + name;
            real_call_extension(domain, name.c_str(), password.c_str());
        }
    })) << logs();
    std::string phones;
    for (int n = 200; n < 220; ++n) {
        const std::string name = std::to_string(n);
        phones += "(" +
                  sipp_command("phone" + name, sipp_scenario("phone", sipp_register(name, 40000 + n)),
                               "-t un -max_socket 200 -s " + name + " -au " + name + " -ap secret" + name +
                                   " -r 1 -m 60 -recv_timeout 5000",
                               90) +
                  "; echo $? > " + server.dir + "/phone" + name + ".status) & ";
    }
    run_command(phones + "wait");
    for (int n = 200; n < 220; ++n) {
        const std::string name = "phone" + std::to_string(n);
        EXPECT_EQ(case_file_text(server.dir + "/" + name + ".status"), "0\n") << sipp_log(name);
        EXPECT_EQ(successful_calls(name), 60) << sipp_log(name);
    }
    EXPECT_EQ(server.log_count("has been blacklisted"), 0) << logs();
}

// The three answers that a flood must not keep from their clients, each
// within a second: a REST GET, an OPTIONS over TCP, an LDAP bind.
class flooded_server : public load_guards {
protected:
    void SetUp() override {
        ldap_port = 0;
        ASSERT_TRUE(start(nullptr, "<out_of_dialog_options>true</out_of_dialog_options><web_timeout>" +
                                       std::to_string(head_seconds) + "</web_timeout><ip_ldap_port>" +
                                       std::to_string(ldap_port = free_port_block(phone_ports_start(), 1, 1)) +
                                       "</ip_ldap_port>"))
            << logs();
        for (int n = 0; n < 100 && !real_call_port_open(ldap_port); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sys = login("sys", "sys-pw");
    }
    // Runs the flood script; its last line.
    std::string flood(const std::string& mode, const std::string& first_address, int seconds) const {
        return run_command("timeout " + std::to_string(seconds + 60) +
                           " python3 " CALVORN_SOURCE_DIR "/tests/app/connection_flood.py " + mode + " " +
                           std::to_string(http_port) + " " + first_address + " 40 1000 " + std::to_string(seconds) +
                           " " + ready_file(mode) + " 2>&1");
    }
    std::string ready_file(const std::string& mode) const { return server.dir + "/" + mode + ".ready"; }
    // The failures of one round of the three probes, each timed by its
    // peer (curl, sipp, ldapwhoami) from its request on.
    std::vector<std::string> probe_once() const {
        std::vector<std::string> failures;
        const std::string get = get_within_a_second(
            "-b session=" + sys, "http://127.0.0.1:" + std::to_string(http_port) + "/rest/system/domains");
        if (!get.empty()) failures.push_back(get);
        const std::string options = options_over_tcp_failure();
        if (!options.empty()) failures.push_back(options);
        const std::string bind = ldap_bind_within_a_second(ldap_port);
        if (!bind.empty()) failures.push_back("LDAP " + bind);
        return failures;
    }
    // Probes once a second while the flood of `mode` runs (after it is in
    // place), for at most `seconds`; the failures, each with its round.
    std::vector<std::string> probe_during(const std::string& mode, int seconds, std::string& outcome) {
        const std::string& first = mode == "idle" ? "127.0.1.1" : "127.0.2.1";
        std::atomic<bool> done{false};
        std::thread attacker = test_thread([&] {
            outcome = flood(mode, first, seconds);
            done = true;
        });
        for (int n = 0; n < 600 && !done && access(ready_file(mode).c_str(), F_OK) != 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> failures = every_second(done, seconds, [&] {
            std::string all;
            for (const std::string& f : probe_once()) all += f + "; ";
            return all;
        });
        attacker.join();
        return failures;
    }

    static constexpr int head_seconds = 10;
    int ldap_port = 0;
    std::string sys;
};

// What the flood script saw: the connections established, those still
// open at its end, and when the server closed the last it closed.
struct flood_outcome {
    int opened = -1, open = -1;
    double last_close = -1;
};
flood_outcome read_outcome(const std::string& line) {
    flood_outcome o;
    if (std::sscanf(line.c_str(), "opened %d open %d last_close %lf", &o.opened, &o.open, &o.last_close) != 3)
        return flood_outcome{};
    return o;
}

TEST_F(flooded_server, idle_connections_leave_every_listener_answering) {
    ASSERT_TRUE(probe_once().empty()) << logs();
    std::string outcome;
    const std::vector<std::string> failures = probe_during("idle", 8, outcome);
    const flood_outcome o = read_outcome(outcome);
    EXPECT_GE(o.opened, 900) << outcome << logs();
    // Each address holds at most its bound of unanswered connections and
    // what the pass that reached it took besides: the flood's 64 at a time
    // over 40 addresses give two of an address to one pass.
    EXPECT_LE(o.open, 40 * (unanswered_per_address + 2)) << outcome << logs();
    EXPECT_TRUE(failures.empty()) << failures.size() << " rounds failed, the first " << failures.front() << logs();
    std::printf("idle flood: %s\n", outcome.c_str());
}

// Heads that trickle in a line every 5 s are closed at the head deadline
// (web_timeout after their first byte), not kept for ever.
TEST_F(flooded_server, slow_heads_are_closed_at_their_deadline) {
    std::string outcome;
    const std::vector<std::string> failures = probe_during("slow", head_seconds + 15, outcome);
    const flood_outcome o = read_outcome(outcome);
    EXPECT_GE(o.opened, 900) << outcome << logs();
    EXPECT_EQ(o.open, 0) << outcome;
    EXPECT_LE(o.last_close, head_seconds + 3) << outcome;
    EXPECT_TRUE(failures.empty()) << failures.size() << " rounds failed, the first " << failures.front() << logs();
    std::printf("slow flood: %s\n", outcome.c_str());
}

}  // namespace
