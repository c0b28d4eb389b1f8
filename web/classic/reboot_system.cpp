// The host reboot (see the header).
#include "web/classic/reboot_system.h"

#include <unistd.h>

#include "core/log.h"
#include "core/named_mutex.h"
#include "system/host_control.h"
#include "system/location_scope.h"

// Records the restart reason, flushes the file systems, waits 10 seconds and then asks the host to
// reboot. The reason is written before sync() so that the flush covers it too.
void reboot_system() {
    ctrl_run_mutex.must_own("reboot_system", 1);
    write_restart_reason("reboot");
    sync();
    log_message(log_category::general, 1, "The PBX will be rebooted in 10 seconds...");
    log_message(log_category::general, 1, "Writing all the unsaved data to the disk....");
    host_wait_seconds(10);
    if (!host_reboot()) log_message(log_category::general, 1, "Reboot failed");
}
