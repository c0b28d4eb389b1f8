// Big integers: byte conversions, signed comparison and arithmetic, a batch
// of random exponentiations, inverses and divisions checked against
// python3's integers (on both code paths of the Montgomery products), and
// the products on the instructions against the portable ones where the
// carries run longest.
#include "crypto/bigint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "peer_util.h"
#include "public_key_paths.h"

namespace {

// The magnitude is taken in unsigned arithmetic because negating the smallest long long would
// overflow. Its eight bytes go in from the highest down through << and +, and the sign is applied
// last: -7 gives seven zero bytes, then 7, then -7. A fault in those two operators would therefore
// show up in the tests that call this as well.
bigint num(long long v) {
    bigint r = bigint::from_bytes(unhex(""));
    unsigned long long a = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    for (int shift = 56; shift >= 0; shift -= 8) r = (r << 8) + bigint(static_cast<int>((a >> shift) & 0xff));
    return v < 0 ? -r : r;
}

// Two digits make a byte, so an odd count gets a leading zero: "123" is read as 01 23. There is no
// handling of a minus sign here; callers negate the result instead.
bigint from_hex(const std::string& h) {
    std::string t = h.size() % 2 ? "0" + h : h;
    return bigint::from_bytes(hex_decode(to_str(t)));
}

// Digits come in whole bytes, so a leading zero may remain: 0x1234567 prints as "01234567". Zero
// has no bytes and prints as "0". Equal values give equal strings, which lets the tests compare
// numbers as text and show both on a failure.
std::string to_hex(const bigint& x) {
    std::string h = hex(x.to_bytes(0));
    if (h.empty()) return "0";
    return (x.is_negative() ? "-" : "") + h;
}

TEST(bigint, bytes_round_trip_and_word_layout) {
    bigint x = bigint::from_bytes(unhex("00000102030405"));
    // Words hold 32 bits, the least significant first. Leading zero bytes do not count, so
    // 0x0102030405 takes two words: 02030405 and then 01.
    EXPECT_EQ(x.word_count(), 2);
    EXPECT_EQ(x.word(0), 0x02030405u);
    EXPECT_EQ(x.word(1), 0x00000001u);
    EXPECT_EQ(hex(x.to_bytes(0)), "0102030405");
    EXPECT_EQ(hex(x.to_bytes(8)), "0000000102030405");
    // The argument is a minimum length: 8 pads with zeros in front, while 3 still returns all five
    // bytes and cuts nothing off.
    EXPECT_EQ(hex(x.to_bytes(3)), "0102030405");
    EXPECT_EQ(x.bit_length(), 33);
    EXPECT_TRUE(x.bit(32));
    // Positions outside the number read as zero bits, below bit 0 as well as above the top word.
    EXPECT_FALSE(x.bit(-1));
    EXPECT_FALSE(x.bit(64));
    EXPECT_TRUE(bigint().to_bytes(0).empty());
    EXPECT_EQ(bigint().to_bytes(32), str(static_cast<unsigned char>(0), 32));
    EXPECT_TRUE(bigint::from_bytes(str()).is_zero());
    EXPECT_TRUE(bigint::from_bytes(unhex("000000")).is_zero());
    EXPECT_EQ(bigint::from_bytes(unhex("00000000ff")).word_count(), 1);
}

TEST(bigint, from_int_and_small_equality) {
    EXPECT_TRUE(bigint(0).is_zero());
    EXPECT_FALSE(bigint(0).is_negative());
    EXPECT_TRUE(bigint(-5) == -5);
    EXPECT_FALSE(bigint(5) == -5);
    EXPECT_TRUE(bigint(7) == 7);
    EXPECT_TRUE(bigint(0) == 0);
    // 2147483648 does not fit an int, so the smallest int is written as a subtraction. Its
    // magnitude, 0x80000000, is one more than the largest int and cannot be had by negating within
    // int.
    bigint most_negative(-2147483647 - 1);
    EXPECT_EQ(hex(most_negative.to_bytes(0)), "80000000");
    EXPECT_TRUE(most_negative.is_negative());
    uint32_t words[9] = {1, 2, 0, 0, 0, 0, 0, 0, 0};
    // The high zero words are trimmed: nine words go in and only the two up to the last nonzero
    // one count.
    EXPECT_EQ(bigint(words).word_count(), 2);
    EXPECT_TRUE(bigint().is_even());
    EXPECT_TRUE(bigint(3).is_odd());
}

TEST(bigint, signed_comparison) {
    EXPECT_FALSE(bigint(-5) > bigint(-5));
    EXPECT_TRUE(bigint(-5) >= bigint(-5));
    EXPECT_TRUE(bigint(-6) < bigint(-5));
    EXPECT_TRUE(bigint(0) > bigint(-1));
    // These values have two words with a low word of zero, so the high words, 0x100 and 0x80, must
    // decide. With both signs negative the larger magnitude is the smaller number.
    EXPECT_TRUE(num(1ll << 40) > num(1ll << 39));
    EXPECT_TRUE(num(-(1ll << 40)) < num(-(1ll << 39)));
    EXPECT_TRUE(bigint(3) != bigint(-3));
}

TEST(bigint, signed_arithmetic_table) {
    struct row {
        long long a, b, sum, difference, product, quotient, remainder;
    };
    // The rows fix the division rules. The quotient truncates toward zero. The remainder is never
    // negative: when the signs differ and the division is not exact, it is the divisor's magnitude
    // less the plain remainder. For -7 and 3, 7 = 2 * 3 + 1 gives quotient -2 and remainder 3 - 1
    // = 2, so quotient * b + remainder need not equal a. Dividing by zero gives zero for both. In
    // the last row the high words 0x100 and 1 suggest 256, but the quotient is 255.
    const row rows[] = {
        {-7, 3, -4, -10, -21, -2, 2},
        {7, -3, 4, 10, -21, -2, 2},
        {-6, 3, -3, -9, -18, -2, 0},
        {5, 0, 5, 5, 0, 0, 0},
        {7, -2, 5, 9, -14, -3, 1},
        {0, -4, -4, 4, 0, 0, 0},
        {-7, -3, -10, -4, 21, 2, 1},
        {3, 3, 6, 0, 9, 1, 0},
        {-3, 3, 0, -6, -9, -1, 0},
        {1ll << 40, (1ll << 32) + 1, (1ll << 40) + (1ll << 32) + 1, (1ll << 40) - (1ll << 32) - 1, 0, 255, 4294967041},
    };
    for (const row& r : rows) {
        bigint a = num(r.a), b = num(r.b);
        EXPECT_EQ(to_hex(a + b), to_hex(num(r.sum))) << r.a << " + " << r.b;
        EXPECT_EQ(to_hex(a - b), to_hex(num(r.difference))) << r.a << " - " << r.b;
        // The product in the last row, 2^72 + 2^40, does not fit a long long, so its column holds
        // 0 and the check is passed over. A zero product is still checked when a factor really is
        // zero.
        if (r.product != 0 || r.a == 0 || r.b == 0) {
            EXPECT_EQ(to_hex(a * b), to_hex(num(r.product))) << r.a << " * " << r.b;
        }
        EXPECT_EQ(to_hex(a / b), to_hex(num(r.quotient))) << r.a << " / " << r.b;
        EXPECT_EQ(to_hex(a % b), to_hex(num(r.remainder))) << r.a << " % " << r.b;
    }
    // No negative zero anywhere.
    EXPECT_FALSE((bigint(0) * bigint(-4)).is_negative());
    EXPECT_FALSE((bigint(-3) + bigint(3)).is_negative());
    // The quotient truncates to zero, and in the next line the shift drops the only set bit, so
    // both reach zero from a negative operand and must lose the sign.
    EXPECT_FALSE((bigint(-1) / bigint(5)).is_negative());
    EXPECT_FALSE((bigint(-1) >> 1).is_negative());
    EXPECT_FALSE((-bigint(0)).is_negative());
}

TEST(bigint, shifts) {
    bigint x = from_hex("123456789abcdef0");
    EXPECT_EQ(to_hex(x << 4), "0123456789abcdef00");
    // 68 bits are two whole words and four bits more, so both the word move and the shift within
    // words take part.
    EXPECT_EQ(to_hex(x << 68), to_hex(from_hex("123456789abcdef000000000000000000")));
    EXPECT_EQ(to_hex(x >> 36), "01234567");
    EXPECT_EQ(to_hex(x >> 64), "0");
    EXPECT_EQ(to_hex(x << 0), to_hex(x));
    // A negative count leaves the value as it is; it does not turn into a shift the other way.
    EXPECT_EQ(to_hex(x >> -3), to_hex(x));
    std::string negative_half = "-";
    negative_half += to_hex(x >> 1);
    EXPECT_EQ(to_hex((-x).half()), negative_half);
}

// When what is left of the dividend equals the divisor it must be subtracted once more. Stopping
// short would leave a remainder of b and a quotient one too small.
TEST(bigint, exact_multiples_leave_no_remainder) {
    bigint b = from_hex("f1e2d3c4b5a69788796a5b4c3d2e1f10");
    EXPECT_TRUE(((b << 64) % b).is_zero());
    EXPECT_TRUE((b % b).is_zero());
    EXPECT_TRUE(((b << 64) / b == (bigint(1) << 64)));
}

TEST(bigint, all_ones_modulo_a_prime) {
    // 2^2048 - 1 reduced by a 1024-bit prime (the RFC 2409 second Oakley group
    // prime); (2^2048 - 1) mod p checked through the identity
    // 2^2048 = (2^1024)^2.
    bigint p = from_hex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
        "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
        "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF");
    bigint all_ones = bigint::from_bytes(str(static_cast<unsigned char>(0xff), 256));
    bigint t = (bigint(1) << 1024) % p;
    // Adding p before taking 1 away keeps the dividend positive, so the rule for negative operands
    // of % plays no part.
    bigint expected = (t * t + p - bigint(1)) % p;
    EXPECT_EQ(to_hex(all_ones % p), to_hex(expected));
}

