// What a media file means once the server half's media file thread has
// written it: a packet capture is only logged; a comment recorded for a
// message goes in front of that message's audio; a recording made on
// request is announced by SOAP and by a system notice; the file of a
// messages row completes the row by its type (call recording, composed
// message, received fax, page, voicemail) and starts the deliveries that
// waited for it, voicemail copies for `mailbox_access` and `mailbox_group`
// among them.  `send_soap_mailbox_file` tells the operator's web service
// (`soap_mailbox_file`) that a mailbox file or recording is there.
//
// File names arrive from the server half but are also compared with and
// joined to names in rows, so a name that is absolute or holds ".." is
// logged and ignored: no file outside the working directory is ever read,
// rewritten or deleted here.
//
// Hazards: control half only, under `ctrl_run_mutex`; file deletions and
// cache flushes are requests to the server half.
#pragma once

#include <cstdint>

#include "core/str.h"

// The domain of the call that wrote the file, the text given with the
// write request (a received fax's page count) and the file's name.
void handle_file_written(int32_t domain, const str& information, const str& file_name);
// The SOAP request "MailboxFile"; nothing when `soap_mailbox_file` is empty.
void send_soap_mailbox_file(int32_t domain, const str& call_id, const str& file_name, const str& purpose);
