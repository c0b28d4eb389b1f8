// Digest authentication (RFC 2617, MD5, with and without qop "auth") on the
// server side: the nonces an owner (a call port, a registration, a trunk, a
// held request) has issued, and the check of one Authorization value.
//
// Safe forms: nonces come from the kernel's random source and expire 300 s
// after they were issued; a "uri" parameter must name the request's URI;
// responses are compared in constant time.  A nonce without qop is good for
// one request; with qop it may be reused with the same cnonce and a higher
// nonce count.  Each table holds at most 256 nonces (the one that sorts first
// goes).
//
// Server half, under srv_run_mutex (the tables belong to objects it owns).
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

// How long an issued nonce is accepted.
constexpr int32_t nonce_lifetime_s = 300;
// The most nonces one owner keeps.
constexpr size_t nonce_table_limit = 256;

struct nonce_record {
    str cnonce;           // empty until the first answer with qop
    str nonce_count;      // the last count accepted with qop
    uint64_t issued = 0;  // clock_ns when issued
};
// Nonce text to record, in byte order of the nonce.
using nonce_table = std::map<str, nonce_record>;

// 32 lower-case hex digits from the kernel's random source.
str make_nonce();
// 8 such digits.
str make_cnonce();
// A fresh nonce entered into the table (the oldest by sort order dropped
// while the table is full).
str issue_nonce(nonce_table& table);

// True when the Authorization value proves knowledge of the password for a
// request of the method to the request URI.  `nonce_known` tells whether the
// value's nonce was one the table holds (and has not expired); it is left
// alone when the user name does not match.  A matching answer uses up a
// nonce without qop and records the cnonce and count of one with qop.
bool check_authorization(const str& value, const str& method, const str& request_uri, const str& realm,
                         const str& user, const str& password, nonce_table& table, bool& nonce_known);
