// The STUN codec: the RFC 5769 test vectors in both directions, a python3
// reference check of what we build, and the edge cases of the codec.
#include "net/stun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/crc32.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "net/ip_adr.h"
#include "tests/log_capture.h"
#include "tests/standards_data.h"
#include "tests/net/net_test_util.h"

namespace {

std::string hex(const str& s) { return to_std(hex_encode(s, false)); }

// One RFC 5769 sample as bytes; empty when the test data is absent.
str read_vector(const char* name) {
    std::ifstream in(std::string(CALVORN_TESTDATA) + "/stun-rfc5769/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string h = text.str();
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r' || h.back() == ' ')) h.pop_back();
    return hex_decode(str(h.c_str()));
}

#define REQUIRE_VECTOR(var, name) \
    str var = read_vector(name);  \
    if (var.empty()) CALVORN_SKIP_WITHOUT_TESTDATA(CALVORN_TESTDATA "/stun-rfc5769/" name);

const str short_term_password("VOkJxbRl1RmTxUk/WvJxBt");

// The vector's bytes up to MESSAGE-INTEGRITY with our MESSAGE-INTEGRITY and
// FINGERPRINT appended: the serialising direction on the same content.
str rebuild(const str& vector, const str& key, bool fingerprint) {
    int integrity_at = vector.length() - (fingerprint ? 32 : 24);
    str out = vector.left(integrity_at);
    stun_append_integrity(out, key);
    if (fingerprint) stun_append_fingerprint(out);
    return out;
}

// XOR-MAPPED-ADDRESS value to address and port (RFC 5389 section 15.2).
ip_adr xor_mapped(const str& value, const str& transaction_id) {
    int port = stun_get_u16(value, 2) ^ 0x2112;
    str mask = stun_u32_bytes(stun_magic_cookie) + transaction_id;
    str address = str_xor(value.mid(4), mask.left(value.length() - 4));
    return ip_adr::from_bytes(address, port);
}

}  // namespace

TEST(stun, rfc5769_sample_request) {
    REQUIRE_VECTOR(v, "sample-request.hex");
    stun_message m;
    m.parse(v, true);
    EXPECT_EQ(m.type, stun_binding_request);
    EXPECT_TRUE(stun_has_magic_cookie(v));
    EXPECT_EQ(hex(m.transaction_id), "b7e7a701bc34d686fa87dfae");
    EXPECT_EQ(to_std(m.slots[stun_slot::username]), "evtj:h6vY");  // the blank padding is skipped
    EXPECT_EQ(hex(m.slots[stun_slot::priority]), "6e0001ff");
    EXPECT_EQ(hex(m.slots[stun_slot::ice_controlled]), "932ff9b151263b36");
    EXPECT_TRUE(m.slots[stun_slot::unknown_types].empty());  // SOFTWARE is comprehension-optional
    EXPECT_TRUE(m.check_integrity(short_term_password));
    EXPECT_TRUE(m.check_fingerprint());
    EXPECT_FALSE(m.check_integrity(str("VOkJxbRl1RmTxUk/WvJxBT")));
    EXPECT_EQ(rebuild(v, short_term_password, true), v);

    // One changed byte fails both checks.
    str bad = v;
    bad.c_str_writable()[30] ^= 1;
    stun_message b;
    b.parse(bad, true);
    EXPECT_FALSE(b.check_integrity(short_term_password));
    EXPECT_FALSE(b.check_fingerprint());
}

TEST(stun, rfc5769_sample_responses) {
    struct {
        const char* file;
        const char* address;
    } samples[] = {{"sample-ipv4-response.hex", "192.0.2.1:32853"},
                   {"sample-ipv6-response.hex", "[2001:db8:1234:5678:11:2233:4455:6677]:32853"}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file);
        str v = read_vector(s.file);
        if (v.empty()) CALVORN_SKIP_WITHOUT_TESTDATA(CALVORN_TESTDATA "/stun-rfc5769/" << s.file);
        stun_message m;
        m.parse(v, true);
        EXPECT_EQ(m.type, stun_binding_success);
        EXPECT_EQ(to_std(xor_mapped(m.slots[stun_slot::xor_mapped_address], m.transaction_id).to_string()), s.address);
        EXPECT_TRUE(m.check_integrity(short_term_password));
        EXPECT_TRUE(m.check_fingerprint());
        EXPECT_EQ(rebuild(v, short_term_password, true), v);
    }
}

