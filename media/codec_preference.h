// The channel commands that set a call port's codec preference and ask it
// to renegotiate its call's media (the work is call_port::set_codecs and
// call_port::send_reinvite, codec_preference.cpp).  Server timer thread,
// holding srv_run_mutex.
#pragma once

#include "core/str.h"

// Command 63: items 19 port, 27 codec list, 28 lock flag ("true" in any
// case), 29 count limit (256 when absent), 47 DTMF mode.
void soap_set_codecs(const str& payload);
// Command 57: items 19 port, 17 caller-ID.  A caller-ID is stored first;
// then, when the call and its one connected call are answered, the
// connected port's codecs lead and the media is renegotiated.
void soap_send_reinvite(const str& payload);
