// Message 3: the server half names an address (with its port) that the
// control half's access filter is to let in, for each address of a trunk it
// trusts.  Control timer thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Items: 4 address bytes (4 or 16), 139 prefix length over address and
// port (48 or 144 for one address with its port), 101 port, 107 list (1
// UDP, 2 TCP, 3 HTTP), 48 seconds (absent: no expiry), 117 comment.
// Whitelists the address in that list.  A message with address bytes of
// another length or a list outside 1 to 3 is logged and changes nothing:
// only the administrator edits the manual list.
void ctrl_on_trust_address(const str& payload);