TEST(stun, rfc5769_long_term_credentials) {
    REQUIRE_VECTOR(v, "sample-long-term-request.hex");
    // The key of long-term credentials: MD5(username ":" realm ":" SASLprep(password)).
    str key =
        md5_raw(str("\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9:example.org:TheMatrIX"));
    stun_message m;
    m.parse(v, true);
    EXPECT_EQ(hex(m.transaction_id), "78ad3433c6ad72c029da412e");
    EXPECT_EQ(to_std(m.slots[stun_slot::realm]), "example.org");
    EXPECT_EQ(to_std(m.slots[stun_slot::nonce]), "f//499k954d6OL34oL9FSTvy64sA");
    EXPECT_EQ(m.slots[stun_slot::username].length(), 18);
    EXPECT_TRUE(m.check_integrity(key));
    EXPECT_FALSE(m.check_integrity(short_term_password));
    EXPECT_FALSE(m.check_fingerprint());  // it has none
    EXPECT_EQ(rebuild(v, key, false), v);
}

TEST(stun, serialised_check_verified_by_python) {
    // An ICE connectivity check as the media side builds it, checked by an
    // independent implementation (python's hmac and zlib).
    stun_message m(stun_binding_request, str("abcdefghijkl"), true);
    m.slots[stun_slot::username] = str("rfrag:lfrag");
    m.slots[stun_slot::ice_controlled] = hex_decode(str("0102030405060708"));
    m.slots[stun_slot::use_candidate] = str("use-candidate");
    m.slots[stun_slot::priority] = hex_decode(str("6e0001ff"));  // read, never written
    m.set_integrity_key(str("the-ice-password"));
    m.request_fingerprint();
    str out = m.serialise();
    write_file_bytes("check.bin", out);
    const char* script = R"(
import hmac, hashlib, struct, sys, zlib
m = open('check.bin', 'rb').read()
t, n = struct.unpack('!HH', m[:4])
assert n == len(m) - 20, 'length'
assert m[4:8] == bytes.fromhex('2112a442'), 'cookie'
at, types, mi, fp = 20, [], None, None
while at < len(m):
    a, l = struct.unpack('!HH', m[at:at + 4])
    types.append('%04x' % a)
    if a == 0x0008:
        covered = bytearray(m[:at]); covered[2:4] = struct.pack('!H', at - 20 + 24)
        mi = hmac.new(b'the-ice-password', bytes(covered), hashlib.sha1).digest() == m[at + 4:at + 24]
    if a == 0x8028:
        fp = struct.pack('!I', (zlib.crc32(m[:at]) ^ 0x5354554E) & 0xffffffff) == m[at + 4:at + 8]
    at += 4 + ((l + 3) & ~3)
print(' '.join(types), mi, fp)
)";
    std::ofstream("check.py") << script;
    int status = 0;
    std::string out_text = run_command("python3 check.py", &status);
    ASSERT_EQ(status, 0) << out_text;
    EXPECT_EQ(out_text, "0006 8029 0025 0008 8028 True True\n");

    stun_message back;
    back.parse(out, true);
    EXPECT_TRUE(back.check_integrity(str("the-ice-password")));
    EXPECT_TRUE(back.check_fingerprint());
    EXPECT_EQ(to_std(back.slots[stun_slot::use_candidate]), "use-candidate");
}

TEST(stun, classic_form_answers_rfc5389_clients) {
    // Read in the RFC 3489 form, an RFC 5389 request's cookie is the head of
    // a 16-byte id, and an answer that copies the id carries the cookie.
    stun_message request(stun_binding_request, str("abcdefghijkl"), true);
    str bytes = request.serialise();
    stun_message classic;
    classic.parse(bytes, false);
    EXPECT_EQ(classic.transaction_id.length(), 16);
    EXPECT_EQ(hex(classic.transaction_id.left(4)), "2112a442");
    stun_message answer(stun_binding_success, classic.transaction_id, false);
    answer.slots[stun_slot::mapped_address] = stun_address_value(1, hex_decode(str("c0000201")), 5060);
    str out = answer.serialise();
    EXPECT_TRUE(stun_has_magic_cookie(out));
    EXPECT_EQ(out.substr(8, 12), str("abcdefghijkl"));
    EXPECT_EQ(hex(out.mid(20)), "00010008000113c4c0000201");
    EXPECT_EQ(stun_get_u16(out, 2), 12);
}

