// Notices that carry credentials: the welcome e-mail of a new user
// ("email_welcome.htm": extension, numbers, mailbox, links and, by the
// setting `email_password`, a temporary or the web password) and the
// second-factor code of a login ("email_twofactor.htm", by SMS to the cell
// phones or by e-mail).
//
// The welcome e-mail carries the links of the help pages and, by the
// setting `email_qrcode`, a QR code with which the app logs in: a login
// token of the account, or the app credentials (an app password is made
// when the account has none).  The services of higher folders come through
// `credential_notice_services`, which the wiring installs (the QR image
// from the script engine, the token from the REST logins); a slot left
// empty (the folder's own tests) leaves the QR image or the token empty.
//
// Passwords and codes reach no log line.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct credential_notice_services {
    // The documentation link of a help key, in full (base and page).
    str (*help_link)(const str& key, const str& language, bool full) = nullptr;
    // The QR code image of the text, `size` pixels wide; empty on an error.
    str (*js_qrcode)(const str& text, int32_t size) = nullptr;
    // A new login token of the account, valid for that many seconds.
    str (*create_login_token)(int32_t account, int32_t seconds) = nullptr;
};
credential_notice_services& credential_notice_services_to_install();

// The links of the e-mail start with `base_url` ("https://pbx.example"),
// the domain's web address when it is empty.
void send_welcome_email(int32_t account, const str& base_url = str());
// `channel` "sms" or "email"; true when the code went out on it.
bool deliver_two_step_code(int32_t account, const str& code, const str& channel);
