// Stand-in for the inbound registrations and subscriptions.
#include "sip/inbound_registrations.h"

#include "sip/send_packet.h"

void forward_registration(sip_message& request) {
    send_packet(sip_message::response(501, str("Not Implemented"), request));
}
