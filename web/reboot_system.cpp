// Stand-in for the web interface's own system actions.
#include "web/reboot_system.h"

#include <unistd.h>

#include "core/log.h"
#include "system/host_control.h"
#include "system/location_scope.h"

void reboot_system() {
    write_restart_reason("reboot");
    // Comes after the restart reason is written, so that the flush covers it too before the host
    // goes down.
    sync();
    log_message(log_category::general, 0, "The PBX will be rebooted in 10 seconds...");
    host_wait_seconds(10);
    if (!host_reboot()) log_message(log_category::general, 0, "Reboot failed");
}
