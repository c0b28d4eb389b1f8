// Second-factor codes and temporary passwords of extension logins, and the
// one check that every login path makes after a password matched.
//
// Both codes live in the account setting `web_recover`:
//   "CODE STAMP 2nd"     a six-digit code sent at STAMP (wall-clock
//                        seconds.milliseconds), good once from 5 s after
//                        it was sent until 600 s after (both bounds strict);
//   "PASSWORD EXPIRY reset"  a 16-character temporary password, good until
//                        EXPIRY (setting recovery_duration after it was sent);
//   "true"               the temporary password was used: a new password
//                        is due;
//   empty                nothing pending.
// A new code replaces a pending temporary password and the reverse.  A
// wrong code leaves the pending one in place; a failed delivery stores
// nothing.  Codes and passwords come from the kernel's random source, are
// compared in constant time and never logged.
//
// The setting two_step_auth lists the channels ("email", "sms"); empty
// turns the second factor off.  A strong web password (16 letters, digits
// or "!$+#*_-", more than 8 of them distinct) needs no second factor.
//
// Control half, under ctrl_run_mutex; no lock of its own.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// Sends a new code on `channel` ("email" or "sms", exact) to the account
// that `user` names (an e-mail address, "name@domain" or a bare name in
// the host's domain) when `proof` is the MD5 digest of its web password.
bool send_two_step_code(http_request& connection, const str& user, const str& host, const str& channel,
                        const str& proof);
// Mails a new temporary password to the account that `user` names, when it
// has an e-mail address.  True whenever resets are on
// (`recovery_duration` above 0), whatever the name: the answer tells
// nobody which names are accounts or which accounts have an address.
bool send_password_reset_code(http_request& connection, const str& user, const str& host);
// Whether the second factor of the account is satisfied with this code
// (empty when the caller has none); an accepted code is used up.
bool check_second_factor(int32_t account, const str& code);
// The channels of two_step_auth that can reach the account, in its order,
// joined by blanks.
str second_factor_channels(int32_t account);
// The web password's exemption from the second factor.
bool strong_web_password(const str& password);
// Whether a phone may register with the web password: strong by the
// password policy, and no second factor asked.
bool web_pass_registers(int32_t account, const str& web_pass);
// The account that a login name typed for a code names, 0 for none.
int32_t code_account(const str& user, const str& host);
