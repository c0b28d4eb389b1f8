// The restart inside the process after a configuration restore: no call
// survives it (the call and leg tables are emptied and the server half is
// reset), the failover file and the whole database are loaded again, the
// web, TFTP and SIP ports are opened as the reloaded settings name them,
// and the administrators get the "Restart" notice.
//
// Hazards: control half, under `ctrl_run_mutex`.
#pragma once

struct system_restart_services {
    // Tells the server half to drop its calls, registrations and trunks.
    void (*post_server_reset)() = nullptr;
};
// Filled once at start-up by the message channel.
system_restart_services& system_restart_services_to_install();

void system_restart();
