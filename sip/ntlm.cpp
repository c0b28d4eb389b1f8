#include "sip/ntlm.h"

#include "core/crc32.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/des.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/rc4.h"

namespace {
constexpr const char ntlm_signature[] = "NTLMSSP";  // and a NUL byte
constexpr int header_length = 64;
constexpr uint32_t sequence_number = 100;
// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t filetime_1970 = 116444736000000000;

str signature_bytes() { return str(ntlm_signature, 8); }

void put_le16(str& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

void put_le32(str& out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

uint32_t get_le16(const str& s, int at) { return static_cast<uint32_t>(s.at(at) | s.at(at + 1) << 8); }
uint32_t get_le32(const str& s, int at) { return get_le16(s, at) | get_le16(s, at + 2) << 16; }

bool has(uint32_t flags, uint32_t mask) { return (flags & mask) == mask; }

// The bytes a buffer describes; empty when they lie outside the message.
str buffer_bytes(const str& message, const ntlm_buffer& b) {
    if (int64_t{b.offset} + b.length > message.length()) return str();
    return message.substr(static_cast<int>(b.offset), b.length);
}

// A text of the challenge: the low bytes of UTF-16LE, or the bytes.
str challenge_text(const str& bytes, bool unicode) {
    if (!unicode) return bytes;
    str out;
    for (int i = 0; i < bytes.length(); i += 2) out += static_cast<char>(bytes.at(i));
    return out;
}

str des_encrypt_with(const str& key7, const str& block) {
    des_schedule schedule;
    des_set_key(schedule, des_expand_key(key7));
    return des_encrypt_block(schedule, block);
}

str zero_padded(const str& s, int length) {
    str out = s.left(length);
    while (out.length() < length) out += static_cast<char>(0);
    return out;
}

str rc4_once(const str& key, const str& data) {
    rc4_state state;
    rc4_init(state, key);
    return rc4_crypt(state, data);
}

str le64(uint64_t v) {
    str out;
    put_le32(out, static_cast<uint32_t>(v));
    put_le32(out, static_cast<uint32_t>(v >> 32));
    return out;
}

void log_version_0() {
    log_message(log_category::sip, 2, "NTLM: answering with LM and NTLMv1 responses, which are not secure");
}
}  // namespace

bool ntlm_buffer::read(const str& message, int at) {
    *this = ntlm_buffer();
    if (at < 0 || at + 8 > message.length()) return false;
    length = static_cast<uint16_t>(get_le16(message, at));
    max_length = static_cast<uint16_t>(get_le16(message, at + 2));
    offset = get_le32(message, at + 4);
    return true;
}

str ntlm_buffer::write() const {
    str out;
    put_le16(out, length);
    put_le16(out, max_length);
    put_le32(out, offset);
    return out;
}

str ntlm_negotiate_message() {
    str m = signature_bytes();
    put_le32(m, 1);
    put_le32(m, ntlm_negotiate_oem | ntlm_negotiate_ntlm);
    ntlm_buffer empty;
    empty.offset = 32;
    m += empty.write();
    m += empty.write();
    return m;
}

str ntlm_utf16(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        out += static_cast<char>(text.at(i));
        out += static_cast<char>(0);
    }
    return out;
}

ntlm_session::ntlm_session(const str& challenge_base64, int32_t version_, int64_t time_)
    : time(time_), version(version_) {
    if (challenge_base64.length() > ntlm_max_challenge * 2) return;
    str m = base64_decode(challenge_base64);
    if (m.length() < 32 || !(m.left(8) == signature_bytes()) || m.at(8) != 2) return;
    ntlm_buffer target_name;
    target_name.read(m, 12);
    flags = get_le32(m, 20);
    server_challenge = m.substr(24, 8);
    int position = target_name.offset > 32 ? 40 : 32;
    bool unicode = has(flags, ntlm_negotiate_unicode);
    if (has(flags, ntlm_negotiate_target_info)) {
        ntlm_buffer info;
        info.read(m, position);
        target_info = buffer_bytes(m, info);
        // The attribute-value pairs, each bounded by the block.
        for (int at = 0; at + 4 <= target_info.length();) {
            int id = static_cast<int>(get_le16(target_info, at));
            int length = static_cast<int>(get_le16(target_info, at + 2));
            if (id == 0 || at + 4 + length > target_info.length()) break;
            str value = target_info.substr(at + 4, length);
            switch (id) {
                case 1: netbios_computer = challenge_text(value, unicode); break;
                case 2: netbios_domain = challenge_text(value, unicode); break;
                case 3: dns_computer = challenge_text(value, unicode); break;
                case 4: dns_domain = challenge_text(value, unicode); break;
                case 7: timestamp = value; break;
                default: break;
            }
            at += 4 + length;
        }
    }
    domain = challenge_text(buffer_bytes(m, target_name), unicode);
    valid = true;
}

void ntlm_session::response_flags() {
    uint32_t offered = flags;
    uint32_t answer = 0;
    if (has(offered, ntlm_negotiate_unicode))
        answer |= ntlm_negotiate_unicode;
    else if (has(offered, ntlm_negotiate_oem))
        answer |= ntlm_negotiate_oem;
    answer |= ntlm_request_target | ntlm_negotiate_datagram;
    if (has(offered, ntlm_negotiate_sign)) answer |= ntlm_negotiate_sign;
    if (has(offered, ntlm_negotiate_ntlm) && version != 1) answer |= ntlm_negotiate_ntlm;
    for (uint32_t f : {ntlm_negotiate_always_sign, ntlm_request_init_response, ntlm_negotiate_target_info,
                       ntlm_negotiate_key_exchange, ntlm_negotiate_ntlm2_key, ntlm_negotiate_128})
        if (has(offered, f)) answer |= f;
    flags = answer;
}

bool ntlm_session::extended_security() const { return has(flags, ntlm_negotiate_128 | ntlm_negotiate_ntlm2_key); }

void ntlm_session::set_fixed_inputs(const str& challenge, const str& stamp, const str& session_key) {
    fixed_client_challenge_ = challenge;
    fixed_timestamp_ = stamp;
    fixed_session_key_ = session_key;
}

str ntlm_lm_hash(const str& password) {
    str upper = zero_padded(password.to_upper(), 14);
    str magic("KGS!@#$%");
    return des_encrypt_with(upper.substr(0, 7), magic) + des_encrypt_with(upper.substr(7, 7), magic);
}

str ntlm_nt_hash(const str& password) { return md4_raw(ntlm_utf16(password)); }

str ntlm_des_response(const str& hash16, const str& server_challenge) {
    str key = zero_padded(hash16, 21);
    return des_encrypt_with(key.substr(0, 7), server_challenge) + des_encrypt_with(key.substr(7, 7), server_challenge) +
           des_encrypt_with(key.substr(14, 7), server_challenge);
}

str ntlm_session::authenticate_message(const str& user_text, const str& password) {
    bool key_exchange = has(flags, ntlm_negotiate_key_exchange);
    if (key_exchange) exported_session_key = fixed_session_key_.empty() ? random_bytes(16) : fixed_session_key_;
    str user = user_text;
    int backslash = user_text.find_char('\\');
    if (backslash >= 0) {
        domain = user_text.left(backslash);
        user = user_text.substr(backslash + 1, user_text.length() - backslash - 1);
    } else if (domain.empty()) {
        domain = netbios_domain;
    }
    response_flags();
    payload_offset = header_length;
    bool unicode = has(flags, ntlm_negotiate_unicode);
    auto text_field = [unicode](const str& s) { return unicode ? ntlm_utf16(s) : s; };

    str lm_field, nt_field;
    if (version == 0) {
        log_version_0();
        lm_response = ntlm_des_response(ntlm_lm_hash(password), server_challenge);
        str nt_hash = ntlm_nt_hash(password);
        nt_response = ntlm_des_response(nt_hash, server_challenge);
        session_base_key = md4_raw(nt_hash);
        lm_field = lm_response;
        nt_field = nt_response;
    } else {
        ntlmv2_hash = hmac_md5(ntlm_nt_hash(password), ntlm_utf16(user.to_upper() + domain));
        client_challenge = fixed_client_challenge_.empty() ? random_bytes(8) : fixed_client_challenge_;
        str stamp = !timestamp.empty()                ? timestamp
                    : !fixed_timestamp_.empty()       ? fixed_timestamp_
                                                      : le64(static_cast<uint64_t>(time * 10000000 + filetime_1970));
        str zero4(static_cast<unsigned char>(0), 4);
        str blob = str("\x01\x01\x00\x00", 4) + zero4 + stamp + client_challenge + zero4 + target_info + zero4;
        str proof = hmac_md5(ntlmv2_hash, server_challenge + blob);
        session_base_key = hmac_md5(ntlmv2_hash, proof);
        nt_response = proof + blob;
        lm_response = str();
        nt_field = nt_response;
    }
    str session_key_field = key_exchange ? rc4_once(session_base_key, exported_session_key) : str();

    str payload;
    auto lay_out = [&](const str& piece) {
        ntlm_buffer b;
        b.length = b.max_length = static_cast<uint16_t>(piece.length());
        b.offset = static_cast<uint32_t>(payload_offset);
        payload += piece;
        payload_offset += piece.length();
        return b;
    };
    ntlm_buffer domain_buffer = lay_out(text_field(domain));
    ntlm_buffer user_buffer = lay_out(text_field(user));
    ntlm_buffer workstation_buffer = lay_out(str());
    ntlm_buffer lm_buffer = lay_out(lm_field);
    ntlm_buffer nt_buffer = lay_out(nt_field);
    ntlm_buffer key_buffer = lay_out(session_key_field);

    str m = signature_bytes();
    put_le32(m, 3);
    for (const ntlm_buffer* b : {&lm_buffer, &nt_buffer, &domain_buffer, &user_buffer, &workstation_buffer,
                                 &key_buffer})
        m += b->write();
    put_le32(m, flags);
    m += payload;
    return base64_encode(m, 65536);
}

str ntlm_sign_v1(const str& message, const str& key) {
    str block(static_cast<unsigned char>(0), 4);
    put_le32(block, crc32(message));
    put_le32(block, sequence_number);
    str encrypted = rc4_once(key, block);
    str signature("\x01\x00\x00\x00", 4);
    signature += random_bytes(4);
    signature += encrypted.substr(4, 8);
    return hex_encode(signature, false);
}

str ntlm_sign_v2(const str& message, const str& signing_key, const str& sealing_key) {
    str sequence;
    put_le32(sequence, sequence_number);
    str mac = hmac_md5(signing_key, sequence + message);
    str encrypted = rc4_once(md5_raw(sealing_key + sequence), mac.left(8));
    str signature("\x01\x00\x00\x00", 4);
    return hex_encode(signature + encrypted + sequence, false);
}

str ntlm_flags_text(uint32_t flags) {
    // Bit 0 (0x1) to bit 31 (0x80000000); unnamed bits are left out.
    static const char* const names[32] = {
        "NEGOTIATE_UNICODE",  // 0x1
        "NEGOTIATE_OEM",  // 0x2
        "REQUEST_TARGET",  // 0x4
        nullptr,  // 0x8
        "NEGOTIATE_SIGN",  // 0x10
        "NEGOTIATE_SEAL",  // 0x20
        "NEGOTIATE_DATAGRAM_STYLE",  // 0x40
        "NEGOTIATE_LAN_MANAGER_KEY",  // 0x80
        "NEGOTIATE_NETWARE",  // 0x100
        "NEGOTIATE_NTLM",  // 0x200
        nullptr,  // 0x400
        "NEGOTIATE_ANONYMOUS",  // 0x800
        "NEGOTIATE_DOMAIN_SUPPLIED",  // 0x1000
        "NEGOTIATE_WORKSTATION_SUPPLIED",  // 0x2000
        "NEGOTIATE_LOCAL_CALL",  // 0x4000
        "NEGOTIATE_ALWAYS_SIGN",  // 0x8000
        "TARGET_TYPE_DOMAIN",  // 0x10000
        "TARGET_TYPE_SERVER",  // 0x20000
        "TARGET_TYPE_SHARE",  // 0x40000
        "NEGOTIATE_NTLM2_KEY",  // 0x80000
        "REQUEST_INIT_RESPONSE",  // 0x100000
        "REQUEST_ACCEPT_RESPONSE",  // 0x200000
        "REQUEST_NON_NT_SESSION_KEY",  // 0x400000
        "NEGOTIATE_TARGET_INFO",  // 0x800000
        nullptr,  // 0x1000000
        nullptr,  // 0x2000000
        nullptr,  // 0x4000000
        nullptr,  // 0x8000000
        nullptr,  // 0x10000000
        "NEGOTIATE_128",  // 0x20000000
        "NEGOTIATE_KEY_EXCHANGE",  // 0x40000000
        "NEGOTIATE_56",  // 0x80000000
    };
    str out;
    for (int bit = 0; bit < 32; ++bit)
        if ((flags >> bit & 1) && names[bit]) out += str(" %s", format_arg_cstr(names[bit]));
    return out;
}
