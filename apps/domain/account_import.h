// Restores one account of a domain backup: its "users" row and names, its
// kind row with the files the backup embeds, and for an extension its
// voicemail, personal address book, web pages, phone bindings and chats.
//
// Every file is written under a name built from the new ids, never under a
// name the backup holds.  An account whose name the domain already uses is
// skipped whole.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <set>

#include "apps/domain/domain_backup_format.h"
#include "core/str.h"

// Restores the account element's content into the domain; the id of a
// restored CO-line kind row is added to `colines` (its trunk is linked once
// the whole document is read).
void import_domain_user(int32_t domain, const str& content, const backup_members& members, std::set<int32_t>& colines);

// Stores the columns as a new row of the table (names the table does not
// declare are skipped, and so are values of the wrong form), with "domain"
// set where the table has it; the new row id.  A copy of a web file that is a script or module
// (core/script_names.h) is logged and not stored (0): pages run only the
// system's scripts, whose copies only the super administrator stores.  A
// row's "tier" (who stored a copy or a picture) is not taken from the
// archive: the row counts as stored by the lowest tier of its level.
int32_t store_backup_row(table_id table, const backup_columns& columns, int32_t domain);
// Leaves out, each logged, the columns whose values have the wrong form
// for the table (accounts/value_checks.h): a backup written before the
// checks, or changed by hand, restores the rest of its row.  Every row
// the import writes from the document passes through here.
void drop_refused_columns(table_id table, backup_columns& columns, int32_t domain);
