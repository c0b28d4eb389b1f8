// Rebooting the host from the web interface, the daily maintenance and the
// call handling: the reason "reboot" for the next start ("reboot.txt"),
// the file systems flushed, the announcement, 10 s in which the control
// half stands still (its lock stays held, so no request, call routing or
// timer of the control half runs while the server half goes on), then the
// reboot through the host seam.
//
// Runs on the thread that holds ctrl_run_mutex and returns only when the
// reboot failed ("Reboot failed"; the process goes on and "reboot.txt"
// stays for the next start to report).
#pragma once

void reboot_system();
