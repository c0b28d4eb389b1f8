// The table "messages": voicemail, composed messages, call recordings,
// received faxes and recorded pages, one row each.  How a row is made for a
// call or a file, copied into another mailbox, deleted without deleting
// files that another row still names, and how an account's voicemail is
// counted (dropping rows whose audio has gone for more than an hour).
//
// File names come from rows, so before a file is tested or deleted its name
// must be relative and free of ".." (`safe_join_path`); any other name is
// left alone.
//
// Hazards: control half only, under `ctrl_run_mutex`; file deletions are
// requests to the server half and report nothing back.
#pragma once

#include <cstdint>

#include "core/str.h"

// A new row of the owner for the call: "recordings/msg<id>.<ext>" for a
// bare extension, else the given path; "from", "to", "did" from the call,
// "start" now, "new" "true".  The row file is written with the type.
int32_t new_message_file(int32_t call, int32_t owner, const str& type, const str& extension_or_path);
// A new row for a stored file: the name, or "recordings/msg<id>" and an
// extension given with its ".".
int32_t new_message_row(int32_t owner, const str& type, const str& file_or_extension, const str& from,
                        const str& to, const str& call_id);
// A copy of the message in the target's mailbox, sharing its files.  The
// copy carries the call id itself when `keep_call_id`, else "<call id>#<target>".
int32_t copy_message_to_mailbox(int32_t target, int32_t message, bool keep_call_id, const str& delcopy);
// Deletes the row, and its files unless another row names them (or the
// row is a "permanent" page).
void delete_voicemail_message(int32_t message);
// Asks the server half to delete the file (and the MP3 copy) unless a row
// of "messages" still names it.
void check_references(int32_t domain, const str& file, const str& mp3);

struct voicemail_counts {
    int32_t new_count = 0, heard = 0;
    int32_t new_urgent = 0, heard_urgent = 0;
    int32_t new_private = 0, heard_private = 0;
};
// The account's voicemail as "id:ordinal" words, new ones first; ordinals
// follow ascending ids over the listed rows.  Rows flagged "deleted" are
// neither listed nor counted; a row whose file is missing or empty while
// its "start" lies more than an hour back is deleted (with its MP3 copy).
str count_voicemail_messages(int32_t account, voicemail_counts& counts);
// Sends the mailbox action URL of the parameter block (an account's or a
// domain's "acturl_mailbox"; nothing when empty) with the message's and
// its owner's variables and `text` (the transcript).
void send_mailbox_action_url(int32_t domain, int32_t message, const str& text, const str& parameters);
// A link through which a mail reader or SMS recipient plays the message
// without logging in, valid for 30 minutes:
// "<base>/rest/user/<account address, URL-encoded>/message/<id>/<expiry>/<digest>.wav"
// under the domain's web base URL, the expiry as "%d.%03d" seconds and the
// digest the lower-case hex SHA-256 of "<address>:<app_pass>:<id>:<expiry>".
// An account without an app password gets one first; changing it voids
// every link.
str message_audio_url(int32_t domain, int32_t account, int32_t message);
// Whether the message's flag list ("urgent" column) holds the word.
bool message_has_flag(int32_t message, const str& word);
