// Signed caller identity of outgoing trunk calls (STIR/SHAKEN): the
// Identity header (RFC 8224) carrying a SHAKEN PASSporT (RFC 8225, RFC
// 8588) signed with ES256, for trunks whose "identity" is "stir/shaken".
//
// The signing certificate is the domain's "ss-domain" row of
// `certificates` (its subject the domain's name), else the first
// "ss-default" row; it is read and parsed from its PEM columns on every
// call, so an administrator's new certificate counts from the next call.
// Verifiers fetch it from the row's "url", else from the domain's
// "/rest/system/certs?id=<row>".
//
// Hazards: control half only, under `ctrl_run_mutex` (reads the tables and
// the web listeners).  The private key never reaches a log line; every
// signature takes a fresh nonce from the kernel's random source, since a
// repeated or guessable nonce gives the key away.  A failure leaves the
// call unsigned with one TRUNK line at level 4; the call goes on.
#pragma once

#include <cstdint>

#include "core/str.h"

class certificate;

// The Identity header value and its issue time (seconds since 1970) for a
// call of the domain out through the trunk; both stay as the caller set
// them when no identity can be made.
void stir_shaken_identity(int32_t domain, int32_t trunk, const str& request_uri, const str& from, str& identity,
                          int64_t& issue_time);

// "<header>.<claims>.<signature>;info=<url>;alg=ES256;ppt=shaken", each part
// base64url without padding, the signature r and s of 32 bytes each;
// empty when the certificate holds no usable P-256 private key.  The
// numbers are global numbers without "+".
str sign_passport(const str& originating, const str& destination, const str& certificate_url, int64_t issue_time,
                  const certificate& signer, const str& origination_id);
