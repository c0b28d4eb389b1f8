#include "system/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "core/file.h"
#include "core/later_syncs.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "system/location_scope.h"
#include "system/runtime_state.h"
#include "system/system_notice.h"

namespace {
// The log's last lines may wait for a slow disk this long; the signal
// ends the process after that all the same.
constexpr uint32_t stop_log_wait_ms = 2000;
int wake_pipe[2] = {-1, -1};
std::atomic<int> received{0};

// Async-signal-safe: a store and a write.
void note_stop_signal(int signal_number) {
    received.store(signal_number);
    char byte = 1;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
}
}  // namespace

void install_stop_signals() {
    if (wake_pipe[0] >= 0) return;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log_message(log_category::general, 1, "No pipe for the stop signals: they end the process at once");
        wake_pipe[0] = wake_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int stop_signal_fd() { return wake_pipe[0]; }

void stop_after_signal() {
    ctrl_run_mutex.must_own("stop_after_signal", 1);
    char bytes[16];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    int signal_number = received.load();
    if (signal_number == 0) return;
    const char* name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    log_message(log_category::general, 1, "Stopping on %s", format_arg_cstr(name));
    // Before the rows are written: a queued e-mail is one of them.
    send_stop_notice();
    store_runtime_state();
    write_signal_restart_reason(name);
    sync_left_files();
    log_message(log_category::general, 1, "Stopped on %s", format_arg_cstr(name));
    log_drain(stop_log_wait_ms);
    logging_active = false;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}
