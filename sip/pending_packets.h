// The client transactions of the server half as the call port table and
// the receive path need them.
//
// Stand-in for the transaction table of the SIP sending code.
// No transaction exists yet, so nothing is ever a repetition.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/sip_message.h"

// Disarms the retransmission and time-out timers of every pending
// transaction of the Call-ID sent by the port and removes them.  The
// caller holds srv_run_mutex.
void cancel_port_transactions(const str& call_id, int32_t port);
// True when the received message repeats a transaction already handled (the
// answer or ACK due is resent by the table itself).  Holding srv_run_mutex.
bool message_repetition(sip_message& message, const str& transport);
