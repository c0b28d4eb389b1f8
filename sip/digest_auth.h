// Digest authentication (RFC 2617, MD5, with and without qop "auth") on the
// server side: the nonces an owner (a call port, a registration, a trunk, a
// held request) has issued, and the check of one Authorization value.
//
// Safe forms: nonces come from the kernel's random source and expire 300 s
// after they were issued; a "uri" parameter must name the request's URI;
// responses are compared in constant time.  A nonce without qop is good for
// one request; with qop it may be reused with the same cnonce and a higher
// nonce count.  A table keeps 256 nonces when a new one is issued (those
// that sort first go), 257 with the new one.
//
// Server half, under srv_run_mutex (the tables belong to objects it owns).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// How long an issued nonce is accepted.
constexpr int32_t nonce_lifetime_s = 300;
// The nonces one owner keeps besides the newest.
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
// A fresh nonce entered into the table (those that sort first dropped while
// it holds more than the limit).
str issue_nonce(nonce_table& table);

// True when the Authorization value proves knowledge of the password for a
// request of the method to the request URI.  `nonce_known` tells whether the
// value's nonce was one the table holds (and has not expired); it is left
// alone when the user name does not match.  A matching answer uses up a
// nonce without qop and records the cnonce and count of one with qop.
bool check_authorization(const str& value, const str& method, const str& request_uri, const str& realm,
                         const str& user, const str& password, nonce_table& table, bool& nonce_known);

// Client side: what is kept of a challenge that offered qop "auth", so that
// later requests of the dialog (or a trunk's next REGISTER) carry credentials
// at once with a rising nonce count.
struct digest_state {
    str qop;  // "auth", or empty: nothing to reuse
    uint32_t nonce_count = 0;
    str realm;
    str nonce;
    str user;
    str password;
    str opaque;
    str header_name;  // "Authorization" or "Proxy-Authorization"
};

// The answer to the first Digest challenge among the values (other schemes
// are skipped), computed with MD5 for the method and URI; empty when there is
// no Digest challenge.  The realm is the challenge's, else `default_realm`.
// When the challenge offers qop "auth" the answer uses it and `kept` is
// filled for reuse (nonce count 1); otherwise `kept` is left alone.
str answer_challenge_header(const str& header_name, const std::vector<str>& challenges, const str& default_realm,
                            const str& method, const str& uri, const str& user, const str& password,
                            digest_state& kept);
// The value for a further request with a kept nonce (the count raised by
// one, a fresh cnonce); empty when the state holds no qop.
str next_authorization(digest_state& state, const str& method, const str& uri);
