// The Basic credentials of the request being served, and whom they name.
//
// A request's "Authorization" header (trimmed) is read once: its second
// word, Base64-decoded, is "name:password", the name being the text before
// the first ":"; the scheme word in front of it is kept for the callers
// that take only "Basic".  The reading stays with the connection for the
// rest of that request, so that every check of one request sees one
// caller and a refused request is counted as a failed login once at most.
// Every new request reads afresh (`forget_basic_credentials`), and so does
// a request whose head is not the one read.
//
// Whom the credentials name is decided by the passwords alone:
//  - the settings' administrator: the name `pw_user` with a password whose
//    MD5 digest matches `pw_pass`, which holds a salted SHA-512 crypt of
//    that digest (system/super_admin_password.h), never an empty one; a
//    pass is kept a short time (web/http/verified_credentials.h), so that a
//    script's requests do not each pay the password's hash;
//  - an "admins" row of that name whose password it is, never an empty one
//    ("domain" empty for a system administrator, the domain's id for a
//    domain administrator);
//  - an extension that the name names in a domain (an alias, lower-cased),
//    whose web password it is, never an empty one.
// What they pass adds the rest of a login: an administrator's address
// whitelist (web/http/address_whitelists.h) and an extension's second
// factor, which Basic credentials cannot carry (an extension that asks
// for one passes by a session only).  Right credentials refused for
// either are so told apart from a guess (`basic_names_anyone`).
// Secrets are compared in constant time.  The lookups read the tables as
// they are at the call, so a change made earlier in the same request
// counts.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/access_tier.h"
#include "web/request_credentials.h"

struct http_request;

// The credentials of the connection's request (its head in `request`),
// read at the first call for that head.
basic_credentials& request_basic_credentials(http_request& connection);
// The connection serves a new request: its credentials are read again.
void forget_basic_credentials(http_request& connection);

// The settings' administrator's name and password.
bool basic_names_settings_admin(const basic_credentials& credentials);
// The first "admins" row of the name, the password and that "domain" text
// (empty: a system administrator's); 0 for none.
int32_t basic_admin_row(const basic_credentials& credentials, const str& domain);
// The extension of the domain that the name names, when the password is
// its web password; 0 for none.
int32_t basic_extension(const basic_credentials& credentials, int32_t domain);
// The settings' administrator from an address of `pw_adr`; a `pw_pass`
// still in its old form is renewed once it passed.
bool basic_passes_settings_admin(http_request& connection, const basic_credentials& credentials);
// `basic_admin_row` when that row's whitelist lets the peer in; 0 for none.
int32_t basic_passing_admin_row(http_request& connection, const basic_credentials& credentials, const str& domain);
// `basic_extension` when the extension asks for no second factor.
int32_t basic_passing_extension(const basic_credentials& credentials, int32_t domain);
// The highest tier the credentials pass at in the domain: the settings'
// administrator, a system administrator, an administrator of the domain,
// an extension of the domain; with domain 0, an administrator or an
// extension of any domain.  Anyone for credentials that pass as nobody
// there (the sign-in's "NAME@DOMAIN" included, which no check takes).
access_tier basic_tier(http_request& connection, const basic_credentials& credentials, int32_t domain);
// Whether the credentials name anyone at all: the settings' administrator,
// an "admins" row of any domain or an extension of any domain, by the name
// alone or as a sign-in writes it, the name, "@" and the domain (which the
// checks never take: a request with them is refused, not a guess).
bool basic_names_anyone(const basic_credentials& credentials);
