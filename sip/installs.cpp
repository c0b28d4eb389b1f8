/*
 * Connects the SIP functions to the handler tables, service slots and name lists of the layers
 * below, so that those layers can call upward without depending on SIP code. install_sip itself
 * does no SIP work; it stores function pointers and names, and the work starts when a lower layer
 * calls back. The small functions in the unnamed namespace adapt SIP state to the signatures those
 * slots expect, and they read that state afresh on every call.
 */
#include "sip/installs.h"

#include "channel/ctrl_messages.h"
#include "channel/server_domains.h"
#include "channel/srv_commands.h"
#include "core/callback.h"
#include "core/format.h"
#include "sip/kept_answers.h"
#include "sip/packet_log.h"
#include "sip/receive_path.h"
#include "sip/registrar.h"
#include "sip/registrar_commands.h"
#include "sip/route_pending_packet.h"
#include "sip/send_packet.h"
#include "sip/sip_client.h"
#include "sip/sip_output.h"
#include "sip/sip_receive.h"
#include "sip/srv_packet_log.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/location_scope.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"

namespace {
void sip_client_rows_fill(poll_set& set) { sip_client_poll_fill(set); }

// The second argument is not needed here and exists to fit the poll source's signature. The scope
// object marks the location until the function returns.
void sip_client_rows_serve(poll_set& set, uint64_t) {
    location_scope scope("SIP client");
    sip_client_poll_serve(set);
}

// The domain filter of the receive path: a name of the server half's
// domain table (the control half posts its names in lower case).
bool domain_in_table(const str& name) { return srv_domain_ids().count(name) > 0; }

str registrar_bindings() { return str("%d", format_arg_int(static_cast<int32_t>(reg_instances().size()))); }
// Counts source keys, not bindings; several bindings behind one source share a key, so this figure
// can be lower than registrar_bindings.
str registrar_sources() { return str("%d", format_arg_int(static_cast<int32_t>(reg_source_index().size()))); }
}  // namespace

void install_sip() {
    control_loop_handlers& handlers = control_loop_handlers_to_install();
    handlers.sip_udp_packet = receive_sip_udp;
    handlers.on_sip_watchlist = on_sip_watchlist;
    set_blacklist_sip_describer(describe_failed_sip);
    set_poll_source(poll_source::sip_clients, {sip_client_rows_fill, sip_client_rows_serve});
    set_srv_command_handler(srv_command::soap_receive_packet, soap_receive_packet);
    // The table is looked up at each call, so domains added or removed later count without another
    // install.
    sip_receive_services_to_install().domain_known = domain_in_table;
    performance_sources_to_install().sip_messages_received = sip_packets_received;
    set_srv_command_handler(srv_command::soap_register_policy_set, soap_register_policy_set);
    set_srv_command_handler(srv_command::soap_register_response, soap_register_response);
    set_srv_command_handler(srv_command::soap_set_password, soap_set_password);
    set_srv_command_handler(srv_command::soap_terminate_subscription, soap_terminate_subscription);
    set_srv_command_handler(srv_command::soap_send_notify, soap_send_notify);
    set_srv_command_handler(srv_command::soap_send_message, soap_send_message);
    set_srv_command_handler(srv_command::soap_sip_filter, soap_sip_filter);
    // The name texts here and below are written by hand and match the function names; a renamed
    // callback needs its text changed as well.
    register_callback_name(remove_registration, "remove_registration");
    set_meminfo_source(meminfo_member::reg_ins, registrar_bindings);
    set_meminfo_source(meminfo_member::ipadr2regs, registrar_sources);
    register_callback_name(resend_packet, "resend_packet");
    register_callback_name(pending_packet_timeout, "pending_packet_timeout");
    register_callback_name(route_pending_packet, "route_pending_packet");
    register_callback_name(expire_kept_answers, "expire_kept_answers");
    set_ctrl_message_handler(ctrl_message::send_via_sip_client, send_via_sip_client);
    register_callback_name(fcm_call_expired, "fcm_call_expired");
}
