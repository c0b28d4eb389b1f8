#include "sip/installs.h"

#include "channel/srv_commands.h"
#include "sip/packet_log.h"
#include "sip/receive_path.h"
#include "sip/sip_receive.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/performance_probe.h"

void install_sip() {
    control_loop_handlers& handlers = control_loop_handlers_to_install();
    handlers.sip_udp_packet = receive_sip_udp;
    handlers.on_sip_watchlist = on_sip_watchlist;
    set_blacklist_sip_describer(describe_failed_sip);
    set_srv_command_handler(srv_command::soap_receive_packet, soap_receive_packet);
    performance_sources_to_install().sip_messages_received = sip_packets_received;
}
