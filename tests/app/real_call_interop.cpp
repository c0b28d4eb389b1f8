// A real call through the server program: two baresip phones register with
// digest, A calls B, B answers, tones flow both ways for the whole call, A
// hangs up and the BYE completes.  The shared harness real-call.sh drives
// the phones and judges the call; this test prepares the working directory
// (a domain "pbx.example" with extensions 40 and 41 and their passwords),
// starts the server once, and runs the harness over UDP and TCP and with
// each of PCMU, PCMA and G.722, each run on its own local ports.  One
// case makes all runs, so that the server (whose first start makes its
// certificates) starts once.
//
// The harness is found in CALVORN_SHARED/tools, else in ../shared/tools
// beside the source tree; without it, or without baresip, the test skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../run_command.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// calvorn's SIP port: outside the harness's local ports (25000 and up, 30
// per run).
constexpr int real_call_sip_port = 24990;

std::string real_call_harness() {
    const char* shared = getenv("CALVORN_SHARED");
    std::string path = shared && *shared ? std::string(shared) + "/tools/real-call.sh"
                                         : std::string(CALVORN_SOURCE_DIR) + "/../shared/tools/real-call.sh";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

bool real_call_port_open(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return open;
}

int32_t real_call_extension(int32_t domain, const char* name, const char* password) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::notify);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return account;
}

class real_call : public testing::Test {
protected:
    static inline std::string harness;
    static inline std::string dir;
    static inline pid_t server = -1;
    static inline std::string skip_reason;

    static void SetUpTestSuite() {
        harness = real_call_harness();
        if (harness.empty()) {
            skip_reason = "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
            return;
        }
        if (run_command("command -v baresip").empty() || run_command("command -v python3").empty()) {
            skip_reason = "baresip or python3 is not installed";
            return;
        }
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home)) return;
        dir = std::string(home) + "/real_call_server";
        if (system(("rm -rf '" + dir + "'").c_str()) != 0 || mkdir(dir.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0)
            return;
        {
            // Every listener off but SIP on UDP and TCP.
            std::ofstream settings("pbx.xml");
            settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
            for (const char* port : {"ip_http_port", "ip_https_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port",
                                     "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
                settings << "<" << port << "></" << port << ">";
            settings << "<ip_sip_udp_port>" << real_call_sip_port << "</ip_sip_udp_port><ip_sip_tcp_port>"
                     << real_call_sip_port << "</ip_sip_tcp_port><ip_dhcp_monitor>0</ip_dhcp_monitor></pbx-config>";
        }
        settings_file_name = str("pbx.xml");
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        real_call_extension(domain, "40", "secret40");
        real_call_extension(domain, "41", "secret41");
        std::string program = CALVORN_BINARY;
        std::string option_dir = dir;
        std::vector<std::string> args{program, "--no-daemon", "--dir", option_dir};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = dir + "/server.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (chdir(home) != 0) return;
        // The first start makes the default certificates: allow it time on
        // a busy machine, looking every 100 ms.
        for (int i = 0; i < 1200 && !real_call_port_open(real_call_sip_port); ++i) {
            int status;
            if (waitpid(server, &status, WNOHANG) == server) {
                server = -1;
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    static void TearDownTestSuite() {
        if (server > 0) {
            kill(server, SIGKILL);
            int status;
            waitpid(server, &status, 0);
            server = -1;
        }
    }

    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        ASSERT_GT(server, 0) << "the server did not start; see " << dir << "/server.log";
        ASSERT_TRUE(real_call_port_open(real_call_sip_port))
            << "the server does not listen; see " << dir << "/server.log";
    }

    // Runs the harness: its whole output (progress and details on
    // standard error), whose last line is the verdict.
    static std::string run(const std::string& options) {
        std::string command = "bash '" + harness + "' -d 2 --require-auth " + options + " 127.0.0.1 " +
                              std::to_string(real_call_sip_port) + " pbx.example 40 secret40 41 secret41 2>&1";
        return run_command(command);
    }
    static std::string verdict_of(const std::string& out) {
        size_t end = out.find_last_not_of('\n');
        if (end == std::string::npos) return out;
        size_t start = out.rfind('\n', end);
        start = start == std::string::npos ? 0 : start + 1;
        return out.substr(start, end + 1 - start);
    }
};

struct real_call_run {
    const char* transport;
    const char* codec;
    int port_base;
};

// Each run on its own local ports: a binding an earlier run left behind
// names ports that no phone listens on any more.
const real_call_run real_call_runs[] = {
    {"udp", "PCMU", 25000},
    {"tcp", "PCMU", 25040},
    {"udp", "PCMA", 25080},
    {"tcp", "G722", 25120},
};

TEST_F(real_call, two_phones_call_each_other_and_hear_each_other) {
    for (const real_call_run& r : real_call_runs) {
        std::string verdict = run(std::string("--transport ") + r.transport + " --codec " + r.codec + " --port-base " +
                                  std::to_string(r.port_base));
        EXPECT_EQ(verdict.rfind("PASS", 0), 0u) << r.transport << " " << r.codec << ": " << verdict;
    }
}

}  // namespace
