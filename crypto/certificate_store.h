// The certificate store: the process-wide table of `certificate` records by
// role and name.
//
// Roles: "domain" (the system's own certificates with keys, by host name,
// wildcards allowed), "server" and "client" (the authorities that servers and
// TLS clients are verified against), "default" (the one certificate used when
// no "domain" entry matches) and "default_dsa" (the built-in P-256
// certificate).  The key of an entry is "default" for the role "default",
// else the role, a blank and the lower-case name.
//
// The store keeps nothing on disk.  The start-up code fills it: first the
// built-in defaults (default_certificates.h), then every row of the
// certificate table through `certificate_store_add_row`; imports, deletions
// and scripts change it afterwards together with their table rows.
//
// No lock of its own: it is filled before the threads start and afterwards
// read and changed only by control-half code under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"
#include "crypto/certificate.h"

// "default" for the role "default", else "<role> <lower-case name>".
str certificate_store_key(const str& role, const str& name);

// The entry under the exact key, or else under the nearest wildcard name:
// for a.b.example.com the names *.b.example.com, *.example.com and *.com in
// that order.  Null when there is none.  The pointer is valid until the store
// changes.
const certificate* certificate_store_find(const str& role, const str& name);
bool certificate_store_has(const str& role, const str& name);

// With `ec`, the built-in P-256 certificate whatever the role and name.
// Otherwise the entry that `certificate_store_find` gives, else for the role
// "domain" the "default" entry, else an empty certificate.
certificate certificate_store_get(const str& role, const str& name, bool ec);

// Reads the texts (under the role "default": no chain verification) and
// stores the record under the exact key of role and name; gives the stored
// record, or an empty one when the texts do not read (a key that does not
// match its certificate, a key text without a key), leaving the store as it
// was.
certificate certificate_store_add(const str& role, const str& name, const str& certificate_pem, const str& key_pem);

// Stores a record as it is under an exact key ("default", "default_dsa"):
// the built-in entries, whose texts have been read already.
void certificate_store_put(const str& key, const certificate& record);

// Removes the entry under the exact key.  Removing "default" puts the
// built-in default certificate back in its place.
void certificate_store_delete(const str& role, const str& name);

// True when the "default" entry has the issuer and subject of the built-in
// default certificate.
bool default_certificate_in_use();

// One row of the certificate table (columns type, subject, public, private).
// The subject is trimmed of blanks, tabs, CR and LF at its ends only, so that
// a name such as "Zelbo Root CA" keeps its inner blanks and issuers are still
// found under it.
enum class certificate_row_result { added, empty_subject, refused };
// Adds the row with `certificate_store_add`; `empty_subject` tells the caller
// to delete the row, `refused` that its texts did not read.
certificate_row_result certificate_store_add_row(const str& type, const str& subject, const str& public_pem,
                                                 const str& private_pem);

// The number of entries (for reports and tests).
int certificate_store_size();
