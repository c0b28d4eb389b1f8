// Keeps the server half's trunks in step with the control half's table
// "trunks": at start-up every row is handed over (command 61) with its
// registration state cleared; afterwards every save with notification of a
// row hands it over again and a deleted row removes the server half's trunk
// (command 13).  The control half writes the state the server half reports
// without notification, so a report never comes back as a new set-up.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Once, after the threads started: clears status, minor and staadr of every
// row, hands each to the server half, then installs `trunks_table_changed`.
// Takes ctrl_run_mutex itself.
void init_trunks();
// Hands one row to the server half: its columns, its domain's names, its
// inbound numbers and the country and area code it dials with.
void setup_trunk(int32_t id);
// The change callback of table "trunks".
void trunks_table_changed(const str& table, int id);
// The names of the domain's "domain_alias" rows in ascending row order,
// joined by single blanks.
str domain_names_text(int32_t domain);
