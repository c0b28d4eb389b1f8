/*
 * Creates the HMAC, signature and RC4 objects that scripts use in several steps. Their state lives
 * in ordinary properties of the script object ("data", and "secret" for HMAC), so the methods
 * fetch it through "this" and must cope with a script having removed or replaced it. HMAC and
 * signature objects collect input in update and compute at the end, whereas the cipher transforms
 * data at once and stores its advanced state. An unknown algorithm yields undefined instead of an
 * object.
 */
#include "script/natives/crypto_object_natives.h"

#include <cstring>

#include "crypto/certificate.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"
#include "script/js_values.h"
#include "script/natives/hash_natives.h"

namespace {

// Both bounds are inclusive and apply to the bit length of the modulus: 1024 and 4096 are
// accepted, 1023 is not.
constexpr int sign_bits_min = 1024;
constexpr int sign_bits_max = 4096;

// A cipher object's "data": the RC4 state as scripts see it, the indexes i
// and j and then the 256 entries of the permutation, each a 32-bit value in
// the host's byte order.  A script may write any value there; only its low
// byte counts, as RC4's sums wrap at 256.
constexpr int cipher_data_size = 4 * (2 + 256);

void read_cipher_data(const uint8_t* data, rc4_state& state) {
    auto entry = [&](int n) {
        uint32_t value;
        // Copied with memcpy since the buffer need not be aligned for 32-bit access. Entry n
        // starts at byte 4 * n, so s[0] is at byte 8 and s[255] at byte 1028, ending at 1032. A
        // stored 258 reads as 2.
        memcpy(&value, data + 4 * n, sizeof value);
        return static_cast<uint8_t>(value);
    };
    state.i = entry(0);
    state.j = entry(1);
    for (int n = 0; n < 256; ++n) state.s[n] = entry(2 + n);
}

void write_cipher_data(const rc4_state& state, uint8_t* data) {
    auto entry = [&](int n, uint8_t byte) {
        // Widened to 32 bits first, so the entry's other three bytes are written as zero and no
        // old content remains.
        const uint32_t value = byte;
        memcpy(data + 4 * n, &value, sizeof value);
    };
    entry(0, state.i);
    entry(1, state.j);
    for (int n = 0; n < 256; ++n) entry(2 + n, state.s[n]);
}

// Sets the native as a method of the object on top of the stack.
void put_method(duk_context* ctx, const char* name, duk_c_function native, duk_idx_t arguments) {
    duk_push_c_function(ctx, native, arguments);
    duk_put_prop_string(ctx, -2, name);
}

void put_empty_data(duk_context* ctx) {
    js_push_new_bytes(ctx, 0);
    duk_put_prop_string(ctx, -2, "data");
}

// `new constructor(argument 1)`, or undefined when `make` is false.
duk_ret_t construct_if(duk_context* ctx, bool make, duk_c_function constructor) {
    // Returning 0 from a native function gives the script undefined.
    if (!make) return 0;
    bool has_argument = duk_get_top(ctx) > 1;
    duk_push_c_function(ctx, constructor, 1);
    if (has_argument)
        duk_dup(ctx, 1);
    else
        duk_push_undefined(ctx);
    // Takes the constructor and its one argument off the stack and leaves the new object. The
    // constructors return no value, so the object they filled through "this" is the result.
    duk_new(ctx, 1);
    return 1;
}

// update(data) of HMAC and Sign objects: "data" grows by the argument.
duk_ret_t append_data(duk_context* ctx) {
    duk_push_this(ctx);
    // The old bytes are copied, extended and stored as a new array: "abc" followed by "de" leaves
    // 5 bytes. The cost of an update therefore grows with what has been collected.
    str data = js_prop_bytes(ctx, -1, "data");
    data += js_value_text_or_bytes(ctx, 0);
    js_push_str_bytes(ctx, data);
    duk_put_prop_string(ctx, -2, "data");
    return 0;
}

// The MAC function is a template argument, so the algorithm is fixed in the method itself and not
// kept in a property of the object.
template <str (*Mac)(const str&, const str&)>
duk_ret_t hmac_digest(duk_context* ctx) {
    duk_push_this(ctx);
    if (!duk_has_prop_string(ctx, -1, "data") || !duk_has_prop_string(ctx, -1, "secret")) return 0;
    str data = js_prop_text_or_bytes(ctx, -1, "data");
    str secret = js_prop_text_or_bytes(ctx, -1, "secret");
    // Without a string argument the encoding is empty, which is passed on as it is. "data" is left
    // unchanged, so a script may take a digest and then continue with update.
    str encoding = duk_is_string(ctx, 0) ? js_value_str(ctx, 0).to_lower() : str();
    js_push_digest(ctx, Mac(secret, data), encoding);
    return 1;
}

template <str (*Mac)(const str&, const str&)>
duk_ret_t hmac_constructor(duk_context* ctx) {
    duk_push_this(ctx);
    put_empty_data(ctx);
    // The secret is kept as the value given. If it is a buffer, the object refers to that same
    // buffer, and changes made before digest take effect.
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, -2, "secret");
    put_method(ctx, "update", append_data, 1);
    put_method(ctx, "digest", hmac_digest<Mac>, 1);
    return 0;
}