TEST(bigint, pow_mod_edges) {
    bigint m = from_hex("c7f1a3");
    EXPECT_TRUE(bigint::pow_mod(bigint(12345), bigint(0), m) == 1);
    // A base that is a multiple of the modulus is reduced to zero first. A modulus of 0 or 1 also
    // gives zero, without an error.
    EXPECT_TRUE(bigint::pow_mod(m * bigint(3), bigint(5), m).is_zero());
    EXPECT_TRUE(bigint::pow_mod(bigint(3), bigint(5), bigint(0)).is_zero());
    EXPECT_TRUE(bigint::pow_mod(bigint(3), bigint(5), bigint(1)).is_zero());
    // Montgomery products need an odd modulus, so an even one is tried too: 3^5 = 243 leaves 43
    // modulo 100, and 41 modulo 101 below.
    EXPECT_TRUE(bigint::pow_mod(bigint(3), bigint(5), bigint(100)) == 43);
    EXPECT_TRUE(bigint::pow_mod(bigint(-2), bigint(3), bigint(7)) == 6);  // (-2)^3 = -8 = 6 mod 7
    EXPECT_TRUE(bigint::pow_mod_public(bigint(3), bigint(5), bigint(101)) == 41);
}

// Zero is the answer when there is no inverse: for a zero operand, for a common factor (6 and 9
// share 3) and for a modulus that is not positive. The sign of the operand carries over, so -3
// modulo 7 gives -5, as -3 * -5 = 15 = 1 modulo 7.
TEST(bigint, inverse_mod_edges) {
    EXPECT_TRUE(bigint::inverse_mod(bigint(3), bigint(7)) == 5);
    EXPECT_TRUE(bigint::inverse_mod(bigint(-3), bigint(7)) == -5);
    EXPECT_TRUE(bigint::inverse_mod(bigint(0), bigint(7)).is_zero());
    EXPECT_TRUE(bigint::inverse_mod(bigint(6), bigint(9)).is_zero());
    EXPECT_TRUE(bigint::inverse_mod(bigint(3), bigint(8)) == 3);
    EXPECT_TRUE(bigint::inverse_mod(bigint(3), bigint(-7)).is_zero());
    EXPECT_TRUE(bigint::inverse_mod(bigint(3), bigint(0)).is_zero());
    EXPECT_TRUE(bigint::inverse_mod(bigint(1), bigint(10)) == 1);
    EXPECT_TRUE(bigint::inverse_mod(bigint(10), bigint(3)) == 1);
    EXPECT_TRUE(bigint::inverse_mod(bigint(4), bigint(10)).is_zero());
}

