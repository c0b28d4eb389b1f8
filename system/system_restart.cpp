// The restart inside the process after a configuration restore.
#include "system/system_restart.h"

#include "core/log.h"
#include "core/setting_list.h"
#include "net/listening_ports.h"
#include "system/database_load.h"
#include "system/failover.h"
#include "system/system_notice.h"

namespace {
system_restart_services installed;
}  // namespace

system_restart_services& system_restart_services_to_install() { return installed; }

void system_restart() {
    empty_call_tables();
    // Unset until the services are filled; the restart then goes on without this step.
    if (installed.post_server_reset) installed.post_server_reset();
    failover_load();
    load_database();
    // The three port calls must follow load_database: made earlier, they would still see the
    // settings from before the restore.
    http_set_port();
    open_tftp_udp_port();
    open_sip_udp_ports();
    send_system_notice(-1, setting_email_restart_system, str("Restart"), str("System restart"), str());
    log_message(log_category::general, 0, "Restart");
}
