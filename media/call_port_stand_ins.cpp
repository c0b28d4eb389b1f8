// Stand-in for the call port operations of the fax engine.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Fax sessions: a T.38 datagram only counts as media seen until the fax
// engine takes it.
void call_port::receive_t38(const str& datagram, const ip_adr&, uint64_t receive_time) {
    if (!datagram.empty()) last_media_time = receive_time;
}
