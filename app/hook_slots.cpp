// The map of every hook slot: one row per slot, with the folder that
// declares it and its state.  A record's rows sit together and are counted
// against the record's size, so a slot added to a record fails the build
// until it has a row; the wiring test checks each row's state against the
// slot after `install_wiring`: a slot is filled in the same commit as its
// row.
#include <string_view>

#include "accounts/account_change_services.h"
#include "accounts/account_registrations.h"
#include "accounts/deletion_services.h"
#include "accounts/listing_services.h"
#include "accounts/device_registrations.h"
#include "accounts/registration_credentials.h"
#include "accounts/registration_rows.h"
#include "accounts/number_form.h"
#include "accounts/value_checks.h"
#include "accounts/permission_groups.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "apps/conference/conference_web_events.h"
#include "apps/notices/credential_notices.h"
#include "apps/domain/domain_import.h"
#include "apps/system_calls/fax_sending.h"
#include "apps/ivr/ivrnode_services.h"
#include "apps/starcode/recording_access.h"
#include "apps/notices/notice_services.h"
#include "apps/notices/sms_notices.h"
#include "apps/mailbox/voicemail_email.h"
#include "billing/billing_script.h"
#include "billing/mongodb_cdr.h"
#include "billing/monthly_invoice.h"
#include "billing/pms_charges.h"
#include "interfaces/connectors/carddav_link.h"
#include "presence/presence_services.h"
#include "calls/call_account_services.h"
#include "calls/incoming_call_services.h"
#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/call_state_services.h"
#include "calls/dial_number.h"
#include "calls/number_variables.h"
#include "calls/outgoing_legs.h"
#include "calls/prepaid_charging.h"
#include "calls/star_codes.h"
#include "calls/emergency_notice.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "channel/dns_answers.h"
#include "channel/rtp_thread.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/format.h"
#include "core/log.h"
#include "core/syslog.h"
#include "core/time_zone_services.h"
#include "crypto/tls_services.h"
#include "db/db_table.h"
#include "db/row_domain.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "media/dialog_lookups.h"
#include "media/recorder_call.h"
#include "media/ringtone_header.h"
#include "net/client_dns.h"
#include "net/dns_resolver.h"
#include "net/net_settings.h"
#include "net/plain_client.h"
#include "net/tcp_socket.h"
#include "sip/call_admission.h"
#include "sip/digest_gates.h"
#include "sip/invite_guards.h"
#include "sip/inbound_processing.h"
#include "sip/receive_path.h"
#include "provisioning/description_translations.h"
#include "provisioning/device_models.h"
#include "provisioning/template_services.h"
#include "provisioning/key_resolution.h"
#include "provisioning/pnp_files.h"
#include "provisioning/rps_registration.h"
#include "provisioning/tftp_device_lookup.h"
#include "sip/send_packet.h"
#include "sip/sip_message.h"
#include "rest/mongodb_connections.h"
#include "rest/rest_services.h"
#include "script/script_database_services.h"
#include "system/automatic_reboot.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/failover.h"
#include "system/database_services.h"
#include "system/email_services.h"
#include "system/host_control.h"
#include "system/keep_alive.h"
#include "system/maintenance.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "system/software_update.h"
#include "system/system_notice.h"
#include "system/system_restart.h"
#include "system/threads.h"
#include "trunks/trunk_call_headers.h"
#include "trunks/trunk_call_limits.h"
#include "trunks/extcall_prompt_services.h"
#include "trunks/trunk_co_line_services.h"
#include "web/classic/account_forms.h"
#include "web/connection_services.h"
#include "web/streams/csta_link.h"
#include "web/http/request_routes.h"
#include "web/http/request_dispatch.h"
#include "web/http/script_hooks.h"
#include "web/http/session_downloads.h"
#include "sip/sip_output.h"
#include "web/http/static_files.h"
#include "web/browser_clients/websocket_commands.h"

