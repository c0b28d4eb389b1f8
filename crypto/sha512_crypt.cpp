// SHA-512 crypt: the published scheme of crypt method 6, with our own reading
// of the salt text: a rounds value outside 1000 to 999,999,999 is ignored
// (not clamped) and leaves no rounds part in the result; characters between
// the digits and the "$" are ignored; "rounds=" without a following "$" is
// still removed.
#include "crypto/sha512_crypt.h"

#include <cstring>

#include "core/format.h"
#include "crypto/digest.h"

namespace {

constexpr int default_rounds = 5000;
constexpr int64_t min_rounds = 1000;
constexpr int64_t max_rounds = 999999999;
constexpr int max_salt = 16;

// Decimal value: blanks and tabs skipped, one sign, digits up to the first
// other character; 0 without digits.  Saturates far above max_rounds, so an
// overlong number stays out of range.
int64_t read_rounds(const str& text) {
    int i = 0, n = text.length();
    while (i < n && (text.at(i) == ' ' || text.at(i) == '\t')) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == '+' || text.at(i) == '-')) negative = text.at(i++) == '-';
    int64_t v = 0;
    for (; i < n && text.at(i) >= '0' && text.at(i) <= '9'; ++i) {
        v = v * 10 + (text.at(i) - '0');
        if (v > 10 * max_rounds) v = 10 * max_rounds;
    }
    return negative ? -v : v;
}

const uint8_t* bytes_of(const str& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

}  // namespace

void sha512_crypt_base64(str& out, uint8_t high, uint8_t middle, uint8_t low, int count) {
    static constexpr char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint32_t w = static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(middle) << 8 | low;
    for (int i = 0; i < count; ++i, w >>= 6) out += alphabet[w & 63];
}

str sha512_crypt(const str& password, const str& salt_text) {
    str rest = salt_text;
    if (rest.left(3) == "$6$") rest = rest.mid(3);
    int rounds = default_rounds;
    bool rounds_given = false;
    if (rest.left(7) == "rounds=") {
        rest = rest.mid(7);
        int dollar = rest.find_char('$');
        if (dollar >= 0) {
            int64_t v = read_rounds(rest.left(dollar));
            if (v >= min_rounds && v <= max_rounds) {
                rounds = static_cast<int>(v);
                rounds_given = true;
            }
            rest = rest.mid(dollar + 1);
        }
    }
    int end = rest.find_char('$');
    str salt = (end >= 0 ? rest.left(end) : rest).left(max_salt);

    const uint8_t* key = bytes_of(password);
    const int key_len = password.length();
    const uint8_t* salt_bytes = bytes_of(salt);
    const int salt_len = salt.length();
    sha512_context ctx;

    // Digest B: password, salt, password.
    uint8_t b[64];
    ctx.update(key, key_len);
    ctx.update(salt_bytes, salt_len);
    ctx.update(key, key_len);
    ctx.final(b);

    // Digest A: password, salt, B for each whole 64 bytes of the password
    // length and then its remainder, then per bit of the length (lowest
    // first) B for a 1 and the password for a 0.
    uint8_t a[64];
    ctx.update(key, key_len);
    ctx.update(salt_bytes, salt_len);
    int count = key_len;
    for (; count > 64; count -= 64) ctx.update(b, 64);
    ctx.update(b, count);
    for (count = key_len; count > 0; count >>= 1) {
        if (count & 1)
            ctx.update(b, 64);
        else
            ctx.update(key, key_len);
    }
    ctx.final(a);

    // P: the digest of the password repeated once per password byte,
    // stretched or cut to the password length.
    uint8_t dp[64];
    for (int i = 0; i < key_len; ++i) ctx.update(key, key_len);
    ctx.final(dp);
    str p_sequence(nullptr, key_len);
    uint8_t* p = key_len ? reinterpret_cast<uint8_t*>(p_sequence.c_str_writable()) : nullptr;
    for (int i = 0; i < key_len; i += 64) memcpy(p + i, dp, static_cast<size_t>(key_len - i < 64 ? key_len - i : 64));

    // S: the first salt-length bytes of the digest of the salt repeated
    // 16 + A[0] times.
    uint8_t s[64];
    for (int i = 0; i < 16 + a[0]; ++i) ctx.update(salt_bytes, salt_len);
    ctx.final(s);

    uint8_t c[64];
    memcpy(c, a, sizeof(c));
    for (int i = 0; i < rounds; ++i) {
        if (i & 1)
            ctx.update(p, key_len);
        else
            ctx.update(c, 64);
        if (i % 3) ctx.update(s, salt_len);
        if (i % 7) ctx.update(p, key_len);
        if (i & 1)
            ctx.update(c, 64);
        else
            ctx.update(p, key_len);
        ctx.final(c);
    }

    str out("$6$");
    if (rounds_given) out += str("rounds=%d$", format_arg_int(rounds));
    out += salt;
    out += '$';
    // 21 groups of three bytes taken 21 apart in rotating order, then the
    // last byte alone.
    for (int g = 0; g < 21; ++g) {
        int i = g, j = g + 21, k = g + 42;
        switch (g % 3) {
            case 0:
                sha512_crypt_base64(out, c[i], c[j], c[k], 4);
                break;
            case 1:
                sha512_crypt_base64(out, c[j], c[k], c[i], 4);
                break;
            default:
                sha512_crypt_base64(out, c[k], c[i], c[j], 4);
                break;
        }
    }
    sha512_crypt_base64(out, 0, 0, c[63], 2);

    explicit_bzero(b, sizeof(b));
    explicit_bzero(a, sizeof(a));
    explicit_bzero(dp, sizeof(dp));
    explicit_bzero(c, sizeof(c));
    if (p) explicit_bzero(p, static_cast<size_t>(key_len));
    return out;
}
