// The server commands of the fax on a call port: the start of a fax (T.38
// or the audio receiver) and the pages of an outgoing fax.  Item 19 names
// the port (lookup_index); a reference that names no port in use ends the
// command.
#pragma once

#include "core/str.h"

void ssoap_start_t38(const str& payload);
void soap_add_fax_page(const str& payload);
