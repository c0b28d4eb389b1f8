// Reading and writing 16-bit linear samples in byte strings, for the
// coders of the media layer.
//
// Audio travels as `str` values of 2-byte samples in host byte order; a
// string's bytes carry no alignment guarantee (a piece of a larger string
// starts anywhere), so samples are moved with memcpy, which compiles to
// plain loads and stores.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/str.h"

inline int16_t load_sample(const uint8_t* bytes, int i) {
    int16_t v;
    memcpy(&v, bytes + 2 * i, 2);
    return v;
}

inline void store_sample(uint8_t* bytes, int i, int16_t v) { memcpy(bytes + 2 * i, &v, 2); }

inline const uint8_t* byte_data(const str& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// A string of `length` bytes (empty for 0 or less) written in place by
// `fill(uint8_t*)`.
template <class F>
str filled_str(int length, F fill) {
    str out;
    if (length <= 0) return out;
    out.writable(length);
    fill(reinterpret_cast<uint8_t*>(out.c_str_writable()));
    return out;
}
