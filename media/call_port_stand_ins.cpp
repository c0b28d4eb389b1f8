// Stand-in for the call port operations of the fax engine.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Fax sessions: a T.38 datagram only counts as media seen until the fax
// engine takes it.
void call_port::receive_t38(const str& datagram, const ip_adr&, uint64_t receive_time) {
    if (!datagram.empty()) last_media_time = receive_time;
}

// Fax sessions: no fax ever runs, and a T.38 offer is not taken.
bool call_port::t38_active() const { return false; }
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }
