// P-256: point arithmetic edge cases, the FIPS 186-3 key-pair, signing and
// verification vectors (Debian's python3-cryptography-vectors, digests by
// python3's hashlib), and interoperation with openssl for ECDH and ECDSA;
// the vectors and openssl checks on both code paths of the field products.
#include "crypto/p256.h"

#include <gtest/gtest.h>

#include "certificate_util.h"
#include "core/log.h"
#include "core/random.h"
#include "peer_util.h"
#include "public_key_paths.h"

namespace {

// The directory is read as plain text in two places: KeyPair.rsp directly, and SigGen.txt and
// SigVer.rsp through a python3 script. If it is absent, the tests that depend on it fail rather
// than skip.
const char* const vector_dir = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/ECDSA/FIPS_186-3";
// The constants are lower case and 64 digits long because the tests compare them as text with the
// output of hex(). An upper-case digit would break those comparisons although the number is the
// same.
const char* const gx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const char* const gy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const char* const n_hex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const char* const p_hex = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";

// The fixed width of 32 bytes keeps leading zeros, so a small coordinate still gives 64 digits and
// can be compared with the constants above or with a vector's text.
std::string coord(const p256_element& e) { return hex(p256_element_to_bigint(e).to_bytes(32)); }

// Curve index 0 selects P-256. The first test shows that index 1 leaves the parameters at zero, so
// the index matters here.
p256_point generator() {
    p256_curve c;
    p256_set_curve(c, 0);
    return c.g;
}

// Compares the coordinates exactly as stored, without converting to affine form. A Jacobian result
// has to go through p256_to_affine first, or x and y will not match even for the right point.
bool is_point(const p256_point& p, const char* x, const char* y, int z) {
    return coord(p.x) == x && coord(p.y) == y && p256_element_to_bigint(p.z) == z;
}

// Messages are echoed to standard error, where the tests read them.
void enable_tls_log() {
    // These settings are global and nothing in these tests turns them off, so they also apply to
    // tests that run later in the same process. Tests that inspect messages therefore call this
    // function themselves and capture standard error just around the call they examine.
    logging_active = true;
    set_log_level(log_category::tls, str("9"));
    set_log_stderr(true);
}

// Fixes the state that the other tests build on: a default point is (0, 0) with z = 1, a default
// key holds zero scalars, and selecting an unknown curve clears the parameters while selecting 0
// afterwards restores them.
TEST(p256, curve_record_and_accessors) {
    p256_curve empty;
    EXPECT_TRUE(p256_element_to_bigint(empty.p).is_zero());
    EXPECT_TRUE(p256_element_to_bigint(empty.g.z) == 1);
    EXPECT_TRUE(empty.big_n.is_zero());
    ec_key key;
    EXPECT_TRUE(key.ephemeral.is_zero() && key.private_scalar.is_zero());
    key.set_curve(1);
    EXPECT_TRUE(key.curve.big_p.is_zero());
    key.set_curve(0);
    // A width of 0 asks for the shortest form. It still yields 64 digits here because both p and n
    // begin with the byte ff.
    EXPECT_EQ(hex(key.curve.big_p.to_bytes(0)), p_hex);
    EXPECT_EQ(hex(key.curve.big_n.to_bytes(0)), n_hex);
    // The coefficient a is -3 modulo p, stored as p - 3, so the last word ffffffff becomes
    // fffffffc.
    EXPECT_EQ(coord(key.curve.a), "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc");
    // 2p takes 257 bits, one more than eight 32-bit words hold, so this also exercises the
    // element's ninth word.
    EXPECT_TRUE(p256_element_to_bigint(key.curve.p2) == key.curve.big_p + key.curve.big_p);
    EXPECT_TRUE(is_point(key.curve.g, gx, gy, 1));
    // Private bytes are read big-endian: 01 02 is 0x102, or 258.
    key.set_private(unhex("0102"));
    EXPECT_TRUE(key.private_scalar == 0x102);
    p256_element e;
    ec_field_set(e, 7);
    EXPECT_TRUE(p256_element_to_bigint(e) == 7);
    ec_field_clear(e);
    EXPECT_TRUE(p256_element_to_bigint(e).is_zero());
    ec_point pt;
    EXPECT_TRUE(is_point(pt, std::string(64, '0').c_str(), std::string(64, '0').c_str(), 1));
}

TEST(p256, element_from_bytes_word_layout) {
    p256_element e = p256_element_from_bytes(unhex("0102030405"));
    EXPECT_EQ(e.word[0], 0x02030405u);
    EXPECT_EQ(e.word[1], 0u);
    p256_element wide =
        p256_element_from_bytes(str(static_cast<unsigned char>(0x11), 2) + str(static_cast<unsigned char>(0xff), 32));
    // Word 0 is the least significant. Of these 34 bytes the last 32, all ff, fill words 0 to 7,
    // and the two leading 11 bytes land in word 8 as 0x1111.
    EXPECT_EQ(wide.word[8], 0x1111u);
    EXPECT_EQ(wide.word[7], 0xffffffffu);
    EXPECT_TRUE(p256_element_to_bigint(p256_element_from_bigint(bigint::from_bytes(unhex(n_hex)))) ==
                bigint::from_bytes(unhex(n_hex)));
}

TEST(p256, on_curve_checks) {
    ec_key key;
    key.set_curve(0);
    p256_point g = generator();
    EXPECT_TRUE(key.on_curve(g));
    p256_point bad = g;
    // For a given x just y and p - y satisfy the curve equation, so flipping the lowest bit of y
    // takes the point off the curve.
    bad.y.word[0] ^= 1;
    EXPECT_FALSE(key.on_curve(bad));
    // A coordinate of p or more is no encoding of a field element.
    p256_point big = g;
    // Adding p leaves x the same modulo p, so the curve equation would still hold after reduction.
    // Rejection has to come from a range check on the raw value, which needs more than 256 bits
    // here.
    big.x = p256_element_from_bigint(p256_element_to_bigint(g.x) + bigint::from_bytes(unhex(p_hex)));
    EXPECT_FALSE(key.on_curve(big));
}

TEST(p256, multiplication_edges) {
    p256_point g = generator();
    std::string zeros(64, '0');
    // Multiplying by 0, or by n below, gives (0, 0) with z = 1. This differs from the infinity
    // that p256_add returns, which has z = 0, so callers cannot detect both results by z alone.
    EXPECT_TRUE(is_point(p256_multiply(bigint(), g), zeros.c_str(), zeros.c_str(), 1));
    bigint n = bigint::from_bytes(unhex(n_hex));
    EXPECT_TRUE(is_point(p256_multiply(n, g), zeros.c_str(), zeros.c_str(), 1));
    // (n - 1)G equals -G, which has the same x as G and y = p - gy.
    p256_point minus = p256_multiply(n - bigint(1), g);
    std::string neg_y = hex((bigint::from_bytes(unhex(p_hex)) - bigint::from_bytes(unhex(gy))).to_bytes(32));
    EXPECT_TRUE(is_point(minus, gx, neg_y.c_str(), 1));
    EXPECT_TRUE(is_point(p256_multiply(bigint(1), g), gx, gy, 1));
    EXPECT_TRUE(is_point(p256_multiply(n + bigint(1), g), gx, gy, 1));  // taken modulo n
    // 2G by doubling, by addition of G and G, and by multiplication agree.
    p256_point two = p256_multiply(bigint(2), g);
    // Doubling and adding return Jacobian coordinates, and p256_to_affine rewrites the point in
    // place. Without that step the same point could show different x and y values.
    p256_point doubled = p256_double(g);
    p256_to_affine(doubled);
    // Equal inputs are a special case of addition: the general formula divides by the difference
    // of the x coordinates, which is zero here, so the sum has to be found by doubling.
    p256_point added = p256_add(g, g);
    p256_to_affine(added);
    EXPECT_EQ(coord(two.x), coord(doubled.x));
    EXPECT_EQ(coord(two.y), coord(added.y));
    // 3G = 2G + G from a Jacobian 2G.
    p256_point three = p256_add(p256_double(g), g);
    p256_to_affine(three);
    EXPECT_EQ(coord(three.x), coord(p256_multiply(bigint(3), g).x));
    // A Jacobian point multiplies like its affine form.
    EXPECT_EQ(coord(p256_multiply(bigint(5), p256_double(g)).x), coord(p256_multiply(bigint(10), g).x));
}

TEST(p256, addition_of_opposite_points_and_infinity) {
    p256_point g = generator();
    bigint n = bigint::from_bytes(unhex(n_hex));
    p256_point minus = p256_multiply(n - bigint(1), g);
    p256_point inf = p256_add(g, minus);
    // G + (-G) must give infinity in the exact form (1, 1) with z = 0. The strings are 63 zeros
    // and a 1, matching the 64 digits from coord().
    EXPECT_TRUE(is_point(inf, std::string(63, '0').append("1").c_str(), std::string(63, '0').append("1").c_str(), 0));
    // Infinity is the neutral element, so the other operand must come back unchanged, with z still
    // 1.
    p256_point back = p256_add(inf, g);
    EXPECT_TRUE(is_point(back, gx, gy, 1));
    p256_point dbl_inf = p256_double(inf);
    EXPECT_TRUE(p256_element_to_bigint(dbl_inf.z).is_zero());
}

TEST(p256, affine_conversion_of_infinity_logs_and_keeps_the_point) {
    enable_tls_log();
    p256_point inf;
    // 5 and 6 are arbitrary marks that show whether the conversion touched the point. With z = 0
    // there is no inverse to scale by, so the function has to log and leave the coordinates alone.
    p256_element_set(inf.x, 5);
    p256_element_set(inf.y, 6);
    p256_element_clear(inf.z);
    testing::internal::CaptureStderr();
    p256_to_affine(inf);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot affinify the point at infinity"), std::string::npos);
    EXPECT_TRUE(p256_element_to_bigint(inf.x) == 5);
    EXPECT_TRUE(p256_element_to_bigint(inf.z).is_zero());
}

TEST(p256, key_pair_vectors) {
    std::string text = read_file(std::string(vector_dir) + "/KeyPair.rsp");
    ASSERT_FALSE(text.empty()) << "missing FIPS 186-3 vectors (python3-cryptography-vectors)";
    size_t at = text.find("[P-256]");
    ASSERT_NE(at, std::string::npos);
    p256_point g = generator();
    on_each_public_key_path([&] {
        // The stream is created inside the lambda so that each code path reads the section from
        // its start. The offset 7 is the length of "[P-256]".
        std::istringstream in(text.substr(at + 7));
        std::string line, d, qx;
        int checked = 0;
        while (std::getline(in, line)) {
            // getline removes the newline but not a carriage return, which would otherwise stay at
            // the end of qx and make a correct coordinate compare unequal.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The header of the next curve ends the section; without the break, keys of other
            // curves would be multiplied on P-256. Other bracketed lines are passed over.
            if (line.rfind("[P-", 0) == 0 || line.rfind("[K-", 0) == 0 || line.rfind("[B-", 0) == 0) break;
            if (line.rfind("d = ", 0) == 0) d = line.substr(4);
            if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
            // Qy closes a record, so by the time it arrives d and qx hold the values of the same
            // key. The check relies on that order in the file.
            if (line.rfind("Qy = ", 0) == 0) {
                p256_point q = p256_multiply(bigint::from_bytes(unhex(d.c_str())), g);
                EXPECT_EQ(coord(q.x), qx);
                EXPECT_EQ(coord(q.y), line.substr(5));
                ++checked;
            }
        }
        // The exact count keeps the test from passing when the parsing matches nothing or stops
        // early.
        EXPECT_EQ(checked, 10);
    });
}

// The P-256 blocks of SigGen.txt (with the nonce) and SigVer.rsp, each
// message hashed by python3 with the block's hash.
std::vector<std::vector<std::string>> hashed_vectors() {
    // The script prints one line per vector once its last field arrives: "G d k e R S Qx Qy" for
    // signing, eight words, and "V Qx Qy e R S result" for verification, seven words. A header of
    // another curve sets alg to None, so its fields are skipped. The result is cut to its first
    // letter, P for pass. Digests are printed in full, up to 64 bytes for SHA-512, so shortening
    // them to the size of the order is left to the code under test.
    write_peer_file(
        "vectors.py",
        "import hashlib, re, sys\n"
        "names = {'SHA-1': 'sha1', 'SHA-224': 'sha224', 'SHA-256': 'sha256', 'SHA-384': 'sha384', 'SHA-512': "
        "'sha512'}\n"
        "def blocks(path, kind):\n"
        "    rec, alg = {}, None\n"
        "    for line in open(path):\n"
        "        line = line.strip()\n"
        "        m = re.match(r'\\[(P-256),(SHA-\\d+)\\]', line)\n"
        "        if line.startswith('['):\n"
        "            alg = names[m.group(2)] if m else None\n"
        "            continue\n"
        "        if alg is None or ' = ' not in line:\n"
        "            continue\n"
        "        k, v = line.split(' = ', 1)\n"
        "        rec[k] = v\n"
        "        if (kind == 'G' and k == 'S') or (kind == 'V' and k == 'Result'):\n"
        "            e = hashlib.new(alg, bytes.fromhex(rec['Msg'])).hexdigest()\n"
        "            if kind == 'G':\n"
        "                print('G', rec['d'], rec['k'], e, rec['R'], rec['S'], rec['Qx'], rec['Qy'])\n"
        "            else:\n"
        "                print('V', rec['Qx'], rec['Qy'], e, rec['R'], rec['S'], v[0])\n"
        "            rec = {}\n"
        "blocks(sys.argv[1] + '/SigGen.txt', 'G')\n"
        "blocks(sys.argv[1] + '/SigVer.rsp', 'V')\n");
    int status = 0;
    std::string out = run_command(std::string("python3 vectors.py ") + vector_dir, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting on white space works because no printed field contains a space. The columns
        // are then addressed by position, so a change to the script's print lines needs the same
        // change in the signature test.
        std::istringstream f(line);
        std::vector<std::string> row;
        std::string w;
        while (f >> w) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

// Restores leading zeros that a number was written without. The input must have at most 64 digits,
// since 64 - h.size() is unsigned and would wrap to a huge count.
std::string pad64(const std::string& h) { return std::string(64 - h.size(), '0') + h; }

// Encodes r and s as a DER sequence of two integers. Each length is a single byte, which is
// enough: with 33-byte values the body is 2 * (2 + 33) = 70 bytes, below the 128 at which DER
// needs a longer length form.
str der_of(const std::string& r, const std::string& s) {
    auto integer = [](const std::string& h) {
        str v = bigint::from_bytes(unhex(h.c_str())).to_bytes(0);
        // DER integers are signed, so a value whose first byte is 80 or more gets a 00 in front. A
        // 32-byte r starting with 80 becomes 02 21 00 80 and so on.
        if (v.at(0) & 0x80) v = str(static_cast<unsigned char>(0), 1) + v;
        return str(static_cast<unsigned char>(2), 1) + str(static_cast<unsigned char>(v.length()), 1) + v;
    };
    str body = integer(r) + integer(s);
    return str(static_cast<unsigned char>(0x30), 1) + str(static_cast<unsigned char>(body.length()), 1) + body;
}

TEST(p256, fips_186_3_signature_vectors) {
    // Hashing through python3 happens once, outside the lambda, and the rows are then reused for
    // each code path.
    auto rows = hashed_vectors();
    on_each_public_key_path([&] {
        int generated = 0, checked = 0, accepted = 0;
        for (const auto& row : rows) {
            if (row.size() == 8 && row[0] == "G") {
                // The arguments are private scalar, digest, nonce, while the row holds d, k, e,
                // hence the order 1, 3, 2. With the nonce given, the signature is fully determined
                // and r and s can be compared digit by digit.
                ecdsa_signature sig =
                    ecdsa_sign_with_nonce(bigint::from_bytes(unhex(row[1].c_str())), unhex(row[3].c_str()),
                                          bigint::from_bytes(unhex(row[2].c_str())));
                EXPECT_EQ(pad64(hex(sig.r)), row[4]);
                EXPECT_EQ(pad64(hex(sig.s)), row[5]);
                // verify receives the public point as an argument, so a default key is enough and
                // no curve has to be selected first.
                ec_key key;
                str point = unhex(("04" + row[6] + row[7]).c_str());
                EXPECT_TRUE(key.verify(point, unhex(row[3].c_str()), der_of(row[4], row[5])));
                ++generated;
            } else if (row.size() == 7 && row[0] == "V") {
                ec_key key;
                str point = unhex(("04" + pad64(row[1]) + pad64(row[2])).c_str());
                bool ok = key.verify(point, unhex(row[3].c_str()), der_of(row[4], row[5]));
                // The vectors include signatures that must fail, so the outcome is compared with
                // the expected letter instead of being required to be true.
                EXPECT_EQ(ok, row[6] == "P") << "Qx " << row[1] << " R " << row[4];
                accepted += ok;
                ++checked;
            }
        }
        // The counts catch vectors lost in the script or rows of an unexpected width, which the
        // loop passes over silently.
        EXPECT_EQ(generated, 75);
        EXPECT_EQ(checked, 75);
        EXPECT_GT(accepted, 0);
    });
}

TEST(p256, sign_and_verify_round_trip) {
    enable_tls_log();
    ec_key signer;
    signer.set_curve(0);
    signer.set_private_key(unhex("c9a293c34be6be57c3a75dc1d94913f4a5d50efee38e74ddc832cdeb8799b990"));
    p256_point q = p256_multiply(signer.private_scalar, generator());
    str point = str(static_cast<unsigned char>(4), 1) + p256_element_to_bigint(q.x).to_bytes(32) +
                p256_element_to_bigint(q.y).to_bytes(32);
    str digest = unhex("af2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf");
    bool saw_high_r = false;
    // The order is close to 2^256, so with a fresh nonce about half of all signatures have an r
    // with its top bit set. Missing that 64 times in a row has a chance of about 2^-64.
    for (int i = 0; i < 64 && !saw_high_r; ++i) {
        str der = signer.sign_der(digest);
        ecdsa_signature parts = ecdsa_signature_from_der(der);
        EXPECT_EQ(der.at(0), 0x30);
        // The outer length is one byte and covers everything after the two header bytes.
        EXPECT_EQ(der.at(1), der.length() - 2);
        // A length of 33 means the parsed r still carries its 00 sign byte, which must be followed
        // by a byte of 80 or more.
        if (parts.r.length() == 33) {
            EXPECT_EQ(parts.r.at(0), 0);
            EXPECT_GE(parts.r.at(1), 0x80);
            saw_high_r = true;
            ec_key verifier;
            EXPECT_TRUE(verifier.verify(point, digest, der));
            // The same signature with r written without its 00 byte.
            str body = str(static_cast<unsigned char>(2), 1) + str(static_cast<unsigned char>(32), 1) + parts.r.mid(1) +
                       der.mid(4 + 33);
            // The body joins the shortened r to the s integer, which starts at offset 37 of the
            // original: four header bytes (30, length, 02, 21) and 33 bytes of r. It is one byte
            // shorter than before, so the outer length is computed again.
            str loose =
                str(static_cast<unsigned char>(0x30), 1) + str(static_cast<unsigned char>(body.length()), 1) + body;
            // Read strictly, an integer with its top bit set and no 00 is negative. The verifier
            // has to take it as an unsigned value.
            EXPECT_TRUE(verifier.verify(point, digest, loose));
        }
    }
    EXPECT_TRUE(saw_high_r);

    str der = signer.sign_der(digest);
    ec_key verifier;
    EXPECT_TRUE(verifier.verify(point, digest, der));
    str wrong = digest;
    wrong.set_at(5, static_cast<uint8_t>(wrong.at(5) ^ 1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(verifier.verify(point, wrong, der));
    std::string err = testing::internal::GetCapturedStderr();
    // A well-formed signature that does not match is logged, unlike most of the malformed ones in
    // the next test.
    EXPECT_NE(err.find("EC mismatch Px = "), std::string::npos);
}

TEST(p256, malformed_signatures_are_rejected_quietly) {
    enable_tls_log();
    ec_key signer;
    signer.set_private_key(unhex("01"));
    str point = str(static_cast<unsigned char>(4), 1) + unhex(gx) + unhex(gy);  // the key 1: Q = G
    str digest(static_cast<unsigned char>(0x42), 32);
    str der = signer.sign_der(digest);
    ec_key v;
    // This must hold before the rejections below mean anything: the point, digest and signature
    // are valid together, so each case fails because of the one thing it changes.
    ASSERT_TRUE(v.verify(point, digest, der));
    ecdsa_signature sig = ecdsa_signature_from_der(der);
    std::string n = n_hex;
    // Both r and s must lie between 1 and n - 1. The "s = n + s" case is the subtle one: it equals
    // s modulo n, so the arithmetic alone would accept it and the range check has to refuse it.
    const struct {
        const char* what;
        str signature;
    } cases[] = {
        {"zero r", der_of("00", hex(sig.s))},
        {"zero s", der_of(hex(sig.r), "00")},
        {"r = n", der_of(n, hex(sig.s))},
        {"s = n", der_of(hex(sig.r), n)},
        {"s = n + s",
         der_of(hex(sig.r), hex((bigint::from_bytes(unhex(n_hex)) + bigint::from_bytes(sig.s)).to_bytes(0)))},
        {"not a sequence", str(static_cast<unsigned char>(0x31), 1) + der.mid(1)},
        {"truncated", der.left(10)},
        {"empty", str()},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(v.verify(point, digest, c.signature)) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        // The truncated signature must be rejected too, but whether it logs anything is left open.
        if (std::string(c.what) != "truncated") {
            EXPECT_EQ(err, "") << c.what;
        }
    }
    // Public points off the curve, short, or not uncompressed.
    str off = point;
    // Offset 64 is the last byte of the 65-byte point, the low byte of y.
    off.set_at(64, static_cast<uint8_t>(off.at(64) ^ 1));
    EXPECT_FALSE(v.verify(off, digest, der));
    EXPECT_FALSE(v.verify(point.left(64), digest, der));
    str compressed = point;
    // A first byte of 2 marks a compressed point. The length stays 65, so the prefix is what must
    // cause the rejection.
    compressed.set_at(0, 2);
    EXPECT_FALSE(v.verify(compressed, digest, der));
    // A private scalar of 0 signs nothing.
    ec_key none;
    EXPECT_TRUE(none.sign_der(digest).empty());
}

TEST(p256, ecdh_between_two_keys_and_bad_peer_points) {
    ec_key a, b;
    ASSERT_TRUE(a.generate());
    ASSERT_TRUE(b.generate());
    str pa = a.public_point(), pb = b.public_point();
    EXPECT_EQ(pa.length(), 65);
    EXPECT_EQ(pa.at(0), 4);
    EXPECT_TRUE(a.on_curve(p256_point_from_bytes(pa)));
    // Each side multiplies the other's point by its own scalar, and a(bG) = b(aG), so the X
    // coordinates they return must be equal.
    str s1 = a.shared_secret(pb), s2 = b.shared_secret(pa);
    EXPECT_EQ(s1.length(), 32);
    EXPECT_EQ(s1, s2);
    str off = pb;
    // After the 04 byte, X takes offsets 1 to 32 and Y offsets 33 to 64, so this changes Y and
    // leaves the curve.
    off.set_at(40, static_cast<uint8_t>(off.at(40) ^ 0x10));
    EXPECT_TRUE(a.shared_secret(off).empty());
    EXPECT_TRUE(a.shared_secret(pb.left(64)).empty());
    str prefixed = pb;
    prefixed.set_at(0, 3);
    EXPECT_TRUE(a.shared_secret(prefixed).empty());
    // X is replaced by p itself, one past the largest valid coordinate; mid(33) keeps the original
    // Y.
    str big_x = str(static_cast<unsigned char>(4), 1) + unhex(p_hex) + pb.mid(33);
    EXPECT_TRUE(a.shared_secret(big_x).empty());
    ec_key fresh;
    EXPECT_TRUE(fresh.shared_secret(pb).empty());  // no ephemeral scalar yet
}

TEST(p256, shared_secret_keeps_leading_zero_bytes) {
    // The first scalar k whose k * G has an X coordinate below 2^248.
    p256_point g = generator();
    // Below 2^248 the top byte is zero. About one X in 256 qualifies, so the limit of 5000 is
    // there to end the loop if the multiplication is broken.
    int k = 1;
    while (p256_element_to_bigint(p256_multiply(bigint(k), g).x).bit_length() > 248 && k < 5000) ++k;
    ASSERT_LT(k, 5000);
    ec_key a;
    // The scalar is set directly instead of by generate(), and the peer's point is G, so the
    // secret must be the X of k * G. It has to stay 32 bytes long with its zero byte in front.
    a.ephemeral = bigint(k);
    str secret = a.shared_secret(str(static_cast<unsigned char>(4), 1) + unhex(gx) + unhex(gy));
    EXPECT_EQ(secret.length(), 32);
    EXPECT_EQ(secret.at(0), 0);
    EXPECT_EQ(hex(secret), coord(p256_multiply(bigint(k), g).x));
}

// openssl: ECDH both ways of the derivation, ECDSA signatures both ways.
struct openssl_ec_key {
    str private_bytes;
    str public_point;
};

// Leaves name.pem and name.pub behind for the later openssl commands, which refer to them by name.
// Calling it again with the same name replaces the key pair.
openssl_ec_key openssl_generate(const std::string& name) {
    int status = 0;
    openssl("ecparam -name prime256v1 -genkey -noout -out " + name + ".pem");
    run_command("openssl ec -in " + name + ".pem -pubout -out " + name + ".pub 2>&1", &status);
    EXPECT_EQ(status, 0);
    std::string text = run_command("openssl ec -in " + name + ".pem -noout -text 2>/dev/null");
    return {openssl_text_bytes(text, "priv:"), openssl_text_bytes(text, "pub:")};
}

// A SubjectPublicKeyInfo for a P-256 point, DER.
std::string spki_der(const str& point) {
    // The lengths in the prefix are fixed, so the point must be the 65-byte uncompressed form:
    // 0x42 is 66, one byte for the unused-bit count plus the point, and 0x59 is the 89 bytes that
    // follow the first two.
    return to_std(unhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + point);
}

// The field and scalar products on MULX, ADCX and ADOX against the
// portable ones: multiples of G and of another point, ECDH and ECDSA with a
// given nonce, for scalars at the edges of the order (1, 2, n - 2, n - 1,
// 2^255, all ones) and random ones.
TEST(p256, instructions_agree_with_portable_products) {
    // Without these instructions there is no second implementation to compare, so the test is
    // skipped.
    if (!cpu_crypto().adx) GTEST_SKIP() << "this CPU lacks MULX, ADCX and ADOX";
    bigint n = bigint::from_bytes(unhex(n_hex));
    std::vector<bigint> scalars = {bigint(1),     bigint(2),        n - bigint(2),
                                   n - bigint(1), bigint(1) << 255, (bigint(1) << 256) - bigint(1)};
    // Random scalars, like the all-ones value above, may exceed n; the multiplication takes them
    // modulo n.
    for (int i = 0; i < 20; ++i) scalars.push_back(bigint::from_bytes(random_bytes(32)));
    p256_point other = p256_multiply(bigint::from_bytes(random_bytes(32)), generator());
    str other_bytes = str(static_cast<unsigned char>(4), 1) + p256_element_to_bigint(other.x).to_bytes(32) +
                      p256_element_to_bigint(other.y).to_bytes(32);
    str digest = random_bytes(32);
    auto results = [&](const bigint& k) {
        p256_point kg = p256_multiply(k, generator());
        p256_point kp = p256_multiply(k, other);
        ec_key key;
        key.ephemeral = k;
        // Here k is the private scalar and its negative modulo n is the nonce. This keeps the
        // nonce in range and takes it to both ends: k = 1 gives n - 1, and k = n - 1 gives 1.
        ecdsa_signature sig = ecdsa_sign_with_nonce(k, digest, n - k % n);
        return coord(kg.x) + coord(kg.y) + coord(kp.x) + coord(kp.y) + hex(key.shared_secret(other_bytes)) +
               hex(sig.r) + hex(sig.s);
    };
    for (const bigint& k : scalars) {
        // Part of the scalars are random, so a failure could not be reproduced without this trace.
        SCOPED_TRACE(hex(k.to_bytes(32)));
        // The portable result serves as the reference. The second switch also leaves the
        // instructions enabled for later scalars and tests.
        public_key_force_portable(true);
        std::string want = results(k);
        public_key_force_portable(false);
        EXPECT_EQ(results(k), want);
    }
}

TEST(p256, ecdh_agrees_with_openssl) {
    on_each_public_key_path([&] {
        for (int round = 0; round < 3; ++round) {
            openssl_ec_key peer = openssl_generate("peer");
            ASSERT_EQ(peer.public_point.length(), 65);
            ec_key ours;
            ours.generate();
            // openssl needs a key file, not a bare point, so our public point is wrapped first.
            // openssl then derives from its private key and our point, and we derive from our
            // scalar and its point.
            write_peer_file("ours.der", spki_der(ours.public_point()));
            int status = 0;
            run_command("openssl pkeyutl -derive -inkey peer.pem -peerkey ours.der -peerform DER -out secret.bin 2>&1",
                        &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(hex(to_str(read_file("secret.bin"))), hex(ours.shared_secret(peer.public_point)));
        }
    });
}

TEST(p256, ecdsa_signatures_verify_both_ways_with_openssl) {
    openssl_ec_key k = openssl_generate("signer");
    ASSERT_EQ(k.private_bytes.length(), 32);
    write_peer_file("message.txt", "The caller identity token to be signed");
    int status = 0;
    // sign_der and verify take a digest, while openssl hashes message.txt itself, so both must
    // start from the same file. Standard error is not merged here because its text would end up in
    // the binary digest.
    str digest = to_str(run_command("openssl dgst -sha256 -binary message.txt", &status));
    ASSERT_EQ(digest.length(), 32);
    ec_key ours;
    ours.set_curve(0);
    ours.set_private_key(k.private_bytes);
    on_each_public_key_path([&] {
        for (int i = 0; i < 3; ++i) {
            // Ours, checked by openssl.
            write_peer_file("ours.sig", to_std(ours.sign_der(digest)));
            std::string out =
                run_command("openssl dgst -sha256 -verify signer.pub -signature ours.sig message.txt 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("Verified OK"), std::string::npos);
            // openssl's, checked by us; a changed byte fails.
            run_command("openssl dgst -sha256 -sign signer.pem -out theirs.sig message.txt 2>&1", &status);
            ASSERT_EQ(status, 0);
            str theirs = to_str(read_file("theirs.sig"));
            ec_key verifier;
            EXPECT_TRUE(verifier.verify(k.public_point, digest, theirs));
            str altered = theirs;
            // The third byte from the end lies inside the value of s, so the DER structure stays
            // intact and the rejection comes from the signature equation.
            altered.set_at(theirs.length() - 3, static_cast<uint8_t>(theirs.at(theirs.length() - 3) ^ 0x01));
            EXPECT_FALSE(verifier.verify(k.public_point, digest, altered));
        }
    });
}

}  // namespace
