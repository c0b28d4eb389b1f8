// Restores a domain backup archive into an existing domain.  Nothing the
// domain holds is removed or replaced: every row of the backup becomes a new
// row, linked to the others again through names, and every embedded file is
// written under a name built from the new ids.  An account whose name the
// domain already uses, and a phone address that exists anywhere, are not
// imported again.
//
// A domain's own administrator may restore its backup, but the archive
// also carries the domain's administrators, its web logins and the domain
// row (limits, billing plan, credit), and trunks and dial plans may be
// marked global (serving every domain): those rows and marks are restored
// only for a caller with the system administrator's rights.
//
// The archive comes from outside: it is read linearly, without recursion,
// and held in memory for the whole import.  Control half, under
// ctrl_run_mutex.
//
// A large backup (thousands of accounts) takes a minute to restore, so
// the server's restore runs in slices: each a control timer entry of about
// `domain_import_slice_ms` (one element or one account's links more at
// the end) and at most `domain_import_slice_steps` of them, the next armed
// `domain_import_gap_ms` later so that the main loop takes the lock in
// between and every other request is answered meanwhile.  The rows appear
// one by one as before; a request may change or delete them, or the
// domain, between two slices (a deleted domain ends the restore, an
// account deleted meanwhile is not linked).  The files it writes are one
// write batch (core/file.h `write_batch`): the batch's own thread writes
// them and, once every row is in, syncs the disk, so that neither the lock
// nor the control timer thread ever waits for the disk.  While more than
// `domain_import_files_waiting` files wait for that thread no slice runs;
// the timer then looks again every `domain_import_look_ms`, as it does at
// the end until the files are written and synced.  Only then the restore
// reports done, or failed when a file could not be written or the disk
// could not be synced (the rows restored so far stay, as after a restore
// at once).
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t domain_import_slice_ms = 20;
constexpr int32_t domain_import_slice_steps = 100;
constexpr int32_t domain_import_gap_ms = 2;
constexpr int32_t domain_import_look_ms = 20;
constexpr int32_t domain_import_files_waiting = 4096;

// Restores the archive at once.
void import_domain_xml(int32_t domain, const str& archive, bool system_admin);

// Where a restore in slices stands, as its caller hears it.
enum class domain_import_state {
    running,    // a slice is done, the next one armed
    restored,   // the whole archive is restored
    abandoned,  // the domain does not exist, or was deleted meanwhile
    failed,     // restored, but not every file reached the disk
};
// Starts restoring the archive in slices; `report` runs with `tag` on the
// control timer thread after each slice, and once at the end with
// `restored`, `failed` or `abandoned` (at once for a domain that does not
// exist).
void start_domain_import(int32_t domain, const str& archive, bool system_admin,
                         void (*report)(int32_t tag, domain_import_state state), int32_t tag);

// What the import needs of the button store: a template's keys, and the
// default keys of a phone model in a domain.
struct domain_import_services {
    void (*load_button_profile)(int32_t template_id, const str& buttons) = nullptr;
    void (*set_model_button_defaults)(int32_t domain, int32_t template_id, const str& defaults) = nullptr;
};
domain_import_services& domain_import_services_to_install();
