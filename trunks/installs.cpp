/*
 * Connects the trunk code to the parts of the system that call it through handler tables and
 * service records. install_trunks registers command and message handlers, lets three trunk modules
 * install themselves, and then stores function pointers in the records for SIP, keep-alive,
 * failover, accounts and calls. The two local functions adapt a trunk lookup by id to what the SIP
 * records expect.
 */
#include "trunks/installs.h"

#include "accounts/deletion_services.h"
#include "accounts/user_creation.h"
#include "calls/call_account_services.h"
#include "calls/dial_number.h"
#include "calls/incoming_call_services.h"
#include "channel/ctrl_messages.h"
#include "channel/ctrl_posters.h"
#include "channel/srv_commands.h"
#include "sip/digest_gates.h"
#include "sip/send_packet.h"
#include "system/failover.h"
#include "system/keep_alive.h"
#include "system/memory_report.h"
#include "trunks/co_lines.h"
#include "trunks/dial_plan_deletion.h"
#include "trunks/dial_plan_rule_codes.h"
#include "trunks/extcall_events.h"
#include "trunks/server_reset.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_call_limits.h"
#include "trunks/trunk_control.h"
#include "trunks/trunk_identification.h"
#include "trunks/trunk_port_services.h"
#include "trunks/trunk_registration.h"
#include "trunks/trunk_setup.h"

namespace {
// The credentials a request on the trunk is challenged with.
nonce_table* trunk_auth(const str& id, str& user, str& password) {
    // For an unknown trunk the result is null and user and password stay untouched. Otherwise the
    // returned table is a member of the trunk, so the pointer must not outlive it.
    trunk* t = find_server_trunk(id);
    if (!t) return nullptr;
    user = t->reg_auth_user;
    password = t->reg_pass;
    return &t->nonces;
}

// A trunk with a SIP port of its own sends its UDP packets from there.
int32_t trunk_connection(const str& id) {
    const trunk* t = find_server_trunk(id);
    // 0 covers both an unknown trunk and one without a port of its own.
    return t && t->sip_port > 0 ? t->sip_port : 0;
}
}  // namespace

void install_trunks() {
    set_srv_command_handler(srv_command::soap_setup_trunk, soap_setup_trunk);
    set_srv_command_handler(srv_command::soap_delete_trunk, soap_delete_trunk);
    set_srv_command_handler(srv_command::soap_reregister_trunk, soap_reregister_trunk);
    set_srv_command_handler(srv_command::soap_reset, soap_reset);
    set_srv_command_handler(srv_command::refresh_trunk_registration, refresh_trunk_registration);
    set_ctrl_message_handler(ctrl_message::ctrl_on_trunk_flow_lost, ctrl_on_trunk_flow_lost);
    install_trunk_registration();
    install_trunk_identification();
    install_trunk_port_services();
    sip_auth_services_to_install().trunk_auth = trunk_auth;
    sip_send_services_to_install().trunk_connection = trunk_connection;
    // Control half: every keep-alive tick retries the trunks whose discovery
    // timed out; a standby that takes over registers every trunk anew.
    keep_alive_duties_to_install().refresh_trunk_registrations = post_refresh_trunk_registration;
    failover_services_to_install().reregister_trunk = reregister_trunk;
    user_creation_services_to_install().setup_trunk = setup_trunk;
    account_deletion_services_to_install().delete_dial_plan_entries = delete_dial_plan_entries;
    set_meminfo_source(meminfo_member::srvtrunks, srvtrunks_size);
    // A reference, so the assignments below change the shared record itself; a copy would lose
    // them.
    call_trunk_services& trunk_calls = call_trunk_services_to_install();
    trunk_calls.acd_dial_plan = agent_dial_plan;
    trunk_calls.count_trunk_calls = count_domain_trunk_calls;
    trunk_calls.notify_trunk_call_threshold = check_trunk_call_threshold;
    // The handling of a CO line is spread over three records: incoming calls allocate it and
    // expire its seizure, the dial services release it, and the keep-alive duties process the
    // lines. A change to the life of a line has to consider all of them.
    incoming_call_services& incoming = incoming_call_services_to_install();
    incoming.allocate_co_line = allocate_co_line;
    incoming.co_line_seize_expired = expire_co_line_seizure;
    dial_services_to_install().release_co_line = release_co_line;
    keep_alive_duties_to_install().process_co_lines = process_co_lines;
    install_extcall_events();
}
