// The CSeq numbers of the requests the server half sends in dialogs of its
// own (a call port's dialog, the NOTIFYs to a registered contact, a trunk's
// registration).  The sending code asks for the number of every request, so
// the code that builds a request never counts (RFC 3261 section 12.2.1.1):
// numbers grow by one per new request of a dialog, an ACK and a CANCEL take
// the number of the INVITE they belong to, a dialog starts at a random
// number below 32768.
//
// One process-wide table keyed by "Call-ID tag" (the Call-ID alone for an
// empty tag), one entry per open dialog.  Used by the server half only,
// under srv_run_mutex; nothing here locks.
#pragma once

#include <cstdint>

#include "core/str.h"

// Registers the dialog: a new key starts at a random number below 32768 with
// no INVITE sent; a key already present keeps its numbers.
void add_local_cseq(const str& call_id, const str& tag);
// Moves the numbers of the old key to the new key (made or overwritten) and
// removes the old key; nothing happens when the old key is absent.
void rekey_local_cseq(const str& call_id, const str& old_tag, const str& new_tag);
// Removes the key, if present.
void remove_local_cseq(const str& call_id, const str& tag);
// The CSeq number of a new request of the method (upper-case, compared byte
// for byte).  In a registered dialog an ACK or CANCEL gets the number of the
// last INVITE (0 before the first) and changes nothing; any other method
// takes the next number.  Outside a registered dialog every request gets its
// own random number from 1 to 2^31 - 1; a NOTIFY there is logged.
int32_t next_local_cseq(const str& method, const str& call_id, const str& tag);
// The number `next_local_cseq` would give, changing nothing; 0 when the key
// is absent.
int32_t peek_local_cseq(const str& method, const str& call_id, const str& tag);
