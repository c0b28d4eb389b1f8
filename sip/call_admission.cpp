// Stand-in for call admission and the call-port hand-off.
#include "sip/call_admission.h"

#include "sip/send_packet.h"

bool admit_invite(sip_message& request, const str&) {
    send_packet(sip_message::response(501, str("Not Implemented"), request));
    return true;
}

void forward_to_call_port(sip_message& request) {
    send_packet(sip_message::response(501, str("Not Implemented"), request));
}
