// The e-mails that carry faxes as PDF documents: a fax received into a
// mailbox ("email_fax.htm"; afterwards the message is deleted or marked
// heard by the owner's `vmail_option`) and the receipt of a fax the account
// has sent ("email_faxreceipt.htm", with the confirmed pages as "fax.pdf").
// Both go to each address of the account's `email_address`; the templates'
// SMS sections go to its cell phones.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

void send_fax_email(int32_t pages, int32_t message);
void send_fax_receipt_email(int32_t account, const str& destination, int32_t pages, const str& pdf,
                            const str& report);
