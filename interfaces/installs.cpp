/*
 * Connects the interface modules to the rest of the program by storing their functions in service
 * tables, poll rows and callback names. The `..._to_install()` calls give access to tables that
 * belong to other modules, and each assignment fills one slot. Control later flows through those
 * slots, so a function named here may have no direct caller elsewhere. No connection is opened by
 * the assignments themselves; they only decide which function answers a later call.
 */
#include "interfaces/installs.h"

#include "accounts/account_change_services.h"
#include "accounts/registration_rows.h"
#include "billing/mongodb_cdr.h"
#include "apps/ivr/ivrnode_services.h"
#include "billing/pms_charges.h"
#include "calls/call_event_services.h"
#include "calls/call_state_services.h"
#include "calls/emergency_notice.h"
#include "calls/number_variables.h"
#include "channel/dns_answers.h"
#include "db/db_table.h"
#include "core/callback.h"
#include "interfaces/action_url.h"
#include "interfaces/connectors/activesync_client.h"
#include "interfaces/connectors/carddav_link.h"
#include "interfaces/connectors/crm_connector.h"
#include "interfaces/csta/csta_call_events.h"
#include "interfaces/csta/csta_dispatch.h"
#include "interfaces/csta/csta_events.h"
#include "interfaces/csta/csta_features.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_play_message.h"
#include "interfaces/csta/csta_sessions.h"
#include "interfaces/email/email_addresses.h"
#include "interfaces/email/email_client.h"
#include "interfaces/email/email_composition.h"
#include "interfaces/email/email_polling.h"
#include "interfaces/email/email_recipients.h"
#include "interfaces/email/email_template.h"
#include "interfaces/email/imap_client.h"
#include "interfaces/ldap/ldap_connection.h"
#include "interfaces/management/mariadb_client.h"
#include "interfaces/management/mariadb_script_queries.h"
#include "interfaces/management/mongodb_admin.h"
#include "interfaces/management/mongodb_client.h"
#include "interfaces/object_id.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/pms_postings.h"
#include "interfaces/snmp/snmp_agent.h"
#include "interfaces/soap/soap_request.h"
#include "presence/presence_services.h"
#include "rest/mongodb_connections.h"
#include "rest/rest_services.h"
#include "script/script_database_services.h"
#include "system/control_loop.h"
#include "system/email_services.h"
#include "system/failover.h"
#include "system/keep_alive.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "web/connection_services.h"
#include "web/classic/account_forms.h"
#include "web/streams/csta_link.h"
#include "web/http/request_routes.h"
#include "web/browser_clients/websocket_commands.h"

