// HMAC, TLS P_hash, the digest response and the constant-time comparison.
//
// HMAC-SHA1 authenticates every SRTP packet and STUN message, so the HMAC
// path works on stack buffers: the only allocation is the returned MAC.  The
// key block and its pads are wiped before returning.
#include "crypto/hmac.h"

#include <cstring>

#include "crypto/digest.h"

namespace {

constexpr int hmac_block = 64;  // MD5, SHA-1 and SHA-256 alike

// HMAC over `data` with a key of any length; writes `size` MAC bytes.
template <class context, int size>
void hmac_raw(const str& key, const uint8_t* data, int length, uint8_t mac[size]) {
    uint8_t k[hmac_block] = {};
    if (key.length() > hmac_block) {
        context c;
        c.update(key.c_str(), key.length());
        c.final(k);
    } else if (!key.empty()) {
        memcpy(k, key.c_str(), static_cast<size_t>(key.length()));
    }
    uint8_t pad[hmac_block];
    for (int i = 0; i < hmac_block; ++i) pad[i] = k[i] ^ 0x36;
    uint8_t inner[size];
    {
        context c;
        c.update(pad, hmac_block);
        c.update(data, length);
        c.final(inner);
    }
    for (int i = 0; i < hmac_block; ++i) pad[i] = k[i] ^ 0x5c;
    context c;
    c.update(pad, hmac_block);
    c.update(inner, size);
    c.final(mac);
    explicit_bzero(k, sizeof(k));
    explicit_bzero(pad, sizeof(pad));
}

template <class context, int size>
str hmac(const str& key, const str& data) {
    uint8_t mac[size];
    hmac_raw<context, size>(key, reinterpret_cast<const uint8_t*>(data.c_str()), data.length(), mac);
    return str(mac, size);
}

// P_hash (RFC 5246 section 5): A(1) = HMAC(secret, seed); output
// HMAC(secret, A(i) + seed) while it is shorter than `length`;
// A(i+1) = HMAC(secret, A(i)).
template <str (*mac)(const str&, const str&)>
str p_hash(const str& secret, const str& seed, int length) {
    str out;
    if (length <= 0) return out;
    str a = mac(secret, seed);
    while (out.length() < length) {
        out += mac(secret, a + seed);
        a = mac(secret, a);
    }
    return out;
}

// ":" and the field, appended to `out`.
void append_field(str& out, const str& field) {
    out += ':';
    out += field;
}

}  // namespace

str hmac_md5(const str& key, const str& data) { return hmac<md5_context, 16>(key, data); }
str hmac_sha1(const str& key, const str& data) { return hmac<sha1_context, 20>(key, data); }
str hmac_sha256(const str& key, const str& data) { return hmac<sha256_context, 32>(key, data); }

str p_hash_md5(const str& secret, const str& seed, int length) { return p_hash<hmac_md5>(secret, seed, length); }
str p_hash_sha1(const str& secret, const str& seed, int length) { return p_hash<hmac_sha1>(secret, seed, length); }
str p_hash_sha256(const str& secret, const str& seed, int length) { return p_hash<hmac_sha256>(secret, seed, length); }

str digest_response(const str& nonce, const str& user, const str& realm, const str& password, const str& method,
                    const str& uri, const str& qop, const str& nonce_count, const str& client_nonce) {
    str a1 = user;
    append_field(a1, realm);
    append_field(a1, password);
    str a2 = method;
    append_field(a2, uri);
    str response = md5_hex(a1);
    append_field(response, nonce);
    if (!qop.empty()) {
        append_field(response, nonce_count);
        append_field(response, client_nonce);
        append_field(response, qop);
    }
    append_field(response, md5_hex(a2));
    return md5_hex(response);
}

bool secret_equals(const str& a, const str& b) {
    if (a.length() != b.length()) return false;
    return secret_bytes_equal(reinterpret_cast<const uint8_t*>(a.c_str()), reinterpret_cast<const uint8_t*>(b.c_str()),
                              a.length());
}

bool secret_bytes_equal(const uint8_t* a, const uint8_t* b, int n) {
    unsigned diff = 0;
    for (int i = 0; i < n; ++i) {
        diff |= static_cast<unsigned>(a[i] ^ b[i]);
        // Keeps the compiler from ending the loop at the first difference.
        __asm__("" : "+r"(diff));
    }
    return diff == 0;
}
