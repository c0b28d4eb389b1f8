// Inbound request and response processing: where the receive path hands
// every request (`travel_forward`) and every response (`travel_backward`).
//
// Stand-in for the inbound request and response processing of the SIP stack.
// A message is noted in the SIP log at level 9 and goes no further.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include "sip/sip_message.h"

void travel_forward(sip_message& message);
void travel_backward(sip_message& message);
