// The SNMP agent of the server program read by Debian's snmpget while two
// baresip phones of the shared harness real-call.sh register and call
// (40 calls 41): the counters of calls, legs and registrations follow the
// call, the extension's registration time grows while its phone stays
// registered, the sent e-mails rise once a missed-call notice reaches
// aiosmtpd, and the uptime grows.  The rows of calls and legs are compared
// with the files the server writes of them ("write_cobjs_to_fs",
// "write_legs_to_fs") at the same moment.  Skips without the harness,
// baresip, python3-aiosmtpd or snmpget.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "call_server.h"
#include "case_directory.h"
#include "db/schema.h"
#include "notice_peers.h"
#include "real_call_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string ent = "1.3.6.1.4.1.32473.1.";

class snmp_monitoring : public testing::Test {
protected:
    // The INTEGER values of the identifiers below ENT, in order; -1 for
    // each when the agent did not answer them all.
    std::vector<long> get(const std::vector<std::string>& objects) const {
        std::string command = "timeout 20 snmpget -v1 -c s3cret -On -Oqv -t 2 -r 1 127.0.0.1:" +
                              std::to_string(snmp_port);
        for (const std::string& o : objects) command += " " + ent + o;
        std::string out = run_command(command + " 2>/dev/null");
        std::vector<long> values;
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            values.push_back(std::strtol(out.substr(at, end - at).c_str(), nullptr, 10));
            at = end + 1;
        }
        if (values.size() != objects.size()) values.assign(objects.size(), -1);
        return values;
    }
    long value(const std::string& object) const { return get({object})[0]; }
    // Row files of the server's table.
    int row_files(const char* table) const {
        int n = 0;
        if (DIR* d = opendir((server.dir + "/" + table).c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.substr(name.size() - 4) == ".xml" && name[0] != '.' &&
                    name.find_first_not_of("0123456789") == name.size() - 4)
                    ++n;
            }
            closedir(d);
        }
        return n;
    }
    // Waits (bounded) until the object's value satisfies the test.
    template <class F>
    long wait_for(const std::string& object, F ok, int tenths = 200) const {
        long v = value(object);
        for (int n = 0; n < tenths && !ok(v); ++n) {
            std::this_thread::sleep_for(100ms);
            v = value(object);
        }
        return v;
    }
    // Starts the harness: 40 calls 41 on a claimed block of local ports.
    void start_call(peer_process& run, const std::string& log, const std::vector<std::string>& options) {
        int base = free_port_block(phone_ports_start(), 30, 40);
        ASSERT_NE(base, 0) << "no free local ports for the phones";
        std::vector<std::string> argv{"bash", harness, "--port-base", std::to_string(base)};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const char* word : {"127.0.0.1", "", "pbx.example", "40", "secret40", "41", "secret41"})
            argv.push_back(*word ? word : std::to_string(server.port));
        ASSERT_TRUE(run.start(argv, log));
    }
    static std::string ended(peer_process& run, const std::string& log) {
        for (int n = 0; n < 900 && run.running(); ++n) std::this_thread::sleep_for(100ms);
        return case_file_text(log);
    }

    std::string harness;
    call_server server;
    int snmp_port = 0;
};

}  // namespace

TEST_F(snmp_monitoring, counters_follow_a_real_call_its_registrations_and_a_notice) {
    harness = real_call_harness();
    if (harness.empty()) GTEST_SKIP() << "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
    if (run_command("command -v baresip").empty() || run_command("command -v snmpget").empty() ||
        run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "baresip, snmpget or python3-aiosmtpd is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    snmp_port = claimed_loopback_port();
    ASSERT_NE(snmp_port, 0);
    static int32_t a40 = 0;
    ASSERT_TRUE(server.start(
        "snmp_monitoring_server", real_call_server_port(0),
        [](int32_t, int32_t first, int32_t a41) {
            a40 = first;
            set_extension_column(a41, "email_address", "ann@example.com");
        },
        "<ip_snmp_port>127.0.0.1:" + std::to_string(snmp_port) +
            "</ip_snmp_port><ip_snmp_community>s3cret</ip_snmp_community><snmp_trusted_ip>localhost"
            "</snmp_trusted_ip><write_cobjs_to_fs>true</write_cobjs_to_fs><write_legs_to_fs>true</write_legs_to_fs>"
            "<email_smtp>127.0.0.1:" +
            notice_peers::mail_port + "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"))
        << "the server did not start; see " << server.dir << "/server.log";
    const std::string registration = "20." + std::to_string(a40);

    std::vector<long> before = get({"5", "7", "16", "1", "13"});
    ASSERT_NE(before[0], -1) << server.lines_with("SNMP");
    EXPECT_EQ(before[3], 0);
    EXPECT_EQ(before[4], 0);

    // A call of six seconds: read while both phones talk.
    peer_process call;
    ASSERT_NO_FATAL_FAILURE(start_call(call, "harness_call.log", {"-d", "6", "--keep", "call"}));
    EXPECT_GT(wait_for("13", [](long v) { return v > 0; }), 0) << case_file_text("harness_call.log");
    std::vector<long> during = get({"1", "13", "19", registration});
    const int cobj_files = row_files("cobjs"), leg_files = row_files("legs");
    EXPECT_GT(during[0], 0);
    EXPECT_EQ(during[0], cobj_files);
    EXPECT_EQ(during[1], leg_files);
    EXPECT_EQ(during[2], 2) << "the two phones' registration bindings";
    std::this_thread::sleep_for(2200ms);
    EXPECT_GT(value(registration), during[3]) << "40's registration time while its phone stays registered";
    std::string out = ended(call, "harness_call.log");
    EXPECT_NE(out.find("PASS"), std::string::npos) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_EQ(wait_for("13", [](long v) { return v == 0; }), 0);
    std::vector<long> after = get({"1", "13", "5"});
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(after[1], 0);
    EXPECT_EQ(after[2], before[0] + 1);

    // A call that 41 never answers: its missed-call notice goes out.
    peer_process missed;
    ASSERT_NO_FATAL_FAILURE(
        start_call(missed, "harness_missed.log", {"--b-answer", "never", "--answer-timeout", "3", "-q"}));
    ended(missed, "harness_missed.log");
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail");
    EXPECT_GE(wait_for("7", [&](long v) { return v > before[1]; }), before[1] + 1);
    EXPECT_GT(value("16"), before[2]);
}
