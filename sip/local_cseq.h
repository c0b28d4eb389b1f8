// The local CSeq numbers of the dialogs the server half sends requests in,
// as far as the call port table needs them (register a dialog when its port
// is allocated, drop it when the port is released).
//
// Stand-in for the numbering of requests in the SIP sending code.
//
// One process-wide table, used by the server half under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Registers the dialog under "Call-ID tag" (the Call-ID alone for an empty
// tag): a new key starts at a random number below 32768; a key already
// present keeps its numbers.
void add_local_cseq(const str& call_id, const str& tag);
// Removes the key, if present.
void remove_local_cseq(const str& call_id, const str& tag);
// The number the dialog's next new request would get; 0 when the key is
// absent.
int32_t peek_local_cseq(const str& call_id, const str& tag);
