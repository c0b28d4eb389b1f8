// Random values.
//
// Bytes for keys, nonces, IVs, tokens and object ids come from the kernel's
// random source.
#pragma once

#include "core/str.h"

// `count` bytes from the kernel's random source; the empty string for a
// count of 0 or less.
str random_bytes(int count);
