// The one seam through which the system changes its host and ends itself:
// rebooting the host, waiting whole seconds with the control half held,
// and ending the process.
//
// Nothing that changes the host is installed by default, so a process whose
// settings never ask for a host change (and every test) leaves the host
// alone: without an installed action the calls log what was asked and
// return false.  The start-up installs the actions that do the work
// (`host_reboot_now` for the automatic reboot); tests install recorders in
// their place.  Waiting and ending the process work without installation
// (sleep, and `exit_now`), and tests replace them the same way, so that no
// test sleeps or ends.
#pragma once

#include <cstdint>

#include "core/str.h"

struct host_actions {
    bool (*reboot)() = nullptr;
    // Blocks the calling thread for whole seconds.
    void (*wait_seconds)(int32_t seconds) = nullptr;
    // Ends the process with the status; returns only when a test replaced
    // it.
    void (*exit_process)(int status) = nullptr;
};
host_actions& host_actions_to_install();

// True when the installed action ran and reported success.  Both stops
// first write what write batches hold and sync what waits
// (core/later_syncs.h `sync_left_files`).
bool host_reboot();
// The installed wait, else sleep.
void host_wait_seconds(int32_t seconds);
// The installed exit, else `exit_now`.
void host_exit(int status);

// The real actions.  `host_reboot_now` flushes the file systems and reboots
// (false when the system refuses).  `exit_now` ends the process at once:
// logging off, standard streams flushed, no exit handlers and no static
// destructors, which would race the threads that are never joined.
bool host_reboot_now();
[[noreturn]] void exit_now(int status);
