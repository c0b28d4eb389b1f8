#include "web/installs.h"

#include "accounts/deletion_services.h"
#include "accounts/permission_groups.h"
#include "apps/conference/conference_web_events.h"
#include "apps/notices/credential_notices.h"
#include "apps/notices/notice_services.h"
#include "billing/monthly_invoice.h"
#include "channel/call_posters.h"
#include "accounts/registration_credentials.h"
#include "accounts/device_registrations.h"
#include "accounts/registration_rows.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "crypto/tls.h"
#include "net/plain_client.h"
#include "presence/browser_events.h"
#include "presence/user_state.h"
#include "provisioning/description_translations.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_matching.h"
#include "sip/sip_client.h"
#include "system/automatic_reboot.h"
#include "system/control_loop.h"
#include "web/durable_answers.h"
#include "system/database_services.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "system/software_update.h"
#include "web/classic/account_actions.h"
#include "web/classic/ajax_actions.h"
#include "web/classic/ajax_queue_calls.h"
#include "web/http/app_api.h"
#include "web/http/provisioning_requests.h"
#include "web/browser_clients/browser_call_dtls.h"
#include "web/browser_clients/browser_call_messages.h"
#include "web/connection_lifetime.h"
#include "web/connection_services.h"
#include "web/dispatch/connection_input.h"
#include "web/dispatch/connection_polling.h"
#include "web/streams/csta_link.h"
#include "web/files/data_archive.h"
#include "web/http/description_reload.h"
#include "web/classic/form_processing.h"
#include "web/streams/ftp_server.h"
#include "web/files/help_links.h"
#include "web/http/http_authentication.h"
#include "web/http_request.h"
#include "web/classic/multipart_form.h"
#include "web/classic/page_templates.h"
#include "web/files/translation_dictionary.h"
#include "web/classic/reboot_system.h"
#include "web/http/recording_control.h"
#include "web/http/remote_call_pages.h"
#include "web/http/request_dispatch.h"
#include "web/classic/json_actions.h"
#include "web/http/request_routes.h"
#include "web/http/session_downloads.h"
#include "sip/sip_output.h"
#include "web/http/sms_webhooks.h"
#include "web/http/static_files.h"
#include "web/streams/sip_stream.h"
#include "web/streams/tunnel_connections.h"
#include "web/streams/tunnel_server.h"
#include "web/http/url_encode.h"
#include "web/files/web_file_store.h"
#include "web/http/web_sessions.h"
#include "web/browser_clients/websocket_call_control.h"
#include "web/browser_clients/websocket_webrtc_commands.h"
#include "web/browser_clients/webrtc_sip_messages.h"
#include "web/browser_clients/websocket_clients.h"
#include "web/browser_clients/websocket_commands.h"
#include "web/browser_clients/websocket_frames.h"

namespace {
bool websocket_connection(int32_t id) { return connection_is_websocket(id); }
str session_entries() { return str(session_count(), 0); }
int32_t open_connections() { return static_cast<int32_t>(connection_map().size()); }
str tls_session_entries() { return str(tls::session_count(), 0); }
void reload_data_archive() { load_data_archive(false); }
// The registrar's plug-and-play opening has no request to sign the change
// log with.
void open_plug_and_play_unsigned(int32_t account, int32_t minutes) {
    open_plug_and_play(account, minutes, extlog_author{});
}
// A connection bound to an account goes: the account's user state to the
// domain's status URLs, and the connection no longer follows its calls.
void web_client_gone(int32_t account, int32_t domain, int32_t connection) {
    post_user_state(account, domain);
    watch_account_calls(domain, account, connection, false);
}
// The control half's SIP output on an accepted connection: SIP over TCP or
// TLS, or a browser's WebSocket; a connection of another kind takes none.
bool accepted_peer(int32_t id, ip_adr& peer) {
    http_request* c = find_connection(id);
    if (!c) return false;
    peer = c->socket.peer_address();
    return true;
}
void send_on_accepted(int32_t domain, int32_t index, int32_t id, const str& items, const str& media_port) {
    http_request* c = find_connection(id);
    if (!c) return;
    switch (c->protocol) {
        case listener_protocol::sip:
            send_sip_tcp(*c, domain, index, items, media_port);
            return;
        case listener_protocol::websocket:
            send_sip_to_web_client(*c, domain, index, items, media_port);
            return;
        case listener_protocol::web:
        case listener_protocol::http:
        case listener_protocol::csta:
        case listener_protocol::ftp:
        case listener_protocol::ftp_data:
        case listener_protocol::ldap:
        case listener_protocol::tunnel:
            return;
    }
}
str pnp_file(const str& name, int32_t domain, int32_t account) {
    str last_modified;
    return get_file_nobom(name, last_modified, domain, account);
}
}  // namespace

