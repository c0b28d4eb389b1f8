// Stand-in: the client transactions of the server half as the call port
// table needs them (pending_packets.h).
#include "sip/pending_packets.h"

void cancel_port_transactions(const str&, int32_t) {}
