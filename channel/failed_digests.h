// Message 27: the server half's digest gates tell the control half of every
// digest answer that did not prove the password, so that the automatic
// blacklisting counts the guesses of each address over its long window
// (system/blacklist.h).  Control timer thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Items: 4 address bytes (4 or 16), 101 port, 107 list (1 UDP, 2 TCP or
// TLS), 117 description.  A message with address bytes of another length or
// another list is logged and counts nothing.
void ctrl_on_failed_digest(const str& payload);
