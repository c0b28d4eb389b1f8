// The sender and the recipients of the system's own mails: an account's
// e-mail addresses, one address of a domain, and the sender variable of
// templates.
//
// The sender: the system setting email_from when email_global is "true",
// else the domain's column "email_from", else email_from (for
// `email_source_variables` email_global "cloud" also selects the system's).
// Recipients of an account: its setting "email" for hunt groups and paging
// groups, "email_address" for the others, ";"-separated; each gets a mail of
// its own, a piece without an address is skipped.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "system/email_services.h"

bool send_email_to_user(int32_t account, const str& body, const email_header_list& headers,
                        const std::vector<email_attachment>& attachments);
bool send_email_to_address(int32_t domain, const str& address, const str& body, const email_header_list& headers,
                           const std::vector<email_attachment>& attachments);
// Sets "email_source" (the sender's bare address, empty without one) and
// "domain" (the domain's name).
void email_source_variables(int32_t domain, variable_map& variables);
