// The test harness's report of a crash (tests/test_main.cpp): a test
// process that faults, aborts or lets an exception leave a thread prints the
// case, the case's last step, the crashing thread's own last step
// (tests/case_step.h) and a backtrace, and still ends as the crash would
// have ended it.  Each case crashes in a child process of its own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "tests/case_step.h"
#include "tests/run_command.h"
#include "tests/test_thread.h"

namespace {

// Both the address and the store are volatile: g++ -O2 dropped a volatile
// store through a pointer it knew to be null, and the case lived.
[[gnu::noinline]] void fault_here() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

TEST(crash_report, a_fault_names_the_case_its_step_and_the_backtrace) {
    EXPECT_DEATH(
        {
            case_step("reading the far end's answer");
            fault_here();
        },
        "The test process got SIGSEGV in the case "
        "crash_report.a_fault_names_the_case_its_step_and_the_backtrace\n"
        "\\*\\*\\* The case's last step: reading the far end's answer\n"
        "\\*\\*\\* This thread's last step: reading the far end's answer\n"
        "\\*\\*\\* Backtrace:\n.*fault_here");
}

// A thread's own step is the command it waits for, beside the case's step.
TEST(crash_report, a_thread_names_its_own_step) {
    EXPECT_DEATH(
        {
            case_step("probing while the floods run");
            test_thread([] {
                run_command("true");
                fault_here();
            }).join();
        },
        "The case's last step: probing while the floods run\n"
        "\\*\\*\\* This thread's last step: waiting for the command: true\n");
}

// An exception that leaves a thread's function ends the process: its type
// and text come first, then the report of the abort.
TEST(crash_report, an_exception_leaving_a_thread_tells_its_text) {
    EXPECT_DEATH(
        {
            case_step("reading a probe's figure");
            test_thread([] { throw std::invalid_argument("stod"); }).join();
        },
        "Uncaught exception .*invalid_argument.*: stod\n.*The test process got SIGABRT in the case "
        "crash_report.an_exception_leaving_a_thread_tells_its_text\n"
        "\\*\\*\\* The case's last step: reading a probe's figure");
}
