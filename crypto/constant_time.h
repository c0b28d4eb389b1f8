// Masks for code whose time must not depend on secret values: each function
// answers all ones for true and zero for false, without a branch.  Users:
// the checks of received TLS records and of the RSA pre-master secret.
#pragma once

#include <cstdint>

inline uint32_t ct_msb(uint32_t x) { return 0u - (x >> 31); }
inline uint32_t ct_lt(uint32_t a, uint32_t b) { return ct_msb(a ^ ((a ^ b) | ((a - b) ^ b))); }
inline uint32_t ct_ge(uint32_t a, uint32_t b) { return ~ct_lt(a, b); }
inline uint32_t ct_is_zero(uint32_t x) { return ct_msb(~x & (x - 1)); }
inline uint32_t ct_eq(uint32_t a, uint32_t b) { return ct_is_zero(a ^ b); }
