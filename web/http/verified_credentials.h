// The settings' administrator's Basic credentials, kept a short time after
// they passed.
//
// Checking that password costs its salted SHA-512 hash
// (system/super_admin_password.h), about 3 ms, and a script that sends
// the administrator's Basic credentials with every request paid it every
// time: some 300 answers a second on a core, whatever it asked, where a
// session's requests run at 5 000 and more.  A name and password that
// passed are kept `verified_credentials_ms` by a keyed hash of them
// (HMAC-SHA-256 under a key drawn from the kernel's random source at the
// first use, so that the memory holds no text that logs in), with the
// `pw_user` and `pw_pass` they passed against: they pass again only while
// both are unchanged, so that a new password (or a password set again,
// whose salt is new) or another name stops them at once.  Only passes are
// kept: wrong credentials are checked, and counted as failed logins, every
// time.  At most `verified_credentials_kept` are kept, the oldest going
// first.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t verified_credentials_ms = 30000;
constexpr int32_t verified_credentials_kept = 16;

// Whether the name and password passed as the settings' administrator's
// within the time kept, against the `pw_user` and `pw_pass` stored now.
bool verified_settings_admin(const str& user, const str& password);
// Keeps a name and password that just passed.
void keep_verified_settings_admin(const str& user, const str& password);
