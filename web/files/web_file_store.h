// The web file store: every named file that the system serves or uses as a
// template (pages, scripts, phone templates, e-mail templates, the
// dictionary, "helplinks.txt") comes from the most specific of five layers:
// a copy for one user, a copy for one domain, a copy for the whole system
// (rows of "webpages"), a file in one of the five web directories (only as
// far as the setting `http_content` allows; "none", the default, never
// reads the disk), and the default file of the data archive.
//
// Every copy records the tier of the one who stored it ("tier": a session
// level of 0 to 3; a copy kept before it was recorded counts as the
// lowest tier that stores copies at its level: a system administrator's,
// a domain administrator's, a user's), so that an answer to a viewer takes
// only the copies stored by its own tier or a higher one
// (`get_viewer_file`): no page is built from a lower tier's file.
//
// Names from outside reach the disk only when they pass
// `is_safe_file_name`; directory files are read on every request, nothing
// of them is cached.  Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/access_tier.h"

// Whose stored copies a lookup takes (domain and account, 0 for none), and
// of those only the ones stored by `lowest` or a higher tier: the others
// count as absent.
struct web_copy_owner {
    int32_t domain = 0;
    int32_t account = 0;
    access_tier lowest = access_tier::anyone;
};

// The content of a file ("" when absent) and its Last-Modified text.
str get_file2(const str& name, str& last_modified, int32_t domain, int32_t account);
// As `get_file_nobom`, for a viewer: the copies that `owner` may see, and
// who made the file found (`origin`).
str get_viewer_file(const str& name, str& last_modified, const web_copy_owner& owner, file_origin& origin);
// As `get_file2`, without a leading UTF-8 byte-order mark.
str get_file_nobom(const str& name, str& last_modified, int32_t domain, int32_t account);
// `get_file_nobom` for a domain (0 none) and no account, the date dropped.
str get_file_text(const str& name, int32_t domain);
// What a domain's level (0: the system's) inherits: the domain's or system
// copy (only for a domain), a directory file, the default; no mark.
str get_default_file(const str& name, int32_t domain);
// Stores the content as the system's copy of the file (a row of
// "webpages" without domain and user), dated now, stored by that tier; a
// new copy keeps the text it replaces (`get_default_file`) in "original".
void store_system_file(const str& name, const str& content, access_tier stored_by);
// Stores the edited copy of a domain (0: the system) and account (0: none),
// dated now, stored by that tier; a new copy keeps the built-in default it
// replaced as its "original".
void store_page_copy(const str& name, int32_t domain, int32_t account, const str& content, access_tier stored_by);
// Records the tier that stored the copy of the "webpages" row (the row is
// written by the caller).
void record_copy_tier(int32_t row, access_tier stored_by);
// Deletes the most specific copy of a level: the user's, else the domain's
// (for a domain), else (domain 0) the system's; at most one row.
void delete_file(const str& name, int32_t domain, int32_t account);
bool has_domain_copy(const str& name, int32_t domain);
// True for a file that the server itself runs or that names what it runs:
// every script or module (`is_page_script` of core/script_names.h, which
// judges the name in every spelling a browser or a URL might give it),
// "manifest.json" and every file that the system's "manifest.json" names.
// The engine runs only the system's copies of these, so only the super
// administrator stores, changes or deletes those copies, and the script
// loader runs no other file.  Pages load only the system's own copies of
// scripts (web/http/static_files.h), so a domain's or an account's copy of one
// is never stored nor served.
bool is_engine_file(const str& name);
// True for a name that a modified copy may be kept under (the name as the
// web server knows it): at most 255 bytes, no leading '/' or '\', no ".."
// segment and no control byte.
bool is_web_file_name(const str& name);
// The first non-empty file at `path` under the five directories in order.
bool load_directory_file(int32_t domain, const str& path, const str& name, str& last_modified, str& content);

// Tells the CDR file targets the five directories (system/target_settings.h):
// at start, and again whenever one changes.
void note_web_directories();
// Each stores the directory, with a "/" appended (a "\" when the text holds
// a backslash) unless it is empty or already ends with one of them.
void set_admin_dir(const str& dir);
void set_user_dir(const str& dir);
void set_pnp_dir(const str& dir);
void set_js_dir(const str& dir);
void set_email_dir(const str& dir);
const str& admin_dir();
const str& user_dir();
const str& js_dir();
str directory_with_separator(const str& dir);
