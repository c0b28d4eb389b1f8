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
// registrations that expired while the server was down.  The runtime
// columns change in memory only: no row file is rewritten for them.
//
// Control half only, inside `load_database`.
#pragma once

void prepare_runtime_state();
