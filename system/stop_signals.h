// The stop by a signal: SIGTERM and SIGINT end the server as they always
// did, by the same signal with its default action (so that whoever sent it,
// the supervisor of "--respawn" among them, sees it take effect), but only
// after the control loop has logged the stop ("Stopping on SIGTERM", then
// "Stopped on SIGTERM" once everything is written, both written out before
// the end), stored what the next start takes over (the phones' bindings and
// the clocks that carry its times, system/runtime_state.h), written the
// restart reason ("reboot.txt", the signal's name) and synced what waits
// (core/later_syncs.h `sync_left_files`).
//
// The handler only notes the signal and wakes the control loop through a
// pipe, whose read end the loop polls as its first source; the loop then
// writes under ctrl_run_mutex and ends the process.  A second signal of the
// same kind ends the process at once (the handler is reset when it runs), so
// a loop that does not come round cannot keep the process alive.  Until
// `install_stop_signals` runs (the start-up, before the loop), the signals
// end the process at once as before.
#pragma once

// Installs the handler of SIGTERM and SIGINT and opens the wake-up pipe;
// once, when the control loop is about to run.
void install_stop_signals();
// The read end of the wake-up pipe; -1 before `install_stop_signals`.
int stop_signal_fd();
// For the control loop when that descriptor is readable, under
// ctrl_run_mutex: writes what waits and ends the process by the signal.
void stop_after_signal();
