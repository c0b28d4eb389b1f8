/*
 * Sends reboot, waiting and exit through the function pointers in actions, which callers of
 * host_actions_to_install fill in. An empty pointer means a logged refusal for the reboot and a
 * built-in default for the other two.
 */
#include "system/host_control.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <cstdio>

#include "core/file.h"
#include "core/later_syncs.h"
#include "core/log.h"

namespace {
host_actions actions;

void log_refused(const char* what) { log_message(log_category::general, 1, what); }
}  // namespace

host_actions& host_actions_to_install() { return actions; }

bool host_reboot() {
    if (!actions.reboot) {
        log_refused("Host reboot requested, but this process does not reboot its host");
        return false;
    }
    sync_left_files();
    return actions.reboot();
}

void host_wait_seconds(int32_t seconds) {
    if (actions.wait_seconds) {
        actions.wait_seconds(seconds);
        return;
    }
    // sleep returns the seconds left when a signal cuts it short, so the loop goes on with the
    // rest; a negative count does not wait.
    for (unsigned left = seconds > 0 ? static_cast<unsigned>(seconds) : 0; left > 0;) left = sleep(left);
}

void host_exit(int status) {
    // Files of a write batch, and the syncs left for later, go before the
    // process.
    sync_left_files();
    if (actions.exit_process) {
        actions.exit_process(status);
        return;
    }
    exit_now(status);
}

bool host_reboot_now() {
    sync();
    return reboot(RB_AUTOBOOT) == 0;
}

void exit_now(int status) {
    logging_active = false;
    // _exit does not flush the stdio buffers itself.
    fflush(nullptr);
    _exit(status);
}
