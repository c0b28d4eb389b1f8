#include "web/installs.h"

#include "accounts/permission_groups.h"
#include "calls/call_state_services.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "net/plain_client.h"
#include "sip/sip_client.h"
#include "system/automatic_reboot.h"
#include "system/control_loop.h"
#include "web/data_files.h"
#include "web/http_connections.h"
#include "web/page_text.h"
#include "web/reboot_system.h"
#include "web/sip_output.h"
#include "web/tunnel_connections.h"
#include "web/url_encode.h"

void install_web() {
    set_format_url_encoder(url_encode);
    set_time_zone_web_files(get_file_text);
    set_time_zone_web_pages(translate_text, strip_file_extension, get_session_table_value);
    group_services_to_install().translate_text = translate_text;
    call_state_services_to_install().translate_text = translate_text;
    connection_table_to_install() = http_connection_table();
    set_poll_source(poll_source::connections, http_poll_row());
    name_http_callbacks();
    tunnel_client_services& tunnel = tunnel_client_services_to_install();
    tunnel.accept_tunnelled_connection = accept_tunnelled_connection;
    tunnel.installation_code = push_code;
    sip_output_services_to_install().outbound = send_via_sip_connection;
    reboot_services_to_install().reboot_system = reboot_system;
    set_ctrl_message_handler(ctrl_message::send_via_sip_client, send_via_sip_client);
    register_callback_name(fcm_call_expired, "fcm_call_expired");
}
