// The factories of "system" for HMAC, signature and cipher objects.  Each
// object keeps all its state in its own properties ("data" and, for HMAC,
// "secret") and goes with it when the engine collects it; the system keeps
// nothing for them.
//
//  - createHmac(algorithm, secret): "md5", "sha1" or "sha256" (any case);
//    update(data) appends to "data", digest(encoding) is the HMAC of all of
//    it (the encodings of js_push_digest).
//  - createSign("rsa-sha256"): update(data), sign(PEM private key, any):
//    the PKCS#1 v1.5 signature with SHA-256 of all data.  Only RSA keys of
//    1024 to 4096 bits sign (the native's run is not seen by the engine's
//    time check); other keys give an empty Uint8Array.
//  - createCipher("rc4", key): update(data) en- or deciphers with the
//    running RC4 state, held in "data" as 1032 bytes (i, j, then the 256
//    entries, 32-bit each in host byte order); final() returns "".  A
//    "data" that is no longer a 1032-byte buffer gives empty results.
//    RC4 is offered to scripts and their peers only, never to TLS.
// Unsupported algorithms give undefined; data of the wrong type throws a
// TypeError into the script.  Control half, under ctrl_run_mutex.
#pragma once

#include "duktape.h"

duk_ret_t js_create_hmac(duk_context* ctx);
duk_ret_t js_create_cipher(duk_context* ctx);
duk_ret_t js_create_sign(duk_context* ctx);
