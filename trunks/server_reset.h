// The reset of the whole server half (command 49), which the control half
// sends when it restarts the system inside the process after a
// configuration restore.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include "core/str.h"

// Empties the registrar and its index, hangs up and releases every call
// port in ascending order, empties the Call-ID map, the device
// subscriptions, the conference mixers, the pending transactions and the
// trunks.
void soap_reset(const str& payload);