TEST(stun, padding_unknown_types_and_markers) {
    log_capture log(log_category::sip, 8);
    stun_message m(stun_binding_request, str("abcdefghijkl"), true);
    m.slots[stun_slot::username] = str("abcde");
    str out = m.serialise();
    // Length 5, three zero bytes of padding.
    EXPECT_EQ(hex(out.mid(20)), "000600056162636465000000");
    // Parse skips padding of any content, an unknown comprehension-required
    // type joins slot 27, an optional one is only logged, and two
    // USE-CANDIDATE attributes give one marker.
    str body =
        hex_decode(str("000600056162636465202020"
                       "0016000178000000"
                       "8022000473773132"
                       "00250000"
                       "0025000199000000"
                       "001400026162"));
    str bytes = hex_decode(str("00010000")) + stun_u32_bytes(stun_magic_cookie) + str("abcdefghijkl") + body;
    bytes.c_str_writable()[3] = static_cast<char>(body.length());
    stun_message p;
    p.parse(bytes, true);
    EXPECT_EQ(to_std(p.slots[stun_slot::username]), "abcde");
    EXPECT_EQ(hex(p.slots[stun_slot::unknown_types]), "0016");
    EXPECT_EQ(to_std(p.slots[stun_slot::use_candidate]), "use-candidate");
    EXPECT_EQ(to_std(p.slots[stun_slot::realm]), "ab");
    std::string logged = log.text();
    EXPECT_NE(logged.find("STUN: Unknown message attribute type 22\n"), std::string::npos);
    EXPECT_NE(logged.find("STUN: Unknown message attribute type 32802\n"), std::string::npos);
    // Serialise writes one empty USE-CANDIDATE whatever the slot holds.
    p.slots[stun_slot::use_candidate] = str("anything");
    str again = p.serialise();
    EXPECT_NE(hex(again).find("00250000"), std::string::npos);
    EXPECT_EQ(hex(again).find("0016"), std::string::npos);
}

TEST(stun, integrity_and_fingerprint_lengths) {
    stun_message m(stun_binding_success, str("0123456789ab"), true);
    m.slots[stun_slot::xor_mapped_address] = stun_address_value(1, hex_decode(str("e112a643")), 0x8055 ^ 0x2112);
    m.set_integrity_key(str("k"));
    m.request_fingerprint();
    str out = m.serialise();
    // 20 header + 12 address + 24 integrity + 8 fingerprint.
    EXPECT_EQ(out.length(), 64);
    EXPECT_EQ(stun_get_u16(out, 2), 44);
    // The HMAC covers the header with the length up to MESSAGE-INTEGRITY.
    str covered = out.left(32);
    covered.c_str_writable()[3] = 36;
    EXPECT_EQ(out.substr(36, 20), hmac_sha1(str("k"), covered));
    EXPECT_EQ(out.mid(60), stun_u32_bytes(crc32(out.left(56)) ^ 0x5354554E));
    stun_message p;
    p.parse(out, true);
    EXPECT_TRUE(p.check_integrity(str("k")));
    EXPECT_TRUE(p.check_fingerprint());

    // Integrity alone: the length covers it, and no fingerprint is found.
    stun_message q(stun_binding_request, str("0123456789ab"), true);
    q.set_integrity_key(str("k"));
    str only = q.serialise();
    EXPECT_EQ(stun_get_u16(only, 2), 24);
    p.parse(only, true);
    EXPECT_TRUE(p.check_integrity(str("k")));
    EXPECT_FALSE(p.check_fingerprint());

    // Fewer than 28 bytes never pass the fingerprint check.
    stun_message tiny;
    tiny.parse(out.left(27), true);
    EXPECT_FALSE(tiny.check_fingerprint());
    EXPECT_FALSE(tiny.check_integrity(str("k")));
}

TEST(stun, generated_ids_and_helpers) {
    stun_message a(stun_binding_request, str(), true);
    stun_message b(stun_binding_request, str(), false);
    EXPECT_EQ(a.transaction_id.length(), 12);
    EXPECT_EQ(b.transaction_id.length(), 16);
    for (char c : a.transaction_id.view()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
    EXPECT_FALSE(stun_message(1, str(), true).transaction_id == a.transaction_id);
    EXPECT_EQ(stun_message_type(hex_decode(str("0101"))), 0x0101);
    EXPECT_EQ(stun_get_u16(hex_decode(str("12")), 0), 0x1200);
    EXPECT_FALSE(stun_has_magic_cookie(hex_decode(str("000100002112a4"))));
    EXPECT_EQ(hex(stun_address_value(2, hex_decode(str("00000000000000000000000000000001")), 5060)),
              "000213c400000000000000000000000000000001");
    EXPECT_EQ(crc32(str()), 0u);
    EXPECT_EQ(crc32(str("123456789")), 0xCBF43926u);  // the check value of CRC-32/ISO-HDLC
}

TEST(stun, malformed_input_gives_short_values) {
    // A length field larger than the datagram, an attribute running past
    // the end, and a few stray bytes.
    stun_message m;
    m.parse(hex_decode(str("0001ffff2112a442") + str("616263646566676869706b6c") + str("0006fff06162")), true);
    EXPECT_TRUE(m.transaction_id.empty());
    EXPECT_EQ(to_std(m.slots[stun_slot::username]), "ab");
    m.parse(hex_decode(str("0001")), true);
    EXPECT_EQ(m.type, 1);
    EXPECT_TRUE(m.transaction_id.empty());
    m.parse(str(), false);
    EXPECT_EQ(m.type, 0);
    EXPECT_FALSE(m.check_fingerprint());
}
