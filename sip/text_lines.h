// Line and word scanning over received SIP and SDP text.
//
// A line ends at CR LF, a lone CR or a lone LF; the break is not part of the
// line.  Positions are byte offsets into one text, so the callers cut their
// parts as substrings that share the text's buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// The next line of `v` from `pos`: [begin, end); `pos` moves past its break.
// False when `pos` is at the end of the text.
inline bool next_line(std::string_view v, size_t& pos, size_t& begin, size_t& end) {
    const size_t n = v.size();
    if (pos >= n) return false;
    begin = pos;
    // The first LF, then the first CR before it: both searches are vectorised.
    const char* p = v.data() + pos;
    const void* lf = memchr(p, '\n', n - pos);
    size_t limit = lf ? static_cast<size_t>(static_cast<const char*>(lf) - v.data()) : n;
    const void* cr = memchr(p, '\r', limit - pos);
    if (cr) {
        end = static_cast<size_t>(static_cast<const char*>(cr) - v.data());
        pos = end + 1 < n && v[end + 1] == '\n' ? end + 2 : end + 1;
    } else {
        end = limit;
        pos = limit < n ? limit + 1 : n;
    }
    return true;
}

// The bounds of word n (from 0) of v[from, to), words being runs of bytes
// other than `separator`; false when there are fewer words.
inline bool word_bounds(std::string_view v, size_t from, size_t to, int n, char separator, size_t& begin, size_t& end) {
    size_t i = from;
    for (int w = 0;; ++w) {
        while (i < to && v[i] == separator) ++i;
        if (i >= to) return false;
        size_t b = i;
        while (i < to && v[i] != separator) ++i;
        if (w == n) {
            begin = b;
            end = i;
            return true;
        }
    }
}
