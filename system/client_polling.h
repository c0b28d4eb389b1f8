// The main loop's rows for the control half's outbound clients of the
// network library (the HTTP client, the plain TCP and tunnel client): their
// sockets join the poll set, and the ready ones are served inside a
// location scope named for the client kind.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "system/control_loop.h"

poll_source_row web_client_poll_row();
poll_source_row plain_client_poll_row();
