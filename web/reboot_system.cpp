// Stand-in: the host reboot of the web interface as the automatic reboot
// needs it: the reason "reboot" for the next start, the file systems
// flushed, the announcement, 10 s, then the reboot through the host seam;
// "Reboot failed" when the seam refuses.  The web interface's own system
// actions replace it.
#include "web/reboot_system.h"

#include <unistd.h>

#include "core/log.h"
#include "system/host_control.h"
#include "system/location_scope.h"

namespace {
void log_reboot(const char* text) {
    if (log_enabled(log_category::general, 0)) log_add_message_global(log_category::general, 0, 0, str(text), str());
}
}  // namespace

void reboot_system() {
    write_restart_reason("reboot");
    sync();
    log_reboot("The PBX will be rebooted in 10 seconds...");
    host_wait_seconds(10);
    if (!host_reboot()) log_reboot("Reboot failed");
}
