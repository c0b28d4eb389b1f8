// The system settings registry, addressed by index.
//
// Stand-in: values only, every default empty.  The settings registry with its
// names, defaults and settings file replaces it.
#pragma once

#include "core/str.h"

constexpr int setting_count = 427;
constexpr int setting_thread_level = 378;

// The value of the setting; empty for an index outside the registry.
void ctrl_read_registry(int index, str& out);
void ctrl_write_registry(int index, const str& value);
