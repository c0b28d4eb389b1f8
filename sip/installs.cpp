#include "sip/installs.h"

#include "channel/srv_commands.h"
#include "sip/packet_log.h"
#include "sip/receive_path.h"
#include "sip/route_pending_packet.h"
#include "sip/send_packet.h"
#include "sip/sip_client.h"
#include "sip/sip_receive.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/location_scope.h"
#include "system/performance_probe.h"

namespace {
void sip_client_rows_fill(poll_set& set) { sip_client_poll_fill(set); }

void sip_client_rows_serve(poll_set& set, uint64_t) {
    location_scope scope("SIP client");
    sip_client_poll_serve(set);
}
}  // namespace

void install_sip() {
    control_loop_handlers& handlers = control_loop_handlers_to_install();
    handlers.sip_udp_packet = receive_sip_udp;
    handlers.on_sip_watchlist = on_sip_watchlist;
    set_blacklist_sip_describer(describe_failed_sip);
    set_poll_source(poll_source::sip_clients, {sip_client_rows_fill, sip_client_rows_serve});
    set_srv_command_handler(srv_command::soap_receive_packet, soap_receive_packet);
    performance_sources_to_install().sip_messages_received = sip_packets_received;
    register_callback_name(resend_packet, "resend_packet");
    register_callback_name(pending_packet_timeout, "pending_packet_timeout");
    register_callback_name(route_pending_packet, "route_pending_packet");
}
