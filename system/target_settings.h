// The settings that name a file the server writes or a host it contacts,
// in one list, with the rule for their values below the super
// administrator.
//
// The super administrator may set any value.  A value set by another
// administrator is refused when it is set (by every writer that acts for
// an administrator: the REST settings, the classic forms) when it names
//  - a file target (the CDR list's "file", "filet", "fileto", "fileti",
//    a path relative to the working directory) outside the CDR folder
//    "cdr/" (where the default "$c/$m/$d.csv" writes), through "..", a
//    backslash or a link, or inside a directory the web server reads;
//  - a host (a URL's, a CDR entry's, a MongoDB target's) whose address is
//    loopback, link-local, unspecified or one of this host's own
//    (net/refused_peers.h), or the name "localhost" (also under it).
// A host name is resolved only when the server connects: every value that
// this rule lets pass is judged again then (`is_guarded_host`,
// `is_guarded_url`, `is_guarded_setting`), and a name that resolves to
// such an address is not contacted.  Values that the
// rule refuses can only be the super administrator's (or older than the
// rule) and are delivered as they are; so a super administrator's value
// that names a host by a name resolving to such an address is refused at
// connect time too.  Private LAN addresses stay allowed.
//
// Control half; pure but for the file system's links and the host's
// interface addresses.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// Where a setting of the list lives: a system setting, a column of
// "domains", a column of an account ("users" or "extensions").
enum class target_level : uint8_t { system, domain, account };
// What its value holds: a CDR list (entries "scheme:rest" separated by
// white space), URLs separated by white space (one, for most), an action
// URL's JSON block (its "url", a token service's "endpoint"), a CDR file
// pattern.
enum class target_form : uint8_t { cdr_list, urls, action_block, file_pattern };

struct target_setting {
    target_level level;
    const char* name;
    target_form form;
};

// The list, and the entry of a name at a level (null for a name not on it).
const std::vector<target_setting>& target_settings();
const target_setting* find_target_setting(target_level level, const str& name);

// The word that refuses the value of the setting when an administrator
// below the super administrator sets it, "" when it may be stored (and for
// a name not on the list): "target_file" or "target_host".
const char* refused_target(target_level level, const str& name, const str& value);

// For a CDR entry's file path (after its pattern is expanded) or a URL's
// or entry's host at delivery: whether the value is one this rule let
// pass, so its delivery is judged again (`guarded`); false for a value
// only the super administrator could have set.
bool is_guarded_file(const str& path);
bool is_guarded_host(const str& host);
// Whether a stored value of a setting of the list is one this rule lets
// pass (not empty), so that what the server does with it is judged again
// when it connects.
bool is_guarded_setting(target_level level, const str& name, const str& value);
// `is_guarded_host` for the host of a URL as stored (an action URL's
// before the call's variables fill it, so that a host the variables make
// is judged when the server connects).
bool is_guarded_url(const str& url);
// A guarded file path that may be written now: inside the CDR folder, no
// component of it a link, not inside a web directory.
bool may_write_guarded_file(const str& path);

// The directories the web server reads files from (relative to the working
// directory or absolute, each ending in "/"): no file target below the
// super administrator lies in them.
void set_served_directories(const std::vector<str>& directories);
