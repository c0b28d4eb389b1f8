// RSA: the raw operations and their limits, PKCS#1 v1.5 signatures against
// the published vectors (python3-cryptography-vectors; digests by python3's
// hashlib) and against openssl for the same key, and the result cache.
#include "crypto/rsa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "certificate_util.h"
#include "core/log.h"
#include "core/random.h"
#include "peer_util.h"
#include "public_key_paths.h"

namespace {

const char* const rsa_vectors = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/RSA";
const char* const sha256_prefix = "3031300d060960864801650304020105000420";
const char* const sha1_prefix = "3021300906052b0e03021a05000414";

// Messages are echoed to standard error, where the tests read them.
void enable_tls_log() {
    logging_active = true;
    set_log_level(log_category::tls, str("9"));
    set_log_stderr(true);
}

// The expected PKCS#1 v1.5 block without its leading 00, as the public
// operation returns it.
str expected_block(int k, const str& t) {
    return str(static_cast<unsigned char>(1), 1) + str(static_cast<unsigned char>(0xff), k - t.length() - 3) +
           str(static_cast<unsigned char>(0), 1) + t;
}

struct text_key {
    str n, e, d, p, q;
};

// The first key of a size in the FIPS 186-2 key generation vectors.
text_key fips_key(int bits) {
    std::string text = read_file(std::string(rsa_vectors) + "/FIPS_186-2/KeyGenRSA.rsp");
    EXPECT_FALSE(text.empty()) << "missing RSA vectors (python3-cryptography-vectors)";
    size_t at = text.find("[mod = " + std::to_string(bits) + "]");
    std::istringstream in(text.substr(at == std::string::npos ? text.size() : at));
    std::string line;
    text_key k;
    auto value = [](const std::string& l) {
        std::string h = l.substr(l.find(" = ") + 3);
        if (!h.empty() && h.back() == '\r') h.pop_back();
        if (h.size() % 2) h = "0" + h;
        return bigint::from_bytes(hex_decode(to_str(h))).to_bytes(0);
    };
    while (std::getline(in, line)) {
        if (line.rfind("e = ", 0) == 0) k.e = value(line);
        if (line.rfind("p = ", 0) == 0) k.p = value(line);
        if (line.rfind("q = ", 0) == 0) k.q = value(line);
        if (line.rfind("n = ", 0) == 0) k.n = value(line);
        if (line.rfind("d = ", 0) == 0) {
            k.d = value(line);
            break;
        }
    }
    return k;
}

rsa_key make_key(const text_key& t, bool with_primes) {
    rsa_key key;
    key.set_private(t.d, t.e, t.n, with_primes ? t.p : str(), with_primes ? t.q : str());
    return key;
}

TEST(rsa, key_record_and_crt_values) {
    text_key t = fips_key(2048);
    ASSERT_EQ(t.n.length(), 256);
    rsa_key key = make_key(t, true);
    bigint p = bigint::from_bytes(t.p), q = bigint::from_bytes(t.q), n = bigint::from_bytes(t.n);
    EXPECT_TRUE(key.p_coefficient % p == 1);
    EXPECT_TRUE((key.p_coefficient % q).is_zero());
    EXPECT_TRUE((key.q_coefficient % p).is_zero());
    EXPECT_TRUE(key.q_coefficient % q == 1);
    EXPECT_TRUE(key.d_mod_p1 == key.d % (p - bigint(1)));
    EXPECT_EQ(rsa_signature_length(key), 256);
    rsa_key plain = make_key(t, false);
    EXPECT_TRUE(plain.d_mod_p1.is_zero() && plain.d_mod_q1.is_zero() && plain.p_coefficient.is_zero());
    rsa_key pub;
    pub.set_public(t.e, t.n);
    EXPECT_TRUE(pub.n == n && pub.d.is_zero());
}

TEST(rsa, public_then_private_returns_the_block) {
    text_key t = fips_key(2048);
    for (bool with_primes : {true, false}) {
        rsa_key key = make_key(t, with_primes);
        for (int i = 0; i < 40; ++i) {  // past one renewal of the blinding
            str block = str(static_cast<unsigned char>(0), 2) + random_bytes(254);
            str sealed = key.public_op(block);
            EXPECT_EQ(sealed.length(), 256);
            EXPECT_EQ(key.private_op(sealed), block) << (with_primes ? "crt" : "plain") << " round " << i;
        }
    }
}

TEST(rsa, a_private_op_with_a_wrong_prime_still_gives_x_to_the_d) {
    // A key whose second prime does not belong to n: the CRT result fails the
    // check with e, and the plain x^d mod n is returned instead.
    text_key t = fips_key(2048);
    rsa_key good = make_key(t, true);
    rsa_key bad = make_key(t, true);
    bad.d_mod_q1 = bad.d_mod_q1 + bigint(2);
    str block = str(static_cast<unsigned char>(0), 1) + random_bytes(255);
    EXPECT_EQ(bad.private_op(block), good.private_op(block));
}

TEST(rsa, signature_lengths_padding_limits_and_log) {
    enable_tls_log();
    text_key t2 = fips_key(2048);
    rsa_key k2 = make_key(t2, true);
    str digest(static_cast<unsigned char>(0x5a), 32);
    testing::internal::CaptureStderr();
    str sig = k2.sign_digest(digest, unhex(sha256_prefix));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sig.length(), 256);
    EXPECT_EQ(rsa_public_operation(t2.e, t2.n, sig, false), expected_block(256, unhex(sha256_prefix) + digest));

