// The web ports of the server program under connection floods from many
// addresses, with the open-file limit a service gets by default (1 024):
// from 240 loopback addresses (127.0.0.10-249), 500 idle connections to
// each of the HTTP and the HTTPS port, and in a second case 500 slow heads
// (a header line every 5 s) to each, kept up for two minutes by
// connection_flood.py (a connection the server closes comes again three
// seconds later).  Meanwhile, each once a second, a REST GET with Basic credentials
// over HTTPS on a new connection (curl) and one on a kept signed-in
// connection (web_office.py) are answered within a second, a SIP OPTIONS
// over TCP (sipp) and an LDAP bind (ldapwhoami) are answered too, and 200
// signed-in keep-alive connections from one address (an office behind
// NAT, web_office.py) are all served without a failure.  A third case runs
// the idle flood with the automatic blacklisting at its defaults: the
// flooding addresses are blacklisted, and so is the probes' own address,
// whose unauthenticated OPTIONS (a connection a second that never
// shows credentials) reach the threshold of 100 connections after about
// 100 s; the blacklisting covers every transport, so that its web and
// LDAP probes, which show credentials, go unanswered from then on.  Each
// case runs in a network namespace of its own where the host allows one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guard_server.h"
#include "load_probes.h"
#include "tests/case_step.h"
#include "tests/test_thread.h"

namespace {

constexpr int flood_seconds = 120;
constexpr int office_connections = 200;
constexpr int reconnect_seconds = 3;
constexpr int open_file_limit = 1024;

// The number after `word` in a line of a peer script; -1 without it.
double figure(const std::string& line, const std::string& word) {
    const size_t at = line.find(word + " ");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + word.size() + 1);
}

// The descriptors the process has open; -1 when it is gone.
int open_descriptors(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n - 2;
}

