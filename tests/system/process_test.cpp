// The server program as a process: its command line, detaching, the
// supervisor, its threads and limits, the restart-reason file and its
// listening ports.  Each case starts the built program in a directory of its
// own under the test's working directory, with bounded waits, and kills what
// it started.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../inherited_cpus.h"
#include "../run_command.h"
#include "../super_password_form.h"
#include "crypto/digest.h"
#include "db/installs.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/installs.h"
#include "system/process.h"
#include "system/registry.h"
#include "tests/loopback_ports.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;
// The bound on a start: a first start makes the installation's keys and
// loads the public roots, which takes seconds in the sanitizer build, and
// more than 30 s on two cores shared with parallel builds and tests.
constexpr auto start_limit = 120s;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string absolute(const std::string& name) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

// A settings file that switches every listener off (web, SIP, LDAP, FTP,
// SNMP, TFTP, device syslog, DHCP, NTP), so that the servers of parallel
// tests never meet on a port, with `more` settings elements.
std::string quiet_settings(const std::string& more) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
    for (const char* port : {"ip_http_port", "ip_https_port", "ip_sip_udp_port", "ip_sip_tcp_port", "ip_sip_tls_port",
                             "ip_snmp_port", "ip_tftp_port", "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port",
                             "ip_syslog_port", "ip_ntp_port"})
        text += std::string("<") + port + "></" + port + ">";
    return text + "<ip_dhcp_monitor>0</ip_dhcp_monitor>" + more + "</pbx-config>";
}

// A working directory with the quiet settings that hold the RTP thread to
// the CPUs the test was given; a case opens what it is about with a
// command-line option.
std::string fresh_dir(const std::string& name) {
    std::string dir = absolute(name);
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/pbx.xml") << quiet_settings(inherited_affinity_setting());
    return dir;
}

