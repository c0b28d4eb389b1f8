// Certificate verification: whether a chain received from a peer leads to a
// trust anchor, the top of a chain, and the check of a self-signature.
//
// Trust anchors are the certificates that the certificate store holds under
// the role of the check ("server" when the system verifies a server it
// connected to, "client" for a TLS client's certificate).  A chain walks from
// the certificate at an index to its issuer, found in the store (an anchor,
// which ends the walk), in the chain itself, or among the built-in
// intermediate certificates (appended to the chain).  Matching the names of
// the verified certificate against the expected host is the handshake's work.
//
// What every step demands (the safe form):
//  - each certificate is within its validity, once the wall clock has been
//    set (past 2018-05-22 05:08:40 UTC); a time that does not parse fails;
//  - every issuer is a certificate authority: basicConstraints with cA true
//    and, when it has keyUsage, keyCertSign; a certificate that is itself the
//    stored anchor (the very same DER) is trusted directly;
//  - the signature algorithm inside the signed part equals the outer one;
//  - RSA signatures carry the whole PKCS#1 v1.5 block (01, FF padding, 00,
//    the DigestInfo of the algorithm's digest); MD5 signatures are refused;
//    ECDSA signatures are checked on P-256 with SHA-256.
//
// Scale: a chain holds at most `certificate_chain_limit` certificates and the
// walk is bounded by the chain's length, also among certificates that name
// each other.  The RSA operation of a chain check goes through the bounded
// result cache (rsa.h), so a chain seen again costs no exponentiation.
//
// Runs in the control half under `ctrl_run_mutex`, as the store does.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

constexpr int certificate_chain_limit = 10;

enum class chain_verdict : int8_t { trusted, untrusted };

// Trusted when the certificate at `index` leads to a trust anchor of the
// role.  `now` is the wall clock in milliseconds since 1970.  May append a
// built-in intermediate certificate to the chain.
chain_verdict verify_chain(const str& role, uint64_t now, std::vector<str>& chain, int index, int depth);

// The name of the top of the chain (the self-signed certificate, or the
// issuer that the store holds under "server", or the last issuer named) and
// in `top` that certificate's DER when it is known.
str chain_top(const std::vector<str>& chain, str& top);
str chain_top_at(const std::vector<str>& chain, int index, int depth, str& top);

// True when the certificate's signature verifies with its own public key.
// Names are not compared; the RSA result cache is not used.
bool verify_self_signature(const str& der);

// The built-in intermediate certificates that complete chains sent without
// them, by the lower-case `x509_name_cn_ou` of their subject.  Filled at
// start, before any chain is verified; never changed afterwards.
void add_intermediate_certificate(const str& der);
int intermediate_certificate_count();
