// Inbound calls: the admission of a new INVITE and the hand-off of every
// request of a call port's dialog to that port.
//
// Stand-in for call admission and the call-port hand-off.
// A new INVITE is refused and a request of a dialog answered, both with
// 501 "Not Implemented".
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include "core/str.h"
#include "sip/sip_message.h"

// Admits a new INVITE, `trunk` being the trunk that sent it back to this
// system ("lo" for the loopback trunk; empty otherwise).  True when the
// INVITE was refused (answered); false when it got a call port in its
// `port_index` and goes on to that port.
bool admit_invite(sip_message& request, const str& trunk);
// Hands a request of the dialog of the call port `port_index` to the port.
void forward_to_call_port(sip_message& request);