namespace {

// The state of most rows. The constant lives in the unnamed namespace, so code in other files
// cannot name it and has to compare a row's state by its text; a change of wording here therefore
// also changes what such code must compare with. It is constexpr because the table below is a
// constant expression and copies this pointer into its rows.
constexpr const char* installed = "installed";
// Six rows bear this state: `wait_seconds` and `exit_process` of host_actions, `request` and
// `response` of sip_receive_services, the `test_handler` of request_dispatch and the `endpoints`
// of carddav. In the two records named first such rows stand beside installed ones, so a state
// belongs to a slot and not to its record. A row in this state still counts towards the size of
// its record.
constexpr const char* test_seam = "test seam";
// A slot of a part that the system does without (held publications); it
// stays empty.
constexpr const char* left_out = "left out";

// A slot of a record reached through its accessor.
#define CALVORN_FIELD(record, accessor, field, owner, state) \
    {#record, #field, owner, state, [] { return accessor().field != nullptr; }}
// A single hook with its own test.
#define CALVORN_SINGLE(record, name, owner, state, test) {record, name, owner, state, [] { return test(); }}
// A poll-set row and a handler row of the message channel.
#define CALVORN_POLL(source, state) \
    {"poll_source", #source, "system", state, [] { return poll_source_installed(poll_source::source); }}
// The command is written once and used twice: as the text of the row and as the enumerator the
// test asks about. The two cannot drift apart, and a misspelt command does not compile.
// `CALVORN_COMMAND(soap_reset, installed)` gives a row with record "srv_command", name
// "soap_reset", owner "channel" and a test that calls
// `srv_command_handled(srv_command::soap_reset)`. No record of pointers stands behind these rows,
// so they are counted against the command list at the end of the table's checks.
#define CALVORN_COMMAND(command, state) \
    {"srv_command", #command, "channel", state, [] { return srv_command_handled(srv_command::command); }}
// Works like the command row, for the messages that travel the other way, with
// `ctrl_message_handled` as the test. The record text "ctrl_message" is what `rows_of` looks for
// in the count further down, so the two spellings have to change together. The owner is fixed to
// "channel" here and is not an argument, unlike in the rows made for fields.
#define CALVORN_MESSAGE(message, state) \
    {"ctrl_message", #message, "channel", state, [] { return ctrl_message_handled(ctrl_message::message); }}
// A call application's record of handlers.
#define CALVORN_APPLICATION(application, state)                                         \
    {                                                                                   \
        "call_application", #application, "calls", state,                               \
            [] { return call_application_installed(call_application::application); }    \
    }
// A row for one member of the memory report that is filled through a slot. The test asks for the
// member by its enumerator, so a name that is not in `meminfo_member` does not compile. A row
// belongs here only if the member's kind in the member list begins with "slot_"; a row for a
// member of another kind makes the count at the end one too high and stops the build. A member
// that stays unfilled keeps its row with the state `left_out`, as `publishers` does.
#define CALVORN_MEMINFO(member, state)                                                                       \
    {                                                                                                        \
        "meminfo", #member, "system", state, [] { return meminfo_source_installed(meminfo_member::member); } \
    }

// Accessor for the nine time zone rows. The field macro writes `accessor().field`, so it needs the
// bare name of a function that takes no arguments and returns the record. The reference is const
// because a row only compares the pointer with null. It is fetched anew each time a row's test
// runs, so the test sees the hook as it is at that moment and not as it was when the table was
// built.
const time_zone_services& time_zone_record() { return time_zone_hooks(); }
// Accessor for the rows of `database_start_services`. The type and the function that returns the
// record have different names; the type's name is the one the rows carry as text and the one the
// size check uses, while this function is used only to reach the fields.
const database_start_services& start_services() { return database_services(); }
// `control_timer_thread` is an object and not a function, and the field macro puts `()` after the
// accessor, so the object needs this wrapper. It must return a reference: a copy would at best
// show the hook as it was when copied, and the test has to read the thread object that is really
// in use. The one row that uses it is for `before_round`, and it reads the hook without changing
// it.
timer_thread& control_timer() { return control_timer_thread; }
// `CALVORN_SINGLE` calls its last argument, while the test handler is a bare pointer variable.
// This function turns the pointer into the yes-or-no question the row needs, read at the time of
// the call.
bool request_dispatch_test_handler_set() { return request_dispatch_test_handler != nullptr; }
// These endpoints are texts and not function pointers, so the comparison with null made for fields
// does not fit them, and they get a test of their own. The slot counts as set as soon as one of
// the two addresses is given.
bool carddav_endpoints_set() {
    // Either text is enough. With `token_url` empty and `principals_url` given, the first half is
    // false, the second is true and the slot reads as set; it reads as empty only while both texts
    // are empty. With "and" in place of "or", a run that replaces just one of the addresses would
    // still look untouched.
    return !carddav_endpoints_for_test().token_url.empty() || !carddav_endpoints_for_test().principals_url.empty();
}

// Each row holds record, name, owner, state and a test, in that order, which is the order the
// macros above fill them in. The table must stay constexpr, because the assertions below read it
// while compiling. The tests are lambdas without captures, so building the table calls no
// accessor; a hook is looked at only when somebody runs its row's test. The headings group the
// rows for the reader and have no effect: the owner is the text in the row. Single hooks and poll
// sources are not counted below, so their rows are kept by hand.
constexpr hook_slot slots[] = {
    // core
    CALVORN_SINGLE("format", "url_encoder", "core", installed, format_url_encoder_installed),
    CALVORN_SINGLE("syslog", "network", "core", installed, syslog_network_installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, read_setting, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, own_address, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, table_cell, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, get_account_setting, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, account_domain, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, get_file_text, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, translate_text, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, strip_file_extension, "core", installed),
    CALVORN_FIELD(time_zone_services, time_zone_record, get_session_table_value, "core", installed),

    // crypto
    CALVORN_FIELD(tls_services, tls_services_to_install, read_setting, "crypto", installed),
    CALVORN_FIELD(tls_services, tls_services_to_install, find_domain, "crypto", installed),
    CALVORN_FIELD(tls_services, tls_services_to_install, send_key_log, "crypto", installed),

    // db
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, write_row_file, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, remove_row_file, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, write_next_id_file, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, read_row_files, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, read_row_file, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, stored_next_id, "db", installed),
    CALVORN_FIELD(db_row_file_hooks, db_row_file_hooks_to_install, read_stored_column, "db", installed),
    CALVORN_FIELD(db_replication_hooks, db_replication_hooks_to_install, replicate_row, "db", installed),
    CALVORN_FIELD(db_replication_hooks, db_replication_hooks_to_install, replicate_row_deleted, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, account_domain, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, account_name, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, find_account, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, find_account_by_address, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, account_is_service_flag, "db", installed),
    CALVORN_FIELD(db_account_services, db_account_services_to_install, typed_row_domain, "db", installed),
    CALVORN_SINGLE("db_table", "object_id_maker", "db", installed, object_id_maker_installed),
    CALVORN_SINGLE("db_table", "failover_standby_test", "db", installed, failover_standby_test_installed),
    CALVORN_SINGLE("row_file", "setting_reader", "db", installed, db_setting_reader_installed),
    CALVORN_SINGLE("schema", "call_object_callbacks_clearer", "db", installed,
                   call_object_callbacks_clearer_installed),

    // net
    CALVORN_SINGLE("dns_resolver", "query_sender", "net", installed, dns_query_sender_installed),
    CALVORN_FIELD(client_dns_services, client_dns_services_to_install, post_dns_request, "net", installed),
    CALVORN_FIELD(tunnel_client_services, tunnel_client_services_to_install, accept_tunnelled_connection, "net",
                  installed),
    CALVORN_FIELD(tunnel_client_services, tunnel_client_services_to_install, installation_code, "net", installed),
    CALVORN_SINGLE("net_settings", "setting_reader", "net", installed, net_setting_reader_installed),
    CALVORN_SINGLE("tcp_socket", "through_tunnel_sender", "net", installed, through_tunnel_sender_installed),
    CALVORN_SINGLE("tcp_socket", "tunnel_client_sender", "net", installed, tunnel_client_sender_installed),

    // system
    CALVORN_FIELD(registry_services, registry_services_to_install, post_setting, "system", installed),
    CALVORN_FIELD(registry_services, registry_services_to_install, post_sip_filter, "system", installed),
    CALVORN_FIELD(registry_services, registry_services_to_install, table_by_name, "system", installed),
    CALVORN_FIELD(registry_services, registry_services_to_install, acme_create, "system", installed),
    CALVORN_FIELD(registry_services, registry_services_to_install, acme_delete, "system", installed),
    CALVORN_SINGLE("blacklist", "sip_describer", "system", installed, blacklist_sip_describer_installed),
    CALVORN_FIELD(failover_services, failover_services_to_install, reregister_trunk, "system", installed),
    CALVORN_FIELD(failover_services, failover_services_to_install, send_action_url, "system", installed),
    CALVORN_FIELD(system_restart_services, system_restart_services_to_install, post_server_reset, "system", installed),
    CALVORN_FIELD(software_update_services, software_update_services_to_install, load_data_archive, "system",
                  installed),
    CALVORN_SINGLE("system_notice", "sender", "system", installed, system_notice_sender_installed),
    CALVORN_FIELD(thread_entries, thread_entries_to_install, rtp, "system", installed),
    CALVORN_FIELD(thread_entries, thread_entries_to_install, server_network, "system", installed),
    CALVORN_FIELD(thread_entries, thread_entries_to_install, server_timer, "system", installed),
    CALVORN_FIELD(thread_entries, thread_entries_to_install, media_file, "system", installed),
    CALVORN_FIELD(timer_thread, control_timer, before_round, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, flush_posts, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, snmp_packet, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, tftp_packet, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, dhcp_packet, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, on_sip_watchlist, "system", installed),
    CALVORN_FIELD(control_loop_handlers, control_loop_handlers_to_install, sip_udp_packet, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, count, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, start, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, erase, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, peer, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, set_idle_timeout, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, enable_session_resumption, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, send, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, set_timeout, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, count_accepted_on, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, unanswered_from, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, expect_opening, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, least_active, "system", installed),
    CALVORN_FIELD(connection_table, connection_table_to_install, remove, "system", installed),
    CALVORN_POLL(dns_answers, installed),
    CALVORN_POLL(tftp_transfers, installed),
    CALVORN_POLL(mongodb, installed),
    CALVORN_POLL(mariadb, installed),
    CALVORN_POLL(connections, installed),
    CALVORN_POLL(sip_clients, installed),
    CALVORN_POLL(web_clients, installed),
    CALVORN_POLL(plain_clients, installed),
    CALVORN_POLL(email_clients, installed),
    CALVORN_POLL(pms_links, installed),
    CALVORN_FIELD(host_actions, host_actions_to_install, reboot, "system", installed),
    CALVORN_FIELD(host_actions, host_actions_to_install, wait_seconds, "system", test_seam),
    CALVORN_FIELD(host_actions, host_actions_to_install, exit_process, "system", test_seam),
    CALVORN_FIELD(reboot_services, reboot_services_to_install, reboot_system, "system", installed),
    CALVORN_FIELD(reboot_services, reboot_services_to_install, send_performance_email, "system", installed),
    CALVORN_FIELD(reboot_services, reboot_services_to_install, sync_emergency_numbers, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, media_load_percent, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, start_profiling, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, stop_profiling, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, sip_messages_received, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, http_requests_handled, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, emails_sent, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, emails_dropped, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, web_sessions, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, http_connections, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, read_call_totals, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, add_call_totals, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, mos_history_json, "system", installed),
    CALVORN_FIELD(performance_sources, performance_sources_to_install, mos_history_restore, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, send_email, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, send_email_to_user, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, send_email_to_address, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, parse_email_address, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, normalize_email_address, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, email_source_variables, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, expand_template_file, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, template_file_text, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, expand_email_template, "system", installed),
    CALVORN_FIELD(email_services, email_services_to_install, email_clients_json, "system", installed),
    CALVORN_FIELD(sms_services, sms_services_to_install, js_send_sms, "apps", installed),
    CALVORN_FIELD(sms_services, sms_services_to_install, js_send_sms_voice, "apps", installed),
    CALVORN_FIELD(sms_services, sms_services_to_install, js_send_sms_ex, "apps", installed),
    CALVORN_FIELD(transcription_services, transcription_services_to_install, js_transcribe, "apps", installed),
    CALVORN_FIELD(credential_notice_services, credential_notice_services_to_install, help_link, "apps", installed),
    CALVORN_FIELD(credential_notice_services, credential_notice_services_to_install, js_qrcode, "apps",
                  installed),
    CALVORN_FIELD(credential_notice_services, credential_notice_services_to_install, create_login_token, "apps",
                  installed),
    CALVORN_FIELD(domain_import_services, domain_import_services_to_install, load_button_profile, "apps",
                  installed),
    CALVORN_FIELD(domain_import_services, domain_import_services_to_install, set_model_button_defaults, "apps",
                  installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, websocket_clients, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, send_websocket_text, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, push_chat_notification, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, count_recent_missed_calls, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, agent_group_managers, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, is_agent_of_any_acd, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, post_user_state, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, send_dnd_blf_event, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, account_language, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, user_agent_wants_mwi, "apps", installed),
    CALVORN_FIELD(notice_services, notice_services_to_install, push_code, "apps", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, get_account_setting, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, set_account_setting, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, account_domain, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, account_name, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, find_account, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, account_is_service_flag, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, enabled_accounts, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, add_extlog_entry, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, reboot_account_phones, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, set_extension_dnd_default, "system",
                  installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, acd_agents, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, is_acd_agent, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, acd_agent_logout, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, send_domain_status_email, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, send_extension_status, "system",
                  installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, send_cdr_report_email, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, send_account_cdr_email, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, acme_create, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, acme_refresh, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, take_usage_readouts, "system", installed),
    CALVORN_FIELD(maintenance_services, maintenance_services_to_install, flush_to_server, "system", installed),
    CALVORN_SINGLE("resource_usage", "javascript_heap_reader", "system", installed,
                   javascript_heap_reader_installed),
    // The memory report's members that higher subsystems fill.
    CALVORN_MEMINFO(call_port_index, installed),
    CALVORN_MEMINFO(reg_ins, installed),
    CALVORN_MEMINFO(ipadr2regs, installed),
    CALVORN_MEMINFO(confmixs, installed),
    CALVORN_MEMINFO(srvtrunks, installed),
    CALVORN_MEMINFO(srv_queue, installed),
    CALVORN_MEMINFO(publishers, left_out),
    CALVORN_MEMINFO(moh_rtps, installed),
    CALVORN_MEMINFO(tls_sessions, installed),
    CALVORN_MEMINFO(ringtone_entries, installed),
    CALVORN_MEMINFO(pnp_entries, installed),
    CALVORN_MEMINFO(pnp_user_agent, installed),
    CALVORN_MEMINFO(ctrl_queue, installed),
    CALVORN_MEMINFO(sessions, installed),
    CALVORN_MEMINFO(web_requests, installed),
    CALVORN_MEMINFO(current_ajax_acd_agents, installed),
    CALVORN_MEMINFO(current_ajax_acd_calls, installed),
    CALVORN_MEMINFO(authentication_failures, installed),
    CALVORN_MEMINFO(authentication_list, installed),
    CALVORN_MEMINFO(csta_sessions, installed),
    CALVORN_MEMINFO(csta, installed),
    CALVORN_MEMINFO(sbc, installed),
    CALVORN_MEMINFO(acd, installed),
    CALVORN_MEMINFO(actionurl, installed),
    CALVORN_MEMINFO(attendant, installed),
    CALVORN_MEMINFO(caller, installed),
    CALVORN_MEMINFO(ctd, installed),
    CALVORN_MEMINFO(dialog, installed),
    CALVORN_MEMINFO(extcall, installed),
    CALVORN_MEMINFO(webs, installed),
    CALVORN_MEMINFO(script, installed),
    CALVORN_MEMINFO(blf, installed),
    CALVORN_MEMINFO(mailbox, installed),
    CALVORN_MEMINFO(registration, installed),
    CALVORN_MEMINFO(api, installed),
    CALVORN_MEMINFO(rsa, installed),
    CALVORN_MEMINFO(pnp, installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, service_flag_clock_tick, "system", installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, process_wakeup_elements, "system", installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, acd_outbound_tick, "system", installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, process_co_lines, "system", installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, refresh_trunk_registrations, "system",
                  installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, update_conference_status, "system", installed),
    CALVORN_FIELD(keep_alive_duties, keep_alive_duties_to_install, activesync_timer_sync, "system",
                  installed),
    CALVORN_FIELD(database_start_services, start_services, load_rate_tables, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, release_colines_of_leg, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, queue_conference_schedule_calls, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, reload_config_file, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, sweep_wipe_list, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, normalize_domain_numbers, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, apply_log_levels, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, delete_user_alias, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, delete_user, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, format_number_display, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, get_account_setting, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, set_account_setting, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, account_address, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, personal_greeting_file, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, upgrade_acd_agents, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, cdr_start_date, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, delete_registration, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, add_account_email_addresses, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, arm_dnd_expiry, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, update_watchers, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, rebuild_email_account_map, "system", installed),
    CALVORN_FIELD(database_start_services, start_services, index_phone_macs, "system", installed),

    // channel
    CALVORN_FIELD(server_settings_hooks, server_settings_hooks_to_install, build_codec_list, "channel", installed),
    CALVORN_FIELD(server_settings_hooks, server_settings_hooks_to_install, setup_multicast_ports, "channel",
                  installed),
    // The SIP stack reads the address representation list once per process:
    // a change takes effect at the next start.
    CALVORN_FIELD(server_settings_hooks, server_settings_hooks_to_install, ip_replacement_changed, "channel",
                  left_out),
    CALVORN_FIELD(dns_answer_clients, dns_answer_clients_to_install, imap, "channel", installed),
    CALVORN_FIELD(rtp_loop_services, rtp_loop_services_to_install, prepare, "channel", installed),
    CALVORN_FIELD(rtp_loop_services, rtp_loop_services_to_install, serve, "channel", installed),
    CALVORN_FIELD(dns_answer_clients, dns_answer_clients_to_install, web, "channel", installed),
    CALVORN_FIELD(dns_answer_clients, dns_answer_clients_to_install, plain, "channel", installed),
    CALVORN_FIELD(dns_answer_clients, dns_answer_clients_to_install, email, "channel", installed),
    CALVORN_FIELD(dns_answer_clients, dns_answer_clients_to_install, mongodb, "channel", installed),
    CALVORN_FIELD(overload_guard_hooks, overload_guard_hooks_to_install, call_count, "channel", installed),
    CALVORN_FIELD(overload_guard_hooks, overload_guard_hooks_to_install, first_sending_port, "channel", installed),
    CALVORN_FIELD(overload_guard_hooks, overload_guard_hooks_to_install, drop_call, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, max_call_duration, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, account_is_extension, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, get_account_setting, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, check_pcap_setting, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, set_leg_state, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, notify_account_web_clients, "channel", installed),
    CALVORN_FIELD(call_poster_services, call_poster_services_to_install, send_caller_id_event, "channel", installed),
    CALVORN_FIELD(audio_poster_services, audio_poster_services_to_install, call_language, "channel", installed),
    CALVORN_FIELD(audio_poster_services, audio_poster_services_to_install, load_speech, "channel", installed),
    // The server commands, by the state they change: the call ports and
    // their media (media), SIP outside dialogs (sip), the resolver (net) and
    // trunk registrations (trunks).
    CALVORN_COMMAND(soap_pcap_sip, installed),
    CALVORN_COMMAND(soap_audio_flush, installed),
    CALVORN_COMMAND(soap_call_mute, installed),
    CALVORN_COMMAND(soap_change_record_filename, installed),
    CALVORN_COMMAND(soap_change_rtp_dest, installed),
    CALVORN_COMMAND(soap_clear_rtp_dest, installed),
    CALVORN_COMMAND(soap_play_conference_annoucement, installed),
    CALVORN_COMMAND(soap_conf_mute, installed),
    CALVORN_COMMAND(soap_connect_calls, installed),
    CALVORN_COMMAND(soap_delete_callport, installed),
    CALVORN_COMMAND(soap_delete_file, installed),
    CALVORN_COMMAND(soap_delete_trunk, installed),
    CALVORN_COMMAND(soap_dns_lookup, installed),
    CALVORN_COMMAND(soap_wrtc_dtls_output, installed),
    CALVORN_COMMAND(soap_move_ivr, installed),
    CALVORN_COMMAND(soap_set_dialog_credentials, installed),
    CALVORN_COMMAND(soap_receive_packet, installed),
    CALVORN_COMMAND(soap_refer_response, installed),
    CALVORN_COMMAND(soap_refer_notify, installed),
    CALVORN_COMMAND(refresh_trunk_registration, installed),
    CALVORN_COMMAND(soap_register_response, installed),
    CALVORN_COMMAND(soap_replicate_domains, installed),
    CALVORN_COMMAND(soap_reregister_trunk, installed),
    CALVORN_COMMAND(soap_reset, installed),
    CALVORN_COMMAND(soap_send_aoc, installed),
    CALVORN_COMMAND(soap_send_message, installed),
    CALVORN_COMMAND(soap_send_notify, installed),
    CALVORN_COMMAND(soap_send_notify_talk, installed),
    CALVORN_COMMAND(soap_send_password, left_out),
    CALVORN_COMMAND(soap_send_refer, installed),
    CALVORN_COMMAND(soap_send_reinvite, installed),
    CALVORN_COMMAND(soap_send_info, installed),
    CALVORN_COMMAND(soap_setting, installed),
    CALVORN_COMMAND(soap_setup_trunk, installed),
    CALVORN_COMMAND(soap_dialog_cid_set, installed),
    CALVORN_COMMAND(soap_set_codecs, installed),
    CALVORN_COMMAND(soap_release_held_invites, installed),
    CALVORN_COMMAND(soap_dialog_state_set, installed),
    CALVORN_COMMAND(soap_fax_detection, installed),
    CALVORN_COMMAND(soap_set_listener, installed),
    CALVORN_COMMAND(soap_set_mohfile, installed),
    CALVORN_COMMAND(soap_set_mute_recording, installed),
    CALVORN_COMMAND(soap_set_password, installed),
    CALVORN_COMMAND(soap_set_pcap, installed),
    CALVORN_COMMAND(soap_set_playback_speed, installed),
    CALVORN_COMMAND(soap_set_playfile, installed),
    CALVORN_COMMAND(soap_set_recording, installed),
    CALVORN_COMMAND(soap_register_policy_set, installed),
    CALVORN_COMMAND(soap_sip_filter, installed),
    CALVORN_COMMAND(soap_start_dialog_set, installed),
    CALVORN_COMMAND(ssoap_start_t38, installed),
    CALVORN_COMMAND(soap_terminate_subscription, installed),
    CALVORN_COMMAND(soap_update_socket, installed),
    CALVORN_COMMAND(soap_add_fax_page, installed),
    CALVORN_COMMAND(soap_set_conf_recording, installed),
    CALVORN_COMMAND(soap_end_conf_recording, installed),
    // The server half's reports, by the state they change.
    CALVORN_MESSAGE(soap_admin_email, installed),
    CALVORN_MESSAGE(ctrl_on_trust_address, installed),
    CALVORN_MESSAGE(ctrl_on_failed_digest, installed),
    CALVORN_MESSAGE(ctrl_on_proven_digest, installed),
    CALVORN_MESSAGE(ctrl_on_client_code, installed),
    CALVORN_MESSAGE(ctrl_on_dtmf, installed),
    CALVORN_MESSAGE(ctrl_on_terminate_call, installed),
    CALVORN_MESSAGE(ctrl_on_audio_eof, installed),
    CALVORN_MESSAGE(ctrl_on_hangup, installed),
    CALVORN_MESSAGE(ctrl_on_hold, installed),
    CALVORN_MESSAGE(ctrl_on_recording, installed),
    CALVORN_MESSAGE(ctrl_on_refer, installed),
    CALVORN_MESSAGE(ctrl_on_call_response, installed),
    CALVORN_MESSAGE(ctrl_on_dns_answer, installed),
    CALVORN_MESSAGE(webrtc_dtls_message, installed),
    CALVORN_MESSAGE(ctrl_on_file_written, installed),
    CALVORN_MESSAGE(ctrl_on_authorise_call, installed),
    CALVORN_MESSAGE(ctrl_on_incoming_call, installed),
    CALVORN_MESSAGE(ctrl_on_check_registration, installed),
    CALVORN_MESSAGE(ctrl_on_instant_message, installed),
    CALVORN_MESSAGE(ctrl_on_message_answered, installed),
    CALVORN_MESSAGE(ctrl_on_registration_expired, installed),
    CALVORN_MESSAGE(ctrl_on_register, installed),
    CALVORN_MESSAGE(ctrl_on_register_refresh, installed),
    CALVORN_MESSAGE(ctrl_on_rejected_certificate, installed),
    CALVORN_MESSAGE(ctrl_on_codec, installed),
    CALVORN_MESSAGE(send_via_sip_client, installed),
    CALVORN_MESSAGE(ctrl_on_connection_timeout, installed),
    CALVORN_MESSAGE(ctrl_on_trunk_status, installed),
    CALVORN_MESSAGE(ctrl_on_device_seen, installed),
    CALVORN_MESSAGE(ctrl_on_leg_port, installed),
    CALVORN_MESSAGE(ctrl_on_fax_progress, installed),
    CALVORN_MESSAGE(ctrl_on_trunk_flow_lost, installed),

    // sip
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, accepted_peer, "web", installed),
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, accepted, "web", installed),
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, outbound, "web", installed),
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, rest, "web", installed),
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, tunnel_udp, "web", installed),
    CALVORN_FIELD(sip_output_services, sip_output_services_to_install, tunnel_stream, "web", installed),
    CALVORN_FIELD(sip_print_port_hooks, sip_print_port_hooks_to_install, sdp_source, "sip", installed),
    CALVORN_FIELD(sip_print_port_hooks, sip_print_port_hooks_to_install, set_video_payloads, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, find_port, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, port_domain, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, capture, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, port_holds_call_id, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, trunk_found, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, domain_known, "sip", installed),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, request, "sip", test_seam),
    CALVORN_FIELD(sip_receive_services, sip_receive_services_to_install, response, "sip", test_seam),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, port_for_call, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, trunk_connection, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, add_to_trusted, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, add_to_inbound, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, finish_trusted_address, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, ack_missing, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, discover_timed_out, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, port_on_websocket, "sip", installed),
    CALVORN_FIELD(sip_send_services, sip_send_services_to_install, port_media, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, port_local_tag, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, ports_of_call, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, port_in_use, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, set_proxy_mode, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, set_webrtc, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, process_response, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, port_ice, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, set_port_ice, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, port_connected, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, hangup_reason, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, vq_session_report, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, record_bye_delay, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, erase_port, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, find_trunk, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, trunk_registration, "sip", installed),
    CALVORN_FIELD(sip_inbound_services, sip_inbound_services_to_install, trunk_register_response, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, allocate_port, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, prepare_incoming, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, set_outbound_proxy, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, clear_trying, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, process_request, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, final_invite_status, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, is_webrtc, "sip", installed),
    CALVORN_FIELD(call_port_services, call_port_services_to_install, ice_restart, "sip", installed),
    CALVORN_FIELD(invite_guard_services, invite_guard_services_to_install, call_legs, "sip", installed),
    CALVORN_FIELD(sip_auth_services, sip_auth_services_to_install, trunk_auth, "sip", installed),
    CALVORN_FIELD(sip_auth_services, sip_auth_services_to_install, keep_port_digest, "sip", installed),
    CALVORN_FIELD(sip_auth_services, sip_auth_services_to_install, keep_trunk_digest, "sip", installed),

    // media
    CALVORN_FIELD(ringtone_services, ringtone_services_to_install, find_ringtone, "media", installed),
    CALVORN_FIELD(ringtone_services, ringtone_services_to_install, expand_placeholders, "media",
                  installed),
    CALVORN_FIELD(ringtone_services, ringtone_services_to_install, intercom_ringtone, "media", installed),
    CALVORN_FIELD(ringtone_services, ringtone_services_to_install, internal_ringtone, "media", installed),
    CALVORN_FIELD(ringtone_services, ringtone_services_to_install, external_ringtone, "media", installed),
    CALVORN_FIELD(recorder_call_services, recorder_call_services_to_install, new_call_id, "media", installed),
    CALVORN_FIELD(dialog_trunk_services, dialog_trunk_services_to_install, find_trunk, "media", installed),
    CALVORN_FIELD(dialog_trunk_services, dialog_trunk_services_to_install, get_service_access_fail_count, "media",
                  installed),
    CALVORN_FIELD(dialog_trunk_services, dialog_trunk_services_to_install, increase_service_access_fail_count,
                  "media", installed),
    CALVORN_FIELD(dialog_trunk_services, dialog_trunk_services_to_install, reset_service_access_fail_count, "media",
                  installed),

    // calls
    CALVORN_FIELD(call_event_services, call_event_services_to_install, csta_stop_event, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, leg_wants_180_ringing, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, attendant_take_leg, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, park_call, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, start_click_to_dial, "calls",
                  installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, park_by_double_pound, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, send_chat_message, "calls", installed),
    CALVORN_FIELD(call_event_services, call_event_services_to_install, acd_change_caller_id, "calls", installed),
    CALVORN_APPLICATION(attendant, installed),
    CALVORN_APPLICATION(extcall, installed),
    CALVORN_APPLICATION(hunt, installed),
    CALVORN_APPLICATION(acd, installed),
    CALVORN_APPLICATION(hoot, installed),
    CALVORN_APPLICATION(ivrnode, installed),
    CALVORN_APPLICATION(caller, installed),
    CALVORN_FIELD(fax_sending_services, fax_sending_services_to_install, send_fax_receipt, "apps", installed),
    CALVORN_FIELD(fax_sending_services, fax_sending_services_to_install, record_failed_fax, "apps", installed),
    CALVORN_FIELD(ivrnode_services, ivrnode_services_to_install, csta_dtmf_detected_event, "apps", installed),
    CALVORN_FIELD(recording_access_services, recording_access_services_to_install, log_recording_access, "apps",
                  installed),
    CALVORN_APPLICATION(mailbox, installed),
    CALVORN_APPLICATION(conference, installed),
    CALVORN_FIELD(conference_web_services, conference_web_services_to_install, call_joined, "web", installed),
    CALVORN_FIELD(conference_web_services, conference_web_services_to_install, call_left, "web", installed),
    CALVORN_APPLICATION(orbit, installed),
    CALVORN_APPLICATION(starcode, installed),
    CALVORN_APPLICATION(srvflag, installed),
    CALVORN_APPLICATION(alert, installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, account_setting, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, set_account_setting, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, account_ani, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, domain_audio_language, "calls",
                  installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, account_audio_language, "calls",
                  installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, find_domain, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, find_account_alias, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, find_account_global, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, account_is_extension, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, valid_account_name, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, account_display_name, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, domain_name, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, find_address_book_entry, "calls",
                  installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, address_book_display_name, "calls",
                  installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, normalize_number, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, srvflag_state, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, connection_is_websocket, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, account_credentials, "calls", installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, account_address, "calls", installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, has_permission, "calls", installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, find_extension_by_cfr, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, is_unknown_name_address, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, trunk_number_script, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, spam_lookup, "calls", installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, allocate_co_line, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, co_line_seize_expired, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, inbound_call_rate, "calls",
                  installed),
    CALVORN_FIELD(incoming_call_services, incoming_call_services_to_install, add_wakeup_element, "calls",
                  installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, has_permission_on, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, acd_has_agent, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, recording_party_text, "calls", installed),
    CALVORN_FIELD(call_account_services, call_account_services_to_install, drop_address_book_cache, "calls",
                  installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, schedule_dialog_state, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, schedule_call_state, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, emit_call_event, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, send_crm_call_event, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, record_crm_call, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, offer_next_acd_call, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, new_message_file, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, notify_user_change, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, call_cdr_snapshot, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, write_leg_cdr, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, set_extension_lastcall, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, deliver_call_cdr, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, emit_cdr_event, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, prune_call_records, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, send_extension_cdr_email, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, finish_fax_job, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, start_next_page, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, send_acd_user_change, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, translate_text, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, domain_language, "calls", installed),
    CALVORN_FIELD(call_state_services, call_state_services_to_install, account_sip_uri, "calls", installed),
    CALVORN_FIELD(outgoing_leg_services, outgoing_leg_services_to_install, account_name_addr, "calls", installed),
    CALVORN_FIELD(outgoing_leg_services, outgoing_leg_services_to_install, account_credentials, "calls", installed),
    CALVORN_FIELD(outgoing_leg_services, outgoing_leg_services_to_install, has_permission, "calls", installed),
    CALVORN_FIELD(outgoing_leg_services, outgoing_leg_services_to_install, provisioning_host, "calls", installed),
    CALVORN_FIELD(prepaid_services, prepaid_services_to_install, account_has_credit, "calls", installed),
    CALVORN_FIELD(prepaid_services, prepaid_services_to_install, charge_account_credit, "calls", installed),
    CALVORN_FIELD(prepaid_services, prepaid_services_to_install, money_sum, "calls", installed),
    CALVORN_FIELD(prepaid_services, prepaid_services_to_install, billing_currency, "calls", installed),
    CALVORN_FIELD(prepaid_services, prepaid_services_to_install, aoc_d_xml, "calls", installed),
    CALVORN_FIELD(billing_script_services, billing_script_services_to_install, bill, "billing", installed),
    CALVORN_FIELD(billing_script_services, billing_script_services_to_install, send_acd_statistics_email, "billing",
                  installed),
    CALVORN_FIELD(billing_script_services, billing_script_services_to_install, bill_month, "billing", installed),
    CALVORN_FIELD(invoice_answer_services, invoice_answer_services_to_install, answer_connection, "billing",
                  installed),
    CALVORN_FIELD(pms_charge_services, pms_charge_services_to_install, post_call_charge, "billing", installed),
    CALVORN_FIELD(mongodb_client_services, mongodb_client_services_to_install, send_command, "billing",
                  installed),
    CALVORN_FIELD(mongodb_client_services, mongodb_client_services_to_install, local_address, "billing",
                  installed),
    CALVORN_FIELD(presence_services, presence_services_to_install, emit_dialog_event, "presence", installed),
    CALVORN_FIELD(presence_services, presence_services_to_install, csta_notify_extension, "presence", installed),
    CALVORN_FIELD(presence_services, presence_services_to_install, csta_notify_ivr_node, "presence", installed),
    CALVORN_FIELD(action_url_services, action_url_services_to_install, send_action_url, "calls", installed),
    CALVORN_FIELD(action_url_services, action_url_services_to_install, post_room_status, "calls", installed),
    CALVORN_FIELD(action_url_services, action_url_services_to_install, action_url_request, "calls", installed),
    CALVORN_FIELD(dial_services, dial_services_to_install, set_call_diversion, "calls", installed),
    CALVORN_FIELD(dial_services, dial_services_to_install, find_mailbox_by_prefix, "calls", installed),
    CALVORN_FIELD(dial_services, dial_services_to_install, release_co_line, "calls", installed),
    CALVORN_FIELD(dial_services, dial_services_to_install, is_acd_agent, "calls", installed),
    CALVORN_FIELD(star_code_services, star_code_services_to_install, find_parked_call, "calls", installed),
    CALVORN_FIELD(star_code_services, star_code_services_to_install, directed_pickup, "calls", installed),
    CALVORN_FIELD(star_code_services, star_code_services_to_install, undirected_pickup, "calls", installed),
    CALVORN_FIELD(call_trunk_services, call_trunk_services_to_install, count_trunk_calls, "calls", installed),
    CALVORN_FIELD(call_trunk_services, call_trunk_services_to_install, notify_trunk_call_threshold, "calls",
                  installed),
    CALVORN_FIELD(call_trunk_services, call_trunk_services_to_install, acd_dial_plan, "calls", installed),
    CALVORN_FIELD(emergency_notice_services, emergency_notice_services_to_install, send_e911_emails, "calls", installed),
    CALVORN_FIELD(emergency_notice_services, emergency_notice_services_to_install, send_action_url, "calls",
                  installed),
    CALVORN_FIELD(emergency_notice_services, emergency_notice_services_to_install, post_dialog_cid, "calls",
                  installed),
    CALVORN_FIELD(trunk_rating_services, trunk_rating_services_to_install, find_call_rate, "trunks", installed),
    CALVORN_FIELD(trunk_rating_services, trunk_rating_services_to_install, credit_covers, "trunks", installed),
    CALVORN_FIELD(trunk_header_services, trunk_header_services_to_install, js_trunk_call_headers, "trunks",
                  installed),
    CALVORN_FIELD(extcall_prompt_services, extcall_prompt_services_to_install, caller_id_choice, "trunks",
                  installed),
    CALVORN_FIELD(extcall_prompt_services, extcall_prompt_services_to_install, other_number_key, "trunks",
                  installed),
    CALVORN_FIELD(extcall_prompt_services, extcall_prompt_services_to_install, low_credit, "trunks", installed),
    CALVORN_FIELD(trunk_co_line_services, trunk_co_line_services_to_install, sync_trunk_colines, "trunks",
                  installed),
    CALVORN_FIELD(trunk_co_line_services, trunk_co_line_services_to_install, trunk_colines_text, "trunks",
                  installed),
    CALVORN_FIELD(emergency_notice_services, emergency_notice_services_to_install, set_extension_dnd_default,
                  "calls", installed),
    CALVORN_FIELD(emergency_notice_services, emergency_notice_services_to_install, start_hoot_request, "calls",
                  installed),
    CALVORN_FIELD(call_number_services, call_number_services_to_install, to_global_number, "calls", installed),
    CALVORN_FIELD(call_number_services, call_number_services_to_install, to_global_number_cc, "calls", installed),
    CALVORN_FIELD(call_number_services, call_number_services_to_install, to_global_number_trunk, "calls", installed),
    CALVORN_FIELD(call_number_services, call_number_services_to_install, to_local_number, "calls", installed),
    CALVORN_FIELD(call_number_services, call_number_services_to_install, format_number_display, "calls", installed),

    // accounts
    CALVORN_FIELD(group_services, group_services_to_install, account_in_list, "accounts", installed),
    CALVORN_FIELD(group_services, group_services_to_install, translate_text, "accounts", installed),
    CALVORN_FIELD(group_services, group_services_to_install, domain_language, "accounts", installed),
    CALVORN_FIELD(number_form_services, number_form_services_to_install, to_global_number, "accounts", installed),
    CALVORN_FIELD(value_check_services, value_check_services_to_install, column_problem, "accounts", installed),
    CALVORN_FIELD(value_check_services, value_check_services_to_install, setting_problem, "accounts", installed),
    CALVORN_FIELD(value_check_services, value_check_services_to_install, parameter_problem, "accounts", installed),
    CALVORN_FIELD(value_check_services, value_check_services_to_install, action_column, "accounts", installed),
    CALVORN_FIELD(value_check_services, value_check_services_to_install, action_problem, "accounts", installed),
    CALVORN_FIELD(user_creation_services, user_creation_services_to_install, setup_trunk, "accounts",
                  installed),
    CALVORN_FIELD(registration_removal_services, registration_removal_services_to_install,
                  send_registration_status_email, "accounts", installed),
    CALVORN_FIELD(registration_removal_services, registration_removal_services_to_install, add_registration_history,
                  "accounts", installed),
    CALVORN_FIELD(registration_removal_services, registration_removal_services_to_install, set_extension_lastcall,
                  "accounts", installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, connection_is_websocket, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, raise_connection_timeout, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, has_blf_permission, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, csta_register_feature, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, apply_phone_feature_event, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, notify_new_voicemail, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, notify_dialog_subscription, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, notify_code_subscription, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, send_dnd_forwarding_events, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, resend_notify, "accounts",
                  installed),
    CALVORN_FIELD(registration_request_services, registration_request_services_to_install, store_then_answer, "accounts",
                  installed),
    CALVORN_FIELD(device_registration_services, device_registration_services_to_install, dhcp_has_lease, "accounts",
                  installed),
    CALVORN_FIELD(device_registration_services, device_registration_services_to_install, check_sync_event, "accounts",
                  installed),
    CALVORN_FIELD(device_registration_services, device_registration_services_to_install, open_plug_and_play, "accounts",
                  installed),
    CALVORN_FIELD(registration_credential_services, registration_credential_services_to_install, connection_user, "accounts",
                  installed),
    CALVORN_FIELD(registration_credential_services, registration_credential_services_to_install, web_pass_registers, "accounts",
                  installed),
    CALVORN_FIELD(registration_credential_services, registration_credential_services_to_install, macs_of_account, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, build_mwi_body, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, send_mwi_notify, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, send_extension_status, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, send_csta_dnd_forwarding_events, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, rebuild_email_account_map, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, add_account_email_addresses, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, remove_account_email_addresses, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, post_to_http_registration, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, next_wakeup_time, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, add_wakeup_element, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, remove_wakeup_element, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, acd_agent_login_all, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, acd_agent_logout_all, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, acd_has_agent, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, hunt_has_member, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, set_extension_dnd_default, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, set_user_key_state, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, update_watchers, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, csta_notify_feature_change, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, pms_post_dnd, "accounts", installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, js_check_sync, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, js_eani_change, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, adrbook_cache_invalidate, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, rps_register_macs, "accounts",
                  installed),
    CALVORN_FIELD(account_change_services, account_change_services_to_install, expire_mac_lease, "accounts",
                  installed),

    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, name_recording_file, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, personal_greeting_file, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, delete_voicemail_message, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, update_mwi, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, remove_scheduled_conference, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, delete_dial_plan_entries, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, revoke_account_location, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, js_acme_delete, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, drop_provisioning_history, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, drop_key_states, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, drop_account_dialog_state, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, load_account_buttons, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, adrbook_cache_invalidate_domain, "accounts",
                  installed),
    CALVORN_FIELD(account_deletion_services, account_deletion_services_to_install, close_account_websockets, "accounts",
                  installed),
    CALVORN_FIELD(account_listing_services, account_listing_services_to_install, extension_in_dnd, "accounts",
                  installed),

    // provisioning
    CALVORN_FIELD(pnp_file_services, pnp_file_services_to_install, get_file_nobom, "provisioning", installed),
    CALVORN_FIELD(description_translation_services, description_translation_services_to_install, translate_text,
                  "provisioning", installed),
    CALVORN_FIELD(description_translation_services, description_translation_services_to_install,
                  strip_file_extension, "provisioning", installed),
    CALVORN_FIELD(template_services, template_services_to_install, js_timezones, "provisioning", installed),
    CALVORN_FIELD(pnp_file_services, pnp_file_services_to_install, second_factor_passes, "provisioning", installed),
    CALVORN_FIELD(key_upgrade_services, key_upgrade_services_to_install, js_old_model_name, "provisioning",
                  installed),
    CALVORN_FIELD(key_upgrade_services, key_upgrade_services_to_install, js_upgrade_buttons, "provisioning",
                  installed),
    CALVORN_FIELD(device_model_services, device_model_services_to_install, js_get_vendor_model_http, "provisioning",
                  installed),
    CALVORN_FIELD(device_model_services, device_model_services_to_install, js_get_vendor_model_dhcp, "provisioning",
                  installed),
    CALVORN_FIELD(device_model_services, device_model_services_to_install, js_get_vendor_model_sip, "provisioning",
                  installed),
    CALVORN_FIELD(tftp_script_services, tftp_script_services_to_install, js_get_vendor_model_tftp, "provisioning",
                  installed),
    CALVORN_FIELD(rps_script_services, rps_script_services_to_install, js_rps, "provisioning", installed),

    // web
    CALVORN_FIELD(static_file_services, static_file_services_to_install, process_page_template, "web", installed),
    CALVORN_FIELD(static_file_services, static_file_services_to_install, send_file_range, "web", installed),
    CALVORN_FIELD(csta_request_services, csta_request_services_to_install, handle, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, process_websocket_input, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, process_csta, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, process_ftp, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, ldap_process_request, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, process_tunnel, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, relayed_input, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, sip_stream_closed, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, forget_tunnelled_connection, "web",
                  installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, forget_tunnel_connection, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, cleanup_webrtc, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, web_client_gone, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, csta_remove_session, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, remove_browser_registration, "web",
                  installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, forget_connection_subscriptions, "web",
                  installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, forget_async_sip_connection, "web", installed),
    CALVORN_FIELD(connection_services, connection_services_to_install, record_web_login, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, rest_dispatch, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, call_app_api, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, match_device_file, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, serve_provisioning, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, is_device_user_agent, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, answer_sms_webhook, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, soap_process_request, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, process_json_action, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, ajax_action, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, remote_call_page, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, session_download, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, post_file, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, parse_multipart_form, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, websocket_upgrade, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, acme_challenge, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, check_second_factor, "web", installed),
    CALVORN_FIELD(request_routes, request_routes_to_install, control_recording, "web", installed),
    CALVORN_FIELD(websocket_command_services, websocket_command_services_to_install, presence_command, "web",
                  installed),
    CALVORN_FIELD(websocket_command_services, websocket_command_services_to_install, call_command, "web", installed),
    CALVORN_FIELD(websocket_command_services, websocket_command_services_to_install, add_to_crm, "web", installed),
    CALVORN_FIELD(websocket_command_services, websocket_command_services_to_install, browser_call_command, "web",
                  installed),
    CALVORN_FIELD(websocket_command_services, websocket_command_services_to_install, registration_call_id, "web",
                  installed),
    CALVORN_SINGLE("request_dispatch", "test_handler", "web", test_seam, request_dispatch_test_handler_set),
    CALVORN_FIELD(account_form_services, account_form_services_to_install, js_location_change, "web",
                  installed),
    CALVORN_FIELD(account_form_services, account_form_services_to_install, activesync_start, "web",
                  installed),
    CALVORN_FIELD(web_script_services, web_script_services_to_install, js_app_request, "web", installed),
    CALVORN_FIELD(web_script_services, web_script_services_to_install, js_receive_sms, "web", installed),
    CALVORN_FIELD(web_script_services, web_script_services_to_install, js_emit_call_error_notavailable, "web",
                  installed),
    CALVORN_FIELD(web_script_services, web_script_services_to_install, js_reload_script, "web", installed),
    CALVORN_FIELD(download_services, download_services_to_install, send_audio_range, "web", installed),
    CALVORN_FIELD(download_services, download_services_to_install, log_recording_access, "web", installed),

    // rest
    CALVORN_FIELD(rest_services, rest_services_to_install, send_acd_report_email, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, emit_guest_login, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, delete_domain, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, delete_account, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, export_domain_xml, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, start_domain_import, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, pms_connect, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, pms_disconnect, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_emit_callback, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_emit_oauth_code, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, activesync_start, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, carddav_authcode, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, carddav_logout, "rest", installed),
    CALVORN_SINGLE("carddav", "endpoints", "interfaces", test_seam, carddav_endpoints_set),
    CALVORN_FIELD(rest_services, rest_services_to_install, update_location, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, record_shown_accounts, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_run_rest_script, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_get_buttons, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_get_vendor_and_models, "rest", installed),
    CALVORN_FIELD(mongodb_admin_services, mongodb_admin_services_to_install, status_list, "rest", installed),
    CALVORN_FIELD(mongodb_admin_services, mongodb_admin_services_to_install, connect, "rest", installed),
    CALVORN_FIELD(mongodb_admin_services, mongodb_admin_services_to_install, close, "rest", installed),
    CALVORN_FIELD(mongodb_admin_services, mongodb_admin_services_to_install, insert, "rest", installed),
    CALVORN_FIELD(mongodb_admin_services, mongodb_admin_services_to_install, remove, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_get_acd_info, "rest", installed),
    CALVORN_FIELD(rest_services, rest_services_to_install, js_acme_renew, "rest", installed),

    // script
    CALVORN_FIELD(script_database_services, script_database_services_to_install, mysql_query, "script", installed),
};

