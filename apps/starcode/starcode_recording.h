// The star codes of voicemail and announcement recording, and the
// recording of an announcement by phone.
//
// An announcement is recorded from a recording order that the recording code
// leaves in the star-code call's "i1": table, row id, file, column, the
// value to store and the value to restore on delete (the last two
// percent-encoded).  Because that text sits in a call-object column, every
// use checks it again: the file must be relative, free of "..", and under
// "recordings/", and the table and column must be a pair that the
// recording code itself produces; anything else records, writes and
// deletes nothing.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The mailbox codes
// hand the call to the mailbox application and leave the handle owning
// nothing (`id` 0).
#pragma once

#include "core/str.h"

class starcode_cobj;

// The deposit code: into the mailbox of the extension named by `argument`
// (the own one when empty or not an extension: step "mailbox").
str starcode_deposit_code(starcode_cobj& c, const str& argument);
// The recording code; `dialled` the whole text, `argument` what follows
// the code.  Asks for the mailbox PIN first unless `internal`.
str starcode_record_code(starcode_cobj& c, const str& dialled, const str& argument, bool internal);
// Keys of the steps "prerec", "record", "review_rec1" and "review_rec2";
// false for other steps.
bool starcode_recording_key(starcode_cobj& c, const str& key);
// The recorded file named by the recording order in `order` (for the review).
str recording_order_file(const str& order);
