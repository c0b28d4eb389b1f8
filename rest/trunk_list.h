// /rest/system/trunks: every trunk of the system for system administrators,
// one member per row id in ascending order with its name, type, domain id
// (0 for none), and whether it is disabled and global ("true" in any
// letter case).  GET only; any other method is logged ("REST: Unsupported
// call for system admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_trunks(http_request& connection, const str& method, const str& body);
