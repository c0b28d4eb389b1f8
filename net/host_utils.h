// Small utilities that live beside the host-address code: the socket
// layer's switch to non-blocking mode, and three text helpers of the HTTP
// client, the REST handlers and the e-mail reports.  No state, no lock, no
// logging.
#pragma once

#include <cstdint>

#include "core/str.h"

// Adds O_NONBLOCK to the descriptor's status flags, keeping the others: 0
// on success, -1 (errno set) on failure.
int set_nonblocking(int fd);

// The value of hexadecimal digits of either case, modulo 2^32; 0 for the
// empty text or when any character is not a hex digit ("1g" gives 0).
uint32_t hex_text_value(const str& text);

// True when the list is empty (an empty list admits every word) or when the
// word equals one of the list's fields cut at single blanks (byte-wise).
bool in_space_list(const str& word, const str& list);

// The content of the first element named `tag` in an HTML or XML text: the
// text after the '>' of the first "<tag" up to the first "</tag>".  Both are
// searched ignoring ASCII case; the result keeps the letter case of the
// text.  Empty when either is missing or no '>' lies between them.
str element_text(const str& text, const str& tag);
