// Stand-in for the transaction table of the SIP sending code.
#include "sip/pending_packets.h"

void cancel_port_transactions(const str&, int32_t) {}

bool message_repetition(sip_message&, const str&) { return false; }