#undef CALVORN_FIELD
#undef CALVORN_SINGLE
#undef CALVORN_POLL
#undef CALVORN_COMMAND
#undef CALVORN_MESSAGE
#undef CALVORN_MEMINFO
#undef CALVORN_APPLICATION

// Counts the rows whose record text equals the given one, while compiling. The rows need not be
// neighbours: those of dns_answer_clients, for example, are split by two rows of rtp_loop_services
// and still add up to five. A name that no row bears gives 0, which no size check accepts, since a
// type has a size of at least 1. A record misspelt in one row is therefore noticed as one row too
// few for the right name.
constexpr int rows_of(std::string_view record) {
    // A plain int, starting at zero, because an empty result is a valid answer; the size check
    // below converts it before multiplying, and the count checks compare it with sums of int.
    int n = 0;
    // Walks the whole table for each call and stops nowhere early, as rows of one record may come
    // again further down. The comparison is made between a string_view and the row's text, so it
    // goes by characters; comparing the two pointers would depend on whether the compiler shares
    // equal literals.
    for (const hook_slot& s : slots)
        if (record == s.record) ++n;
    return n;
}

// Every record of function pointers has one row per pointer.
template <class Record>
constexpr bool all_listed(std::string_view record) {
    // Relies on the record holding function pointers and nothing else: then there is no padding,
    // and its size is the number of fields times the size of one pointer. With 8-byte pointers,
    // three fields give 24 and need three rows. Another kind of member would upset this: a single
    // bool added to those three grows the record to 32 through alignment, as if a fourth hook
    // lacked its row. The cast keeps the product unsigned like `sizeof`. The check compares
    // numbers and not names, so each field is to be entered exactly once.
    return sizeof(Record) == static_cast<size_t>(rows_of(record)) * sizeof(void (*)());
}
// Nine rows bear this name, so with 8-byte pointers the right side is 9 * 8 = 72 and the record
// must measure 72 bytes. A tenth hook makes it 80, and the build stops here until a tenth row
// exists. A hook that is taken out stops the build earlier, at its row, because the lambda names a
// field that is gone.
static_assert(all_listed<time_zone_services>("time_zone_services"));
// Three rows, 24 bytes with 8-byte pointers. The type and the text are two separate arguments that
// nothing but the spelling on this line ties together. When a line is copied for a new record,
// both have to be changed; with one left as it was, the size of one record is compared with the
// rows of another.
static_assert(all_listed<tls_services>("tls_services"));
// One row against one pointer, the smallest case the check can handle. A record that loses its
// last hook cannot keep its line: an empty struct has size 1 in C++, while no rows give 0, so the
// assertion goes away together with the last row.
static_assert(all_listed<number_form_services>("number_form_services"));
// Five rows, 40 bytes. Two of them, `action_column` and `action_problem`, concern the same subject
// but are separate pointers, and the check wants a row for each.
static_assert(all_listed<value_check_services>("value_check_services"));
// A record with a single hook gets a line too, since this line is what reports the second hook
// when one is added.
static_assert(all_listed<user_creation_services>("user_creation_services"));
// Three rows. `set_extension_lastcall` appears here and again in call_state_services; these are
// two pointers in two records, and a row for one does not stand in for the other.
static_assert(all_listed<registration_removal_services>("registration_removal_services"));
// Eleven rows, 88 bytes. The record is declared together with others that deal with registrations,
// but each record is measured alone, so moving a hook from one to another means changing the
// record argument and the accessor of its row as well.
static_assert(all_listed<registration_request_services>("registration_request_services"));
// Three rows. The order of these lines is free: the rows of this record come after those of
// device_registration_services in the table, while the assertions stand the other way round.
static_assert(all_listed<registration_credential_services>("registration_credential_services"));
// Three rows, one each for the lease question, the sync event and the opening of plug and play.
static_assert(all_listed<device_registration_services>("device_registration_services"));
// Twenty-five rows, 200 bytes, the longest record in the table. Several of its names also occur in
// other records, such as `update_watchers` and `rebuild_email_account_map` in
// database_start_services, or `add_wakeup_element` in incoming_call_services. When one of these is
// changed, look for the others by name, since each record has its own pointer and its own row.
static_assert(all_listed<account_change_services>("account_change_services"));
// Fourteen rows, 112 bytes. The blank line that sets them apart in the table has no meaning for
// the count.
static_assert(all_listed<account_deletion_services>("account_deletion_services"));
// One row, `extension_in_dnd`.
static_assert(all_listed<account_listing_services>("account_listing_services"));
// One row, `post_dns_request`. The sender of the resolver itself is a single hook with the record
// text "dns_resolver" and is not part of this count.
static_assert(all_listed<client_dns_services>("client_dns_services"));
// Two rows. The related senders of the socket, `through_tunnel_sender` and `tunnel_client_sender`,
// are single hooks entered under "tcp_socket"; they have no share in this record's size.
static_assert(all_listed<tunnel_client_services>("tunnel_client_services"));
// Seven rows, 56 bytes. `read_row_files` and `read_row_file` differ by one letter and are two
// hooks; with one of them entered twice, the number would still be right, so compare the names
// with the record when editing here.
static_assert(all_listed<db_row_file_hooks>("db_row_file_hooks"));
// Two rows, one for a row that is written and one for a row that is deleted.
static_assert(all_listed<db_replication_hooks>("db_replication_hooks"));
// Six rows, 48 bytes. `account_domain` is also a hook of time_zone_services and of
// maintenance_services, each with a pointer of its own.
static_assert(all_listed<db_account_services>("db_account_services"));
// Five rows: the search, the placeholders and three kinds of ring tone.
static_assert(all_listed<ringtone_services>("ringtone_services"));
// One row, `new_call_id`.
static_assert(all_listed<recorder_call_services>("recorder_call_services"));
// Four rows, 32 bytes. Three of them get, raise and reset the same fail count, so a change to the
// meaning of one concerns all three.
static_assert(all_listed<dialog_trunk_services>("dialog_trunk_services"));
// Twenty-one rows, 168 bytes, in two stretches: seventeen come first, then the rows of
// incoming_call_services, then four more from `has_permission_on` to `drop_address_book_cache`.
// The count takes both stretches; somebody who looks for a hook by eye has to look in both as well
// before adding a row.
static_assert(all_listed<call_account_services>("call_account_services"));
// Eight rows, 64 bytes. The handlers of the call applications that follow them in the table are
// entered under "call_application" and are counted separately.
static_assert(all_listed<call_event_services>("call_event_services"));
// Five rows. The three `to_global_number` hooks differ in their endings, and a hook with the plain
// name also exists in number_form_services.
static_assert(all_listed<call_number_services>("call_number_services"));
// Three rows: counting the calls of a trunk, the notice at the threshold and the dial plan.
static_assert(all_listed<call_trunk_services>("call_trunk_services"));
// Eleven rows, 88 bytes. They stand in the middle of the rows of call_account_services, which does
// no harm because each row is matched by its own record text. `account_credentials` and
// `has_permission` exist in outgoing_leg_services too.
static_assert(all_listed<incoming_call_services>("incoming_call_services"));
// Twenty-one rows, 168 bytes, the same size as call_account_services. Two records of equal size
// pass each other's number, so here it matters that the type and the text on the line agree.
static_assert(all_listed<call_state_services>("call_state_services"));
// Four rows, 32 bytes.
static_assert(all_listed<outgoing_leg_services>("outgoing_leg_services"));
// Five rows, 40 bytes, from the credit test to the charge text for the caller's phone.
static_assert(all_listed<prepaid_services>("prepaid_services"));
// Three rows. They stand under the heading for calls but bear the owner "billing"; a tool that
// sorts the table by owner goes by that text and not by the heading.
static_assert(all_listed<billing_script_services>("billing_script_services"));
// Three rows with the owner "presence", also under the heading for calls.
static_assert(all_listed<presence_services>("presence_services"));
// One row, `answer_connection`.
static_assert(all_listed<invoice_answer_services>("invoice_answer_services"));
// One row, `post_call_charge`.
static_assert(all_listed<pms_charge_services>("pms_charge_services"));
// Two rows, owner "billing". The record with the similar name, mongodb_admin_services, belongs to
// the owner "rest" and has five; the poll source `mongodb` and the field `mongodb` of
// dns_answer_clients are further rows of their own.
static_assert(all_listed<mongodb_client_services>("mongodb_client_services"));
// Three rows. `send_action_url` is a hook in three records: this one, failover_services and
// emergency_notice_services. Each has its own pointer, so filling one leaves the other two as they
// are.
static_assert(all_listed<action_url_services>("action_url_services"));
// Four rows, 32 bytes. `is_acd_agent` is in maintenance_services as well.
static_assert(all_listed<dial_services>("dial_services"));
// Three rows: the search for a parked call and the two ways of pickup.
static_assert(all_listed<star_code_services>("star_code_services"));
// Five rows in two stretches. The first three follow call_trunk_services;
// `set_extension_dnd_default` and `start_hoot_request` come only after the rows of the trunk
// records. Seeing the first three alone, one would expect 24 bytes, while the record has 40.
static_assert(all_listed<emergency_notice_services>("emergency_notice_services"));
// Five rows, 40 bytes. `acme_create` stands here and in maintenance_services, `acme_delete` here
// alone under that name; account_deletion_services calls its own hook `js_acme_delete`.
static_assert(all_listed<registry_services>("registry_services"));
// Two rows, one for trunks and one for the action URL.
static_assert(all_listed<failover_services>("failover_services"));
// One row, `load_data_archive`.
static_assert(all_listed<software_update_services>("software_update_services"));
// Two rows, for page templates and for ranges of a file.
static_assert(all_listed<static_file_services>("static_file_services"));
// Four rows, the entry functions of four threads. A thread added to the record has to get its row
// here as well as its entry in the wiring, or this line stops the build.
static_assert(all_listed<thread_entries>("thread_entries"));
// Six rows, 48 bytes. What the control loop polls is entered separately, in the ten rows of
// "poll_source", and these six say nothing about it.
static_assert(all_listed<control_loop_handlers>("control_loop_handlers"));
// Thirteen rows, 104 bytes. Despite its name the record is measured as a set of function pointers:
// `count`, `send` or `remove` are hooks and not stored values. A data member added here would
// break the sum in the way described at `all_listed`.
static_assert(all_listed<connection_table>("connection_table"));
// Three rows, one of them installed and two of them test seams. The check is blind to the state,
// so a hook that stays empty after wiring needs its row as much as `reboot` does.
static_assert(all_listed<host_actions>("host_actions"));
// Seven rows, 56 bytes, one for each duty that another part of the program adds to the keep-alive
// round.
static_assert(all_listed<keep_alive_duties>("keep_alive_duties"));
// Three rows.
static_assert(all_listed<reboot_services>("reboot_services"));
// Thirteen rows, 104 bytes. `read_call_totals` and `add_call_totals`, like `mos_history_json` and
// `mos_history_restore`, are pairs with two pointers each and so take two rows a pair.
static_assert(all_listed<performance_sources>("performance_sources"));
// Twenty-one rows, 168 bytes. Many of its hooks have namesakes elsewhere: `get_account_setting` is
// also in time_zone_services, database_start_services and call_poster_services. The record text is
// what keeps such rows apart in the count.
static_assert(all_listed<maintenance_services>("maintenance_services"));
// One row, `post_server_reset`.
static_assert(all_listed<system_restart_services>("system_restart_services"));
// Ten rows, 80 bytes. Four of them deal with templates or their variables, and names such as
// `expand_template_file` and `expand_email_template` are easily taken for one another when a row
// is added.
static_assert(all_listed<email_services>("email_services"));
// Three rows with the owner "apps", standing under the heading for system right after the e-mail
// hooks.
static_assert(all_listed<sms_services>("sms_services"));
// One row, `js_transcribe`.
static_assert(all_listed<transcription_services>("transcription_services"));
// Two rows, for the button profile and the defaults of a model.
static_assert(all_listed<domain_import_services>("domain_import_services"));
// One row, owner "trunks", under the heading for calls.
static_assert(all_listed<trunk_header_services>("trunk_header_services"));
// Two rows: the search for a rate and the question whether the credit covers it.
static_assert(all_listed<trunk_rating_services>("trunk_rating_services"));
// Two rows. The co-line hooks used while a call runs are in other records, for example
// `allocate_co_line` in incoming_call_services and `release_co_line` in dial_services.
static_assert(all_listed<trunk_co_line_services>("trunk_co_line_services"));
// Three rows, 24 bytes.
static_assert(all_listed<extcall_prompt_services>("extcall_prompt_services"));
// Three rows, owner "apps".
static_assert(all_listed<credential_notice_services>("credential_notice_services"));
// Eleven rows, 88 bytes. They are the last rows with the owner "apps" under the heading for
// system; the next ones with this owner, those of fax_sending_services, come under the heading for
// calls.
static_assert(all_listed<notice_services>("notice_services"));
// One row. The record holds what the IVR node needs from others; that the node itself is installed
// as a call application is a different row, under "call_application".
static_assert(all_listed<ivrnode_services>("ivrnode_services"));
// One row. `log_recording_access` is a hook of download_services too, with the owner "web" there
// and "apps" here.
static_assert(all_listed<recording_access_services>("recording_access_services"));
// Two rows, for the receipt and for the record of a failed fax.
static_assert(all_listed<fax_sending_services>("fax_sending_services"));
// Twenty-two rows, 176 bytes. Their accessor is `start_services`, but the text here must be that
// of the type, because this is what the macro writes into the rows. `sweep_wipe_list` is among
// them: it reaches the database start as a hook, so its row shows whether the sweep is connected
// at all.
static_assert(all_listed<database_start_services>("database_start_services"));
// Three rows, of which `ip_replacement_changed` is left out. The field exists in the record and
// adds to its size, so the row has to stay as long as the field does, even though nothing fills
// it.
static_assert(all_listed<server_settings_hooks>("server_settings_hooks"));
// Three rows: the number of calls, the choice of a port and the dropping of a call.
static_assert(all_listed<overload_guard_hooks>("overload_guard_hooks"));
// Seven rows, 56 bytes.
static_assert(all_listed<call_poster_services>("call_poster_services"));
// Two rows.
static_assert(all_listed<audio_poster_services>("audio_poster_services"));
// Five rows, 40 bytes, one for each kind of client that waits for a DNS answer. `imap` stands
// first, then two rows of rtp_loop_services, then the other four, so a glance at the first stretch
// shows one of the five.
static_assert(all_listed<dns_answer_clients>("dns_answer_clients"));
// Two rows, `prepare` and `serve`, placed between those of dns_answer_clients.
static_assert(all_listed<rtp_loop_services>("rtp_loop_services"));
// Two rows.
static_assert(all_listed<sip_print_port_hooks>("sip_print_port_hooks"));
// Eight rows, 64 bytes: six installed, and `request` and `response` as test seams. If one of these
// two is ever filled by the wiring, the state in its row has to change in the same step; the size
// stays the same and this line would not remind anyone.
static_assert(all_listed<sip_receive_services>("sip_receive_services"));
// Nine rows, 72 bytes. This equals the size of time_zone_services, another pair for which the
// number alone does not tell the records apart.
static_assert(all_listed<sip_send_services>("sip_send_services"));
// Sixteen rows, 128 bytes. `port_ice` and `set_port_ice` read and set the same thing through two
// hooks, and `find_trunk` has a namesake in dialog_trunk_services.
static_assert(all_listed<sip_inbound_services>("sip_inbound_services"));
// Three rows. `keep_port_digest` and `keep_trunk_digest` are two hooks for the two places a digest
// is kept.
static_assert(all_listed<sip_auth_services>("sip_auth_services"));
// Eight rows, 64 bytes, the same number as sip_receive_services.
static_assert(all_listed<call_port_services>("call_port_services"));
// One row, `call_legs`.
static_assert(all_listed<invite_guard_services>("invite_guard_services"));
// Three rows. `translate_text` and `domain_language` are also hooks of call_state_services; the
// owner is "accounts" here and "calls" there.
static_assert(all_listed<group_services>("group_services"));
// Two rows. Both names, `translate_text` and `strip_file_extension`, also occur in
// time_zone_services, with pointers of their own.
static_assert(all_listed<description_translation_services>("description_translation_services"));
// Two rows.
static_assert(all_listed<key_upgrade_services>("key_upgrade_services"));
// One row. The three other questions for vendor and model, by HTTP, DHCP and SIP, are in
// device_model_services, so the four alike names belong to two records.
static_assert(all_listed<tftp_script_services>("tftp_script_services"));
// One row, `js_rps`.
static_assert(all_listed<rps_script_services>("rps_script_services"));
// Two rows that do not stand together: `get_file_nobom` opens the heading for provisioning, and
// `second_factor_passes` follows after the rows of two other records.
static_assert(all_listed<pnp_file_services>("pnp_file_services"));
// Three rows, one for each way a device can name its vendor and model, except for TFTP, which has
// its own record.
static_assert(all_listed<device_model_services>("device_model_services"));
// One row, `js_timezones`.
static_assert(all_listed<template_services>("template_services"));
// Six rows, 48 bytes. They come first under the heading for sip and bear the owner "web". One
// field is called `rest`, which here is a field name and has nothing to do with the owner text
// "rest" at the end of the table.
static_assert(all_listed<sip_output_services>("sip_output_services"));
// Sixteen rows, 128 bytes. `forget_tunnelled_connection` and `forget_tunnel_connection` are two
// hooks whose names differ by a few letters; check both against the record before treating one as
// a repetition.
static_assert(all_listed<connection_services>("connection_services"));
// One row, `handle`. The hook that passes CSTA input on, `process_csta`, is in
// connection_services.
static_assert(all_listed<csta_request_services>("csta_request_services"));
// Seventeen rows, 136 bytes. A new route that is reached through this record needs its field, its
// row and its filling in the wiring; this line asks for the second of these and the wiring test
// for the third.
static_assert(all_listed<request_routes>("request_routes"));
// Five rows, 40 bytes.
static_assert(all_listed<websocket_command_services>("websocket_command_services"));
// Twenty rows, 160 bytes, in three stretches: thirteen up to `carddav_logout`, five after the
// single row for the carddav endpoints, and two after the rows of mongodb_admin_services. The
// endpoints row has the record text "carddav" and so does not count here, although it stands among
// these rows.
static_assert(all_listed<rest_services>("rest_services"));
// Five rows, 40 bytes. They split the rows of rest_services, which is why `js_get_acd_info` and
// `js_acme_renew` stand after them.
static_assert(all_listed<mongodb_admin_services>("mongodb_admin_services"));
// Two rows. `activesync_start` is a hook here and in rest_services, so a change of what it does
// usually concerns two slots.
static_assert(all_listed<account_form_services>("account_form_services"));
// Four rows, 32 bytes.
static_assert(all_listed<web_script_services>("web_script_services"));
// Two rows, for ranges of audio and for the log of access to recordings.
static_assert(all_listed<download_services>("download_services"));
// One row, `mysql_query`, the last of the table. A new record of hooks needs a line like these as
// well as its rows: the checks go from the records listed here to the table, and nothing asks for
// a record that has no line.
static_assert(all_listed<script_database_services>("script_database_services"));
// Turns each entry of a list macro into `+1`, whatever the entry carries; the three dots take any
// number of arguments, so the two lists below may have entries of different shape. It has to be
// defined until both lists have been expanded, and that happens on the lines of the assertions.
#define CALVORN_ONE(...) +1
// The list expands to `0 +1 +1 ...`, a sum with one term per command; the leading 0 also keeps the
// expression valid for an empty list. Addition binds more tightly than `==`, so the whole sum is
// compared. The table has 56 command rows, so the list must have 56 entries. `soap_send_password`
// is one of them: a command that is left out stays in the list and keeps its row. A new command
// stops the build here until it has one.
static_assert(rows_of("srv_command") == 0 CALVORN_SRV_COMMANDS(CALVORN_ONE), "a row for each server command");
// The same sum for the messages to the control half, 33 rows at present. Together with the row
// macro this covers both directions of a mistake: an unknown message does not compile in its row,
// and a message without a row makes the count one too low.
static_assert(rows_of("ctrl_message") == 0 CALVORN_CTRL_MESSAGES(CALVORN_ONE), "a row for each server message");
// Here the number comes from a constant instead of a list. There are 13 application rows in three
// groups, broken up by the rows of records that belong to some of the applications; an application
// added to the constant needs a fourteenth row.
static_assert(rows_of("call_application") == call_application_count, "a row for each call application");
#undef CALVORN_ONE
// The memory report's slot members are those of the slot kinds.
constexpr int slot_kind(std::string_view kind) { return kind.starts_with("slot_") ? 1 : 0; }
// Of the four values each member brings, the kind alone is used; the others are named because the
// member list passes them. `#kind` makes a text of the word as it is written, `slot_kind` looks at
// its beginning, and the member adds 1 or 0 to the sum. Three members of which the first and the
// last have a kind beginning with "slot_" give 0 +1 +0 +1 = 2.
#define CALVORN_MEMINFO_SLOT(id, key, kind, owner) +slot_kind(#kind)
// Compares the 37 rows made by `CALVORN_MEMINFO` with the number of slot members in the member
// list; members of other kinds add 0 and need no row. `publishers` is among the 37 although it is
// left out. A member whose kind is changed to or from a slot kind alters the sum, so its row has
// to be added or taken away in the same change.
static_assert(rows_of("meminfo") == 0 CALVORN_MEMINFO_MEMBERS(CALVORN_MEMINFO_SLOT), "a row for each slot member");
#undef CALVORN_MEMINFO_SLOT

}  // namespace

// The way into the table for code outside this file, since the array itself is hidden in the
// unnamed namespace. The span takes its length from the array, so a new row needs no change here.
// The array has static storage, and the span may be kept for as long as the program runs. Its rows
// are const; what changes over time is the answer of a row's test, which looks at the hook each
// time it is called.
std::span<const hook_slot> hook_slots() { return slots; }
