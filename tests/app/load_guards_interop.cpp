// The server program under load, with curl and sipp as the peers on
// loopback: while a backup of 8 045 extensions is restored into another
// domain (PUT /rest/system/domains/{name}), a REST GET and a SIP OPTIONS
// over UDP are each answered within a second, every second, and the
// restore's own answer comes once every account is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../web/sipp_messages.h"
#include "guard_server.h"

namespace {

constexpr int restored_extensions = 8045;

// The extensions 1000 to 9044 of "pbx.example" beside 40 and 41: the
// backup that the restore reads.
void many_extensions(int32_t domain, int32_t, int32_t) {
    for (int n = 0; n < restored_extensions; ++n) {
        const std::string name = std::to_string(1000 + n);
        real_call_extension(domain, name.c_str(), ("secret" + name).c_str());
    }
}

class load_guards : public guard_server {
protected:
    // Runs `probe` once a second until `done` (at most `limit` times) and
    // returns the failures, each with its second.
    template <class F>
    static std::vector<std::string> every_second(const std::atomic<bool>& done, int limit, F probe) {
        std::vector<std::string> failures;
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; !done && n < limit; ++n) {
            const std::string failure = probe();
            if (!failure.empty()) failures.push_back(std::to_string(n) + " s: " + failure);
            next += std::chrono::seconds(1);
            std::this_thread::sleep_until(next);
        }
        return failures;
    }
};

// An OPTIONS of sipp over the transport, answered within a second (a
// later answer fails it).
std::string options_ping_over(const char* transport) {
    return sipp_scenario("ping", std::string("  <send><![CDATA[\nOPTIONS sip:40@pbx.example SIP/2.0\n"
                                             "Via: SIP/2.0/") +
                                     transport +
                                     " [local_ip]:[local_port];branch=[branch];rport\n"
                                     "From: <sip:ping@pbx.example>;tag=[call_number]\nTo: <sip:40@pbx.example>\n"
                                     "Call-ID: [call_id]\nCSeq: 1 OPTIONS\nMax-Forwards: 70\nContent-Length: 0\n\n"
                                     "]]></send>\n  <recv response=\"200\" timeout=\"1000\"/>\n");
}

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
    int seconds = 0;
    std::thread restore([&] {
        const auto start = std::chrono::steady_clock::now();
        answer = run_command("curl -s --max-time 240 -X PUT --data-binary @" + backup + " -b session=" + sys + " " +
                             web + "/rest/system/domains/b.example");
        seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                                     start)
                                       .count());
        restored = true;
    });
    std::vector<std::string> pings;
    std::thread pinger([&] {
        const std::string options = "-t u1 -p " + std::to_string(port) + " -m 1 -recv_timeout 1000";
        pings = every_second(restored, 240, [&] {
            return sipp("ping", options_ping_over("UDP"), options, 5) == 0 ? std::string() : std::string("no answer");
        });
    });
    double slowest = 0;
    const std::vector<std::string> gets = every_second(restored, 240, [&] {
        const std::string got =
            run_command("curl -s -o /dev/null --max-time 1 -w '%{http_code} %{time_total}' -b session=" + sys + " " +
                        web + "/rest/system/domains");
        const double took = got.size() > 4 ? std::stod(got.substr(4)) : 1.0;
        slowest = std::max(slowest, took);
        return got.substr(0, 4) == "200 " && took < 1.0 ? std::string() : got;
    });
    restore.join();
    pinger.join();
    EXPECT_EQ(answer, "true");
    EXPECT_GE(seconds, 3) << "a restore too short to show anything";
    EXPECT_TRUE(gets.empty()) << gets.size() << " GETs slow or unanswered in " << seconds << " s, the first at "
                              << gets.front();
    EXPECT_TRUE(pings.empty()) << pings.size() << " OPTIONS unanswered within 1 s in " << seconds
                               << " s, the first at " << pings.front() << sipp_log("ping");
    std::printf("restore of %d extensions: %d s, the slowest GET meanwhile %.3f s\n", restored_extensions + 2,
                seconds, slowest);
    const std::string total = get(sys, "/rest/domain/b.example/status/total");
    EXPECT_NE(total.find("\"total\":" + std::to_string(restored_extensions + 2)), std::string::npos) << total;
}

}  // namespace
