// The steps every template notice shares: the shared variables
// ("email_source", "domain", "narrow", "lang"), the expanded template with
// its header blocks, and the HTML e-mail with the title as subject unless
// the template gave one.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "system/email_services.h"

// The domain's language for templates; empty (English) until the
// provisioning code installs the lookup.
str notice_language(int32_t domain);
// The account's language for templates; its domain's until the
// provisioning code installs the lookup.
str account_notice_language(int32_t account);
// Adds the shared variables and expands the template file.
str expand_notice(const char* file, int32_t domain, const str& language, variable_map& variables,
                  email_header_list& headers);
// Sets "Content-Type" to "text/html" and, unless the template set one,
// "Subject" to the body's title.
void set_notice_headers(const str& body, email_header_list& headers);
// `set_notice_headers`, then the mail to the account's addresses.
void mail_notice_to_user(int32_t account, const str& body, email_header_list& headers,
                         const std::vector<email_attachment>& attachments = {});