    // T of k - 2 bytes does not fit; k - 3 bytes gives 00 01 00 T.
    EXPECT_TRUE(k2.sign(str(static_cast<unsigned char>(0x33), 254)).empty());
    str t = str(static_cast<unsigned char>(0x33), 253);
    str tight = k2.sign(t);
    ASSERT_EQ(tight.length(), 256);
    EXPECT_EQ(hex(rsa_public_operation(t2.e, t2.n, tight, false)),
              hex(str(static_cast<unsigned char>(1), 1) + str(static_cast<unsigned char>(0), 1) + t));

    text_key t3 = fips_key(3072);
    ASSERT_EQ(t3.n.length(), 384);
    rsa_key k3 = make_key(t3, true);
    testing::internal::CaptureStderr();
    str sig3 = k3.sign_digest(digest, unhex(sha256_prefix));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Generating RSA signature for 3072 bits"), std::string::npos);
    EXPECT_EQ(sig3.length(), 384);
    EXPECT_EQ(rsa_public_operation(t3.e, t3.n, sig3, false), expected_block(384, unhex(sha256_prefix) + digest));
    // Without primes the same signature by x^d mod n.
    rsa_key k3_plain = make_key(t3, false);
    EXPECT_EQ(k3_plain.sign_digest(digest, unhex(sha256_prefix)), sig3);
    rsa_key empty;
    EXPECT_TRUE(empty.sign(digest).empty());
}

// The results the process's cache holds (earlier tests of the process may
// have left some), read from its status text {"cache:":N}.
int cached_results() {
    std::string status = to_std(rsa_cache_status());
    EXPECT_EQ(status.rfind("{\"cache:\":", 0), 0u) << status;
    return std::atoi(status.c_str() + 10);
}

TEST(rsa, public_operation_limits) {
    enable_tls_log();
    const int cached = cached_results();
    text_key t4 = fips_key(4096);
    ASSERT_EQ(t4.n.length(), 512);
    rsa_key k4 = make_key(t4, true);
    str digest(static_cast<unsigned char>(0x11), 32);
    str sig = k4.sign_digest(digest, unhex(sha256_prefix));
    EXPECT_LE(t4.e.length(), 3);
    EXPECT_EQ(rsa_public_operation(t4.e, t4.n, sig, false), expected_block(512, unhex(sha256_prefix) + digest));

    const struct {
        str e, n;
        int bits;
    } rejected[] = {
        {unhex("010001"), str(static_cast<unsigned char>(0xc3), 513), 4104},
        {unhex("01000001"), t4.n.left(256), 2048},
    };
    for (const auto& r : rejected) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(rsa_public_operation(r.e, r.n, sig, true).empty());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Rejecting certificate with " + std::to_string(r.bits) + " bits"), std::string::npos) << err;
    }
    EXPECT_TRUE(rsa_public_operation(t4.e, t4.n, str(), false).empty());
    // A representative not below n is refused.
    EXPECT_TRUE(rsa_public_operation(t4.e, t4.n, t4.n, false).empty());
    EXPECT_TRUE(rsa_public_operation(t4.e, t4.n, str(static_cast<unsigned char>(0xff), 512), false).empty());
    EXPECT_EQ(cached_results(), cached) << "operations without the cache store nothing";
}