// The processor seconds the process has used.
double cpu_seconds(pid_t pid) {
    const std::string stat = case_file_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    unsigned long user = 0, system = 0;
    // After the name: the state and ten fields, then utime and stime.
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class web_flood : public guard_server {
protected:
    // The server with HTTPS and LDAP, OPTIONS answered, connection counting
    // for the blacklist off unless `blacklist_defaults`, and the open-file
    // limit of a service.
    void start_flooded(bool blacklist_defaults) {
        // Only the case's own traffic on the loopback, where the host allows it.
        if (unshare(CLONE_NEWNET) == 0) {
            ASSERT_EQ(system("ip link set lo up"), 0);
        }
        https_port = free_port_block(phone_ports_start(), 1, 1);
        ldap_port = free_port_block(phone_ports_start() + 1, 1, 1);
        ASSERT_NE(https_port * ldap_port, 0);
        ASSERT_TRUE(start(nullptr, "<out_of_dialog_options>true</out_of_dialog_options><ip_https_port>" +
                                       std::to_string(https_port) + "</ip_https_port><ip_ldap_port>" +
                                       std::to_string(ldap_port) + "</ip_ldap_port>" +
                                       (blacklist_defaults ? "" : "<blacklist_conthres>0</blacklist_conthres>")))
            << logs();
        const auto listening = [&] { return real_call_port_open(https_port) && real_call_port_open(ldap_port); };
        for (int n = 0; n < 200 && !listening(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(listening()) << logs();
        const rlimit service{open_file_limit, open_file_limit};
        ASSERT_EQ(prlimit(server.pid, RLIMIT_NOFILE, &service, nullptr), 0);
        sys = login("sys", "sys-pw");
    }

    std::string script(const std::string& name) const {
        return "timeout " + std::to_string(flood_seconds + 120) + " python3 " CALVORN_SOURCE_DIR "/tests/app/" + name;
    }
    std::string at(const std::string& name) const { return server.dir + "/" + name; }
    bool wait_for(const std::string& file) const {
        for (int n = 0; n < 1200 && access(at(file).c_str(), F_OK) != 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return access(at(file).c_str(), F_OK) == 0;
    }

    // What one case saw.
    struct outcome {
        std::string flood_http, flood_https, office, kept;
        std::vector<std::string> gets, options, binds;
        double slowest_get = 0, slowest_bind = 0;  // seconds, of those answered
        int most_descriptors = 0;
        double server_cpu = 0;
    };

    // The office's connections, then the floods of `mode` on both ports,
    // and the probes once a second while the floods last.
    outcome flood(const std::string& mode) {
        case_step("the office's connections signing in");
        outcome o;
        const std::string office_args = " " + std::to_string(https_port) + " ";
        std::thread office = test_thread([&] {
            o.office = run_command(script("web_office.py") + office_args + "127.0.0.5 " +
                                   std::to_string(office_connections) + " " + std::to_string(flood_seconds + 60) + " " +
                                   sys + " " + at("office.ready") + " " + at("floods.done") + " 2>&1");
        });
        std::thread kept = test_thread([&] {
            o.kept = run_command(script("web_office.py") + office_args + "127.0.0.1 1 " +
                                 std::to_string(flood_seconds + 60) + " " + sys + " " + at("kept.ready") + " " +
                                 at("floods.done") + " 2>&1");
        });
        EXPECT_TRUE(wait_for("office.ready") && wait_for("kept.ready")) << o.office << o.kept;
        const double cpu_before = cpu_seconds(server.pid);
        std::atomic<int> floods_running{2};
        const auto flood_on = [&](int port, const std::string& tls, std::string* result) {
            const std::string command = script("connection_flood.py") + " " + mode + " " + std::to_string(port) +
                                        " 127.0.0.10 240 500 " + std::to_string(flood_seconds) + " " +
                                        at(std::to_string(port) + ".ready") + tls + " --reconnect " +
                                        std::to_string(reconnect_seconds) + " 2>&1";
            return test_thread([command, result, &floods_running] {
                *result = run_command(command);
                --floods_running;
            });
        };
        std::thread plain_flood = flood_on(http_port, "", &o.flood_http);
        std::thread tls_flood = flood_on(https_port, " --tls", &o.flood_https);
        case_step("the floods connecting");
        EXPECT_TRUE(wait_for(std::to_string(http_port) + ".ready") && wait_for(std::to_string(https_port) + ".ready"));
        case_step("the probes under the floods");
        std::atomic<bool> done{false};
        std::thread watcher = test_thread([&] {
            while (floods_running > 0) {
                o.most_descriptors = std::max(o.most_descriptors, open_descriptors(server.pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            done = true;
        });
        // Verified against the server's own root, as a script would.
        const std::string port = std::to_string(https_port);
        const std::string curl = "curl -s --cacert " + at("root_ca.pem") + " --resolve localhost:" + port +
                                 ":127.0.0.1 -o /dev/null --max-time 1 -w '%{http_code} %{time_total}' ";
        std::thread gets = test_thread([&] {
            o.gets = every_second(done, flood_seconds + 30, [&] {
                const std::string got =
                    run_command(curl + "-u sys:sys-pw https://localhost:" + port + "/rest/system/domains");
                const double took = curl_seconds(got);
                if (got.substr(0, 4) == "200 ") o.slowest_get = std::max(o.slowest_get, took);
                return got.substr(0, 4) == "200 " && took < 1.0 ? std::string() : got;
            });
        });
        std::thread options = test_thread(
            [&] { o.options = every_second(done, flood_seconds + 30, [&] { return options_over_tcp_failure(); }); });
        o.binds = every_second(done, flood_seconds + 30,
                               [&] { return ldap_bind_within_a_second(ldap_port, &o.slowest_bind); });
        case_step("the probes ending with the floods");
        gets.join();
        options.join();
        watcher.join();
        plain_flood.join();
        tls_flood.join();
        case_step("the office's connections ending");
        std::ofstream(at("floods.done")) << "done\n";
        office.join();
        kept.join();
        o.server_cpu = cpu_seconds(server.pid) - cpu_before;
        return o;
    }

    // The figures of a case, for the log of the run.
    static void print(const char* name, const outcome& o) {
        std::printf(
            "%s: HTTP flood: %sHTTPS flood: %soffice: %skept connection: %sGETs failed %zu (the first at "
            "%d s, the slowest answered %.3f s), OPTIONS failed %zu (%d s), binds failed %zu (%d s, %.3f s); "
            "at most %d descriptors; server CPU %.1f s\n",
            name, o.flood_http.c_str(), o.flood_https.c_str(), o.office.c_str(), o.kept.c_str(), o.gets.size(),
            first_failure(o.gets), o.slowest_get, o.options.size(), first_failure(o.options), o.binds.size(),
            first_failure(o.binds), o.slowest_bind, o.most_descriptors, o.server_cpu);
    }
    // The second of a probe's first failure, -1 for none.
    static int first_failure(const std::vector<std::string>& failures) {
        return failures.empty() ? -1 : std::atoi(failures.front().c_str());
    }

    // What must hold under every flood: the floods were in place and kept
    // up, the office's connections served every request and were kept busy
    // all along, and the server stayed within its descriptors.  Busy: its
    // rounds (every connection asked once, at most a round a second) came
    // while the flood ran, none taking ten seconds.  How many came is the
    // office's own pace as much as the server's: 200 HTTPS requests one
    // after the other take a Python client well under a second on an idle
    // machine and over 2 s on two busy processors.
    void expect_office_served(const outcome& o) {
        for (const std::string* f : {&o.flood_http, &o.flood_https}) {
            EXPECT_GE(figure(*f, "opened"), 400) << *f;
            EXPECT_GE(figure(*f, "connects"), 1000) << *f << ": too few reconnects for a flood";
        }
        EXPECT_EQ(figure(o.office, "failures"), 0) << o.office;
        EXPECT_GE(figure(o.office, "rounds"), flood_seconds / 10) << o.office;
        EXPECT_LT(figure(o.office, "longest_round_ms"), 10000) << o.office;
        EXPECT_EQ(figure(o.office, "requests"), figure(o.office, "rounds") * office_connections) << o.office;
        EXPECT_LE(o.most_descriptors, open_file_limit);
        EXPECT_EQ(server.log_count("No file descriptor left"), 0) << server.lines_with("No file descriptor");
    }
    // And the probes: all answered within a second.
    void expect_probes_answered(const outcome& o) {
        EXPECT_EQ(figure(o.kept, "failures"), 0) << o.kept;
        EXPECT_LT(figure(o.kept, "worst_ms"), 1000) << o.kept;
        EXPECT_GE(figure(o.kept, "requests"), flood_seconds / 2) << o.kept;
        const std::pair<const char*, const std::vector<std::string>*> probes[] = {
            {"GETs with Basic credentials", &o.gets}, {"OPTIONS", &o.options}, {"LDAP binds", &o.binds}};
        for (const auto& [name, failures] : probes)
            EXPECT_TRUE(failures->empty())
                << failures->size() << " " << name << " failed, the first at " << failures->front();
    }

    // A flood of `mode` with connection counting off: everything answered.
    void expect_answering_through(const std::string& mode) {
        ASSERT_NO_FATAL_FAILURE(start_flooded(false));
        const outcome o = flood(mode);
        print((mode + " flood").c_str(), o);
        expect_office_served(o);
        expect_probes_answered(o);
    }

    int https_port = 0, ldap_port = 0;
    std::string sys;
};

TEST_F(web_flood, idle_connections_from_240_addresses_leave_the_web_ports_answering) {
    expect_answering_through("idle");
}

TEST_F(web_flood, slow_heads_from_240_addresses_leave_the_web_ports_answering) { expect_answering_through("slow"); }

// With the blacklist at its defaults (100 weighted connections, each
// within 10 s of the one before, blacklist an address), the flooding
// addresses go on the list, and so does the probes' own address: each of
// its OPTIONS comes on a TCP connection of its own that never shows
// credentials, and the hundredth blacklists it, on every transport: from
// then on its web and LDAP probes, which do show credentials, are
// unanswered too.  The office's address is not touched.
TEST_F(web_flood, with_the_blacklist_at_its_defaults_unauthenticated_monitoring_is_blacklisted) {
    ASSERT_NO_FATAL_FAILURE(start_flooded(true));
    const outcome o = flood("idle");
    print("idle flood, blacklist at its defaults", o);
    expect_office_served(o);
    const std::string probe_listed =
        "The IP address 127.0.0.1 has been blacklisted for 60 minutes because there were 100 unsuccessful connections.";
    EXPECT_EQ(server.log_count_within(probe_listed, 10, 1), 1) << server.lines_with("has been blacklisted");
    // The start's own looks at the SIP port count too.
    const int listed = first_failure(o.options);
    EXPECT_GE(listed, 90) << "the hundredth OPTIONS connection is the one that blacklists";
    EXPECT_LE(listed, 105);
    for (const auto* probe : {&o.gets, &o.binds}) {
        const int failed = first_failure(*probe);
        EXPECT_TRUE(failed < 0 || failed >= listed - 1) << "answered until the blacklisting: " << probe->front();
    }
    EXPECT_GE(server.log_count("because there were 100 unsuccessful connections."), 100)
        << "the flooding addresses are blacklisted too";
}

}  // namespace
