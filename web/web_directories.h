// The directories of the web files given on the command line.
//
// Stand-in for the web file store, which serves the administrator, user, plug-and-play, script and e-mail files.
// The directories are only stored.
#pragma once

#include "core/str.h"

// Each stores the directory, with a "/" appended (a "\" when the text holds
// a backslash) unless it is empty or already ends with one of them.
void set_admin_dir(const str& dir);
void set_user_dir(const str& dir);
void set_pnp_dir(const str& dir);
void set_js_dir(const str& dir);
void set_email_dir(const str& dir);

const str& admin_dir();
const str& user_dir();
const str& pnp_dir();
const str& js_dir();
const str& email_dir();

// The stored form of a directory text.
str directory_with_separator(const str& dir);
