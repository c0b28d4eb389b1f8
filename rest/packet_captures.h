// /rest/system/pcap?id=ROW: the packet capture of a finished call (the
// file named in column "p" of its "cdr" row), for system administrators,
// as "application/vnd.tcpdump.pcap".  A row without a capture, a file that
// is missing or empty, and a name that could leave the working directory
// are logged ("REST: Unsupported call for admins") and answered 404, as
// is any method but GET.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_pcap(http_request& connection, const str& method, const str& body, const str& query);
