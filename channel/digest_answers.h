// Messages 27 and 28: the server half's digest gates tell the control half
// how the digest answers of a source went, for the automatic blacklisting
// (system/blacklist.h).  An answer that did not prove the password is a
// failed authentication of its address (one attempt, weight 16) and a guess
// over the long window; one that proved it shows
// that the address holds a caller of ours, whose challenged first tries are
// no failures, so the address's failure count is dropped.  Control timer
// thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Items: 4 address bytes (4 or 16), 101 port, 107 list (1 UDP, 2 TCP or
// TLS), 117 description.  A message with address bytes of another length or
// another list is logged and counts nothing.
void ctrl_on_failed_digest(const str& payload);
// Items: 4 address bytes (4 or 16), 101 port.  A message with address bytes
// of another length is logged and drops nothing.
void ctrl_on_proven_digest(const str& payload);