// To be run before the slots filled here are used. A new interface function that other modules
// reach through a table gets its assignment here.
void install_interfaces() {
    set_object_id_maker(new_object_id);
    // Mail, MongoDB and MariaDB each hand the poll loop a row under their own `poll_source` key;
    // the PMS links follow further down. The key and the row must belong to the same client kind.
    set_poll_source(poll_source::email_clients, email_client_poll_row());
    set_poll_source(poll_source::mongodb, mongodb_poll_row());
    set_poll_source(poll_source::mariadb, mariadb_poll_row());
    name_mariadb_callbacks();
    script_database_services_to_install().mysql_query = mariadb_script_query;
    mongodb_client_services_to_install().send_command = mongodb_send_command;
    mongodb_client_services_to_install().local_address = mongodb_local_address;
    // Bound as a reference on purpose: a copy would take the assignments below and leave the
    // installed table unchanged.
    mongodb_admin_services& mongodb_admin = mongodb_admin_services_to_install();
    mongodb_admin.status_list = mongodb_status_list;
    mongodb_admin.connect = mongodb_admin_connect;
    mongodb_admin.close = mongodb_admin_close;
    mongodb_admin.insert = mongodb_admin_insert;
    mongodb_admin.remove = mongodb_admin_remove;
    // Each kind of client has its own slot for DNS answers. The mail and MongoDB entries are
    // static members, as no object is bound here; each must find its client from the arguments.
    dns_answer_clients_to_install().email = email_client::on_dns_answer;
    dns_answer_clients_to_install().mongodb = mongodb_client::on_dns_answer;
    // A free function that looks the client up by number and ignores an answer whose client is
    // gone.
    dns_answer_clients_to_install().imap = imap_on_dns;
    performance_sources_to_install().emails_sent = emails_sent;
    performance_sources_to_install().emails_dropped = emails_dropped;
    // Also a reference, for the same reason as the MongoDB table. Sending, address parsing and
    // template expansion share this one table, so a changed signature in one of these functions
    // must be matched in the slot's type.
    email_services& mail = email_services_to_install();
    mail.send_email = send_email;
    mail.send_email_to_user = send_email_to_user;
    mail.send_email_to_address = send_email_to_address;
    mail.parse_email_address = parse_email_address;
    mail.normalize_email_address = normalize_email_address;
    mail.email_source_variables = email_source_variables;
    mail.expand_template_file = expand_template_file;
    mail.template_file_text = template_file_text;
    mail.expand_email_template = expand_email_template;
    mail.email_clients_json = email_clients_json;
    name_email_client_callbacks();
    action_url_services_to_install().send_action_url = send_action_url;
    action_url_services_to_install().action_url_request = action_url_request;
    // The same function serves the action URL table and the emergency notices, so a change to its
    // parameters or behaviour reaches both.
    emergency_notice_services_to_install().send_action_url = send_action_url;
    // Failover gets a different function from the two slots above; swapping in `send_action_url`
    // would change what failover calls.
    failover_services_to_install().send_action_url = send_action_url_without_variables;
    set_meminfo_source(meminfo_member::actionurl, action_url_stats);
    // Slot and function names differ here and in the next line: `record_crm_call` runs
    // `start_crm_request`, and `add_to_crm` runs `add_call_to_crm`. A search for only one of the
    // names misses half of the path.
    call_state_services_to_install().record_crm_call = start_crm_request;
    websocket_command_services_to_install().add_to_crm = add_call_to_crm;
    connection_services_to_install().ldap_process_request = ldap_process_request;
    csta_request_services_to_install().handle = csta_handle_request;
    connection_services_to_install().csta_remove_session = csta_remove_session;
    // The name is a separate string, so renaming the function does not change it. The slot above
    // and this registration refer to the same function.
    register_callback_name(csta_remove_session, "csta_remove_session");
    // CSTA fills two memory report members, one from the monitor table and one from
    // `csta_statistics`; exchanging them would still compile if both have the same type, but would
    // swap the figures.
    set_meminfo_source(meminfo_member::csta_sessions, csta_monitor_table_statistics);
    set_meminfo_source(meminfo_member::csta, csta_statistics);
    // CSTA events enter from several sides: IVR nodes, presence, account changes, registrations
    // and calls each hold their own slot, so removing one line cuts off just that source.
    ivrnode_services_to_install().csta_dtmf_detected_event = csta_dtmf_detected_event;
    presence_services_to_install().csta_notify_extension = csta_notify_extension;
    presence_services_to_install().csta_notify_ivr_node = csta_notify_ivr_node;
    account_change_services_to_install().csta_notify_feature_change = csta_notify_feature_change;
    registration_request_services_to_install().csta_register_feature = csta_register_feature;
    call_event_services_to_install().csta_stop_event = csta_stop_event;
    control_loop_handlers_to_install().snmp_packet = snmp_process_packet;
    // An adapter between two parameter lists: the route passes the request first, which
    // `soap_process_request` does not take. `status`, `reason` and `answer` are references, so the
    // results land in the route caller's variables. The lambda captures nothing and so depends on
    // no local of this function.
    request_routes_to_install().soap_process_request = [](http_request&, http_session& session, const str& body,
                                                          int32_t& status, str& reason, str& answer) {
        soap_process_request(session, body, status, reason, answer);
    };
    // The fourth poll row set here, placed with the other PMS entries rather than with the three
    // at the top.
    set_poll_source(poll_source::pms_links, pms_poll_row());
    rest_services_to_install().pms_connect = pms_connect;
    rest_services_to_install().pms_disconnect = pms_disconnect;
    rest_services_to_install().activesync_start = activesync_start;
    rest_services_to_install().carddav_authcode = carddav_authcode;
    rest_services_to_install().carddav_logout = carddav_logout;
    name_carddav_callbacks();
    // `activesync_start` is installed twice, for REST and for the account form, so both ways of
    // starting run the same code. The periodic sync goes separately to the keep-alive duties.
    account_form_services_to_install().activesync_start = activesync_start;
    keep_alive_duties_to_install().activesync_timer_sync = activesync_timer_sync;
    name_pms_callbacks();
    // The PMS link gets its events from three tables: call charges, room status and do-not-disturb
    // changes. Each slot takes its own `pms_domain_` function.
    pms_charge_services_to_install().post_call_charge = pms_domain_call_charge;
    action_url_services_to_install().post_room_status = pms_domain_room_status;
    account_change_services_to_install().pms_post_dnd = pms_domain_dnd;
}
