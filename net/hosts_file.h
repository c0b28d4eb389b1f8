// The host's hosts file ("/etc/hosts") as the DNS cache consults it before
// the cache and the network: name (lower case) to the address text as the
// file writes it.
//
// The file is read again on the first lookup more than 2000 ms after the
// last read, and parsed again only when its content changed, so a lookup
// costs one map search and, every two seconds at most, one file read.  A
// missing or unreadable file reads as empty.  The file belongs to the
// host's administrator; its size is not bounded here.
//
// Locking: `hosts_file_lock` guards the table; it is a leaf lock (nothing
// else is taken under it but the string lock).
#pragma once

#include "core/named_mutex.h"
#include "core/str.h"

extern named_mutex& hosts_file_lock;

// The address text that the hosts file gives for the name (compared in
// lower case), or the empty text.  Lines: address, then names separated by
// blanks; "#" lines and empty lines skipped; an address that is not an IPv4
// or IPv6 literal, or is 0.0.0.0, skips its line; a later line replaces an
// earlier one's address for the same name.
str hosts_file_lookup(const str& name);

// The file read ("/etc/hosts"); tests point it at a fixture.  Forgets the
// table, so the next lookup reads the new file.
void set_hosts_file_path(const str& path);
