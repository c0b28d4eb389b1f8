#include "trunks/installs.h"

#include "channel/srv_commands.h"
#include "core/format.h"
#include "system/memory_report.h"
#include "trunks/server_reset.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_registration.h"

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
    set_meminfo_source(meminfo_member::srvtrunks, server_trunk_count);
}
