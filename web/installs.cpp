#include "web/installs.h"

#include "accounts/permission_groups.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "system/automatic_reboot.h"
#include "system/control_loop.h"
#include "web/data_files.h"
#include "web/http_connections.h"
#include "web/page_text.h"
#include "web/reboot_system.h"
#include "web/url_encode.h"

void install_web() {
    set_format_url_encoder(url_encode);
    set_time_zone_web_files(get_file_text);
    set_time_zone_web_pages(translate_text, strip_file_extension, get_session_table_value);
    group_services_to_install().translate_text = translate_text;
    connection_table_to_install() = http_connection_table();
    set_poll_source(poll_source::connections, http_poll_row());
    name_http_callbacks();
    reboot_services_to_install().reboot_system = reboot_system;
}
