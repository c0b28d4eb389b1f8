// DER, the distinguished encoding of ASN.1: reading the elements of
// certificates, keys and requests, and writing them.
//
// Everything read here may come from a peer (a TLS Certificate message) or an
// administrator's upload, so every reader is bounded: a tag is one byte (the
// high-tag-number form is refused), a length has the short form or one to
// four length bytes (the indefinite form is refused), and a declared length
// must fit inside the data that holds it.  No reader ever looks past the end
// of its input, none recurses, and a malformed element never stops a loop
// over elements: the data holding it is emptied.
//
// Two families:
//  - `der_read` and `der_read_any`, the tolerant readers that the TLS code
//    and the key readers use on a `str` that they consume element by element.
//    They step over zero bytes where a tag is expected (so the content of a
//    BIT STRING, which starts with its unused-bits byte, reads like any other
//    data).
//  - `der_reader`, a strict cursor for the X.509 parser: no zero bytes are
//    skipped, and the first element that is missing, of the wrong tag or
//    malformed marks the cursor failed for good.
#pragma once

#include <cstdint>

#include "core/str.h"

// Tags used by the certificate code (identifier bytes).
constexpr int der_tag_boolean = 0x01;
constexpr int der_tag_integer = 0x02;
constexpr int der_tag_bit_string = 0x03;
constexpr int der_tag_octet_string = 0x04;
constexpr int der_tag_null = 0x05;
constexpr int der_tag_oid = 0x06;
constexpr int der_tag_utf8_string = 0x0C;
constexpr int der_tag_printable_string = 0x13;
constexpr int der_tag_teletex_string = 0x14;
constexpr int der_tag_ia5_string = 0x16;
constexpr int der_tag_utc_time = 0x17;
constexpr int der_tag_generalized_time = 0x18;
constexpr int der_tag_sequence = 0x30;
constexpr int der_tag_set = 0x31;
constexpr int der_tag_context_0 = 0xA0;  // constructed [0]
constexpr int der_tag_context_1 = 0xA1;
constexpr int der_tag_context_3 = 0xA3;

// The header of the element at the front of a text.
struct der_header {
    int tag = 0;
    int header_length = 0;  // tag and length bytes
    int length = 0;         // value bytes
};

// Reads the header of the first element of `data`: false when the data holds
// fewer than two bytes, the tag uses the high-tag-number form, the length is
// indefinite or has more than four length bytes, or the value runs past the
// end of the data.
bool der_read_header(const str& data, der_header& header);

// The value of the first element of `data` when its tag is `expected_tag`, or
// both tags are among UTF8String, PrintableString, UTCTime and
// GeneralizedTime; the element is removed from `data`.  Zero bytes in front
// of the element are stepped over.  A tag that differs, or fewer than two
// bytes, give an empty value and leave `data` as it was; an element of the
// right tag that is malformed (see der_read_header) gives an empty value and
// empties `data`.
str der_read(int expected_tag, str& data);
// The first element whatever its tag (zero bytes in front stepped over).
// Fewer than two bytes or a malformed element give tag 0 and an empty value
// and empty `data`, so a loop `while (!data.empty())` always ends.
void der_read_any(str& data, int& tag, str& value);

// The DER encoding of one element: the tag byte, the length (one byte below
// 128, else 0x81 to 0x84 and the big-endian length bytes), the value.
str der_tlv(int tag, const str& value);
// An INTEGER holding the non-negative number of the big-endian bytes: leading
// zero bytes dropped, one zero byte put in front when the first byte has its
// top bit set, a single zero byte for zero.
str der_unsigned_integer(const str& magnitude);
// The bytes without their leading zero bytes.
str strip_leading_zeros(const str& bytes);

// Strict cursor over the elements of one constructed value.
class der_reader {
public:
    explicit der_reader(const str& data) : rest_(data) {}

    // False once a take has failed.
    bool ok() const { return ok_; }
    // True when every byte has been taken (and nothing failed).
    bool at_end() const { return ok_ && rest_.empty(); }
    // Tag of the next element, -1 at the end or after a failure.
    int peek_tag() const;

    // The value of the next element, which must carry the tag; otherwise the
    // cursor fails and the result is empty.
    str take(int tag);
    // The same, giving the whole element (header and value).
    str take_whole(int tag);
    // The next element whatever its tag; false at the end or on failure.
    bool take_any(int& tag, str& value);
    // Takes the next element when it carries the tag; the value or empty.
    // `present` tells which (an element may have an empty value).
    str take_optional(int tag, bool& present);
    // Marks the cursor failed.
    void fail() { ok_ = false; }

private:
    bool next(der_header& header);

    str rest_;
    bool ok_ = true;
};
