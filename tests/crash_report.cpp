// The crash report of the test processes (see crash_report.h).  The
// handler makes only the calls a signal handler may make: write, the
// unwinder of backtrace (loaded at the start, so that its first use does not
// allocate), fork, execve and waitpid for addr2line, whose arguments are
// laid out in fixed buffers.
#include "tests/crash_report.h"

#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "tests/case_step.h"

namespace {

// "suite.name" of the running case.
char running_case[case_step_size] = "(before the first case)";

void write_text(const char* text) {
    size_t left = strnlen(text, case_step_size);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// The program's file and where its code lies, found at the start.
char program_path[4096] = "";
uintptr_t program_base = 0, program_end = 0;

int note_program(dl_phdr_info* info, size_t, void*) {
    program_base = info->dlpi_addr;  // 0 for a program linked at fixed addresses
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            program_end = std::max<uintptr_t>(
                program_end, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
    return 1;  // the first object is the program; the libraries are not needed
}

constexpr int most_frames = 64;

// Runs addr2line on the frames of the program's own code, its output to
// standard error: their functions, inlined ones too, and lines.
void name_frames(void* const* frames, int count) {
    static char addresses[most_frames][2 + 16 + 1];
    static const char* argv[8 + most_frames];
    int n = 0;
    for (const char* word : {"addr2line", "-C", "-f", "-i", "-p", "-e"}) argv[n++] = word;
    argv[n++] = program_path;
    const int fixed = n;
    for (int i = 0; i < count; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(frames[i]);
        if (at <= program_base || at >= program_end) continue;
        // A return address is the instruction after the call.
        uintptr_t offset = at - 1 - program_base;
        char* text = addresses[n - fixed];
        int digits = 0;
        for (uintptr_t v = offset; v != 0 || digits == 0; v >>= 4) ++digits;
        text[0] = '0';
        text[1] = 'x';
        for (int d = digits - 1; d >= 0; --d, offset >>= 4) text[2 + d] = "0123456789abcdef"[offset & 15];
        text[2 + digits] = '\0';
        argv[n++] = text;
    }
    argv[n] = nullptr;
    if (n == fixed || program_path[0] == '\0') return;
    const pid_t child = fork();
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execve("/usr/bin/addr2line", const_cast<char* const*>(argv), environ);
        _exit(127);
    }
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction handler_before[NSIG];

// Prints what the case was doing, once even when several threads crash
// (the others wait for the report, 20 s at most, before they end the
// process), then hands the signal to the handler that was there before: a
// fault returns and faults again into it, a signal that was sent is raised
// again and arrives once this handler has returned.
void report_crash(int signal, siginfo_t* info, void*) {
    static std::atomic<bool> reporting{false}, reported{false};
    if (reporting.exchange(true)) {
        const timespec tenth{0, 100000000};
        for (int n = 0; n < 200 && !reported; ++n) nanosleep(&tenth, nullptr);
    } else {
        const char* name = sigabbrev_np(signal);
        write_text("\n*** The test process got SIG");
        write_text(name ? name : "?");
        write_text(" in the case ");
        write_text(running_case);
        write_text("\n*** The case's last step: ");
        write_text(case_step_text);
        write_text("\n*** This thread's last step: ");
        write_text(thread_step_text);
        write_text("\n*** Backtrace:\n");
        void* frames[most_frames];
        const int count = backtrace(frames, most_frames);
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
        write_text("*** Its frames in the program:\n");
        name_frames(frames, count);
        reported = true;
    }
    sigaction(signal, &handler_before[signal], nullptr);
    if (info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

// An exception that leaves a thread's function (or a noexcept one) ends the
// process through here: its type and text first, then the abort's report.
[[noreturn]] void report_uncaught() {
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            fprintf(stderr, "\n*** Uncaught exception %s: %s\n", typeid(x).name(), x.what());
        } catch (...) {
            fprintf(stderr, "\n*** Uncaught exception of an unknown type\n");
        }
    }
    abort();
}

}  // namespace

void install_crash_report() {
    // A stack of its own for the handler, so that a stack overflow of the
    // main thread is reported too (a sanitizer may have given one already).
    static char handler_stack[1 << 16];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own{};
        own.ss_sp = handler_stack;
        own.ss_size = sizeof handler_stack;
        sigaltstack(&own, nullptr);
    }
    const ssize_t length = readlink("/proc/self/exe", program_path, sizeof program_path - 1);
    program_path[length > 0 ? length : 0] = '\0';
    dl_iterate_phdr(note_program, nullptr);
    void* warm[1];
    backtrace(warm, 1);
    for (int signal : crash_signals) {
        struct sigaction a {};
        a.sa_sigaction = report_crash;
        a.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&a.sa_mask);
        sigaction(signal, &a, &handler_before[signal]);
    }
    std::set_terminate(report_uncaught);
}

void crash_report_case(const char* suite, const char* name) {
    snprintf(running_case, sizeof running_case, "%s.%s", suite, name);
}
