// Inbound REGISTER and SUBSCRIBE requests, after transport authentication
// and tagging.
//
// Stand-in for the inbound registrations and subscriptions.
// Every such request is answered 501 "Not Implemented".
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include "sip/sip_message.h"

void forward_registration(sip_message& request);
