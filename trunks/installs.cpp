#include "trunks/installs.h"

#include "accounts/user_creation.h"
#include "calls/call_account_services.h"
#include "channel/ctrl_posters.h"
#include "channel/srv_commands.h"
#include "core/format.h"
#include "system/failover.h"
#include "system/keep_alive.h"
#include "system/memory_report.h"
#include "trunks/dial_plan_rule_codes.h"
#include "trunks/server_reset.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_control.h"
#include "trunks/trunk_registration.h"
#include "trunks/trunk_setup.h"

namespace {
str server_trunk_count() { return str("%d", format_arg_int(static_cast<int32_t>(server_trunks().size()))); }
}  // namespace

void install_trunks() {
    set_srv_command_handler(srv_command::soap_setup_trunk, soap_setup_trunk);
    set_srv_command_handler(srv_command::soap_delete_trunk, soap_delete_trunk);
    set_srv_command_handler(srv_command::soap_reregister_trunk, soap_reregister_trunk);
    set_srv_command_handler(srv_command::soap_reset, soap_reset);
    set_srv_command_handler(srv_command::refresh_trunk_registration, refresh_trunk_registration);
    install_trunk_registration();
    // Control half: every keep-alive tick retries the trunks whose discovery
    // timed out; a standby that takes over registers every trunk anew.
    keep_alive_duties_to_install().refresh_trunk_registrations = post_refresh_trunk_registration;
    failover_services_to_install().reregister_trunk = reregister_trunk;
    user_creation_services_to_install().setup_trunk = setup_trunk;
    set_meminfo_source(meminfo_member::srvtrunks, server_trunk_count);
    call_trunk_services_to_install().acd_dial_plan = agent_dial_plan;
}