TEST(bigint, barrett_reduce_matches_remainder) {
    bigint m = from_hex("d5a2f0e1c3b4a5968778695a4b3c2d1e0f");  // 5 words
    int k = m.word_count();
    // mu is the quotient of 2^(64k) by m, where 64k bits are twice the k words of the modulus. It
    // belongs to this m alone. The x below lies just under 2^(64k), near the top of the range that
    // Barrett reduction covers.
    bigint mu = (bigint(1) << (64 * k)) / m;
    bigint x = (bigint(1) << (64 * k)) - bigint(12345);
    EXPECT_EQ(to_hex(bigint::barrett_reduce(x, m, mu)), to_hex(x % m));
    bigint y = m * bigint(77) + bigint(5);
    EXPECT_TRUE(bigint::barrett_reduce(y, m, mu) == 5);
}

// Exponentiations modulo moduli of each limb count that has products on the
// instructions (8, 16, 24 and 32), with the values whose carries run
// longest (limbs of all ones: the modulus 2^(64k) - 1, the base m - 1, the
// exponent of all ones) beside a sparse modulus and random values: both
// code paths give the same results, secret and public exponents alike.
TEST(bigint, instructions_agree_with_portable_products) {
    if (!cpu_crypto().adx) GTEST_SKIP() << "this CPU lacks MULX, ADCX and ADOX";
    std::mt19937_64 rng(137);
    // One draw gives one byte, its low eight bits. The count must be a multiple of 8, and the top
    // bit may come out clear.
    auto random_bits = [&](int bits) {
        str bytes(nullptr, bits / 8);
        char* p = bytes.c_str_writable();
        for (int i = 0; i < bytes.length(); ++i) p[i] = static_cast<char>(rng());
        return bigint::from_bytes(bytes);
    };
    // The switch is set back before returning, so neither the next call nor a later test stays on
    // the portable products.
    auto on_path = [](bool portable, auto f) {
        public_key_force_portable(portable);
        auto result = f();
        public_key_force_portable(false);
        return result;
    };
    int compared = 0;
    for (int limbs : {8, 16, 24, 32}) {
        int bits = 64 * limbs;
        bigint ones = (bigint(1) << bits) - bigint(1);
        bigint random_odd = random_bits(bits);
        // Adding 1 to an even number, or the top power of two when that bit is clear, sets a
        // single bit without a carry. The modulus ends up odd and exactly as many limbs long as
        // intended.
        if (random_odd.is_even()) random_odd += bigint(1);
        if (!random_odd.bit(bits - 1)) random_odd += bigint(1) << (bits - 1);
        for (const bigint& m : {ones, random_odd, (bigint(1) << (bits - 1)) + bigint(1)}) {
            for (const bigint& base : {bigint(0), bigint(1), m - bigint(1), random_bits(bits) % m}) {
                for (const bigint& e : {ones, random_bits(bits), bigint(65537), bigint(31)}) {
                    SCOPED_TRACE(std::to_string(limbs) + " limbs, modulus " + to_hex(m).substr(0, 16) + ", base " +
                                 to_hex(base).substr(0, 16) + ", exponent " + to_hex(e).substr(0, 16));
                    auto secret = [&] { return bigint::pow_mod(base, e, m); };
                    auto public_e = [&] { return bigint::pow_mod_public(base, e, m); };
                    // The portable result for the secret exponent is the reference for both
                    // functions on the instructions.
                    bigint want = on_path(true, secret);
                    EXPECT_EQ(to_hex(on_path(false, secret)), to_hex(want));
                    EXPECT_EQ(to_hex(on_path(false, public_e)), to_hex(want));
                    ++compared;
                }
            }
        }
    }
    // 4 limb counts, 3 moduli, 4 bases and 4 exponents make 192 comparisons, so a loop that ran
    // short would be noticed.
    EXPECT_EQ(compared, 4 * 3 * 4 * 4);
}

