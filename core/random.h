// Random values.
//
// Every value here comes from the kernel's random source (getrandom): the
// system makes keys, nonces, IVs, tokens, passwords, PINs, tags and object
// ids from them, so none may be predictable from earlier output.  Picks from
// a range or an alphabet are uniform (rejection sampling, no modulo bias).
// Small requests are served from a per-thread reserve of kernel bytes,
// refilled 256 bytes at a time (each byte wiped once handed out, the reserve
// discarded in a forked child); requests above 64 bytes go to the kernel
// directly.
#pragma once

#include <cstdint>

#include "core/str.h"

// `count` bytes; the empty string for a count of 0 or less.
str random_bytes(int count);
// A non-negative 31-bit number.
int32_t random_int();
// A number in [low, high); low itself when high is not above low.
int32_t random_range(int32_t low, int32_t high);
// `count` characters of "0123456789abcdefghijklmnopqrstuvwxyz".
str random_alnum(int count);
// `count` lower-case hexadecimal digits.
str random_hex(int count);
// A password, secret or one-time code: 16 characters of
// "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ".
str random_token16();
// A PIN that can be typed on a keypad: 10 decimal digits (text, so a
// leading "0" stays).
str random_digits10();
