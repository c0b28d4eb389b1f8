// The system settings registry, addressed by index.
//
// Stand-in: values and names only, every default empty; a changed value of
// the logging, syslog and thread-level settings is applied at once, and
// every write is passed to the server half's copy.  The settings registry
// with its defaults and settings file replaces it.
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

// The index of the setting with that name, ignoring case; setting_count for
// the empty text or a name that is no setting.
int setting_index(const str& name);
// The name of a setting; empty outside the registry.
str setting_name(int index);

// The message channel's poster that carries every write (name and value) to
// the server half's copy; installed at start-up.
void set_setting_poster(void (*poster)(const str& name, const str& value));

// Lets the table database read settings (the column cipher's secret).
void install_registry_readers();
