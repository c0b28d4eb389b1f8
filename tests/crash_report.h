// The report of a test process's crash, installed by tests/test_main.cpp
// before the first case: a fault, an abort or an exception that leaves a
// thread of the test prints the case, the case's last step and the
// crashing thread's own (tests/case_step.h), and the backtrace with the
// names and lines of the program's frames (addr2line).  Then the process
// ends as the crash would have ended it: the handler that was there before
// (a sanitizer's) reports it as well, and the signal still ends the process
// and leaves its core.  A crash leaves no gtest output behind it; a case
// that waits minutes on peers may crash anywhere in them.
#pragma once

// Installs the handlers (once, in main, before any thread starts).
void install_crash_report();
// The case that runs from now on.
void crash_report_case(const char* suite, const char* name);
