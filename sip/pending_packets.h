// The client transactions of the server half as the call port table needs
// them.
//
// Stand-in for the transaction table of the SIP sending code.
// No transaction exists yet.
#pragma once

#include <cstdint>

#include "core/str.h"

// Disarms the retransmission and time-out timers of every pending
// transaction of the Call-ID sent by the port and removes them.  The
// caller holds srv_run_mutex.
void cancel_port_transactions(const str& call_id, int32_t port);
