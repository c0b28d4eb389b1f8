// The command line read in-process: values, switches and the supervisor's
// argument list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "system/location_scope.h"
#include "system/process.h"
#include "tests/test_util.h"

namespace {

// The process-wide values the reading sets, given back at the end of the
// case: later cases of the process run with the defaults.
struct kept_process_values {
    // The initialisers copy the globals when the object is built, so it must be declared before
    // the first parse of a case. A further global set by the reading needs a field here and a line
    // in the destructor.
    str program = program_path, settings = settings_file_name, server_dir = server_instance_dir;
    bool corrupt_check = corrupt_database_check;
    int32_t profiling = profiling_threshold;
    int64_t memory = location_memory_threshold.load();
    int32_t time = location_time_threshold.load();
    bool log_switch = location_log_switch.load();
    // Runs on each way out of a case, including the early return of a failed ASSERT.
    ~kept_process_values() {
        program_path = program;
        settings_file_name = settings;
        server_instance_dir = server_dir;
        corrupt_database_check = corrupt_check;
        profiling_threshold = profiling;
        location_memory_threshold = memory;
        location_time_threshold = time;
        location_log_switch = log_switch;
    }
};

// Takes the words by value because argv needs writable characters. The program name is inserted
// before any pointer is taken, as a later insertion could move the strings and leave the pointers
// dangling.
parse_result parse(std::vector<std::string> words, command_line& out, str& bad) {
    words.insert(words.begin(), "calvorn");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // The closing null pointer follows the convention of main and is not part of the count passed
    // on.
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(words.size()), argv.data(), out, bad);
}
}  // namespace

TEST(command_line, values_and_switches) {
    const kept_process_values kept;
    command_line c;
    str bad;
    // The lone "--" does not end the reading: the words after it still take effect, as the log
    // level 3 shows. TRUE and True both switch on, so the case of the value does not matter, while
    // "yes" leaves ipv4 off.
    ASSERT_EQ(parse({"--http-port", "8080", "--serverdir", "/srv/a", "--ipv6", "TRUE", "--ipv4", "yes", "--log-memory",
                     "2", "--log-time", "150", "--log-location", "True", "--", "--log", "3", "--no-daemon",
                     "--respawn", "--ignore-corrupt", "--config", "other.xml", "--pidfile", "p"},
                    c, bad),
              parse_result::run);
    EXPECT_EQ(c.http_port, 8080);
    // The slash at the end is added by the reading.
    EXPECT_EQ(text(server_instance_dir), "/srv/a/");
    EXPECT_TRUE(c.ipv6);
    EXPECT_FALSE(c.ipv4);
    // The value is given in units of 1024, so 2 becomes 2048; the time below is stored as given.
    EXPECT_EQ(location_memory_threshold.load(), 2048);
    EXPECT_EQ(location_time_threshold.load(), 150);
    EXPECT_TRUE(location_log_switch.load());
    EXPECT_EQ(c.log_level, 3);
    EXPECT_FALSE(c.daemon);
    EXPECT_TRUE(c.respawn);
    EXPECT_FALSE(corrupt_database_check);
    EXPECT_EQ(text(settings_file_name), "other.xml");
    EXPECT_EQ(text(c.pid_file), "p");
    EXPECT_EQ(text(program_path), "calvorn");
}

TEST(command_line, a_server_directory_that_ends_with_a_slash_keeps_one) {
    const kept_process_values kept;
    command_line c;
    str bad;
    ASSERT_EQ(parse({"--serverdir", "/srv/b/"}, c, bad), parse_result::run);
    EXPECT_EQ(text(server_instance_dir), "/srv/b/");
}

TEST(command_line, dir_changes_the_directory_where_it_stands) {
    const kept_process_values kept;
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    ASSERT_EQ(mkdir("sub", 0755), 0);
    command_line c;
    str bad;
    // Each --dir is applied as it is read: into sub, then back up to the start. Applying only the
    // last one would end in the parent of the start directory.
    ASSERT_EQ(parse({"--dir", "sub", "--dir", ".."}, c, bad), parse_result::run);
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_EQ(std::string(after), std::string(before));
    ASSERT_EQ(parse({"--dir", "sub", "--no-daemon"}, c, bad), parse_result::run);
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_EQ(std::string(after), std::string(before) + "/sub");
}

