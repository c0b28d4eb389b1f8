/*
 * Gives scripts running hash states, with one set of function templates instantiated per
 * algorithm. Construct puts a fresh state into the algorithm's table and returns its id; Update
 * and Digest find that state again through the id of `this`, and Destruct erases it by the id
 * passed in. The traits supply the context type, digest length and log name, so the function
 * bodies need no case for an algorithm.
 */
#include "script/natives/hash_natives.h"

#include <map>

#include "core/encoding.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "script/js_values.h"
#include "script/natives/native_tables.h"

namespace {

// Has no general definition, so a hash_kind without a specialization fails to compile. `length`
// must match the number of bytes that the context's final() writes, because js_hash_digest sizes
// its buffer by it.
template <hash_kind K>
struct hash_traits;
template <>
struct hash_traits<hash_kind::md5> {
    using context = md5_context;
    static constexpr int length = 16;
    static constexpr const char* name = "MD5";
};
template <>
struct hash_traits<hash_kind::sha1> {
    using context = sha1_context;
    static constexpr int length = 20;
    static constexpr const char* name = "SHA-1";
};
template <>
struct hash_traits<hash_kind::sha256> {
    using context = sha256_context;
    static constexpr int length = 32;
    static constexpr const char* name = "SHA-256";
};
template <>
struct hash_traits<hash_kind::sha384> {
    using context = sha384_context;
    static constexpr int length = 48;
    static constexpr const char* name = "SHA-384";
};
template <>
struct hash_traits<hash_kind::sha512> {
    using context = sha512_context;
    static constexpr int length = 64;
    static constexpr const char* name = "SHA-512";
};

// Each K has its own static map, so one id can name an MD5 state and a SHA-1 state at the same
// time. The map is never deleted, so no destructor runs for it at exit.
template <hash_kind K>
std::map<int32_t, typename hash_traits<K>::context>& hash_table() {
    static auto* table = new std::map<int32_t, typename hash_traits<K>::context>;
    return *table;
}

}  // namespace

// Compares the encoding exactly, so callers pass it in lower case; js_hash_digest lowers the
// script's text first, which makes "HEX" work too.
void js_push_digest(duk_context* ctx, const str& digest, const str& encoding) {
    if (encoding == "hex")
        js_push_str(ctx, hex_encode(digest, false));
    else if (encoding == "base64")
        js_push_str(ctx, base64_encode(digest, -1));
    else
        js_push_str_bytes(ctx, digest);
}

template <hash_kind K>
duk_ret_t js_hash_construct(duk_context* ctx) {
    int32_t id = js_new_entry(hash_table<K>(), js_hash_limit);
    if (id < 0)
        log_message(log_category::script, 1, "Too many %s hash contexts", format_arg_cstr(hash_traits<K>::name));
    duk_push_int(ctx, id);
    return 1;
}

template <hash_kind K>
duk_ret_t js_hash_update(duk_context* ctx) {
    auto* state = js_this_entry(ctx, hash_table<K>());
    if (state) state->update(js_value_text_or_bytes(ctx, 0));
    return 0;
}

template <hash_kind K>
duk_ret_t js_hash_digest(duk_context* ctx) {
    auto* state = js_this_entry(ctx, hash_table<K>());
    str digest;
    if (state) {
        uint8_t bytes[hash_traits<K>::length];
        state->final(bytes);
        digest = str(bytes, hash_traits<K>::length);
    }
    js_push_digest(ctx, digest, js_value_str(ctx, 0).to_lower());
    return 1;
}

template <hash_kind K>
duk_ret_t js_hash_destruct(duk_context* ctx) {
    // The -1 of a refused Construct erases nothing, because ids are never negative.
    hash_table<K>().erase(duk_get_int(ctx, 0));
    return 0;
}

template <hash_kind K>
int32_t js_hash_count() {
    return static_cast<int32_t>(hash_table<K>().size());
}

// The templates are defined in this file alone, so other files link against these instantiations.
// A new hash_kind needs a hash_traits specialization and a line below.
#define JS_HASH_GROUP(kind)                                        \
    template duk_ret_t js_hash_construct<kind>(duk_context * ctx); \
    template duk_ret_t js_hash_update<kind>(duk_context * ctx);    \
    template duk_ret_t js_hash_digest<kind>(duk_context * ctx);    \
    template duk_ret_t js_hash_destruct<kind>(duk_context * ctx);  \
    template int32_t js_hash_count<kind>();
JS_HASH_GROUP(hash_kind::md5)
JS_HASH_GROUP(hash_kind::sha1)
JS_HASH_GROUP(hash_kind::sha256)
JS_HASH_GROUP(hash_kind::sha384)
JS_HASH_GROUP(hash_kind::sha512)
#undef JS_HASH_GROUP
