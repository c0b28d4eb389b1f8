// The credentials a new installation hands its administrator.
//
// A fresh working directory has no administrator password (`pw_pass` is
// empty, and an empty `pw_pass` lets nobody in), and its TLS services
// present a certificate under a root of their own that no client trusts.
// At every start at which `pw_pass` is empty the system makes a password
// of 16 characters from the kernel's random source, keeps its salted hash
// in `pw_pass` (system/super_admin_password.h), saves the settings file
// and writes the name and the password, "name:password", to
// "admin_password.txt" (mode 0600).  Beside it, "root_ca.pem" holds the
// public PEM of the installation's own root, so that a client can check
// the default certificate (`curl --cacert root_ca.pem`).
//
// Both files are written through a temporary file and a rename; the log
// names the file, never the password.  A start that finds `pw_pass` set and
// the same root leaves both files alone; once the administrator chooses
// another password the first one's file goes
// (system/super_admin_password.h `replace_super_password`).
//
// Single-threaded at start-up, after the settings and the certificates are
// loaded.
#pragma once

constexpr const char* admin_password_file = "admin_password.txt";
constexpr const char* root_certificate_file = "root_ca.pem";

// True when this start made the administrator's password: a first start.
bool write_first_credentials();
