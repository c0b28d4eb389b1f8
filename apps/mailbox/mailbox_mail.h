// The steps that the e-mails of a mailbox (voicemail, recordings, received
// faxes, fax receipts) share: a stored file as an attachment, and one mail
// to each address of an owner's recipient list.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The file name comes
// from a messages row and is read as it is (rows are written by the system,
// never from outside).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "system/email_services.h"

// The file's bytes under the name of its second '/'-separated field (the
// file name of "recordings/msg12.wav"), or the whole path when it has none;
// an unreadable file gives empty content.
email_attachment mailbox_file_attachment(const str& path, const str& content_type);
// One mail for each entry of the ';'-separated list that parses as an
// address (runs of separators give no empty entries); an entry without a
// display name gets the owner's.
void mail_owner_addresses(int32_t owner, int32_t domain, const str& addresses, const str& body,
                          const email_header_list& headers, const std::vector<email_attachment>& attachments);