// A directory that cannot be changed to ends the reading where it stands,
// with the directory and the reason.
TEST(command_line, a_missing_dir_ends_the_reading) {
    const kept_process_values kept;
    command_line c;
    str bad;
    ASSERT_EQ(parse({"--dir", "missing", "--http-port", "81"}, c, bad), parse_result::bad_dir);
    EXPECT_EQ(text(bad), "missing");
    EXPECT_EQ(c.dir_error, ENOENT);
    // The port stands after the failed directory, so it was never read and keeps its 0.
    EXPECT_EQ(c.http_port, 0);
}

TEST(command_line, version_and_bad_words_stop_the_reading) {
    const kept_process_values kept;
    command_line c;
    str bad;
    // The unknown word behind --version would give bad_word if the reading went on.
    EXPECT_EQ(parse({"--version", "--bogus"}, c, bad), parse_result::version);
    EXPECT_EQ(parse({"--help", "--bogus"}, c, bad), parse_result::help);
    EXPECT_EQ(parse({"--no-daemon", "--ldap-port"}, c, bad), parse_result::bad_word);
    EXPECT_EQ(text(bad), "--ldap-port");
    // Option names are compared with their case, unlike the values of --ipv6 and --log-location.
    EXPECT_EQ(parse({"--No-Daemon"}, c, bad), parse_result::bad_word);
    EXPECT_EQ(text(bad), "--No-Daemon");
}

TEST(command_line, the_supervisor_children_get_no_daemon_once_at_the_end) {
    // One --no-daemon stands before --respawn and one at the end. Both go and a single one is
    // appended; --respawn goes too, since a child that kept it would be told to supervise in turn.
    std::vector<std::string> words = {"/usr/bin/calvorn", "--no-daemon", "--respawn", "--dir", "d", "--no-daemon"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::vector<str> args = respawn_arguments(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> got;
    for (const str& a : args) got.push_back(text(a));
    EXPECT_EQ(got, (std::vector<std::string>{"/usr/bin/calvorn", "--dir", "d", "--no-daemon"}));
}

TEST(command_line, a_bare_program_name_runs_the_program_of_proc_self_exe) {
    char target[4096] = {};
    // readlink adds no terminating zero, so the length it returns marks the end of the path.
    ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(text(respawn_program("calvorn")), std::string(target, static_cast<size_t>(n)));
    EXPECT_EQ(text(respawn_program("/opt/calvorn")), "/opt/calvorn");
}

TEST(command_line, the_usage_text_ends_every_line_with_cr_lf) {
    std::string usage = text(usage_text());
    EXPECT_EQ(usage.rfind("usage: calvorn\r\n", 0), 0u);
    size_t lines = 0;
    // Steps over both characters of a pair before searching on. The count below has to change with
    // each line added to or removed from the usage text.
    for (size_t at = usage.find("\r\n"); at != std::string::npos; at = usage.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 26u);
    EXPECT_EQ(usage.find('\n'), usage.find("\r\n") + 1);
}

// A run that fails its start (3) or whose stored data refuses it (1) is not
// restarted: the supervisor ends with the same status at once instead of
// starting it again every five seconds.
TEST(command_line, the_supervisor_does_not_restart_a_failed_start) {
    for (int code : {exit_fatal_start, exit_start_refused}) {
        // The loop runs in a forked process, because it ends its own process with the child's
        // status and the test has to observe that from outside.
        pid_t supervisor = fork();
        ASSERT_GE(supervisor, 0);
        if (supervisor == 0) {
            // The child runs "sh -c 'exit N' --no-daemon".
            std::string script = "exit " + std::to_string(code);
            // With -c, the shell takes the word after the script as its $0, so the appended
            // --no-daemon does not disturb the exit.
            std::vector<std::string> words = {"/bin/sh", "-c", script};
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            respawn_loop(3, argv.data());
            _exit(99);  // only when the program could not be executed
        }
        int status = 0;
        pid_t ended = 0;
        // 300 rounds of 10 ms wait about 3 seconds, less than the five-second pause before a
        // restart, so a supervisor that means to restart is still running when the loop gives up.
        for (int i = 0; i < 300 && ended == 0; ++i) {
            ended = waitpid(supervisor, &status, WNOHANG);
            if (ended == 0) usleep(10000);
        }
        if (ended == 0) {
            kill(supervisor, SIGKILL);
            // Collects the killed process, so that no zombie is left for the rest of the run.
            waitpid(supervisor, &status, 0);
            FAIL() << "the supervisor restarted a failed start with status " << code;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), code);
    }
}
