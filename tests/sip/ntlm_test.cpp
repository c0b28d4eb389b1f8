// NTLM messages against the published examples of MS-NLMP (4.2.2 for the
// version 1 responses, 4.2.4 for NTLMv2), DES against OpenSSL's legacy
// provider, and the layout of the negotiate and authenticate messages field
// by field.
#include "sip/ntlm.h"

#include <gtest/gtest.h>

#include <string>

#include "../run_command.h"
#include "core/encoding.h"
#include "crypto/des.h"

namespace {
std::string ntlm_hex(const str& s) { return std::string(hex_encode(s, false).view()); }
str unhex(const char* h) { return hex_decode(str(h)); }

// The challenge message of MS-NLMP 4.2.4.3: target name "Server", flags
// 0xe28a8233, server challenge 0123456789abcdef, target info with the
// NetBIOS domain "Domain" and computer "Server".
const char* const example_challenge =
    "4e544c4d53535000" "02000000" "0c000c0038000000" "33828ae2" "0123456789abcdef" "0000000000000000"
    "2400240044000000" "060070170000000f" "530065007200760065007200"
    "02000c0044006f006d00610069006e00" "01000c00530065007200760065007200" "00000000";

str example_challenge_bytes() { return hex_decode(str(example_challenge)); }

uint32_t le32(const str& m, int at) {
    return static_cast<uint32_t>(m.at(at) | m.at(at + 1) << 8 | m.at(at + 2) << 16 | m.at(at + 3) << 24);
}
uint32_t le16(const str& m, int at) { return static_cast<uint32_t>(m.at(at) | m.at(at + 1) << 8); }
}  // namespace

TEST(des, known_vectors_and_openssl) {
    // The classic worked example.
    des_schedule k;
    ASSERT_TRUE(des_set_key(k, unhex("133457799bbcdff1")));
    EXPECT_EQ(ntlm_hex(des_encrypt_block(k, unhex("0123456789abcdef"))), "85e813540f0ab405");
    EXPECT_EQ(ntlm_hex(des_expand_key(unhex("ffffffffffffff"))), "fefefefefefefefe");
    EXPECT_EQ(ntlm_hex(des_expand_key(unhex("00000000000000"))), "0000000000000000");
    EXPECT_TRUE(des_expand_key(unhex("0000")).empty());
    // OpenSSL's DES (legacy provider) on a few keys and blocks.
    const char* keys[] = {"0123456789abcdef", "fedcba9876543210", "a1b2c3d4e5f60718"};
    const char* blocks[] = {"0000000000000000", "4b47532140232425", "ffffffffffffffff"};
    for (const char* key : keys) {
        for (const char* block : blocks) {
            std::string cmd = std::string("python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('") +
                              block + "'))\" | openssl enc -des-ecb -nopad -provider legacy -provider default -K " +
                              key + " | od -An -tx1 | tr -d ' \\n'";
            int status = -1;
            std::string expected = run_command(cmd, &status);
            ASSERT_EQ(status, 0) << cmd;
            des_schedule s;
            des_set_key(s, unhex(key));
            EXPECT_EQ(ntlm_hex(des_encrypt_block(s, unhex(block))), expected) << key << " " << block;
        }
    }
}

TEST(ntlm, version_1_responses_of_the_published_example) {
    // MS-NLMP 4.2.2: password "Password", server challenge 0123456789abcdef.
    str challenge = unhex("0123456789abcdef");
    EXPECT_EQ(ntlm_hex(ntlm_lm_hash(str("Password"))), "e52cac67419a9a224a3b108f3fa6cb6d");
    EXPECT_EQ(ntlm_hex(ntlm_nt_hash(str("Password"))), "a4f49c406510bdcab6824ee7c30fd852");
    EXPECT_EQ(ntlm_hex(ntlm_des_response(ntlm_lm_hash(str("Password")), challenge)),
              "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    EXPECT_EQ(ntlm_hex(ntlm_des_response(ntlm_nt_hash(str("Password")), challenge)),
              "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(ntlm, the_challenge_of_the_published_example_is_read) {
    ntlm_session s(base64_encode(example_challenge_bytes(), 0), 2, 0);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.flags, 0xe28a8233u);
    EXPECT_EQ(ntlm_hex(s.server_challenge), "0123456789abcdef");
    EXPECT_EQ(std::string(s.domain.view()), "Server");
    EXPECT_EQ(std::string(s.netbios_domain.view()), "Domain");
    EXPECT_EQ(std::string(s.netbios_computer.view()), "Server");
    EXPECT_EQ(s.target_info.length(), 36);
    EXPECT_TRUE(s.timestamp.empty());
    EXPECT_TRUE(s.extended_security());
}

TEST(ntlm, ntlmv2_values_of_the_published_example) {
    ntlm_session s(base64_encode(example_challenge_bytes(), 0), 2, 0);
    ASSERT_TRUE(s.valid);
    // The example's inputs: client challenge aa..aa, time 0, random session
    // key 55..55, user "User" of domain "Domain" (given as domain\user, since
    // the challenge's target name is the server's).
    s.set_fixed_inputs(unhex("aaaaaaaaaaaaaaaa"), unhex("0000000000000000"), unhex("55555555555555555555555555555555"));
    str message = base64_decode(s.authenticate_message(str("Domain\\User"), str("Password")));
    EXPECT_EQ(ntlm_hex(s.ntlmv2_hash), "0c868a403bfd7a93a3001ef22ef02e3f");
    EXPECT_EQ(ntlm_hex(s.nt_response.left(16)), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(ntlm_hex(s.session_base_key), "8de40ccadbc14a82f15cb0ad0de95ca3");
    std::string blob = "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000" +
                       ntlm_hex(s.target_info) + "00000000";
    EXPECT_EQ(ntlm_hex(s.nt_response), "68cd0ab851e51c96aabc927bebef6a1c" + blob);

    // The authenticate message field by field.
    ASSERT_GE(message.length(), 64);
    EXPECT_EQ(ntlm_hex(message.left(8)), "4e544c4d53535000");
    EXPECT_EQ(le32(message, 8), 3u);
    struct field {
        int at;
        std::string bytes;
    };
    uint32_t flags = le32(message, 60);
    // Offered 0xe28a8233 (with 0x2000000 VERSION and 0x80000000 56 not
    // answered): unicode, request target, datagram, sign, NTLM, always sign,
    // NTLM2 key, target info, 128, key exchange; plus request init response
    // not offered here.
    EXPECT_EQ(flags, 0x1 | 0x4 | 0x40 | 0x10 | 0x200 | 0x8000 | 0x80000 | 0x800000 | 0x20000000 | 0x40000000u);
    const field fields[] = {
        {12, ""},                                                      // LM: empty for NTLMv2
        {20, ntlm_hex(s.nt_response)},                                 // NT
        {28, ntlm_hex(ntlm_utf16(str("Domain")))},                     // domain
        {36, ntlm_hex(ntlm_utf16(str("User")))},                       // user
        {44, ""},                                                      // workstation
        {52, "c5dad2544fc9799094ce1ce90bc9d03e"},                      // encrypted session key
    };
    // Offsets in payload order: domain, user, workstation, LM, NT, key.
    uint32_t expected_offset[6] = {};
    uint32_t at = 64;
    for (int i : {2, 3, 4, 0, 1, 5}) {
        expected_offset[i] = at;
        at += static_cast<uint32_t>(fields[i].bytes.size() / 2);
    }
    for (int i = 0; i < 6; ++i) {
        const field& f = fields[i];
        uint32_t length = le16(message, f.at);
        EXPECT_EQ(length, f.bytes.size() / 2) << f.at;
        EXPECT_EQ(le16(message, f.at + 2), length) << f.at;
        EXPECT_EQ(le32(message, f.at + 4), expected_offset[i]) << f.at;
        EXPECT_EQ(ntlm_hex(message.substr(static_cast<int>(le32(message, f.at + 4)), static_cast<int>(length))),
                  f.bytes)
            << f.at;
    }
    EXPECT_EQ(static_cast<uint32_t>(message.length()), at);
}

TEST(ntlm, the_negotiate_message) {
    str m = ntlm_negotiate_message();
    EXPECT_EQ(ntlm_hex(m), "4e544c4d53535000" "01000000" "02020000" "0000000020000000" "0000000020000000");
}

TEST(ntlm, challenge_layouts_and_user_forms) {
    // A minimal OEM challenge without context field: target name at 32.
    str c = unhex("4e544c4d53535000" "02000000" "0300030020000000" "02020000" "1122334455667788");
    c += str("DOM");
    ntlm_session s(base64_encode(c, 0), 0, 1700000000);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(std::string(s.domain.view()), "DOM");
    str message = base64_decode(s.authenticate_message(str("alice"), str("secret")));
    // Version 0: 24-byte LM and NT fields, OEM texts, no session key.
    EXPECT_EQ(le16(message, 12), 24u);
    EXPECT_EQ(le16(message, 20), 24u);
    EXPECT_EQ(le16(message, 52), 0u);
    EXPECT_EQ(le32(message, 56), le32(message, 20 + 4) + 24);  // key offset: end of the NT field
    EXPECT_EQ(std::string(message.substr(static_cast<int>(le32(message, 36 + 4)), 5).view()), "alice");
    EXPECT_EQ(le32(message, 60) & 0x200u, 0x200u);

    // Version 1 leaves NTLM out of the flags; the NT field is 16 bytes and
    // the blob.
    ntlm_session v1(base64_encode(c, 0), 1, 1700000000);
    message = base64_decode(v1.authenticate_message(str("corp\\bob"), str("pw")));
    EXPECT_EQ(le16(message, 12), 0u);
    EXPECT_EQ(le16(message, 20), 16u + 28u + 4u);
    EXPECT_EQ(le32(message, 60) & 0x200u, 0u);
    EXPECT_EQ(std::string(v1.domain.view()), "corp");
    // The timestamp from the clock: 1700000000 s as 100 ns since 1601.
    EXPECT_EQ(ntlm_hex(v1.nt_response.substr(16 + 8, 8)), "00006dc64717da01");

    // Not NTLMSSP, a wrong type, not Base64, too short: not valid.
    for (const char* bad : {"4e544c4d53535001020000000000000000000000000000000000000000000000",
                            "4e544c4d53535000030000000000000000000000000000000000000000000000",
                            "4e544c4d5353500002000000"}) {
        ntlm_session b(base64_encode(unhex(bad), 0), 2, 0);
        EXPECT_FALSE(b.valid) << bad;
    }
    EXPECT_FALSE(ntlm_session(str("!!!"), 2, 0).valid);
}

TEST(ntlm, an_empty_target_name_takes_the_netbios_domain) {
    // Target name empty at offset 48 (context field present): target info
    // read at offset 40.
    str c = unhex("4e544c4d53535000" "02000000" "0000000030000000" "01028000" "1122334455667788"
                  "0000000000000000" "0e000e0030000000");
    c += unhex("0200060044004f004d0000000000");
    ntlm_session s(base64_encode(c, 0), 2, 0);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(std::string(s.netbios_domain.view()), "DOM");
    s.authenticate_message(str("u"), str("p"));
    EXPECT_EQ(std::string(s.domain.view()), "DOM");
}

TEST(ntlm, flags_text_and_signatures) {
    EXPECT_EQ(std::string(ntlm_flags_text(0x203).view()), " NEGOTIATE_UNICODE NEGOTIATE_OEM NEGOTIATE_NTLM");
    EXPECT_EQ(std::string(ntlm_flags_text(0xe0000000).view()), " NEGOTIATE_128 NEGOTIATE_KEY_EXCHANGE NEGOTIATE_56");
    std::string v1 = std::string(ntlm_sign_v1(str("message"), str("key")).view());
    EXPECT_EQ(v1.size(), 32u);
    EXPECT_EQ(v1.substr(0, 8), "01000000");
    std::string v2 = std::string(ntlm_sign_v2(str("message"), str("sign"), str("seal")).view());
    EXPECT_EQ(v2.size(), 32u);
    EXPECT_EQ(v2.substr(0, 8), "01000000");
    EXPECT_EQ(v2.substr(24), "64000000");
}
