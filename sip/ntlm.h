// The client side of NTLM authentication (the NTLMSSP messages of MS-NLMP):
// the negotiate message, the reading of a server's challenge, and the
// authenticate message with NTLMv2 responses (or, for version 0, the LM and
// NTLM version 1 responses), optionally with an exchanged session key;
// message signatures of both versions and the flags as text.
//
// Callers get NTLMv2 (any version but 0).  Version 0 builds the LM and
// NTLMv1 responses, which rest on DES and unsalted hashes and are broken; it
// logs a warning whenever it is used.  The client challenge and the
// exported session key are random bytes from the kernel's random source.
//
// Everything here works on byte strings and Base64 text and keeps no global
// state; no lock.  A challenge comes from a peer: it is bounded (64 KiB) and
// every buffer is checked against the message before it is read.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr uint32_t ntlm_negotiate_unicode = 0x1;
constexpr uint32_t ntlm_negotiate_oem = 0x2;
constexpr uint32_t ntlm_request_target = 0x4;
constexpr uint32_t ntlm_negotiate_sign = 0x10;
constexpr uint32_t ntlm_negotiate_datagram = 0x40;
constexpr uint32_t ntlm_negotiate_ntlm = 0x200;
constexpr uint32_t ntlm_negotiate_always_sign = 0x8000;
constexpr uint32_t ntlm_negotiate_ntlm2_key = 0x80000;
constexpr uint32_t ntlm_request_init_response = 0x100000;
constexpr uint32_t ntlm_negotiate_target_info = 0x800000;
constexpr uint32_t ntlm_negotiate_128 = 0x20000000;
constexpr uint32_t ntlm_negotiate_key_exchange = 0x40000000;

constexpr int ntlm_max_challenge = 65536;

// A security buffer descriptor: length, maximum length, offset.
struct ntlm_buffer {
    uint16_t length = 0;
    uint16_t max_length = 0;
    uint32_t offset = 0;
    // The three fields from the 8 bytes at `at` of the message; false (the
    // buffer cleared) when they do not fit.
    bool read(const str& message, int at);
    str write() const;
};

// The negotiate message (type 1), raw bytes.
str ntlm_negotiate_message();

class ntlm_session {
public:
    // Reads the challenge message (type 2) from its Base64 text.
    ntlm_session(const str& challenge_base64, int32_t version, int64_t time);

    bool valid = false;
    int64_t time = 0;
    int32_t version = 1;
    uint32_t flags = 0;
    str server_challenge;
    str client_challenge;
    int32_t payload_offset = 64;
    str session_base_key;
    str exported_session_key;
    str domain;
    str target_info;
    str netbios_domain, netbios_computer, dns_domain, dns_computer;
    str timestamp;

    // Replaces `flags` with the answer's flags.
    void response_flags();
    // The authenticate message (type 3) in Base64; the user may be written
    // "domain\user".
    str authenticate_message(const str& user, const str& password);
    bool extended_security() const;

    // The NTLMv2 hash and response of the last authenticate message (tests).
    str ntlmv2_hash;
    str nt_response;
    str lm_response;

    // Fixed inputs instead of random ones and the clock (tests with the
    // published examples): the client challenge (8 bytes), the timestamp
    // (8 bytes, used when the challenge has none) and the exported session
    // key (16 bytes); empty ones stay random.
    void set_fixed_inputs(const str& client_challenge, const str& timestamp, const str& session_key);

private:
    str fixed_client_challenge_;
    str fixed_timestamp_;
    str fixed_session_key_;
};

// UTF-16LE of a byte text: each byte followed by a zero byte.
str ntlm_utf16(const str& text);
// The responses, for the tests against the published values.
str ntlm_lm_hash(const str& password);
str ntlm_nt_hash(const str& password);
str ntlm_des_response(const str& hash16, const str& server_challenge);

// Signatures as lower-case hex text.
str ntlm_sign_v1(const str& message, const str& key);
str ntlm_sign_v2(const str& message, const str& signing_key, const str& sealing_key);
// " NAME" for every set flag, in bit order.
str ntlm_flags_text(uint32_t flags);
