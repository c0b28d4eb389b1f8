/*
 * Connects lower layers to this folder by handing them functions and row sources at start-up, so
 * that they can reach settings, counts and the syslog transport without depending on this folder.
 * One reader, ctrl_read_registry, serves the table database, the network layer and the TLS
 * services alike.
 */
#include "system/installs.h"

#include "core/format.h"
#include "core/syslog.h"
#include "core/time_zone.h"
#include "crypto/rsa.h"
#include "crypto/tls_services.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "net/net_settings.h"
#include "net/webclient.h"
#include "system/blacklist.h"
#include "system/client_polling.h"
#include "system/control_loop.h"
#include "system/failover.h"
#include "system/host_control.h"
#include "system/ipfilter.h"
#include "system/memory_report.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/syslog_transport.h"
#include "system/time_zone_settings.h"

namespace {
// A memory report source returns text, so a count of 3 goes out as "3".
str authentication_failure_entries() { return str("%d", format_arg_int(auth_failure_count())); }
str authentication_list_entries() { return str("%d", format_arg_int(auth_list_count())); }

// Nothing is sent unless the command line opened the socket.
void send_key_log(const str& datagram) {
    if (key_log_socket.is_open()) key_log_socket.send(datagram);
}
}  // namespace

void install_system() {
    set_db_setting_reader(ctrl_read_registry);
    set_failover_standby_test(failover_standby_guard);
    registry_services_to_install().table_by_name = memory_table_by_name;
    set_net_setting_reader(ctrl_read_registry);
    set_syslog_network(syslog_transport());
    set_time_zone_settings(read_setting_for_time_zones, own_address_towards);
    // A reference, not a copy: the two assignments below must reach the shared object.
    tls_services& tls = tls_services_to_install();
    tls.read_setting = ctrl_read_registry;
    tls.send_key_log = send_key_log;
    register_ipfilter_callbacks();
    register_blacklist_callbacks();
    // Called here, so its result is handed over, while the memory report sources below are passed
    // as functions.
    set_poll_source(poll_source::web_clients, web_client_poll_row());
    set_meminfo_source(meminfo_member::web_requests, web_requests_size);
    set_meminfo_source(meminfo_member::rsa, rsa_cache_json);
    set_meminfo_source(meminfo_member::authentication_failures, authentication_failure_entries);
    set_meminfo_source(meminfo_member::authentication_list, authentication_list_entries);
    set_meminfo_source(meminfo_member::sbc, ipfilter_statistics_json);
    set_poll_source(poll_source::plain_clients, plain_client_poll_row());
}

// Storing the pointer reboots nothing; while it is unset, host_reboot logs a refusal and returns
// false.
void install_host_changes() { host_actions_to_install().reboot = host_reboot_now; }
