// The state that only exists while the process runs, prepared from the
// stored tables after every database load.
//
// Some stored columns describe the running process: a registration's expiry
// on the scheduler clock ("date", which restarts with the process), the
// presence columns of extensions ("avail", "extts") and the trunks'
// registration "status".  Other state lives only in memory: the index of
// registrations ("regidx"), the map from e-mail addresses to accounts, the
// presence watch lists, the do-not-disturb expiry timers and the IP access
// filter.  `prepare_runtime_state` rebuilds all of it; it deletes the
// registrations that expired while the server was down and those of
// browsers and apps (Call-ID "wrtc-": a binding of a WebSocket, which the
// stop closed), and trusts the source of every binding it keeps for as
// long as the binding lasts (as the registration did).  The runtime
// columns change in memory only: no row file is rewritten for them.
//
// `store_runtime_state` is its counterpart for a stop that a start follows
// (the stop by a signal): every binding but a WebSocket's gets its
// wall-clock expiry ("ad", from "date" on this process's clock) and its
// row file, which otherwise only the setting save_registration writes at
// every REGISTER, so that the next start keeps every binding that has not
// expired and calls reach those phones at once.
//
// Control half only: `prepare_runtime_state` inside `load_database`,
// `store_runtime_state` under ctrl_run_mutex.
#pragma once

void prepare_runtime_state();
void store_runtime_state();