// Starts the command (a program path and its arguments) with the
// environment and `env` ("NAME=value" words) added, standard output and error
// into `output`; the pid.
pid_t spawn(std::vector<std::string> all, const std::string& output, std::vector<std::string> env = {}) {
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the program with the arguments, standard output and error into
// `output`; the pid.
pid_t start(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> all{CALVORN_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return spawn(all, output);
}

// Waits for the process to end within the time; its wait status, -1 on
// time-out (the process is then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Polls the condition every 20 ms until it holds or the time runs out.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Whether a process that is not our child has ended (it may wait as a
// zombie for a parent that does not reap it).
bool process_ended(pid_t pid) {
    return !alive(pid) || read_text("/proc/" + std::to_string(pid) + "/stat").find(" Z ") != std::string::npos;
}

// Kills a process that is not our child (a detached server).
void kill_and_wait(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    eventually([&] { return process_ended(pid); }, 3s);
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid_t child;
    while (in >> child) out.push_back(child);
    return out;
}

// The thread names of the process in the order of their ids.
std::vector<std::string> thread_names_by_id(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::vector<int> ids;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return {};
    while (dirent* e = readdir(d.get()))
        if (e->d_name[0] != '.') ids.push_back(atoi(e->d_name));
    // Thread ids are handed out in turn and wrap at pid_max, which a busy
    // test run reaches: order them by their distance from the process id.
    long pid_max = atol(read_text("/proc/sys/kernel/pid_max").c_str());
    if (pid_max <= 0) pid_max = 4194304;
    auto after_start = [&](int id) { return ((id - pid) % pid_max + pid_max) % pid_max; };
    std::sort(ids.begin(), ids.end(), [&](int a, int b) { return after_start(a) < after_start(b); });
    std::vector<std::string> names;
    for (int id : ids) {
        std::string name = read_text(dir + "/" + std::to_string(id) + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// The "Cpus_allowed_list" of a status file ("0-3,6"); empty when missing.
std::string allowed_cpus(const std::string& status_file) {
    std::string status = read_text(status_file);
    size_t at = status.find("Cpus_allowed_list:");
    if (at == std::string::npos) return std::string();
    at = status.find_first_not_of(" \t", at + 18);
    return status.substr(at, status.find('\n', at) - at);
}

// The CPUs that the thread of the process with the name may run on; empty
// when it has no such thread.
std::string thread_cpus(pid_t pid, const std::string& name) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return std::string();
    while (dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        std::string task = dir + "/" + e->d_name;
        if (read_text(task + "/comm") == name + "\n") return allowed_cpus(task + "/status");
    }
    return std::string();
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A foreground server for one case; killed at the end.
struct foreground_server {
    pid_t pid = -1;
    std::string output;
    foreground_server(const std::string& dir, std::vector<std::string> extra) {
        output = dir + ".out";
        std::vector<std::string> args{"--no-daemon", "--dir", dir, "--ipv6", "false"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = start(args, output);
    }
    ~foreground_server() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool output_has(const std::string& text, std::chrono::milliseconds limit) {
        return eventually([&] { return read_text(output).find(text) != std::string::npos; }, limit);
    }
};
}  // namespace

TEST(process, version_prints_the_version_and_exits_0) {
    pid_t pid = start({"--version"}, absolute("version.out"));
    int status = wait_exit(pid, 5s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = read_text("version.out");
    EXPECT_EQ(out.rfind("Version: 0.1.0 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nDate: "), std::string::npos) << out;
}

// "--help" asks for the options: the usage text alone, ended by a line end,
// and status 0.
TEST(process, help_prints_the_usage_and_exits_0) {
    pid_t pid = start({"--no-daemon", "--help", "--bogus"}, absolute("help.out"));
    int status = wait_exit(pid, 5s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = read_text("help.out");
    EXPECT_EQ(out.rfind("usage: calvorn\r\n--http-port <n>: set http port\r\n", 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("--version: report version\r\n")) << out;
}

// A word that is no option, a value option as the last word, and a word that
// only looks like an option end the process with status 1, the word and the
// usage text.
TEST(process, a_bad_command_line_exits_1_with_the_usage_text) {
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus"}, {"--http-port"}, {"--no-daemon", "--pidfile"}, {"-x"}, {"--", "plain"}};
    for (const auto& line : lines) {
        pid_t pid = start(line, absolute("bad.out"));
        int status = wait_exit(pid, 5s);
        ASSERT_TRUE(WIFEXITED(status)) << line.back();
        EXPECT_EQ(WEXITSTATUS(status), 1) << line.back();
        std::string out = read_text("bad.out");
        EXPECT_EQ(out.rfind("Error parsing " + line.back() + "\n", 0), 0u) << out;
        EXPECT_NE(out.find("usage: calvorn\r\n--http-port <n>: set http port\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("--version: report version\r\n"), std::string::npos) << out;
    }
}

// A "--dir" that names no directory refuses the start like the other
// refused starts, before anything is written where the process stands.
TEST(process, a_missing_working_directory_refuses_the_start) {
    std::string missing = absolute("missing");
    pid_t pid = start({"--no-daemon", "--dir", missing, "--ipv6", "false"}, absolute("missing.out"));
    int status = wait_exit(pid, 5s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_text("missing.out"),
              "FATAL: Cannot change to the working directory " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::ifstream("calvorn.lock").good());
    EXPECT_FALSE(std::ifstream("pbx.xml").good());
}

TEST(process, a_detaching_start_writes_the_child_pid_and_works_in_its_directory) {
    std::string dir = fresh_dir("detached");
    std::string pid_file = absolute("server.pid");
    pid_t parent = start({"--dir", dir, "--pidfile", pid_file, "--ipv6", "false"}, absolute("detach.out"));
    int status = wait_exit(parent, 5s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = read_text(pid_file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    pid_t child = atoi(text.c_str());
    ASSERT_GT(child, 0);
    EXPECT_NE(child, parent);
    EXPECT_TRUE(alive(child));
    char target[PATH_MAX] = {};
    ssize_t n = readlink(("/proc/" + std::to_string(child) + "/cwd").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target, static_cast<size_t>(n)), dir);
    // The standard files of the detached server are /dev/null.
    auto standard_file = [&](int fd) {
        char link[PATH_MAX] = {};
        ssize_t len = readlink(("/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd)).c_str(), link,
                               sizeof link - 1);
        return len > 0 ? std::string(link, static_cast<size_t>(len)) : std::string();
    };
    EXPECT_TRUE(eventually(
        [&] { return standard_file(0) == "/dev/null" && standard_file(1) == "/dev/null" && standard_file(2) == "/dev/null"; },
        3s))
        << standard_file(0) << " " << standard_file(1) << " " << standard_file(2);
    kill_and_wait(child);
}

// A detaching start writes the pid file before the log's first line,
// "Starting up version": once that line is out, no pid file can follow.
TEST(process, no_pid_file_is_written_in_the_foreground) {
    std::string dir = fresh_dir("foreground");
    std::string pid_file = absolute("unused.pid");
    foreground_server server(dir, {"--pidfile", pid_file});
    ASSERT_TRUE(server.output_has("Starting up version", start_limit));
    EXPECT_FALSE(std::ifstream(pid_file).good());
}

TEST(process, the_supervisor_restarts_a_killed_server_after_five_seconds) {
    std::string dir = fresh_dir("respawned");
    std::string pid_file = absolute("supervisor.pid");
    pid_t parent = start({"--dir", dir, "--pidfile", pid_file, "--respawn", "--ipv6", "false"}, absolute("respawn.out"));
    ASSERT_TRUE(WIFEXITED(wait_exit(parent, 5s)));
    pid_t supervisor = atoi(read_text(pid_file).c_str());
    ASSERT_GT(supervisor, 0);
    pid_t first = -1;
    ASSERT_TRUE(eventually(
        [&] {
            auto c = children_of(supervisor);
            if (c.empty()) return false;
            first = c.front();
            return thread_names_by_id(first).size() == 7;
        },
        start_limit));
    // The child runs the program again, in the foreground, without "--respawn".
    std::string cmdline = read_text("/proc/" + std::to_string(first) + "/cmdline");
    EXPECT_NE(cmdline.find(std::string("--no-daemon\0", 12)), std::string::npos);
    EXPECT_EQ(cmdline.find("--respawn"), std::string::npos);
    auto killed = std::chrono::steady_clock::now();
    kill(first, SIGKILL);
    pid_t second = -1;
    bool restarted = eventually(
        [&] {
            auto c = children_of(supervisor);
            if (c.empty() || c.front() == first) return false;
            second = c.front();
            return true;
        },
        9s);
    auto waited = std::chrono::steady_clock::now() - killed;
    kill(supervisor, SIGKILL);
    kill_and_wait(second);
    kill_and_wait(supervisor);
    ASSERT_TRUE(restarted);
    EXPECT_GE(waited, 4500ms);
}

TEST(process, the_foreground_server_starts_six_threads_in_order_and_sets_its_limits) {
    std::string dir = fresh_dir("threads");
    foreground_server server(dir, {});
    // Each thread names itself as it begins, so the names settle a little
    // after the seven tasks exist.
    const std::vector<std::string> expected = {"calvorn", "rtp", "srv-network", "srv-timer", "ctrl-timer", "logging",
                                               "media-file"};
    std::vector<std::string> names;
    eventually(
        [&] {
            names = thread_names_by_id(server.pid);
            return names == expected;
        },
        start_limit);
    EXPECT_EQ(names, expected);
    // The real-time RTP thread stays on the CPUs the test was given.
    std::string own = allowed_cpus("/proc/self/status");
    EXPECT_TRUE(eventually([&] { return thread_cpus(server.pid, "rtp") == own; }, 5s))
        << thread_cpus(server.pid, "rtp") << " of " << own;
    std::string limits = read_text("/proc/" + std::to_string(server.pid) + "/limits");
    auto row = [&](const std::string& name) {
        size_t at = limits.find(name);
        return at == std::string::npos ? std::string() : limits.substr(at, limits.find('\n', at) - at);
    };
    EXPECT_NE(row("Max stack size").find("67108864             67108864"), std::string::npos) << limits;
    EXPECT_NE(row("Max open files").find("16384                16384"), std::string::npos) << limits;
#ifdef CALVORN_DATA_LIMIT
    EXPECT_NE(row("Max data size").find("8589934592           8589934592"), std::string::npos) << limits;
#else
    EXPECT_NE(row("Max data size").find("unlimited"), std::string::npos) << limits;
#endif
}

// Under a hard open-file limit the process may not raise (a service
// manager's 1024 soft, 2048 hard), the soft limit goes up to the hard one.
TEST(process, a_hard_open_file_limit_below_the_wanted_one_raises_the_soft_limit_to_it) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit service{1024, 2048};
        // In a user namespace of its own the child may no longer raise a
        // hard limit.
        if (setrlimit(RLIMIT_NOFILE, &service) != 0 || unshare(CLONE_NEWUSER) != 0) _exit(77);
        set_resource_limits();
        rlimit now{};
        _exit(getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur == 2048 && now.rlim_max == 2048 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the soft limit stayed below the hard one";
}

// An SMTP server (Debian's aiosmtpd, the e-mail tests' sink) on a port of
// the system's choice; each message it takes lands in `dir` as N.eml.
struct smtp_sink {
    pid_t pid = -1;
    std::string dir, port;
    explicit smtp_sink(const std::string& where) : dir(where) {
        mkdir(dir.c_str(), 0755);
        pid = spawn({"/usr/bin/python3", CALVORN_TEST_SOURCES "/interfaces/aiosmtpd_sink.py", "plain", dir + "/port", dir},
                    dir + "/sink.out");
        eventually([&] { return !(port = read_text(dir + "/port")).empty(); }, 10s);
    }
    ~smtp_sink() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The previous stop's reason is reported in the start notice, mailed to
// the performance list, and the file is gone afterwards; without the file
// a first start (the one that makes the administrator's password) says so,
// a later one names the reason unknown.
TEST(process, the_restart_reason_is_reported_at_the_next_start_and_deleted) {
    if (system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0) GTEST_SKIP() << "aiosmtpd is not installed";
    struct restart_case {
        const char* name;
        const char* file;  // null: no file
        const char* reported;
        const char* settings = "";  // more elements of the settings file
    };
    const restart_case cases[] = {
        {"first", nullptr, "and reason first start."},
        {"none", nullptr, "and reason unknown.", "<pw_pass>set before</pw_pass>"},
        {"update", "{\"reason\":\"update\"}", "and reason update."},
        {"crash", "{\"reason\":\"crash\",\"location\":\"TCP loop\"}", "and reason crash.\nLocation: TCP loop"},
    };
    for (const restart_case& c : cases) {
        std::string dir = absolute(std::string("reason-") + c.name);
        smtp_sink sink(dir + "-mail");
        ASSERT_FALSE(sink.port.empty()) << read_text(sink.dir + "/sink.out");
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/pbx.xml") << quiet_settings(
            inherited_affinity_setting() + "<email_smtp>127.0.0.1:" + sink.port +
            "</email_smtp><smtp_starttls>false</smtp_starttls><email_from>pbx@pbx.example</email_from>"
            "<email_list_performance>admin@pbx.example</email_list_performance>" + c.settings);
        if (c.file) std::ofstream(dir + "/reboot.txt") << c.file;
        foreground_server server(dir, {"--log", "9"});
        EXPECT_TRUE(eventually([&] { return !read_text(sink.dir + "/1.eml").empty(); }, start_limit))
            << c.name << "\n" << read_text(server.output);
        // Python's email package takes the message apart.
        std::string parts = sink.dir + "/parts";
        mkdir(parts.c_str(), 0755);
        EXPECT_EQ(system(("/usr/bin/python3 " CALVORN_TEST_SOURCES "/interfaces/read_message.py " + sink.dir +
                          "/1.eml " + parts)
                             .c_str()),
                  0);
        std::string body = read_text(parts + "/part-0.bin");
        body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
        EXPECT_NE(read_text(parts + "/headers.json").find("\"PBX Start\""), std::string::npos) << c.name;
        EXPECT_NE(body.find("PBX system has been started with version "), std::string::npos) << c.name << "\n" << body;
        EXPECT_NE(body.find(c.reported), std::string::npos) << c.name << "\n" << body;
        EXPECT_FALSE(std::ifstream(dir + "/reboot.txt").good()) << c.name;
    }
}

// The server in the foreground, as scripts/run.sh starts it, accepts
// connections on its web port and keeps them open.
TEST(process, the_foreground_server_answers_on_its_listening_port) {
    std::string dir = fresh_dir("listening");
    int port = claimed_loopback_port();
    foreground_server server(dir, {"--http-port", std::to_string(port), "--log", "9"});
    int fd = -1;
    ASSERT_TRUE(eventually(
        [&] {
            fd = connect_loopback(port);
            return fd >= 0;
        },
        start_limit));
    EXPECT_TRUE(server.output_has("Accept connection 1 from 127.0.0.1", start_limit)) << read_text(server.output);
    // Accepted and kept: no end of stream.
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), -1);
    close(fd);
}

// A temporary file that a killed run left is removed at the start, and the
// log says so once it runs; other files stay.
TEST(process, temporary_files_of_a_killed_run_are_removed_with_a_log_line) {
    std::string dir = fresh_dir("stale");
    std::ofstream(dir + "/.pbx.xml.17-0.tmp") << "<pbx-config>";
    std::ofstream(dir + "/keep.tmp") << "kept";
    foreground_server server(dir, {});
    EXPECT_TRUE(server.output_has("Removed ./.pbx.xml.17-0.tmp, left by an interrupted write\n", start_limit))
        << read_text(server.output);
    EXPECT_FALSE(std::ifstream(dir + "/.pbx.xml.17-0.tmp").good());
    EXPECT_EQ(read_text(dir + "/keep.tmp"), "kept");
}

// The run command's start half, scripts/serve.sh, as the README gives it
// (scripts/run.sh builds and then runs it), on the build this test belongs
// to: in a new working directory, on free ports, on one CPU that taskset
// gives it.  The program it starts is this build's, answers an OPTIONS, and
// holds its RTP thread to that CPU, written into its settings file.
TEST(process, the_run_command_serves_on_the_cpu_it_was_given) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int cpu = 31;
    while (cpu > 0 && !CPU_ISSET(cpu, &set)) --cpu;
    ASSERT_TRUE(CPU_ISSET(cpu, &set)) << "no CPU below 32 was given to the test";
    std::string dir = absolute("run");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    int sip_port = claimed_loopback_port();
    std::ofstream(dir + "/pbx.xml") << quiet_settings("<ip_sip_udp_port>" + std::to_string(sip_port) +
                                                      "</ip_sip_udp_port><out_of_dialog_options>true"
                                                      "</out_of_dialog_options>");
    std::vector<std::string> env{"CALVORN_HTTP_PORT=" + std::to_string(claimed_loopback_port())};
    // The test command's release build is the script's own default.
    std::string build = CALVORN_BUILD_DIR;
    if (build != std::string(CALVORN_SOURCE_DIR) + "/build/release") env.push_back("CALVORN_BUILD_DIR=" + build);
    std::string output = absolute("run.out");
    pid_t pid = spawn({"taskset", "-c", std::to_string(cpu), std::string(CALVORN_SOURCE_DIR) + "/scripts/serve.sh",
                       dir, "--ipv6", "false"},
                      output, env);
    ASSERT_GT(pid, 0);
    struct server_end {
        pid_t pid;
        ~server_end() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } end{pid};

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(sip_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string options = "OPTIONS sip:127.0.0.1:" + std::to_string(sip_port) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;rport;branch=z9hG4bK-run1\r\n"
                                "Max-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=1\r\n"
                                "To: <sip:127.0.0.1>\r\nCall-ID: run-command-1\r\nCSeq: 1 OPTIONS\r\n"
                                "Content-Length: 0\r\n\r\n";
    std::string answer;
    eventually(
        [&] {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
            sendto(fd, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
            return !answer.empty();
        },
        start_limit);
    close(fd);
    ASSERT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << answer << read_text(output);

    char exe[PATH_MAX] = {}, built[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1), 0);
    ASSERT_NE(realpath(CALVORN_BINARY, built), nullptr);
    EXPECT_EQ(std::string(exe), std::string(built));
    EXPECT_NE(read_text(dir + "/pbx.xml").find("<affinity_mask>" + std::to_string(1u << cpu) + "</affinity_mask>"),
              std::string::npos);
    EXPECT_TRUE(eventually([&] { return thread_cpus(pid, "rtp") == std::to_string(cpu); }, 5s))
        << thread_cpus(pid, "rtp");
}

// A direct start without an affinity_mask, under taskset: the RTP thread
// goes to CPU 0 when the process was given it (with another CPU), and
// keeps the CPUs it was given, with a log line, when it was not.
TEST(process, a_direct_start_holds_its_rtp_thread_to_cpus_it_was_given) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int cpu = 31;
    while (cpu > 0 && !CPU_ISSET(cpu, &set)) --cpu;
    ASSERT_GT(cpu, 0) << "no CPU but 0 below 32 was given to the test";
    const std::string other = std::to_string(cpu);
    struct start_case {
        std::string given, rtp;
        bool logged;
    };
    std::vector<start_case> cases{{other, other, true}};
    if (CPU_ISSET(0, &set)) cases.push_back({"0," + other, "0", false});
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string dir = absolute("direct" + std::to_string(&c - cases.data()));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::ofstream(dir + "/pbx.xml") << quiet_settings("<log_event_general>5</log_event_general>");
        const std::string output = dir + ".out";
        pid_t pid = spawn({"taskset", "-c", c.given, CALVORN_BINARY, "--no-daemon", "--dir", dir, "--ipv6", "false"},
                          output);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return thread_cpus(pid, "rtp") == c.rtp; }, start_limit))
            << thread_cpus(pid, "rtp") << read_text(output);
        const std::string kept = "Kept the inherited process affinity " + other + ", which has no CPU 0";
        EXPECT_EQ(eventually([&] { return read_text(output).find(kept) != std::string::npos; }, c.logged ? 5s : 0s),
                  c.logged)
            << read_text(output);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Three extensions, two of whose mailbox PINs do not decipher into text
// (stored here as bytes that are no UTF-8), written with the tables' own
// row files under the directory's settings file.
namespace {
void write_corrupt_extensions(const std::string& dir) {
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    settings_file_name = str("pbx.xml");
    install_db();
    install_system();
    reset_registry_for_test();  // a new settings file, with its own key, as a first start writes it
    init_settings();
    init_tables();
    db_table& extensions = memory_table(table_id::extensions);
    for (const char* pin : {"1234", "\xff\xfe\x80\x81", "\xc3\x28"})
        extensions.set(extensions.new_row(false), str("mb_pin"), str(pin), db_write::notify);
    ASSERT_EQ(chdir(home), 0);
}
}  // namespace

TEST(process, a_database_with_mostly_undecipherable_pins_stops_the_start_with_status_1) {
    std::string dir = fresh_dir("corrupt");
    write_corrupt_extensions(dir);
    std::string output = dir + ".out";
    pid_t pid = start({"--no-daemon", "--dir", dir, "--ipv6", "false"}, output);
    int status = wait_exit(pid, 10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_text(output).find(
                  "Database seems to be corrupt. Run PBX with option --ignore-corrupt to proceed anyway\n"),
              std::string::npos)
        << read_text(output);
}

TEST(process, ignore_corrupt_starts_on_the_same_database) {
    std::string dir = fresh_dir("ignore_corrupt");
    write_corrupt_extensions(dir);
    foreground_server server(dir, {"--ignore-corrupt"});
    EXPECT_TRUE(eventually(
        [&] {
            std::vector<std::string> names = thread_names_by_id(server.pid);
            return std::find(names.begin(), names.end(), "media-file") != names.end();
        },
        start_limit))
        << read_text(server.output);
    EXPECT_TRUE(alive(server.pid));
    EXPECT_EQ(read_text(server.output).find("Database seems to be corrupt"), std::string::npos);
}

namespace {
// A detached supervisor ("--respawn") and its first server, once the server
// has started all its threads; both pids, -1 when that did not happen.
std::pair<pid_t, pid_t> start_supervised(const std::string& name) {
    std::string dir = fresh_dir(name);
    std::string pid_file = absolute(name + ".pid");
    pid_t parent =
        start({"--dir", dir, "--pidfile", pid_file, "--respawn", "--ipv6", "false"}, absolute(name + ".out"));
    if (!WIFEXITED(wait_exit(parent, 5s))) return {-1, -1};
    pid_t supervisor = atoi(read_text(pid_file).c_str());
    pid_t server = -1;
    eventually(
        [&] {
            auto c = children_of(supervisor);
            if (c.empty()) return false;
            server = c.front();
            return thread_names_by_id(server).size() == 7;
        },
        start_limit);
    return {supervisor, server};
}
}  // namespace

// The detaching parent shares the lock on the working directory with its
// child until it ends; the supervisor's first server must not meet that
// lock however slowly the parent writes the pid file.  A FIFO as the pid
// file holds the parent in its open until the test reads it.
TEST(process, a_slow_pid_file_write_leaves_the_lock_to_the_supervised_server) {
    std::string dir = fresh_dir("slow_pid_file");
    std::string pid_file = absolute("slow_pid_file.pid");
    ASSERT_EQ(mkfifo(pid_file.c_str(), 0600), 0);
    pid_t parent = start({"--dir", dir, "--pidfile", pid_file, "--respawn", "--ipv6", "false"},
                         absolute("slow_pid_file.out"));
    // Time for the supervisor to start its server while the parent waits.
    std::this_thread::sleep_for(2s);
    pid_t supervisor = atoi(read_text(pid_file).c_str());
    ASSERT_TRUE(WIFEXITED(wait_exit(parent, 5s)));
    ASSERT_GT(supervisor, 0);
    pid_t server = -1;
    EXPECT_TRUE(eventually(
        [&] {
            auto c = children_of(supervisor);
            if (c.empty()) return false;
            server = c.front();
            return thread_names_by_id(server).size() == 7;
        },
        start_limit))
        << "supervisor " << (process_ended(supervisor) ? "ended" : "runs");
    kill_and_wait(server);
    kill_and_wait(supervisor);
}

// A stop signal to the supervisor stops the server it runs, and then the
// supervisor; SIGHUP stops neither (the server ignores it), so the SIGTERM
// after it still finds the supervisor to pass it on.
TEST(process, stop_signals_to_the_supervisor_reach_the_server) {
    const std::vector<std::vector<int>> cases = {{SIGTERM}, {SIGINT}, {SIGHUP, SIGTERM}};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto [supervisor, server] = start_supervised("supervised" + std::to_string(i));
        ASSERT_GT(supervisor, 0);
        ASSERT_GT(server, 0);
        for (int signal_number : cases[i]) kill(supervisor, signal_number);
        EXPECT_TRUE(eventually([&] { return process_ended(server) && process_ended(supervisor); }, 5s)) << "case " << i;
        kill_and_wait(server);
        kill_and_wait(supervisor);
    }
}

// One server per working directory: a second start there refuses with
// status 1 and says why, and the first one keeps running.
TEST(process, a_second_server_in_the_same_directory_refuses_to_start) {
    std::string dir = fresh_dir("shared");
    foreground_server first(dir, {});
    ASSERT_TRUE(eventually([&] { return thread_names_by_id(first.pid).size() == 7; }, start_limit));
    for (bool detached : {false, true}) {
        std::string output = absolute("second.out");
        std::vector<std::string> args{"--dir", dir, "--ipv6", "false"};
        if (!detached) args.push_back("--no-daemon");
        pid_t second = start(args, output);
        int status = wait_exit(second, start_limit);
        ASSERT_TRUE(WIFEXITED(status)) << detached;
        EXPECT_EQ(WEXITSTATUS(status), 1) << detached;
        EXPECT_NE(read_text(output).find("FATAL: Another server runs in the working directory " + dir),
                  std::string::npos)
            << read_text(output);
    }
    EXPECT_TRUE(alive(first.pid));
}

// The modes of what the server creates do not depend on the mask it
// inherited.
TEST(process, created_files_and_directories_ignore_an_open_umask) {
    std::string dir = fresh_dir("modes");
    mode_t old = umask(0);
    foreground_server server(dir, {});
    umask(old);
    ASSERT_TRUE(eventually([&] { return thread_names_by_id(server.pid).size() == 7; }, start_limit))
        << read_text(server.output);
    auto mode = [&](const std::string& name) {
        struct stat st {};
        return stat((dir + "/" + name).c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    EXPECT_EQ(mode("recordings"), 0750u);
    EXPECT_EQ(mode("recordings/index.txt"), 0640u);
    EXPECT_EQ(mode("calvorn.lock"), 0640u);
    EXPECT_EQ(mode("pbx.xml"), 0600u);
}

// An unusable settings file stops the start before the database is judged,
// and is left as it was.
TEST(process, an_unusable_settings_file_stops_the_start_before_the_corrupt_database_test) {
    std::string dir = fresh_dir("cut_settings");
    write_corrupt_extensions(dir);
    std::string settings = read_text(dir + "/pbx.xml");
    std::string cut = settings.substr(0, settings.size() / 2);
    std::ofstream(dir + "/pbx.xml", std::ios::binary | std::ios::trunc) << cut;
    std::string output = dir + ".out";
    pid_t pid = start({"--no-daemon", "--dir", dir, "--ipv6", "false"}, output);
    int status = wait_exit(pid, start_limit);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out = read_text(output);
    EXPECT_NE(out.find("FATAL: Cannot read initialization file pbx.xml: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Database seems to be corrupt"), std::string::npos) << out;
    EXPECT_EQ(read_text(dir + "/pbx.xml"), cut);
}

namespace {
// The value of a settings file element.
std::string settings_value(const std::string& settings, const std::string& name) {
    size_t at = settings.find("<" + name + ">");
    if (at == std::string::npos) return std::string();
    at += name.size() + 2;
    return settings.substr(at, settings.find('<', at) - at);
}

// Waits for the HTTPS port and the credentials files of a start.
bool credentials_ready(const std::string& dir, int port) {
    return eventually(
        [&] {
            int fd = connect_loopback(port);
            if (fd < 0) return false;
            close(fd);
            return !read_text(dir + "/root_ca.pem").empty() && !read_text(dir + "/admin_password.txt").empty();
        },
        start_limit);
}
}  // namespace

// A fresh working directory gets the administrator's password (mode 0600,
// its MD5 in pw_pass, never in the log) and the root certificate, which
// openssl and curl accept for the localhost certificate the HTTPS port
// presents; a second start leaves both alone.
TEST(process, a_first_start_hands_out_the_administrator_password_and_the_root_certificate) {
    std::string dir = fresh_dir("credentials");
    int port = claimed_loopback_port();
    std::string password_file = dir + "/admin_password.txt";
    std::string root_file = dir + "/root_ca.pem";
    std::string password, root;
    {
        foreground_server server(dir, {"--https-port", std::to_string(port), "--log", "9"});
        ASSERT_TRUE(credentials_ready(dir, port)) << read_text(server.output);
        std::string line = read_text(password_file);
        ASSERT_EQ(line.rfind("admin:", 0), 0u) << line;
        ASSERT_EQ(line.back(), '\n');
        password = line.substr(6, line.size() - 7);
        EXPECT_EQ(password.size(), 16u);
        struct stat st{};
        ASSERT_EQ(stat(password_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(is_super_password_of(settings_value(read_text(dir + "/pbx.xml"), "pw_pass"), password));
        root = read_text(root_file);
        EXPECT_NE(root.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
        EXPECT_TRUE(server.output_has("admin_password.txt", 5s)) << read_text(server.output);
        EXPECT_EQ(read_text(server.output).find(password), std::string::npos);

        std::string p = std::to_string(port);
        int status = -1;
        run_command("timeout 20 openssl s_client -connect 127.0.0.1:" + p +
                        " -servername localhost </dev/null 2>/dev/null | openssl x509 > " + dir + "/served.pem",
                    &status);
        ASSERT_EQ(status, 0);
        std::string verified =
            run_command("openssl verify -CAfile " + root_file + " " + dir + "/served.pem 2>&1", &status);
        EXPECT_EQ(status, 0) << verified;
        std::string answer = run_command("timeout 20 curl -s -o /dev/null -w '%{http_code}' --cacert " + root_file +
                                             " --resolve localhost:" + p + ":127.0.0.1 -u 'admin:" + password +
                                             "' https://localhost:" + p + "/rest/system/nothing",
                                         &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(answer, "404");
    }
    foreground_server again(dir, {"--https-port", std::to_string(port)});
    ASSERT_TRUE(credentials_ready(dir, port)) << read_text(again.output);
    EXPECT_EQ(read_text(password_file), "admin:" + password + "\n");
    EXPECT_EQ(read_text(root_file), root);
    EXPECT_TRUE(is_super_password_of(settings_value(read_text(dir + "/pbx.xml"), "pw_pass"), password));
}
