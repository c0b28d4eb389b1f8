// Resource usage counters: rolling histories of measured quantities,
// looked up by name.
//
// Stand-in: counting does nothing; the resource usage counters with their
// 24-hour histories replace it.
#pragma once

// Adds one to the system-wide counter of that name ("tcpsyn", "sipudp" ...).
void resource_usage_add(const char* name);