void install_web() {
    note_web_directories();
    invoice_answer_services_to_install().answer_connection = answer_waiting_request;
    set_format_url_encoder(url_encode);
    set_time_zone_web_files([](const str& name) { return get_file_text(name, 0); });
    set_time_zone_web_pages(translate_text, strip_file_extension, get_session_table_value);
    group_services_to_install().translate_text = translate_text;
    credential_notice_services_to_install().help_link = help_link;
    call_state_services_to_install().translate_text = translate_text;
    description_translation_services_to_install().translate_text = translate_text;
    description_translation_services_to_install().strip_file_extension = strip_file_extension;
    static_file_services_to_install().process_page_template = process_page_template;
    pnp_file_services_to_install().get_file_nobom = pnp_file;
    pnp_file_services_to_install().second_factor_passes = second_factor_passes;
    request_routes_to_install().serve_provisioning = serve_provisioning;
    request_routes_to_install().match_device_file = match_device_file_for_domain;
    request_routes_to_install().is_device_user_agent = is_device_user_agent;
    request_routes_to_install().call_app_api = call_app_api;
    request_routes_to_install().answer_sms_webhook = answer_sms_webhook;
    request_routes_to_install().remote_call_page = remote_call_page;
    request_routes_to_install().session_download = session_download;
    request_routes_to_install().post_file = post_file;
    request_routes_to_install().process_json_action = process_json_action;
    request_routes_to_install().ajax_action = ajax_action;
    set_meminfo_source(meminfo_member::current_ajax_acd_calls, ajax_acd_calls_cached);
    set_meminfo_source(meminfo_member::current_ajax_acd_agents, ajax_acd_agents_cached);
    device_registration_services_to_install().open_plug_and_play = open_plug_and_play_unsigned;
    request_routes_to_install().parse_multipart_form = parse_multipart_form;
    call_account_services_to_install().connection_is_websocket = websocket_connection;
    registration_request_services& registrations = registration_request_services_to_install();
    registrations.connection_is_websocket = connection_is_websocket;
    registrations.raise_connection_timeout = raise_connection_timeout;
    registrations.store_then_answer = store_then_answer;
    registration_credential_services_to_install().connection_user = connection_user;
    set_meminfo_source(meminfo_member::sessions, session_entries);
    set_meminfo_source(meminfo_member::tls_sessions, tls_session_entries);
    connection_table_to_install() = http_connection_table();
    set_poll_source(poll_source::connections, http_poll_row());
    register_callback_name(remove_http, "http_request::remove_http");
    register_callback_name(csta_session_expired, "csta_session_expired");
    register_callback_name(resume, "http_request::resume");
    register_callback_name(websocket_refresh, "http_request::websocket_refresh");
    connection_services_to_install().process_websocket_input = process_websocket_input;
    notice_services_to_install().websocket_clients = open_websocket_clients;
    notice_services_to_install().send_websocket_text = send_websocket_text;
    conference_web_services_to_install().call_joined = send_conference_joined;
    conference_web_services_to_install().call_left = send_conference_left;
    notice_services_to_install().push_code = push_code;
    call_poster_services_to_install().notify_account_web_clients = notify_account_web_clients;
    call_poster_services_to_install().send_caller_id_event = send_caller_id_event;
    websocket_command_services_to_install().call_command = websocket_call_command;
    websocket_command_services_to_install().browser_call_command = websocket_webrtc_command;
    websocket_command_services_to_install().registration_call_id = wrtc_registration_call_id;
    connection_services_to_install().cleanup_webrtc = cleanup_webrtc;
    connection_services_to_install().remove_browser_registration = remove_browser_registration;
    connection_services_to_install().web_client_gone = web_client_gone;
    account_deletion_services_to_install().close_account_websockets = close_account_websockets;
    register_callback_name(remove_session, "http_request::remove_session");
    register_callback_name(expire_challenge, "http_request::expire_challenge");
    performance_sources& performance = performance_sources_to_install();
    performance.http_requests_handled = http_requests_handled;
    performance.web_sessions = session_count;
    performance.http_connections = open_connections;
    tunnel_client_services& tunnel = tunnel_client_services_to_install();
    tunnel.accept_tunnelled_connection = accept_tunnelled_connection;
    tunnel.installation_code = push_code;
    sip_output_services_to_install().accepted_peer = accepted_peer;
    sip_output_services_to_install().accepted = send_on_accepted;
    sip_output_services_to_install().outbound = send_via_sip_connection;
    sip_output_services_to_install().tunnel_udp = tunnel_send_udp;
    sip_output_services_to_install().tunnel_stream = tunnel_send_sip_stream;
    set_through_tunnel_sender(tunnel_send_stream);
    connection_services_to_install().process_csta = process_csta;
    connection_services_to_install().process_ftp = process_ftp;
    connection_services_to_install().process_tunnel = process_tunnel;
    connection_services_to_install().relayed_input = on_input;
    connection_services_to_install().sip_stream_closed = sip_stream_closed;
    connection_services_to_install().forget_tunnelled_connection = forget_tunnelled_connection;
    connection_services_to_install().forget_tunnel_connection = forget_tunnel_connection;
    set_meminfo_source(meminfo_member::webs, tunnel_statistics);
    request_routes_to_install().control_recording = recording_control_request;
    reboot_services_to_install().reboot_system = reboot_system;
    set_ctrl_message_handler(ctrl_message::webrtc_dtls_message, webrtc_dtls_message);
    register_callback_name(webrtc_dtls_retransmit, "webrtc_dtls_retransmit");
    software_update_services_to_install().load_data_archive = reload_data_archive;
    database_services_to_install().reload_config_file = reload_config_file;
}
