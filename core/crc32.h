// CRC-32 of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial
// value all ones, result complemented): the checksum of the STUN FINGERPRINT
// attribute.  Table-driven; no state.
#pragma once

#include <cstdint>

#include "core/str.h"

// 0 for the empty text.
uint32_t crc32(const str& data);
uint32_t crc32_bytes(const void* data, int length);
