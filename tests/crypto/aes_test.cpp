// AES and its modes: known answers (FIPS 197, SP 800-38A, SP 800-38D, from
// the NIST response files of Debian's python3-cryptography-vectors and a few
// inline), interop with the openssl command, the edge cases of the context,
// and the portable and CPU-instruction paths against each other.
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/format.h"
#include "core/random.h"
#include "tests/core/str_test_util.h"

namespace {

// Checks aes_cipher in CBC, CFB, GCM and 16-bit counter mode against published answers, the
// openssl command and a bitwise model of the GCM multiplication. Tests of the aes_paths fixture
// run once per implementation, chosen in SetUp through aes_force_portable, a switch that lives
// outside the cipher objects. Most tests get their ciphers from keyed(), which sets size and mode
// before the key. The NIST tests go through read_rsp, which loads a file and has parse_rsp turn it
// into records. The openssl tests pass data to the command through two files in the working
// directory.
const char* const vector_dir = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES";

str hex(const char* text) { return hex_decode(str(text)); }

// Results are compared as lower-case hex, the form of the literals here, so a failed comparison
// prints readable digits.
std::string to_hex(const str& bytes) {
    str h = hex_encode(bytes, false);
    return std::string(h.c_str(), static_cast<size_t>(h.length()));
}

enum class aes_path { portable, hardware };

// Every test of this fixture runs once on each implementation.
class aes_paths : public testing::TestWithParam<aes_path> {
protected:
    // The skip returns from SetUp before the switch is touched, and gtest then leaves out the
    // test's body as well.
    void SetUp() override {
        if (GetParam() == aes_path::hardware && !aes_hardware_available())
            GTEST_SKIP() << "this CPU lacks the AES and carry-less multiply instructions";
        // The switch is set in both directions, because a portable test that ran earlier would
        // otherwise leave the hardware test on the portable code.
        aes_force_portable(GetParam() == aes_path::portable);
    }
};

// Both values are always instantiated; on a CPU without the instructions the hardware tests show
// up as skipped rather than vanish.
INSTANTIATE_TEST_SUITE_P(aes, aes_paths, testing::Values(aes_path::portable, aes_path::hardware),
                         [](const testing::TestParamInfo<aes_path>& info) {
                             // The generator ends the test names in portable or hardware instead
                             // of an index.
                             return std::string(info.param == aes_path::portable ? "portable" : "hardware");
                         });

// Size and mode come first because the key set-up checks and cuts the key by them. A failed set-up
// is recorded with EXPECT_TRUE, since gtest's fatal assertions cannot be used in a function that
// returns a value, and the cipher is returned all the same.
aes_cipher keyed(int bits, aes_mode mode, const str& key, const str& iv, bool decrypting) {
    aes_cipher c;
    c.set_key_size(bits, mode);
    bool ok = decrypting ? c.init_decrypt(key, iv) : c.init_encrypt(key, iv);
    EXPECT_TRUE(ok);
    return c;
}

// ---- inline known answers ----

struct block_case {
    const char* name;
    // Key and blocks are hex digits, and the key's length alone gives the size: 48 digits are 24
    // bytes, so AES-192.
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS 197, appendix C.
const block_case fips197_cases[] = {
    {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST_P(aes_paths, fips197_blocks) {
    for (const auto& c : fips197_cases) {
        SCOPED_TRACE(c.name);
        str key = hex(c.key);
        int bits = key.length() * 8;
        // A single block needs no chaining, so the IV is just sixteen zero bytes.
        aes_cipher e = keyed(bits, aes_cbc, key, str(uint8_t(0), 16), false);
        EXPECT_EQ(to_hex(e.encrypt_block(hex(c.plain))), c.cipher);
        // Decryption takes a second object, because a CBC cipher set up for encryption has no
        // schedule for the other direction.
        aes_cipher d = keyed(bits, aes_cbc, key, str(uint8_t(0), 16), true);
        EXPECT_EQ(to_hex(d.decrypt_block(hex(c.cipher))), c.plain);
    }
}

// SP 800-38A F.2.1/F.2.2 (CBC) and F.3.13/F.3.14 (CFB128), AES-128.
const char* const sp800_38a_key = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const sp800_38a_iv = "000102030405060708090a0b0c0d0e0f";
// Four blocks, 64 bytes, so the chaining is carried over three block boundaries.
const char* const sp800_38a_plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

TEST_P(aes_paths, sp800_38a_cbc_and_cfb) {
    struct {
        aes_mode mode;
        const char* cipher;
    } cases[] = {
        {aes_cbc,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
         "3ff1caa1681fac09120eca307586e1a7"},
        {aes_cfb,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4df"
         "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        aes_cipher e = keyed(128, c.mode, hex(sp800_38a_key), hex(sp800_38a_iv), false);
        // The second and third arguments are the additional data and the nonce, which belong to
        // GCM; the other modes get empty strings.
        EXPECT_EQ(to_hex(e.encrypt(hex(sp800_38a_plain), str(), str())), c.cipher);
        aes_cipher d = keyed(128, c.mode, hex(sp800_38a_key), hex(sp800_38a_iv), true);
        EXPECT_EQ(to_hex(d.decrypt(hex(c.cipher), str(), str())), sp800_38a_plain);
    }
}

// The GCM test cases 1 to 4 of McGrew and Viega (the examples of SP 800-38D's
// validation suite), 96-bit IVs.
TEST_P(aes_paths, gcm_spec_cases) {
    struct {
        const char* key;
        const char* iv;
        const char* plain;
        const char* aad;
        const char* cipher;
        const char* tag;
    } cases[] = {
        {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "58e2fccefa7e3061367f1d57a4e7455a"},
        {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
         "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
        {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
         "b16aedf5aa0de657ba637b391aafd255",
         "",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
         "1ba30b396a0aac973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
         "b16aedf5aa0de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
         "1ba30b396a0aac973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        str iv = hex(c.iv);
        // The 12-byte IV is split: its first 4 bytes are set with the key as a salt, the other 8
        // come with each call as the nonce. Thus cafebabe goes in here and facedbaddecaf888 below.
        aes_cipher e = keyed(128, aes_gcm, hex(c.key), iv.left(4), false);
        str sealed = e.encrypt(hex(c.plain), hex(c.aad), iv.mid(4));
        // The sealed text is the cipher text with the 16-byte tag right behind it, and decrypt
        // expects the two joined in the same way.
        EXPECT_EQ(to_hex(sealed), std::string(c.cipher) + c.tag);
        aes_cipher d = keyed(128, aes_gcm, hex(c.key), iv.left(4), true);
        // Starts as false, so a decrypt that never wrote the flag would fail the check.
        bool authentic = false;
        EXPECT_EQ(to_hex(d.decrypt(sealed, hex(c.aad), iv.mid(4), &authentic)), c.plain);
        EXPECT_TRUE(authentic);
    }
}

// ---- NIST response files ----

str read_whole_file(const std::string& path) {
    // An empty string stands for every failure: a file that cannot be opened and one that gives
    // fewer bytes than its size both end there.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return str();
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    // The string is made with its final length first and then filled in place; the read is left
    // out for an empty file.
    str text(nullptr, static_cast<int>(n));
    size_t got = n > 0 ? fread(text.c_str_writable(), 1, static_cast<size_t>(n), f) : 0;
    fclose(f);
    return got == static_cast<size_t>(n) ? text : str();
}

// One test record of a NIST .rsp file: the bracketed parameters in force
// ("[Keylen = 128]", "[ENCRYPT]") and its "NAME = value" lines; a line
// without "=" ("FAIL") is a field with an empty value.
struct rsp_record {
    str_pair_list parameters;
    str_pair_list fields;
    // Set by a bracket line without "=". It holds for all records that follow until the next such
    // line, also when the parameters are cleared.
    bool decrypt = false;

    // Names are compared without regard to case and the first match wins. The pointer leads into
    // the record's own list, so it lasts only while that list is unchanged; null means that the
    // name is absent.
    const str* find(const str_pair_list& list, const char* name) const {
        for (const auto& p : list)
            if (p.name.equals_nocase(name)) return &p.value;
        return nullptr;
    }
    // Tells a field with an empty value from a missing one, which field() cannot do. FAIL is such
    // a field.
    bool has(const char* name) const { return find(fields, name) != nullptr; }
    str field(const char* name) const {
        const str* v = find(fields, name);
        return v ? *v : str();
    }
    str bytes(const char* name) const { return hex_decode(field(name)); }
    // -1 answers for a missing parameter. It equals no real length, so a filter on lengths passes
    // over such a record.
    int parameter(const char* name) const {
        const str* v = find(parameters, name);
        return v ? v->to_int() : -1;
    }
};

// Walks the text line by line and gathers fields in one current record, which is stored at a blank
// line, a bracket line or the end. Parameters and direction stay in current, so each stored copy
// carries those in force at that point.
std::vector<rsp_record> parse_rsp(const str& text) {
    std::vector<rsp_record> records;
    rsp_record current;
    bool parameters_closed = false;  // a record was read since the last bracket line
    // Stores only a record that has fields, so repeated blank lines add nothing. Only the fields
    // are cleared; parameters and direction pass on to the next record.
    auto flush = [&] {
        if (!current.fields.empty()) records.push_back(current);
        current.fields.clear();
    };
    // Lines are taken as shared substrings by position: the file is large
    // and is never copied.
    const char* bytes = text.c_str();
    for (int start = 0; start < text.length();) {
        const void* newline = memchr(bytes + start, '\n', static_cast<size_t>(text.length() - start));
        // A last line without a line break ends at the end of the text, and start then moves one
        // past it, which ends the loop.
        int end = newline ? static_cast<int>(static_cast<const char*>(newline) - bytes) : text.length();
        str line = text.substr(start, end - start).trim_set(whitespace_str);
        start = end + 1;
        if (line.empty()) {
            flush();
            continue;
        }
        if (line.at(0) == '#') continue;
        if (line.at(0) == '[') {
            flush();
            // Bracket lines come in groups. The first one after a record drops the old group and
            // the following ones add to the new: after [Keylen = 128] and [IVlen = 96] both hold
            // until a bracket line follows a record.
            if (parameters_closed) {
                current.parameters.clear();
                parameters_closed = false;
            }
            // "[Keylen = 128]" loses its brackets here and is split below into the name Keylen and
            // the value 128.
            str inner = line.mid(1).trim_right(']');
            int eq = inner.find(str("="));
            if (eq < 0) {
                // Any word other than DECRYPT switches back to encryption, which is how [ENCRYPT]
                // takes effect.
                current.decrypt = inner.equals_nocase("DECRYPT");
            } else {
                current.parameters.push_back(
                    {inner.left(eq).trim_set(whitespace_str), inner.mid(eq + 1).trim_set(whitespace_str)});
            }
            continue;
        }
        parameters_closed = true;
        // Split at the first "=", with blanks trimmed on both sides. Without one the whole line
        // becomes the name.
        int eq = line.find(str("="));
        if (eq < 0)
            current.fields.push_back({line, str()});
        else
            current.fields.push_back(
                {line.left(eq).trim_set(whitespace_str), line.mid(eq + 1).trim_set(whitespace_str)});
    }
    // The last record may end with the file instead of a blank line.
    flush();
    return records;
}

// A missing file is reported here and gives an empty list, so the caller's loop simply has no
// turns.
std::vector<rsp_record> read_rsp(const std::string& name) {
    std::string path = std::string(vector_dir) + "/" + name;
    str text = read_whole_file(path);
    EXPECT_FALSE(text.empty()) << path << " is missing: scripts/install-deps.sh installs python3-cryptography-vectors";
    return parse_rsp(text);
}

// These words are parts of file names: "ECB/ECB", "GFSbox" and "128" join to ECB/ECBGFSbox128.rsp.
const char* const kat_kinds[] = {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"};
const char* const key_sizes[] = {"128", "192", "256"};

// ECB files: the block cipher alone (FIPS 197 known answers).
TEST_P(aes_paths, nist_ecb_files) {
    // A loop over no records would pass without checking anything, so the records are counted and
    // a minimum is demanded at the end.
    int checked = 0;
    for (const char* kind : kat_kinds) {
        for (const char* size : key_sizes) {
            std::string name = std::string("ECB/ECB") + kind + size + ".rsp";
            for (const auto& r : read_rsp(name)) {
                SCOPED_TRACE(name + " COUNT " + to_std(r.field("COUNT")));
                str key = r.bytes("KEY");
                str plain = r.bytes("PLAINTEXT");
                str cipher = r.bytes("CIPHERTEXT");
                ASSERT_EQ(plain.length(), cipher.length());
                // The cipher is set up for CBC only to get a key schedule in the record's
                // direction; the block calls below do not chain.
                aes_cipher c = keyed(key.length() * 8, aes_cbc, key, str(uint8_t(0), 16), r.decrypt);
                // Some records hold several blocks. In ECB each stands alone, so they are passed
                // one at a time.
                for (int i = 0; i < plain.length(); i += 16) {
                    if (r.decrypt)
                        EXPECT_EQ(c.decrypt_block(cipher.substr(i, 16)), plain.substr(i, 16));
                    else
                        EXPECT_EQ(c.encrypt_block(plain.substr(i, 16)), cipher.substr(i, 16));
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 2000);
}

// CBC and CFB-128 files (SP 800-38A), both directions.
TEST_P(aes_paths, nist_cbc_and_cfb_files) {
    struct {
        const char* prefix;
        aes_mode mode;
    } files[] = {{"CBC/CBC", aes_cbc}, {"CFB/CFB128", aes_cfb}};
    for (const auto& f : files) {
        // Counted anew for each mode, so that many CBC records cannot hide missing CFB ones.
        int checked = 0;
        for (const char* kind : kat_kinds) {
            for (const char* size : key_sizes) {
                std::string name = std::string(f.prefix) + kind + size + ".rsp";
                for (const auto& r : read_rsp(name)) {
                    SCOPED_TRACE(name + " COUNT " + to_std(r.field("COUNT")));
                    str key = r.bytes("KEY");
                    // The direction comes from the bracket line in force, because one file holds
                    // records for both.
                    aes_cipher c = keyed(key.length() * 8, f.mode, key, r.bytes("IV"), r.decrypt);
                    if (r.decrypt)
                        EXPECT_EQ(to_hex(c.decrypt(r.bytes("CIPHERTEXT"), str(), str())), to_hex(r.bytes("PLAINTEXT")));
                    else
                        EXPECT_EQ(to_hex(c.encrypt(r.bytes("PLAINTEXT"), str(), str())), to_hex(r.bytes("CIPHERTEXT")));
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 2000) << f.prefix;
    }
}

// GCM files (SP 800-38D): the 96-bit IV, 128-bit tag records, including the
// decryption records whose tag must fail.
TEST_P(aes_paths, nist_gcm_files) {
    int encrypted = 0, opened = 0, rejected = 0;
    for (const char* size : key_sizes) {
        // Encryption and decryption records lie in separate files here, so the file and not
        // r.decrypt gives the direction.
        for (bool decrypt_file : {false, true}) {
            std::string name = std::string("GCM/") + (decrypt_file ? "gcmDecrypt" : "gcmEncryptExtIV") + size + ".rsp";
            for (const auto& r : read_rsp(name)) {
                // The cipher takes a 4-byte salt with an 8-byte nonce and appends 16 tag bytes, so
                // only records with 96-bit IVs and 128-bit tags fit. A record without these
                // parameters reads as -1 and is passed over too.
                if (r.parameter("IVlen") != 96 || r.parameter("Taglen") != 128) continue;
                SCOPED_TRACE(name + " Count " + to_std(r.field("Count")));
                str key = r.bytes("Key");
                str iv = r.bytes("IV");
                aes_cipher c = keyed(key.length() * 8, aes_gcm, key, iv.left(4), decrypt_file);
                if (!decrypt_file) {
                    EXPECT_EQ(to_hex(c.encrypt(r.bytes("PT"), r.bytes("AAD"), iv.mid(4))),
                              to_hex(r.bytes("CT") + r.bytes("Tag")));
                    ++encrypted;
                    continue;
                }
                // A record that must be refused carries the line FAIL in place of a plain text.
                bool authentic = !r.has("FAIL");
                // Starts as the opposite of the expected answer, so the check below holds only if
                // decrypt really wrote the flag.
                bool seen = !authentic;
                str plain = c.decrypt(r.bytes("CT") + r.bytes("Tag"), r.bytes("AAD"), iv.mid(4), &seen);
                EXPECT_EQ(seen, authentic);
                if (authentic) {
                    EXPECT_EQ(to_hex(plain), to_hex(r.bytes("PT")));
                    ++opened;
                } else {
                    // A wrong tag must give out no plain text at all, not just a false flag.
                    EXPECT_TRUE(plain.empty());
                    ++rejected;
                }
            }
        }
    }
    // Separate minimums make sure that sealing, opening and refusing were each exercised.
    EXPECT_GT(encrypted, 1000);
    EXPECT_GT(opened, 500);
    EXPECT_GT(rejected, 200);
}

// ---- interop with the openssl command ----

bool write_bytes(const char* path, const str& bytes) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    size_t n = fwrite(bytes.c_str(), 1, static_cast<size_t>(bytes.length()), f);
    // Buffered bytes may reach the disk only in fclose, so its result counts as well. It stands
    // first in the condition so that the file is closed even after a short write.
    return fclose(f) == 0 && n == static_cast<size_t>(bytes.length());
}

// Runs `openssl enc` on the input in the test's working directory.
str openssl_enc(const char* cipher, bool decrypt, const str& key, const str& iv, const str& input) {
    // Input and output use fixed file names which each call overwrites, so calls must follow one
    // another and the result is read back before the next.
    EXPECT_TRUE(write_bytes("openssl-in.bin", input));
    // Key and IV are passed as hex digits. With -nopad openssl neither adds nor removes padding,
    // so a CBC input must be a multiple of 16 bytes.
    str command("openssl enc -%s %s-K %s -iv %s -nopad -in openssl-in.bin -out openssl-out.bin",
                format_arg_cstr(cipher), format_arg_cstr(decrypt ? "-d " : ""), format_arg_str(hex_encode(key, false)),
                format_arg_str(hex_encode(iv, false)));
    // system takes C text, so nul_str is appended before the pointer is passed.
    str line = command + nul_str;
    int rc = system(line.c_str());
    EXPECT_EQ(rc, 0) << line.c_str();
    return read_whole_file("openssl-out.bin");
}

TEST_P(aes_paths, openssl_agrees_on_cfb_and_cbc) {
    struct {
        const char* cipher;
        aes_mode mode;
        // CFB is tried with a single byte and with 1007 bytes, which end in a partial block; the
        // CBC lengths are whole blocks, 4144 bytes being 259 of them.
        int length;
    } cases[] = {
        {"aes-128-cfb", aes_cfb, 1},    {"aes-128-cfb", aes_cfb, 16}, {"aes-128-cfb", aes_cfb, 1000 + 7},
        {"aes-128-cfb", aes_cfb, 4096}, {"aes-128-cbc", aes_cbc, 16}, {"aes-128-cbc", aes_cbc, 4096 + 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(c.length));
        str key = random_bytes(16);
        str iv = random_bytes(16);
        str plain = random_bytes(c.length);
        aes_cipher e = keyed(128, c.mode, key, iv, false);
        str ours = e.encrypt(plain, str(), str());
        EXPECT_EQ(to_hex(ours), to_hex(openssl_enc(c.cipher, false, key, iv, plain)));
        aes_cipher d = keyed(128, c.mode, key, iv, true);
        // Our decryption gets openssl's cipher text and openssl gets ours below, so each side
        // opens what the other one sealed.
        str theirs = openssl_enc(c.cipher, false, key, iv, plain);
        EXPECT_EQ(to_hex(d.decrypt(theirs, str(), str())), to_hex(plain));
        EXPECT_EQ(to_hex(openssl_enc(c.cipher, true, key, iv, ours)), to_hex(plain));
    }
}

// ---- the two paths against each other ----

TEST(aes_paths_agree, every_mode_key_size_and_length) {
    // This test switches paths by itself instead of using the fixture, and without the hardware
    // path there is nothing to compare.
    if (!aes_hardware_available()) GTEST_SKIP() << "this CPU lacks the AES and carry-less multiply instructions";
    // Lengths around the eight-block groups of the parallel code and the
    // partial last blocks.
    std::vector<int> lengths;
    // Every length up to 300 bytes, which is two groups of eight blocks, two more blocks and 12
    // bytes.
    for (int n = 0; n <= 300; ++n) lengths.push_back(n);
    for (int n : {1023, 1024, 1025, 1500, 4096 + 13, 65536}) lengths.push_back(n);
    const aes_mode modes[] = {aes_cbc, aes_cfb, aes_gcm};
    for (int bits : {128, 192, 256}) {
        for (aes_mode mode : modes) {
            str key = random_bytes(bits / 8);
            // Sixteen bytes serve all three modes: GCM takes only the first 4 of them as its salt.
            str iv = random_bytes(16);
            str nonce = random_bytes(8);
            for (int n : lengths) {
                SCOPED_TRACE(std::to_string(bits) + " mode " + std::to_string(mode) + " length " + std::to_string(n));
                str plain = random_bytes(n);
                // Between 0 and 36 bytes, so the additional data is at times empty, a partial
                // block or more than two blocks, out of step with the text's length.
                str aad = mode == aes_gcm ? random_bytes(n % 37) : str();
                str sealed[2], opened[2];
                // Index 0 holds the hardware results and index 1 the portable ones. Both paths get
                // the same key, IV and texts.
                for (int portable = 0; portable < 2; ++portable) {
                    aes_force_portable(portable == 1);
                    aes_cipher e = keyed(bits, mode, key, iv, false);
                    sealed[portable] = e.encrypt(plain, aad, nonce);
                    aes_cipher d = keyed(bits, mode, key, iv, true);
                    opened[portable] = d.decrypt(sealed[portable], aad, nonce);
                }
                ASSERT_EQ(to_hex(sealed[0]), to_hex(sealed[1]));
                ASSERT_EQ(opened[0], opened[1]);
                // Equal results could still be equally wrong, so the plain text is compared too.
                // CBC drops the tail: of 20 bytes the first 16 come back.
                ASSERT_EQ(to_hex(opened[0]), to_hex(mode == aes_cbc ? plain.left(n / 16 * 16) : plain));
            }
        }
    }
    // The last turn of the loop left the portable path forced; later tests should find the switch
    // cleared.
    aes_force_portable(false);
}

// ---- edge cases of the context ----

// Counter mode with the 16-bit block counter: the RFC 3686 answers (their
// counters stay far from a wrap), the `openssl enc` counter mode at lengths
// around the eight-block groups and partial blocks for every key size, and
// the counter block left for the next call.
TEST_P(aes_paths, counter_mode) {
    int checked = 0;
    for (const char* size : key_sizes) {
        std::string name = std::string("CTR/aes-") + size + "-ctr.txt";
        for (const auto& r : read_rsp(name)) {
            SCOPED_TRACE(name + " COUNT " + to_std(r.field("COUNT")));
            str key = r.bytes("KEY");
            str plain = r.bytes("PLAINTEXT");
            // Counter mode only ever encrypts counter blocks and combines them with the text, so
            // an encrypting CBC schedule serves it, for decryption as well.
            aes_cipher c = keyed(key.length() * 8, aes_cbc, key, str(uint8_t(0), 16), false);
            uint8_t counter[16];
            memcpy(counter, r.bytes("IV").c_str(), 16);
            str out(nullptr, plain.length());
            c.crypt_counter16(counter, reinterpret_cast<const uint8_t*>(plain.c_str()),
                              reinterpret_cast<uint8_t*>(out.c_str_writable()), plain.length());
            EXPECT_EQ(to_hex(out), to_hex(r.bytes("CIPHERTEXT")));
            ++checked;
        }
    }
    // An exact number, three records for each key size, so a record lost in parsing shows.
    EXPECT_EQ(checked, 9);
    for (int bits : {128, 192, 256}) {
        for (int n : {1, 64, 127, 128, 129, 200, 1500, 4096 + 9}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(n) + " bytes");
            str key = random_bytes(bits / 8);
            // The last two bytes, the 16-bit counter, start at zero. The longest text takes 257
            // blocks, so the count carries from the last byte into the one before but never wraps,
            // and openssl's wider counter agrees.
            str iv = random_bytes(14) + str(uint8_t(0), 2);
            str plain = random_bytes(n);
            aes_cipher c = keyed(bits, aes_cbc, key, str(uint8_t(0), 16), false);
            uint8_t counter[16];
            memcpy(counter, iv.c_str(), 16);
            str out = plain;
            auto* bytes = reinterpret_cast<uint8_t*>(out.c_str_writable());
            // Input and output are the same buffer here, while the records above used two: both
            // ways of calling must work.
            c.crypt_counter16(counter, bytes, bytes, n);
            std::string cipher = "aes-" + std::to_string(bits) + "-ctr";
            EXPECT_EQ(to_hex(out), to_hex(openssl_enc(cipher.c_str(), false, key, iv, plain)));
            // A partial block uses up a whole counter value: 129 bytes leave 9, and 4105 bytes
            // leave 257, which is 01 01 in the two bytes.
            EXPECT_EQ(counter[14] << 8 | counter[15], (n + 15) / 16);
            // The first 14 bytes of the counter block belong to the caller and must come back
            // unchanged.
            EXPECT_EQ(memcmp(counter, iv.c_str(), 14), 0);
        }
    }
}

TEST_P(aes_paths, output_lengths_by_mode) {
    str key = random_bytes(16), iv = random_bytes(16), nonce = random_bytes(8);
    struct {
        aes_mode mode;
        // Lengths in bytes before and after encryption: GCM turns 5 into 5 + 16 = 21, CBC turns 20
        // into 16.
        int in;
        int out;
    } cases[] = {
        {aes_cbc, 0, 0},  {aes_cbc, 15, 0}, {aes_cbc, 20, 16},  // no padding: a tail is ignored
        {aes_cfb, 0, 0},  {aes_cfb, 5, 5},  {aes_cfb, 33, 33},
        {aes_gcm, 0, 16}, {aes_gcm, 5, 21}, {aes_gcm, 64, 80},  // the tag is always appended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.in));
        aes_cipher e = keyed(128, c.mode, key, iv, false);
        EXPECT_EQ(e.encrypt(random_bytes(c.in), str(), nonce).length(), c.out);
    }
}

TEST_P(aes_paths, gcm_rejects_changed_or_short_input) {
    str key = random_bytes(32), salt = random_bytes(4), nonce = random_bytes(8);
    str aad = hex("0102030405060708090a0b0c0d");
    // Two whole blocks and 8 bytes, so the changed bytes below also fall into a partial last
    // block.
    str plain = random_bytes(40);
    aes_cipher e = keyed(256, aes_gcm, key, salt, false);
    str sealed = e.encrypt(plain, aad, nonce);
    aes_cipher d = keyed(256, aes_gcm, key, salt, true);
    bool authentic = false;
    EXPECT_EQ(d.decrypt(sealed, aad, nonce, &authentic), plain);
    EXPECT_TRUE(authentic);

    // The sealed text has 56 bytes: indexes 0 to 39 are cipher text, 40 to 55 the tag. One flipped
    // bit in either must be noticed.
    for (int i = 0; i < sealed.length(); ++i) {  // every byte of cipher text and tag
        str changed = sealed;
        changed.set_at(i, static_cast<uint8_t>(changed.at(i) ^ 0x01));
        EXPECT_TRUE(d.decrypt(changed, aad, nonce, &authentic).empty()) << i;
        // The flag was true before the first turn, so decrypt has to write false to it and not
        // merely leave it.
        EXPECT_FALSE(authentic) << i;
    }
    str other_aad = aad;
    // The additional data is not part of the sealed text, yet the tag covers it: a changed bit, or
    // one byte less further down, is refused like a changed cipher text.
    other_aad.set_at(3, static_cast<uint8_t>(aad.at(3) ^ 0x80));
    EXPECT_TRUE(d.decrypt(sealed, other_aad, nonce).empty());
    EXPECT_TRUE(d.decrypt(sealed, aad, random_bytes(8)).empty());
    EXPECT_TRUE(d.decrypt(sealed, aad.left(12), nonce).empty());
    // Fewer bytes than a tag cannot be split into text and tag; this and the empty input must be
    // refused and also clear the flag.
    EXPECT_TRUE(d.decrypt(sealed.left(15), aad, nonce, &authentic).empty());
    EXPECT_FALSE(authentic);
    EXPECT_TRUE(d.decrypt(str(), aad, nonce, &authentic).empty());
    EXPECT_FALSE(authentic);
    // A nonce of another length than 8 bytes makes no valid IV.
    EXPECT_TRUE(e.encrypt(plain, aad, random_bytes(12)).empty());
    EXPECT_TRUE(d.decrypt(sealed, aad, nonce.left(7)).empty());

    // A tag alone: an empty plain text either way, told apart by the flag.
    str tag_only = e.encrypt(str(), aad, nonce);
    // Asserted, because byte 0 is changed below and has to exist.
    ASSERT_EQ(tag_only.length(), 16);
    EXPECT_TRUE(d.decrypt(tag_only, aad, nonce, &authentic).empty());
    EXPECT_TRUE(authentic);
    tag_only.set_at(0, static_cast<uint8_t>(tag_only.at(0) ^ 1));
    EXPECT_TRUE(d.decrypt(tag_only, aad, nonce, &authentic).empty());
    EXPECT_FALSE(authentic);
}

TEST_P(aes_paths, unknown_mode_and_missing_key_answer_nothing) {
    str key = random_bytes(16), iv = random_bytes(16);
    aes_cipher c;
    // The value 2 names no mode this cipher runs. The key set-up still succeeds, and only encrypt
    // and decrypt then answer with an empty string.
    c.set_key_size(128, static_cast<aes_mode>(2));
    EXPECT_TRUE(c.init_encrypt(key, iv));
    EXPECT_TRUE(c.encrypt(random_bytes(32), str(), str()).empty());
    EXPECT_TRUE(c.init_decrypt(key, iv));
    EXPECT_TRUE(c.decrypt(random_bytes(32), str(), str()).empty());

    aes_cipher fresh;  // no init yet
    EXPECT_TRUE(fresh.encrypt(random_bytes(32), str(), str()).empty());
    EXPECT_TRUE(fresh.encrypt_block(random_bytes(16)).empty());

    aes_cipher odd;
    // AES has no 100-bit key. The round count stays 0 and the set-up refuses even a key that is
    // long enough.
    odd.set_key_size(100, aes_cbc);
    EXPECT_EQ(odd.rounds(), 0);
    EXPECT_FALSE(odd.init_encrypt(random_bytes(32), iv));
    EXPECT_TRUE(odd.encrypt(random_bytes(32), str(), str()).empty());

    aes_cipher short_key;
    short_key.set_key_size(256, aes_cfb);
    // One byte short of the 32 that 256 bits need; the refused set-up leaves the cipher without a
    // key.
    EXPECT_FALSE(short_key.init_encrypt(random_bytes(31), iv));
    EXPECT_TRUE(short_key.encrypt(random_bytes(32), str(), str()).empty());
    // The key is long enough this time, so the refusal comes from the 15-byte IV. GCM below asks
    // only for 4 bytes and refuses 3.
    EXPECT_FALSE(short_key.init_encrypt(random_bytes(32), iv.left(15)));
    aes_cipher short_salt;
    short_salt.set_key_size(128, aes_gcm);
    EXPECT_FALSE(short_salt.init_encrypt(key, iv.left(3)));

    // Changing the key size forgets the key.
    aes_cipher resized = keyed(128, aes_cfb, key, iv, false);
    // The old 16-byte key would not fit 256 bits, so encryption answers nothing until a new
    // set-up.
    resized.set_key_size(256, aes_cfb);
    EXPECT_TRUE(resized.encrypt(random_bytes(32), str(), str()).empty());

    // CBC keeps one schedule per direction.
    aes_cipher enc = keyed(128, aes_cbc, key, iv, false);
    EXPECT_TRUE(enc.decrypt(random_bytes(32), str(), str()).empty());
    EXPECT_TRUE(enc.decrypt_block(random_bytes(16)).empty());
    aes_cipher dec = keyed(128, aes_cbc, key, iv, true);
    EXPECT_TRUE(dec.encrypt(random_bytes(32), str(), str()).empty());
    EXPECT_TRUE(dec.encrypt_block(random_bytes(16)).empty());
}

// encrypt_block takes 16 to 128 bytes and encrypts only the first 16 of them. Shorter or longer
// input gives an empty string: 15 and 129 are refused, 16 + 112 = 128 is still taken.
TEST_P(aes_paths, block_input_sizes) {
    str key = hex(fips197_cases[0].key);
    aes_cipher c = keyed(128, aes_cbc, key, str(uint8_t(0), 16), false);
    str plain = hex(fips197_cases[0].plain);
    EXPECT_TRUE(c.encrypt_block(random_bytes(200)).empty());
    EXPECT_TRUE(c.encrypt_block(random_bytes(129)).empty());
    EXPECT_TRUE(c.encrypt_block(plain.left(15)).empty());
    EXPECT_EQ(to_hex(c.encrypt_block(plain + random_bytes(4))), fips197_cases[0].cipher);
    EXPECT_EQ(to_hex(c.encrypt_block(plain + random_bytes(112))), fips197_cases[0].cipher);
}

TEST_P(aes_paths, long_key_and_iv_are_cut) {
    str plain = hex(sp800_38a_plain);
    aes_cipher exact = keyed(128, aes_cbc, hex(sp800_38a_key), hex(sp800_38a_iv), false);
    // The key has 32 bytes where 16 are needed and the IV 21. The surplus is ignored and not
    // refused, so both ciphers must give the same output.
    aes_cipher longer =
        keyed(128, aes_cbc, hex(sp800_38a_key) + random_bytes(16), hex(sp800_38a_iv) + random_bytes(5), false);
    EXPECT_EQ(exact.encrypt(plain, str(), str()), longer.encrypt(plain, str(), str()));

    str key = random_bytes(16), nonce = random_bytes(8), salt = random_bytes(4);
    aes_cipher gcm_exact = keyed(128, aes_gcm, key, salt, false);
    // In GCM only the first 4 bytes count as the salt, so twelve more change nothing.
    aes_cipher gcm_longer = keyed(128, aes_gcm, key, salt + random_bytes(12), false);
    EXPECT_EQ(gcm_exact.encrypt(plain, str(), nonce), gcm_longer.encrypt(plain, str(), nonce));
}

TEST_P(aes_paths, consecutive_calls_continue_the_stream) {
    str key = random_bytes(24), iv = random_bytes(16);
    // Both parts are whole blocks, which the continuation relies on: CBC would drop a tail, and
    // CFB cannot go on after one.
    str a = random_bytes(32), b = random_bytes(32);
    for (aes_mode mode : {aes_cbc, aes_cfb}) {
        SCOPED_TRACE(mode);
        aes_cipher whole = keyed(192, mode, key, iv, false);
        str joined = whole.encrypt(a + b, str(), str());
        aes_cipher parts = keyed(192, mode, key, iv, false);
        // Each call moves the chaining state on, so the order counts. The first part gets a
        // statement of its own, as C++ does not fix which of two calls inside one sum runs first.
        str first = parts.encrypt(a, str(), str());
        EXPECT_EQ(first + parts.encrypt(b, str(), str()), joined);

        aes_cipher dwhole = keyed(192, mode, key, iv, true);
        EXPECT_EQ(dwhole.decrypt(joined, str(), str()), a + b);
        aes_cipher dparts = keyed(192, mode, key, iv, true);
        str p1 = dparts.decrypt(joined.left(32), str(), str());
        EXPECT_EQ(p1 + dparts.decrypt(joined.mid(32), str(), str()), a + b);
    }
}

TEST_P(aes_paths, cfb_after_partial_chunk) {
    str key = random_bytes(16), iv = random_bytes(16);
    // One whole block and 5 bytes, which leaves the stream inside a block.
    str plain = random_bytes(21);
    aes_cipher whole = keyed(128, aes_cfb, key, iv, false);
    str cipher = whole.encrypt(plain, str(), str());

    // The encrypting side holds the 5 partial bytes and cannot go on.
    EXPECT_TRUE(whole.encrypt(random_bytes(16), str(), str()).empty());

    // The decrypting side keeps the last whole chunk: deciphering the tail
    // again gives the same bytes.
    aes_cipher d = keyed(128, aes_cfb, key, iv, true);
    EXPECT_EQ(d.decrypt(cipher, str(), str()), plain);
    EXPECT_EQ(d.decrypt(cipher.mid(16), str(), str()), plain.mid(16));

    // A new init starts a new stream.
    EXPECT_TRUE(whole.init_encrypt(key, iv));
    // The same key and IV give the same cipher text again, so nothing of the partial block
    // survived the set-up.
    EXPECT_EQ(whole.encrypt(plain, str(), str()), cipher);
}

TEST_P(aes_paths, column_cipher_round_trip_with_random_iv) {
    // The way the table database uses it: a fresh random IV in front of the
    // cipher text, one global context set up anew for every value.
    str column_key = random_bytes(16);
    aes_cipher context;
    // Lengths on both sides of a block boundary; the empty value is stored as its IV alone.
    for (int n : {0, 1, 15, 16, 17, 100}) {
        str value = random_bytes(n);
        str iv = random_bytes(16);
        // init and the key call come before every value and direction, because the context still
        // holds the state of the last one, such as the partial block that 15 bytes leave.
        context.init(128, aes_cfb);
        ASSERT_TRUE(context.set_encrypt_key(column_key, iv));
        // The IV is not secret but is needed to decrypt, so it travels in the first 16 bytes: a
        // value of 17 bytes is stored as 33.
        str stored = iv + context.encrypt(value, str(), str());
        EXPECT_EQ(stored.length(), 16 + n);
        context.init(128, aes_cfb);
        ASSERT_TRUE(context.set_decrypt_key(column_key, stored.left(16)));
        EXPECT_EQ(context.decrypt(stored.mid(16), str(), str()), value);
    }
}

TEST_P(aes_paths, copies_are_independent) {
    str key = random_bytes(16), iv = random_bytes(16);
    aes_cipher a = keyed(128, aes_cbc, key, iv, false);
    str block = random_bytes(16);
    // Copied before either has encrypted, so both start from the same chaining state, and the call
    // on a must not move b.
    aes_cipher b = a;
    str from_a = a.encrypt(block, str(), str());
    EXPECT_EQ(b.encrypt(block, str(), str()), from_a);
    EXPECT_NE(a.encrypt(block, str(), str()), from_a);  // a has chained on
}

// ---- supporting operations ----

TEST(aes_tables, field_and_sbox) {
    EXPECT_EQ(gf256_multiply(0x57, 0x83), 0xc1);  // FIPS 197, 4.2
    EXPECT_EQ(gf256_multiply(0x57, 0x13), 0xfe);  // FIPS 197, 4.2.1
    EXPECT_EQ(gf256_multiply(0, 0x13), 0);
    // The parity is 1 for an odd number of set bits: 07 has three, ff has eight.
    EXPECT_EQ(byte_parity(0x00), 0);
    EXPECT_EQ(byte_parity(0x07), 1);
    EXPECT_EQ(byte_parity(0xff), 0);
    EXPECT_EQ(aes_sub_word(0x00000000u), 0x63636363u);
    EXPECT_EQ(aes_sub_word(0x53cf7c01u), 0xed8a107cu);  // S(01)=7c, S(7c)=10, S(cf)=8a, S(53)=ed
    EXPECT_EQ(nibble_reverse(1), 8);
    // The four bits are mirrored: 3 is 0011 and becomes 1100, which is 12; 6 is 0110 and stays.
    EXPECT_EQ(nibble_reverse(3), 12);
    EXPECT_EQ(nibble_reverse(6), 6);
    EXPECT_EQ(nibble_reverse(14), 7);
}

// Bitwise X * Y of SP 800-38D, algorithm 1: the reference model of the
// table multiplication.
str ghash_reference(const str& x, const str& y) {
    // z gathers the product while v holds y multiplied by one more power of x on each turn.
    uint8_t z[16] = {}, v[16];
    memcpy(v, y.c_str(), 16);
    for (int i = 0; i < 128; ++i) {
        // Bits are counted from the highest bit of byte 0, the order GCM uses: i = 9 reads the
        // second-highest bit of byte 1.
        if ((x.at(i / 8) >> (7 - i % 8)) & 1)
            for (int b = 0; b < 16; ++b) z[b] ^= v[b];
        // Read before the shift, which pushes this bit out.
        bool lsb = v[15] & 1;
        // Runs from the last byte to the first, because each byte takes in the low bit of its left
        // neighbour, which must not have been shifted yet.
        for (int b = 15; b > 0; --b) v[b] = static_cast<uint8_t>((v[b] >> 1) | (v[b - 1] << 7));
        v[0] >>= 1;
        // The bit pushed out stands for x^128, which the field's polynomial replaces by lower
        // powers; in this bit order they lie in the first byte as E1.
        if (lsb) v[0] ^= 0xE1;
    }
    return str(z, 16);
}

TEST(aes_ghash, table_multiply_matches_the_bitwise_definition) {
    aes_cipher c = keyed(128, aes_gcm, random_bytes(16), random_bytes(4), false);
    aes_cipher zero = keyed(128, aes_gcm, str(uint8_t(0), 16), str(uint8_t(0), 4), false);
    // H of the zero key is E(0); the GCM unit element gives H back.
    str unit = hex("80000000000000000000000000000000");
    EXPECT_EQ(to_hex(zero.ghash_multiply(unit)), "66e94bd4ef8a2c3b884cfa59ca342b2e");
    // Multiplying by the unit element yields the cipher's own H, so the reference model can use it
    // for a random key.
    str h = c.ghash_multiply(unit);
    for (int i = 0; i < 200; ++i) {
        str x = random_bytes(16);
        // The table result and the bitwise result must agree for random operands under the same H.
        EXPECT_EQ(c.ghash_multiply(x), ghash_reference(x, h));
    }
    EXPECT_EQ(c.ghash_multiply(unit.left(1)), h);  // padded with zero bytes
    // An operand longer than a block is refused, while a shorter one is filled up.
    EXPECT_TRUE(c.ghash_multiply(random_bytes(17)).empty());
}

}  // namespace
