// The strength rules for the secrets of an extension (SIP password, web
// password, mailbox PIN) and the histories of its passwords.
//
// One system-wide policy (setting password_policy) decides: "medium" or
// "high"; any other value lets every password and PIN pass.  A password
// scores the weight of its character's class (digits 10, upper and lower
// case letters 26 each, the 28 special characters 28) for every character
// that is no neighbour in code of the one before it; "medium" needs 120,
// "high" 200.  Under either policy a password found in the list of common
// passwords (`load_common_passwords`: "common-passwords.txt" of the data
// archive, the most common ones of leaked lists, compared in lower case)
// is weak whatever it scores: the score counts classes of characters, and
// "password" scores 182.  A PIN scores 2 per jump of more than one code and 1 per step
// of exactly one; "medium" needs 4 characters and a score of 4, "high" 6
// and 6.
//
// A history is a column of the extension row ("sip_hist", "web_hist"): the
// SHA-256 digests (64 lower-case hex digits) of the passwords stored so
// far, newest first, separated by blanks, each optionally followed by "/"
// and the wall-clock time at which it lapses (setting password_duration);
// setting password_history bounds its length.  The digests are compared in
// constant time; a password itself is never logged.
//
// The extension row is the account's kind row ("users" column "id"), not
// the account.  Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Replaces the list of common passwords with the lines of the text (one
// password a line; empty lines and lines that begin with "#" skipped).
void load_common_passwords(const str& text);
// Whether the password is on that list, in any case of its letters.
bool is_common_password(const str& password);
// Whether the password, or the PIN, is strong enough for the policy.
bool password_strength(const str& password);
bool pin_strength(const str& pin);
// The word that refuses a new value of a secret before it is stored, empty
// when it may be: "weak_password" for a SIP or web password ("password",
// "web_pass") or an administrator's password ("admin_password") that fails
// `password_strength`, "weak_pin" for a mailbox PIN ("mb_pin") that is not
// empty (no PIN) and fails `pin_strength`; every other column passes.
// Every path on which a person hands in such a secret (the REST settings,
// account creation and CSV import, the classic forms, SOAP) asks it first.
const char* weak_secret(const str& column, const str& value);
// True for a history column: its digests check a password as well as the
// password does, so no answer to any tier carries one (the REST settings,
// the page templates' values); only the checks below read them.
bool is_password_history(const str& column);
// Whether the digest of the password is one of the history column's.
bool password_in_history(int32_t extension_row, const str& column, const str& password);
// Puts the digest of the password in front of the history column, cut to
// the length the setting allows, and saves the row; row 0 writes nothing.
void add_password_history(int32_t extension_row, const str& column, const str& password);
