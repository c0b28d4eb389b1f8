// What the database start-up steps need of the subsystems above the system
// library: one record of function pointers, filled at start-up by the owners
// (each folder's install function) before `load_database` first runs.
//
// An entry left empty means "nothing to do": the step that would call it is
// skipped.  The steps never call upwards any other way.
//
// Everything here runs on the control half during start-up, a configuration
// restore or a failover takeover.
#pragma once

#include <cstdint>

#include "core/str.h"

struct database_start_services {
    // The database load.
    void (*load_rate_tables)() = nullptr;
    // Frees the call appearances ("colines") that pointed to a removed leg.
    void (*release_colines_of_leg)(int32_t leg) = nullptr;
    void (*queue_conference_schedule_calls)() = nullptr;
    void (*reload_config_file)(const str& name) = nullptr;

    // The sanity checks.
    // Deletes the files of the wipe list outside the context "record" and
    // empties the list.
    void (*sweep_wipe_list)() = nullptr;
    void (*normalize_domain_numbers)(int32_t domain, bool with_trunks) = nullptr;
    void (*apply_log_levels)(int32_t domain, const str& levels, bool start_up) = nullptr;
    // Deletes an alias; the account goes with its last alias.
    void (*delete_user_alias)(int32_t alias) = nullptr;
    // Deletes an account with its aliases and the row of its type.
    void (*delete_user)(int32_t account) = nullptr;
    // The display form of a number in the domain (other names unchanged);
    // an empty form leaves the stored display as it is.
    str (*format_number_display)(int32_t domain, const str& number) = nullptr;
    // A setting of an account with its fallbacks, and the store of one.
    str (*get_account_setting)(int32_t account, const str& name) = nullptr;
    void (*set_account_setting)(int32_t account, const str& name, const str& value) = nullptr;
    // "name@domain" of an account.
    str (*account_address)(int32_t account) = nullptr;
    // The file of a personal greeting of an account.
    str (*personal_greeting_file)(int32_t account, const str& key) = nullptr;
    void (*upgrade_acd_agents)(int32_t domain, int32_t account) = nullptr;
    // "YYYYMMDD" of a time ("seconds.milliseconds") in the extension's zone.
    str (*cdr_start_date)(int32_t account, const str& time) = nullptr;

    // The runtime state.
    void (*delete_registration)(int32_t registration) = nullptr;
    void (*add_account_email_addresses)(int32_t account, const str& addresses) = nullptr;
    void (*arm_dnd_expiry)(int32_t account) = nullptr;
    void (*update_watchers)(int32_t domain, int32_t account) = nullptr;
    void (*rebuild_email_account_map)() = nullptr;
    // Enters every "macs" row in the index from accounts to their phones.
    void (*index_phone_macs)() = nullptr;
};

// The record the steps read, and the one the owners fill at start-up.
const database_start_services& database_services();
database_start_services& database_services_to_install();