// 1000 random exponentiations (odd and even moduli, 2048 bits and smaller),
// inverses and divisions, all compared with python3's integers in one run,
// on each code path.
TEST(bigint, random_batch_agrees_with_python) {
    // The seed is fixed, so a failing case comes back on the next run. Adding or reordering draws
    // changes the cases after them.
    std::mt19937_64 rng(20240614);
    // Whole bytes are drawn and the surplus low bits shifted out: 2047 bits take 256 bytes and a
    // shift by 1. The result is below 2^bits but may be shorter, and for 0 bits it is zero.
    auto random_bits = [&](int bits) {
        str bytes(nullptr, (bits + 7) / 8);
        char* p = bytes.c_str_writable();
        for (int i = 0; i < bytes.length(); ++i) p[i] = static_cast<char>(rng());
        bigint x = bigint::from_bytes(bytes);
        int extra = bytes.length() * 8 - bits;
        return x >> extra;
    };
    // The top bit is set on its own, so the length is exact; top(1) is 0 + 1 = 1.
    auto top = [&](int bits) { return random_bits(bits - 1) + (bigint(1) << (bits - 1)); };

    struct power_case {
        bigint base, exponent, modulus;
    };
    std::vector<power_case> powers;
    std::string batch;
    for (int i = 0; i < 1000; ++i) {
        int mbits = i % 10 == 9 ? 1 + static_cast<int>(rng() % 2048) : 2048;
        bigint m = top(mbits);
        if (i % 7 == 3 && i >= 20)
            m = m.is_odd() ? m + bigint(1) : m;  // even moduli too (short exponents)
        else if (m.is_even())
            m = m + bigint(1);
        // Only the first twenty exponents are full length, which bounds the cost of the batch; the
        // others have at most 96 bits.
        int ebits = i < 20 ? 2048 : 1 + static_cast<int>(rng() % 96);
        bigint e = random_bits(ebits);
        bigint b = random_bits(i % 11 == 5 ? 4096 : 2048);
        // For a positive modulus python3's pow returns a result that is not negative even for a
        // negative base, the same rule as (-2)^3 = 6 modulo 7 above.
        if (i % 13 == 6) b = -b;
        powers.push_back({b, e, m});
        batch += "p " + to_hex(b) + " " + to_hex(e) + " " + to_hex(m) + "\n";
    }
    std::vector<std::pair<bigint, bigint>> inverses;
    for (int i = 0; i < 1000; ++i) {
        bigint m = top(i % 5 == 0 ? 1 + static_cast<int>(rng() % 2048) : 2048);
        if (i % 4 == 1 && m.is_odd()) m = m + bigint(1);
        bigint a = random_bits(i % 9 == 0 ? 3000 : 2048);
        inverses.push_back({a, m});
        batch += "i " + to_hex(a) + " " + to_hex(m) + "\n";
    }
    // Both operands stay nonnegative here because python3 rounds quotients down: -7 // 3 is -3
    // there and -2 here. Signed division is left to the table test.
    std::vector<std::pair<bigint, bigint>> divisions;
    for (int i = 0; i < 1000; ++i) {
        bigint a = random_bits(1 + static_cast<int>(rng() % 4096));
        bigint b = random_bits(1 + static_cast<int>(rng() % 2100));
        // python3 raises an exception on a zero divisor, which would end the script and lose the
        // remaining answers.
        if (b.is_zero()) b = bigint(1);
        if (i % 17 == 0) b = (bigint(1) << static_cast<int>(rng() % 2000)) - bigint(1);  // high words all ones
        divisions.push_back({a, b});
        batch += "d " + to_hex(a) + " " + to_hex(b) + "\n";
    }
    write_peer_file("batch.txt", batch);
    // The script prints one line per request in the order asked: one number for p and i, and
    // quotient, remainder and product for d. A missing inverse raises ValueError and is printed as
    // 0, to match inverse_mod.
    write_peer_file("batch.py",
                    "import sys\n"
                    "def h(x):\n"
                    "    return ('-' if x < 0 else '') + (format(abs(x), 'x') if x else '0')\n"
                    "for line in open('batch.txt'):\n"
                    "    f = line.split()\n"
                    "    v = [int(t, 16) for t in f[1:]]\n"
                    "    if f[0] == 'p':\n"
                    "        print(h(pow(v[0], v[1], v[2])))\n"
                    "    elif f[0] == 'i':\n"
                    "        try:\n"
                    "            print(h(pow(v[0], -1, v[1])))\n"
                    "        except ValueError:\n"
                    "            print('0')\n"
                    "    else:\n"
                    "        print(h(v[0] // v[1]), h(v[0] % v[1]), h(v[0] * v[1]))\n");
    int status = 0;
    std::string out = run_command("python3 batch.py", &status);
    ASSERT_EQ(status, 0) << "python3 failed";
    std::istringstream lines(out);
    // python3 prints no leading zeros, while to_hex fills whole bytes: "-0a" becomes "-a", and
    // zero stays "0". The result is never empty, so an answer missing from the output, which
    // leaves the expected string empty, counts as a failure.
    auto strip = [](const bigint& x) {
        std::string h = to_hex(x);
        bool neg = !h.empty() && h[0] == '-';
        std::string d = neg ? h.substr(1) : h;
        size_t z = d.find_first_not_of('0');
        d = z == std::string::npos ? "0" : d.substr(z);
        return (neg ? "-" : "") + d;
    };
    int failures = 0;
    for (const power_case& c : powers) {
        std::string want;
        // The answer is read once, outside the lambda, because the lambda runs for each code path;
        // reading inside it would put every later answer out of step.
        lines >> want;
        on_each_public_key_path([&] {
            bigint fixed = bigint::pow_mod(c.base, c.exponent, c.modulus);
            bigint fast = bigint::pow_mod_public(c.base, c.exponent, c.modulus);
            if (strip(fixed) != want || strip(fast) != want) {
                // Only the first four failures are described, counted across the three loops; the
                // check of the total at the end still catches the rest.
                if (++failures < 5)
                    ADD_FAILURE() << "pow " << to_hex(c.base) << " " << to_hex(c.exponent) << " " << to_hex(c.modulus);
            }
        });
    }
    for (auto& [a, m] : inverses) {
        std::string want;
        lines >> want;
        bigint inv = bigint::inverse_mod(a, m);
        if (strip(inv) != want) {
            if (++failures < 5) ADD_FAILURE() << "inverse " << to_hex(a) << " mod " << to_hex(m);
        }
        if (!inv.is_zero() && !(inv < m)) ADD_FAILURE() << "inverse not below the modulus";
    }
    // The operands are walked in the order they were written, after the powers and inverses, and
    // each takes three words from the output.
    for (auto& [a, b] : divisions) {
        std::string q, r, p;
        lines >> q >> r >> p;
        if (strip(a / b) != q || strip(a % b) != r || strip(a * b) != p) {
            if (++failures < 5) ADD_FAILURE() << "divide " << to_hex(a) << " by " << to_hex(b);
        }
    }
    std::string extra;
    EXPECT_FALSE(lines >> extra) << "python3 printed more lines than asked";
    EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), 3000);
    EXPECT_EQ(failures, 0);
}

}  // namespace
