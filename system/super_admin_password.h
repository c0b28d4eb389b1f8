// The super administrator's stored password, setting `pw_pass`: the one
// owner of its form.
//
// Logins prove the password by its MD5 digest, 32 hexadecimal digits (the
// "proof": the REST login sends it, the Basic and form logins digest the
// password they receive).  `pw_pass` keeps a salted one-way hash of the
// proof, the SHA-512 crypt "$6$SALT$HASH" with a salt of 16 characters from
// the kernel's random source, so that the stored value (in the settings
// file, a backup, a script's hands) is no proof that logs anybody in.  A
// login hashes the proof it receives with the stored salt and compares in
// constant time.
//
// A `pw_pass` that still holds the 32-digit MD5 form of older versions
// passes as the proof itself (any letter case), and the super
// administrator's next login rewrites it in the salted form.  An empty
// `pw_pass` lets nobody in.
//
// Hazard: a hash costs about 5000 rounds of SHA-512; only a text of the
// proof's length is ever hashed, so a long one from outside costs nothing.
// Control half, under `ctrl_run_mutex` (the registry's lock).
#pragma once

#include "core/str.h"

// The salted record of a proof, with a fresh salt.
str super_password_record(const str& proof);
// Stores the record of the password's proof (its MD5 digest) in `pw_pass`,
// saving the settings file when `save` is set; an empty password stores
// an empty `pw_pass`.
void set_super_password(const str& password, bool save);
// The super administrator chose a password: stored as `set_super_password`
// stores it, unsaved (the caller saves), and the file of the first
// password (system/first_credentials.h), which no longer holds it, removed.
void replace_super_password(const str& password);
// True when the proof (32 hexadecimal digits, any letter case) matches
// `pw_pass`; false for an empty `pw_pass` and for any other text.
bool super_password_matches(const str& proof);
// After a login that passed with the proof: a `pw_pass` still in the MD5
// form is rewritten as its salted record and the settings file saved.
void renew_super_password(const str& proof);
