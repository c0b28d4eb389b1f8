// The main loop's row for the SMTP clients (poll source `email_clients`).
//
// In every pass the fill erases the clients that are idle with no stored
// e-mail ("Closing connection %s", EMAIL level 7) and, when it erased one,
// picks up the stored e-mails of one server that has no client (the lowest
// row of "emails"): so the e-mails of an earlier run are sent server by
// server, oldest first.  Then it adds each client's connection, for writing
// too while it connects or has output queued.  The serve, inside a location
// named "Email client", flushes queued output and completes a connect when
// writable, and reads (at most 32768 bytes) when readable.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "net/poll_set.h"
#include "system/control_loop.h"

void email_poll_fill(poll_set& set);
void email_poll_serve(poll_set& set);
// The pick-up of one server's stored e-mails (run by the fill after an
// erasure).
void pick_up_stored_emails();
poll_source_row email_client_poll_row();
