// The hash natives of "system": five groups (MD5, SHA-1, SHA-256, SHA-384,
// SHA-512) of Construct, Update, Digest and Destruct over running hash
// states that live in one table per algorithm, addressed by id.
//
// Construct returns the new state's id (-1, with "Too many %s hash
// contexts" in SCRIPT level 1, when the table holds `js_hash_limit`);
// Update(data) and Digest(encoding) are methods of an object whose "id"
// names the state and do nothing (an empty digest) without one; Destruct(id)
// removes it.  States live until Destruct; the tables' sizes are statistics
// counters.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"

constexpr int32_t js_hash_limit = 1024;

enum class hash_kind { md5, sha1, sha256, sha384, sha512 };

template <hash_kind K>
duk_ret_t js_hash_construct(duk_context* ctx);
template <hash_kind K>
duk_ret_t js_hash_update(duk_context* ctx);
template <hash_kind K>
duk_ret_t js_hash_digest(duk_context* ctx);
template <hash_kind K>
duk_ret_t js_hash_destruct(duk_context* ctx);
// Live states of the algorithm.
template <hash_kind K>
int32_t js_hash_count();

// A digest in the encoding named: "hex" lower-case hexadecimal text,
// "base64" Base64 text without line breaks, anything else the raw bytes as
// a new Uint8Array.
void js_push_digest(duk_context* ctx, const str& digest, const str& encoding);
