// Deleting domains and their names.
//
// A domain is known by its aliases ("domain_alias" rows); the domain row's
// "name" is its primary name.  Deleting the alias that carries the primary
// name hands it to the lowest remaining alias; deleting the last one
// deletes the domain with everything it holds, in one fixed order: its
// accounts (through their aliases), dial plans, trunks (dropped by the
// server half first), registrations, address book, administrators, call
// records, contacts, locations, recordings, music on hold, audio files,
// images, web pages, provisioning history, button templates, log and web
// logins.  The server half then gets the new list of domains.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Each loop takes the
// ids it removes before removing any.  File deletions, trunk removals and
// the domain list are posted; the tables are consistent on return.
#pragma once

#include <cstdint>

#include "core/str.h"

// Deletes the domain with everything that belongs to it (domain 0 is
// ignored; an id without a row still loses the rows that carry it).
void delete_domain(int32_t domain);
// Deletes one domain name; hands the primary name on or deletes the domain
// with its last name; always sends the domain list afterwards.
void delete_domain_alias(int32_t alias);
// The name under which a music-on-hold "file" value is deleted: a bare file
// name lies in "audio_moh/".
str moh_file_path(const str& file);
