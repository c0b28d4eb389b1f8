// The services of higher folders that the time-zone and date-text code
// calls, as installed by the set_time_zone_* functions of time_zone.h.
// Written once at start-up before the threads start, read without a lock
// afterwards; a null entry is a service that is not installed.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

struct time_zone_services {
    bool (*read_setting)(const str& name, str& value) = nullptr;
    str (*own_address)(const str& device_address, bool brackets) = nullptr;
    str (*table_cell)(const str& table, int32_t id, const str& column) = nullptr;
    str (*get_account_setting)(int32_t account, const str& column) = nullptr;
    int32_t (*account_domain)(int32_t account) = nullptr;
    str (*get_file_text)(const str& name) = nullptr;
    str (*translate_text)(const str& file, const str& key, const str& language) = nullptr;
    str (*strip_file_extension)(const str& name) = nullptr;
    str (*get_session_table_value)(const http_session* session, const str& reference) = nullptr;
};

const time_zone_services& time_zone_hooks();

// The system setting of that name; empty when it is none or the registry is
// not installed.
str read_time_zone_setting(const str& name);