// The signature of the data, or empty when the text holds no RSA private
// key of an accepted size.
str sign_sha256(const str& key_text, const str& data) {
    certificate key_record;
    key_record.read_pem(str("script"), str(), key_text);
    // An empty private exponent means there was no usable RSA private key in the text.
    if (key_record.rsa_d().empty()) return str();
    rsa_key key;
    // The public part is set first because the size check needs the modulus; the private part
    // follows only for an accepted size.
    key.set_public(key_record.rsa_e(), key_record.rsa_n());
    int bits = key.n.bit_length();
    if (bits < sign_bits_min || bits > sign_bits_max) return str();
    key.set_private(key_record.rsa_d(), key_record.rsa_e(), key_record.rsa_n(), key_record.rsa_p(), key_record.rsa_q());
    return key.sign(digest_info_sha256(sha256_raw(data)));
}

duk_ret_t sign_sign(duk_context* ctx) {
    str key_text = js_value_text_or_bytes(ctx, 0);
    js_value_text_or_bytes(ctx, 1);
    duk_push_this(ctx);
    // A removed "data" gives undefined, while an unusable key gives an empty byte array, so the
    // two cases can be told apart.
    if (!duk_has_prop_string(ctx, -1, "data")) return 0;
    js_push_str_bytes(ctx, sign_sha256(key_text, js_prop_text_or_bytes(ctx, -1, "data")));
    return 1;
}

duk_ret_t sign_constructor(duk_context* ctx) {
    duk_push_this(ctx);
    put_empty_data(ctx);
    put_method(ctx, "update", append_data, 1);
    put_method(ctx, "sign", sign_sign, 2);
    return 0;
}

duk_ret_t cipher_update(duk_context* ctx) {
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, "data");
    duk_size_t size = 0;
    void* bytes = duk_is_buffer_data(ctx, -1) ? duk_get_buffer_data(ctx, -1, &size) : nullptr;
    // The size must be exactly 1032 bytes, because the reader accesses all 258 entries without
    // checking bounds itself. Otherwise the answer is an empty array and the input is not
    // processed.
    if (!bytes || size != static_cast<duk_size_t>(cipher_data_size)) {
        js_push_new_bytes(ctx, 0);
        return 1;
    }
    rc4_state state;
    read_cipher_data(static_cast<const uint8_t*>(bytes), state);
    str out = rc4_crypt(state, js_value_text_or_bytes(ctx, 0));
    // The advanced state goes back into the script's own buffer, so the next update continues the
    // key stream: 3 bytes and then 5 give the same output as 8 at once.
    write_cipher_data(state, static_cast<uint8_t*>(bytes));
    js_push_str_bytes(ctx, out);
    return 1;
}

duk_ret_t cipher_final(duk_context* ctx) {
    // A stream cipher holds back no partial block, so nothing is left to deliver here.
    duk_push_string(ctx, "");
    return 1;
}

duk_ret_t cipher_constructor(duk_context* ctx) {
    duk_push_this(ctx);
    uint8_t* bytes = js_push_new_bytes(ctx, cipher_data_size);
    // Storing the array takes it off the stack, but the object now refers to it, so the pointer
    // stays valid for writing the initial state below.
    duk_put_prop_string(ctx, -2, "data");
    put_method(ctx, "update", cipher_update, 1);
    put_method(ctx, "final", cipher_final, 1);
    rc4_state state;
    rc4_init(state, js_value_text_or_bytes(ctx, 0));
    write_cipher_data(state, bytes);
    return 0;
}

}  // namespace

duk_ret_t js_create_hmac(duk_context* ctx) {
    str algorithm = js_value_str(ctx, 0).to_lower();
    if (algorithm == "md5") return construct_if(ctx, true, hmac_constructor<hmac_md5>);
    if (algorithm == "sha1") return construct_if(ctx, true, hmac_constructor<hmac_sha1>);
    // Reached for any other name too; "sha512" makes the condition false and gives undefined.
    return construct_if(ctx, algorithm == "sha256", hmac_constructor<hmac_sha256>);
}

duk_ret_t js_create_sign(duk_context* ctx) {
    return construct_if(ctx, js_value_str(ctx, 0).to_lower() == "rsa-sha256", sign_constructor);
}

duk_ret_t js_create_cipher(duk_context* ctx) {
    // Throws a TypeError for an algorithm that is no string. The name is compared without lowering
    // its case, so "RC4" gives undefined, unlike the HMAC and signature names.
    duk_require_string(ctx, 0);
    return construct_if(ctx, js_value_str(ctx, 0) == "rc4", cipher_constructor);
}
