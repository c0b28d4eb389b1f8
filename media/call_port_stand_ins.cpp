// Stand-in for the call port operations of the fax engine.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Fax sessions: an SDP during a fax changes nothing, and a T.38 offer is
// not taken.
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }
