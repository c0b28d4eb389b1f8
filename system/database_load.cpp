#include "system/database_load.h"

#include <cstdio>

#include "core/log.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "system/database_services.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/runtime_state.h"
#include "system/sanity_checks.h"

namespace {

// The log file, length, window, the level of every category, the remote
// syslog server and the name servers.  Category 15 (PACKETS) has no
// setting: it is always 5.  The echo to standard error in the foreground is
// set by the start-up before the first load.
void apply_log_settings() {
    set_log_file(ctrl_read_registry(setting_log_filename));
    set_log_length(ctrl_read_registry(setting_log_length).to_int());
    set_log_duration(ctrl_read_registry(setting_log_duration), true);
    for (int c = 0; c < log_category_count; ++c) {
        int index = log_setting_of_category(static_cast<log_category>(c));
        set_log_level(static_cast<log_category>(c), index < 0 ? str("5") : ctrl_read_registry(index));
    }
    set_syslog_server(ctrl_read_registry(setting_syslog_server_ip));
    set_dns_servers(ctrl_read_registry(setting_dns_server));
}

}  // namespace

void empty_call_tables() {
    db_table& legs = memory_table(table_id::legs);
    id_set former = legs.all_rows();
    legs.delete_all();
    memory_table(table_id::cobjs).delete_all();
    clear_call_object_callbacks();
    if (auto release = database_services().release_colines_of_leg)
        for (int leg : former) release(leg);
}

bool pins_look_corrupt(int32_t rows, int32_t bad) { return rows > 0 && bad * 100 / rows > 50; }

bool database_seems_corrupt() {
    db_table& extensions = memory_table(table_id::extensions);
    int32_t rows = 0;
    int32_t bad = 0;
    str column("mb_pin");
    for (int id = extensions.first(); id != 0; id = extensions.next(id)) {
        ++rows;
        if (!extensions.get(id, column).is_valid_utf8()) ++bad;
    }
    return pins_look_corrupt(rows, bad);
}

void stop_corrupt_database() {
    const char* text = "Database seems to be corrupt. Run PBX with option --ignore-corrupt to proceed anyway";
    puts(text);
    fflush(stdout);
    // A detached start has no standard output: the host's syslog keeps it.
    host_syslog_notice(str(text));
    exit_process(exit_start_refused);
}

void load_database() {
    init_settings();
    init_tables();
    const database_start_services& services = database_services();
    if (services.load_rate_tables) services.load_rate_tables();
    if (corrupt_database_check && database_seems_corrupt()) stop_corrupt_database();
    apply_log_settings();
    empty_call_tables();
    database_sanity_checks();
    prepare_runtime_state();
    if (services.queue_conference_schedule_calls) services.queue_conference_schedule_calls();
    if (services.reload_config_file) services.reload_config_file(ctrl_read_registry(setting_pnp_description));
}
