// The line that tells a person the server is ready and where to open it.
//
// Once every port of the start is open, one line at level 1 names the
// addresses of the web client: the secure web port (the plain one when no
// secure port is open) on localhost and on each of the host's other IPv4
// addresses, or the listener's own address when it listens on one; a
// secure port only at those of them that the certificate in use names
// (the installation's own names localhost and the host's addresses of its
// first start), with a pointer to the README's first steps when it left
// one out.  On a first start it also names the file that holds the
// administrator's password (system/first_credentials.h).
//
// Control half, under ctrl_run_mutex, at start-up.
#pragma once

#include <set>

#include "core/str.h"

// Logs the line for the web listeners that are open now; `first_start`:
// this start made the administrator's password.
void report_ready(const std::set<str>& host_addresses, bool first_start);
