// Runs each test as if it had the process to itself.  CTest runs each case
// in a process of its own; a whole test program run at once gives every case
// the same start: a fresh temporary working directory (so files a test
// writes, "mutex.txt", "pbx.xml", table folders, never meet another test's),
// and, once the case before it has ended, the network namespace the program
// started in (a case may enter one of its own), the kernel's clocks (a case
// may move them by hand, tests/hand_clock.h), a quiet, empty log and locking
// off, as a process has it until its threads start (a test that starts
// threads joins them), and the loopback ports the case claimed given back
// (tests/loopback_ports.h).  The timer queues are left alone: the owners of the
// timers (queues, ports, fixtures of a suite) keep their own state.
// A crash is reported with the case's last step (tests/crash_report.h).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "tests/case_step.h"
#include "tests/crash_report.h"
#include "tests/hand_clock.h"
#include "tests/loopback_ports.h"

namespace {

// The threads of the process now.
int thread_count() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// A tree of more entries than this is removed by an rm of its own, which
// nobody waits for: a restore of 8 000 extensions leaves 48 000 row files,
// whose removal took minutes on a busy disk while the case's process, and
// a test that runs alone after it, waited.
constexpr int removed_in_process = 2000;

bool larger_than(const std::string& dir, int entries) {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (++n > entries) return true;
    return false;
}

// Moves the tree to `aside` (out of a folder that may be removed next) and
// starts an rm of it at the lowest priority, its output to /dev/null and no
// descriptor of ours open in it; false when that could not be done.
bool remove_tree_later(const std::string& dir, const std::string& aside) {
    if (rename(dir.c_str(), aside.c_str()) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const char* argv[] = {"nice", "-n", "19", "rm", "-rf", "--", aside.c_str(), nullptr};
    pid_t pid;
    const bool started =
        posix_spawnp(&pid, "nice", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) rename(aside.c_str(), dir.c_str());
    return started;
}

// In the process (a shell and rm for each of the thousands of cases cost
// more than many a case itself), unless the tree is that large.
void remove_tree(const std::string& dir, const std::string& aside) {
    if (larger_than(dir, removed_in_process) && remove_tree_later(dir, aside)) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) fprintf(stderr, "could not remove %s: %s\n", dir.c_str(), ec.message().c_str());
}

class fresh_start_per_test : public testing::EmptyTestEventListener {
public:
    explicit fresh_start_per_test(std::string base)
        : base_(std::move(base)), network_(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {}

    void OnTestStart(const testing::TestInfo& info) override {
        crash_report_case(info.test_suite_name(), info.name());
        case_step("set up");
        std::string dir = base_ + "/case-XXXXXX";
        if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
            perror("temporary working directory of the test");
            abort();
        }
        current_ = dir;
        claims_ = loopback_claim_files().size();
    }
    // After the test's own tear-down, so that what a test suite sets up
    // once for its cases stays.
    void OnTestEnd(const testing::TestInfo&) override {
        release_loopback_claims(claims_);                  // a suite's own claims stay
        if (network_ >= 0) setns(network_, CLONE_NEWNET);  // without the right to, nothing was entered
        scheduler_clock = CLOCK_MONOTONIC;
        hand_wall_ms = 0;
        case_step("torn down");
        // A case whose threads outlive it (locking switched on) leaves the
        // locking and the log as they are: those threads still use them.
        // Once they have all ended the next case starts with locking off,
        // as a process does.
        if (!locking_disabled && thread_count() == 1) locking_disabled = true;
        if (locking_disabled) {
            logging_active = false;
            for (int c = 0; c < log_category_count; ++c) set_log_level(static_cast<log_category>(c), str("0"));
            set_log_length(0);
            set_log_duration(str(), false);
            clear_log();
        }
        if (chdir(base_.c_str()) != 0) perror("temporary working directory");
        remove_tree(current_, base_ + "-" + current_.substr(current_.rfind('/') + 1));
    }

private:
    std::string base_;
    int network_;
    std::string current_;
    size_t claims_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    install_crash_report();
    testing::InitGoogleTest(&argc, argv);
    char dir[] = "/tmp/calvorn-test-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("temporary working directory");
        return 1;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new fresh_start_per_test(dir));
    int rc = RUN_ALL_TESTS();
    remove_tree(dir, std::string(dir) + "-removing");
    return rc;
}
