// What the REST resource /rest/system/mongodb does to the MongoDB clients
// (mongodb_client.h), by key: list their status, connect, close, insert
// and remove one.  Each action tells whether the key names a client (a
// connect also whether the server was not refused); the resource has
// checked the members' forms before.
//
// Control half only, under ctrl_run_mutex (the main loop's poll of the
// clients runs there too, so a removed client is never served).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

std::vector<str> mongodb_status_list();
bool mongodb_admin_connect(const str& key, const str& server, int32_t port, bool guarded);
bool mongodb_admin_close(const str& key);
bool mongodb_admin_insert(const str& key, const str& collection, const str& document);
// Closes the client's connection, drops its queue and removes it.
bool mongodb_admin_remove(const str& key);
