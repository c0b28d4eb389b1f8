// /rest/system/users: every account of every domain for the system
// administrator, in row order, with its name, display name, kind (the
// table of its kind, such as "extensions") and domain id.  GET only.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_users(http_request& connection, const str& method, const str& body);