TEST(rsa, result_cache_hits_and_stays_bounded) {
    text_key t = fips_key(1024);
    rsa_key key = make_key(t, true);
    str digest(static_cast<unsigned char>(0x77), 20);
    str sig = key.sign_digest(digest, unhex(sha1_prefix));
    const int before = cached_results();
    str first = rsa_public_operation(t.e, t.n, sig, true);
    EXPECT_EQ(first.length(), static_cast<int>(t.n.length()) - 1);
    EXPECT_EQ(first.at(0), 1);
    EXPECT_EQ(first.at(1), 0xff);
    EXPECT_EQ(cached_results(), std::min(before + 1, rsa_cache_limit));
    EXPECT_EQ(rsa_public_operation(t.e, t.n, sig, true), first);
    EXPECT_EQ(cached_results(), std::min(before + 1, rsa_cache_limit)) << "a hit stores nothing new";
    // A peer can send any number of distinct signatures; the cache keeps the
    // most recent ones only.
    for (int i = 0; i < rsa_cache_limit + 50; ++i) {
        str input = str(static_cast<unsigned char>(0), 1) + random_bytes(static_cast<int>(t.n.length()) - 1);
        rsa_public_operation(t.e, t.n, input, true);
    }
    EXPECT_EQ(to_std(rsa_cache_status()), "{\"cache:\":" + std::to_string(rsa_cache_limit) + "}");
    EXPECT_EQ(rsa_public_operation(t.e, t.n, sig, true), first);  // computed again after its eviction
}

// The PKCS#1 v1.5 vectors (15 keys with primes, SHA-1) are signed again with
// the CRT and checked with the public operation; the FIPS 186-3 signature
// vectors (1024 to 4096 bits, SHA-1 to SHA-512) are checked.  Both on the
// portable products and on the instructions.
TEST(rsa, published_signature_vectors) {
    write_peer_file(
        "vectors.py",
        "import hashlib, re, sys\n"
        "prefix = {'SHA1': '3021300906052b0e03021a05000414', 'SHA224': '302d300d06096086480165030402040500041c',\n"
        "          'SHA256': '3031300d060960864801650304020105000420', 'SHA384': "
        "'3041300d060960864801650304020205000430',\n"
        "          'SHA512': '3051300d060960864801650304020305000440'}\n"
        "label, items = None, []\n"
        "for line in open(sys.argv[1] + '/pkcs1v15sign-vectors.txt'):\n"
        "    line = line.strip()\n"
        "    if line.startswith('#'):\n"
        "        label = line.strip('# :').lower()\n"
        "        items.append([label, ''])\n"
        "    elif items and re.fullmatch(r'[0-9a-f ]+', line):\n"
        "        items[-1][1] += line.replace(' ', '')\n"
        "key, msg = {}, None\n"
        "for l, v in items:\n"
        "    if not v:\n"
        "        continue\n"
        "    if l in ('modulus', 'public exponent', 'exponent', 'prime 1', 'prime 2'):\n"
        "        key[l] = v\n"
        "    elif l == 'message to be signed':\n"
        "        msg = v\n"
        "    elif l == 'signature':\n"
        "        print('S', key['modulus'], key['public exponent'], key['exponent'], key['prime 1'], key['prime 2'],\n"
        "              prefix['SHA1'] + hashlib.sha1(bytes.fromhex(msg)).hexdigest(), v)\n"
        "n = e = alg = None\n"
        "for line in open(sys.argv[1] + '/FIPS_186-2/SigGen15_186-3.rsp'):\n"
        "    line = line.strip()\n"
        "    if ' = ' not in line:\n"
        "        continue\n"
        "    k, v = line.split(' = ', 1)\n"
        "    if k == 'n': n = v\n"
        "    elif k == 'e': e = v\n"
        "    elif k == 'SHAAlg': alg = v\n"
        "    elif k == 'Msg': msg = v\n"
        "    elif k == 'S':\n"
        "        print('V', n, e, prefix[alg] + hashlib.new(alg.lower(), bytes.fromhex(msg)).hexdigest(), v)\n");
    int status = 0;
    std::string out = run_command(std::string("python3 vectors.py ") + rsa_vectors, &status);
    ASSERT_EQ(status, 0);
    auto bytes = [](const std::string& h) {
        std::string t = h.size() % 2 ? "0" + h : h;
        return bigint::from_bytes(hex_decode(to_str(t))).to_bytes(0);
    };
    on_each_public_key_path([&] {
        std::istringstream lines(out);
        std::string line;
        int signed_count = 0, verified = 0;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::vector<std::string> w;
            std::string x;
            while (f >> x) w.push_back(x);
            if (w.size() == 8 && w[0] == "S") {
                rsa_key key;
                key.set_private(bytes(w[3]), bytes(w[2]), bytes(w[1]), bytes(w[4]), bytes(w[5]));
                int k = rsa_signature_length(key);
                str sig = key.sign(unhex(w[6].c_str()));
                EXPECT_EQ(hex(sig), w[7]) << "modulus " << w[1].substr(0, 16);
                EXPECT_EQ(sig.length(), k);
                ++signed_count;
            } else if (w.size() == 5 && w[0] == "V") {
                str n = bytes(w[1]), e = bytes(w[2]);
                str block = rsa_public_operation(e, n, unhex(w[4].c_str()), false);
                EXPECT_EQ(hex(block), hex(expected_block(n.length(), unhex(w[3].c_str()))))
                    << n.length() * 8 << " bits";
                ++verified;
            }
        }
        EXPECT_EQ(signed_count, 15 * 20);
        EXPECT_EQ(verified, 5 * 5 * 10);
    });
}

