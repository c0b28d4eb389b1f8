// The accepted connections in the main loop: the connection table of the
// control loop's accept step (system/control_loop.h: start, count, erase,
// the queries and the make-room of web/dispatch/connection_room.h) and the
// row of the poll source `connections`, which reads every readable
// connection into its input (web/dispatch/connection_input.h), writes what
// waits, settles the answers held for the disk first
// (web/durable_answers.h), and ends the connections that failed or closed
// with everything written (after the linger, `close_linger_ms`).
//
// Main thread of the control half, under ctrl_run_mutex.
#pragma once

#include "system/control_loop.h"

connection_table http_connection_table();
poll_source_row http_poll_row();
