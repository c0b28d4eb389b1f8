// Big-endian numbers and the extension types of TLS handshake messages,
// shared by the server's and the client's handshake.
#pragma once

#include "core/encoding.h"
#include "core/str.h"

inline str tls_u8(int v) { return uint_to_bytes(static_cast<uint32_t>(v), 1); }
inline str tls_u16(int v) { return uint_to_bytes(static_cast<uint32_t>(v), 2); }
inline str tls_u24(int v) { return uint_to_bytes(static_cast<uint32_t>(v), 3); }

// Extension types (RFC 6066, RFC 8422, RFC 5764, RFC 5746).
constexpr int tls_extension_server_name = 0;
constexpr int tls_extension_supported_groups = 10;
constexpr int tls_extension_use_srtp = 14;
constexpr int tls_extension_renegotiation_info = 0xFF01;
constexpr int tls_group_secp256r1 = 23;
