// The system settings registry, addressed by index.
//
// Stand-in: values only, every default empty; a changed value of the
// logging, syslog and thread-level settings is applied at once.  The
// settings registry with its names, defaults and settings file replaces it.
#pragma once

#include "core/str.h"

constexpr int setting_count = 427;
constexpr int setting_random = 0;
constexpr int setting_log_filename = 1;
constexpr int setting_log_length = 2;
constexpr int setting_log_duration = 3;
constexpr int setting_log_keep = 4;
constexpr int setting_syslog_server_ip = 320;
constexpr int setting_thread_level = 378;

// The value of the setting; empty for an index outside the registry.
void ctrl_read_registry(int index, str& out);
void ctrl_write_registry(int index, const str& value);

// Lets the table database read settings (the column cipher's secret).
void install_registry_readers();