// A 2048-bit key made by openssl: our PKCS#1 v1.5 SHA-256 signatures are
// byte for byte openssl's, and each side accepts the other's, on both code
// paths.
TEST(rsa, signatures_agree_with_openssl) {
    int status = 0;
    openssl("genrsa -traditional -out key.pem 2048");
    run_command("openssl rsa -in key.pem -pubout -out pub.pem 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::string text = run_command("openssl rsa -in key.pem -noout -text 2>/dev/null");
    auto field = [&](const char* label) { return bigint::from_bytes(openssl_text_bytes(text, label)).to_bytes(0); };
    str n = field("modulus:"), d = field("privateExponent:"), p = field("prime1:"), q = field("prime2:");
    str e = openssl_text_small(text, "publicExponent:");
    ASSERT_EQ(n.length(), 256);
    rsa_key key;
    key.set_private(d, e, n, p, q);
    on_each_public_key_path([&] {
        for (int i = 0; i < 3; ++i) {
            std::string message = "message number " + std::to_string(i);
            write_peer_file("message.txt", message);
            str digest = to_str(run_command("openssl dgst -sha256 -binary message.txt"));
            ASSERT_EQ(digest.length(), 32);
            write_peer_file("digest.bin", to_std(digest));
            run_command(
                "openssl pkeyutl -sign -inkey key.pem -in digest.bin -pkeyopt digest:sha256 -out theirs.sig 2>&1",
                &status);
            ASSERT_EQ(status, 0);
            str theirs = to_str(read_file("theirs.sig"));
            str ours = key.sign_digest(digest, unhex(sha256_prefix));
            EXPECT_EQ(hex(ours), hex(theirs));
            // openssl accepts ours.
            write_peer_file("ours.sig", to_std(ours));
            std::string verdict =
                run_command("openssl dgst -sha256 -verify pub.pem -signature ours.sig message.txt 2>&1", &status);
            EXPECT_NE(verdict.find("Verified OK"), std::string::npos) << verdict;
            // We accept theirs and refuse it altered.
            str want = expected_block(256, unhex(sha256_prefix) + digest);
            EXPECT_EQ(rsa_public_operation(e, n, theirs, true), want);
            EXPECT_EQ(rsa_public_operation(e, n, theirs, false), want);  // computed on this path, not cached
            str altered = theirs;
            altered.set_at(100, static_cast<uint8_t>(altered.at(100) ^ 0x04));
            EXPECT_NE(rsa_public_operation(e, n, altered, true), want);
            str other_digest = digest;
            other_digest.set_at(0, static_cast<uint8_t>(other_digest.at(0) ^ 0x80));
            EXPECT_NE(rsa_public_operation(e, n, theirs, true),
                      expected_block(256, unhex(sha256_prefix) + other_digest));
        }
    });
}

}  // namespace
