// Resource usage counters: rolling histories of measured quantities,
// looked up by name.
//
// Stand-in for the resource usage counters with their 24-hour histories.
// Counting does nothing.
#pragma once

// Adds one to the system-wide counter of that name ("tcpsyn", "sipudp" ...).
void resource_usage_add(const char* name);
