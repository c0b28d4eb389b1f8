// The extension's call list: one "cdre" row per leg of an extension, with
// the call type letter ("d" placed, "r" received, "m" missed), the idle
// time before an answered leg, duplicates of one call to several phones of
// the extension hidden ("dl" "true": the answered legs stay shown, else the
// first missed one, else the first one), and the account's "max_cdrs"
// limit, oldest rows first.  A call the mailbox took for an extension is
// in that extension's list too, marked by the type "mailbox" ("y"): the
// rows of its phones that rang, or, when none rang, a row of its own.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "billing/leg_cdr.h"
#include "core/json.h"

// Writes the row of `record.extension`, stamps its "lastcall" and sets
// `record.idle`.
void write_extension_cdr(leg_cdr& record, const json_value& snapshot, int32_t call);
// For a leg of a mailbox call ("type" "mailbox") whose box belongs to an
// extension other than the leg's ("iu"): marks that extension's unanswered
// rows of the call as taken by the mailbox, or writes its row when it has
// none (received, or missed when the call says so, never connected).
void write_mailbox_owner_cdr(const leg_cdr& record, const json_value& snapshot, int32_t call);
// The row of a fax the extension `account` sent that sent no page: placed
// by it, from the call object's parties and times (never connected when
// nobody answered), the outcome ("FAX: 0/3") as its client matter code.
void write_failed_fax_cdr(int32_t call, int32_t account, const str& outcome);
