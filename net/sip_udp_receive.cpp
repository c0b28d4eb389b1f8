// Stand-in for the SIP packet transport of the control half.
#include "net/sip_udp_receive.h"

void receive_sip_udp(udp_socket&, const str&, const ip_adr&, const ip_adr&) {}
