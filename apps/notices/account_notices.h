// Notices to one account, or to a domain's administrator, from the HTML
// templates of the e-mail templates: missed calls, received SMS, a full
// mailbox, calls from blacklisted numbers, password resets.
//
// Each notice fills its variables (besides its own: "email_source",
// "domain", "narrow" = "true", "lang"), expands its template, takes the
// subject from the template's title unless a header block gave one, sends
// the template's "sms" block to the account's cell phones and the body to
// the account's e-mail addresses, as the account's notice mode allows
// ("false" none, "email", "sms", anything else both).  Values from outside
// (caller names and numbers, SMS texts) reach the templates only through
// the tags that escape them.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

void send_missed_call_email(int32_t account, int32_t call);
// `recipient` is the owner itself; an agent group passes the notice on to
// each of its managers that is not itself an agent group.
void send_received_sms_email(int32_t recipient, int32_t owner, const str& from, const str& to, const str& message);
void send_mailbox_full_email(int32_t account, int32_t messages);
void send_blacklisted_call_email(int32_t account, const str& caller);
void send_domain_blacklisted_call_email(const str& caller, int32_t domain);
// False when the account has no e-mail address.
bool send_password_reset_email(int32_t account, const str& code);
