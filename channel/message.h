// Internal messages: the one encoding of everything that crosses between the
// control half and the server half.
//
// An `internal_message` is a `str` of items back to back, with no header,
// count or terminator.  One item is a tag byte (0 to 255), a 24-bit
// big-endian payload length and the payload.  The payload is text (any
// bytes), a decimal integer, "true"/"false", or itself a run of items; the
// bytes do not say which: the reader of each tag knows.  A posted message is
// a run of outer items (the tag is the command or report type, the payload
// the run of its fields); outer and inner tags are separate numberings.
//
//   str fields = msg_item_int(19, port) + msg_item(107, reason);
//   out_post(msg_item(18, fields));
//
// Hazards and bounds:
//  - The decoder never fails and never reads past the buffer: a length that
//    runs past the end yields the shortened payload and consumes the rest of
//    the run, so the reading loop ends after that item.
//  - Nothing decodes nesting from the data: a nested list is read only where
//    a reader expects one, so the depth is fixed by the code (two levels at
//    most).  The number of items of a run is bounded by its length (every
//    complete item takes at least four bytes); `msg_fields` keeps at most
//    `msg_max_items` of them.
//  - A payload above 16,777,215 bytes does not fit the length field; the
//    encoder refuses it (the item is left out and a line logged) instead of
//    writing a length that would make the reader misparse the rest.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/str.h"

using internal_message = str;

constexpr int msg_max_payload = 0xffffff;
constexpr int msg_header_size = 4;
// Items that one `msg_fields` keeps; items after them are ignored.
constexpr int msg_max_items = 4096;

// Encoders: each returns exactly one item; the caller appends items.
str msg_item(int tag, const str& payload);
str msg_item_int(int tag, int32_t value);
str msg_item_uint(int tag, uint32_t value);
str msg_item_bool(int tag, bool value);
// The bytes of a C string without its NUL (nullptr counts as "").
str msg_item_text(int tag, const char* text);
// An item whose tag is an enumerator (a command, a report or an inner tag).
template <class E>
requires std::is_enum_v<E> str msg_item(E tag, const str& payload) { return msg_item(static_cast<int>(tag), payload); }

// Takes the first item off the front of `message`.  False when it is empty
// (tag and payload unchanged); otherwise true with the tag (0 to 255) and
// the payload (sharing the message's buffer), and the message shortened.
bool msg_next_item(str& message, int& tag, str& payload);

// The item that begins at byte `offset` of a run, read by the rules of
// msg_next_item without copying the run: its tag, and where its payload
// starts and how long it is (cut short at the end of the run).  Returns the
// offset after the item, or -1 when `offset` is at or past the end.  The
// dispatchers walk posted messages with it.
int64_t msg_item_at(std::string_view run, int64_t offset, int& tag, int32_t& start, int32_t& length);

// Builds a run of items in one growing buffer, the same bytes as the
// encoders above appended one after the other.  A nested list is opened
// with its tag, filled, and closed, which writes its length.  Posters use it
// to build a command or report, outer item included, without a copy per
// level.  Nesting deeper than msg_max_depth, and a list or payload too long
// for the length field, is left out and logged.
constexpr int msg_max_depth = 4;
class msg_writer {
public:
    msg_writer() = default;
    // Starts with room for `capacity` bytes.
    explicit msg_writer(int capacity);

    void text(int tag, const str& payload);
    void text(int tag, const char* payload);
    // One text item whose payload is the pieces back to back, written
    // straight into the run (no joined text first).
    void text_pieces(int tag, std::initializer_list<std::string_view> pieces);
    void number(int tag, int32_t value);
    void unsigned_number(int tag, uint32_t value);
    void flag(int tag, bool value);
    void open(int tag);
    // A command or report: its enumerator is its outer tag.
    template <class E>
    requires std::is_enum_v<E>
    void open(E tag) { open(static_cast<int>(tag)); }
    void close();

    // The run written so far (every open list closed first).
    str take();

private:
    void item(int tag, const char* payload, int n);
    // Room for n more bytes; the bytes are written through the pointer and
    // counted in used_, and out_'s length catches up in commit().
    char* grow(int n);
    void commit();
    str out_;
    char* base_ = nullptr;  // out_'s private buffer
    int used_ = 0;
    int reserved_ = 0;
    int depth_ = 0;
    int skipped_ = 0;  // opens beyond the depth limit not yet closed
    int open_at_[msg_max_depth] = {};
};

// The fields of one run, read once: single-valued accessors give the last
// occurrence of a tag, `all` every occurrence in order; a missing field
// reads as "", 0 or false.  The fields keep a shared copy of the run and
// point into it: texts share its buffer, views stay valid while the fields
// live.
class msg_fields {
public:
    msg_fields() = default;
    explicit msg_fields(const str& run);

    bool has(int tag) const { return find(tag) >= 0; }
    // Payload of the last item with the tag; the empty text when none.
    str text(int tag) const;
    std::string_view view(int tag) const;
    // Decimal conversions as str::to_int and str::to_unsigned: blanks and
    // tabs, a sign, digits up to the first non-digit; 0 for an empty or
    // non-numeric payload.
    int32_t to_int(int tag) const;
    uint32_t to_unsigned(int tag) const;
    // True only for the payload "true" exactly.
    bool flag(int tag) const { return view(tag) == "true"; }
    // True for "true" in any letter case.
    bool flag_nocase(int tag) const;
    // Every payload with the tag, in order.
    std::vector<str> all(int tag) const;
    // A nested list: the fields of the payload of the last item with the tag.
    msg_fields nested(int tag) const;

    int size() const { return count_; }
    int tag_at(int i) const { return at(i).tag; }
    str payload_at(int i) const { return run_.substr(at(i).start, at(i).length); }
    // True when the run held more than msg_max_items items.
    bool clipped() const { return clipped_; }

private:
    struct item {
        int32_t tag;
        int32_t start;
        int32_t length;
    };
    static constexpr int inline_items = 24;
    const item& at(int i) const { return i < inline_items ? first_[i] : more_[static_cast<size_t>(i - inline_items)]; }
    int find(int tag) const;
    // Reads the items of bytes begin to end of the run.
    void parse(int64_t begin, int64_t end);
    str run_;
    item first_[inline_items];
    std::vector<item> more_;
    int count_ = 0;
    bool clipped_ = false;
};

// The local part of a prefixed XML element name: "ns:Name" gives "Name";
// a text without a second part ("Name", "Name:", "::x") is returned whole.
str strip_colon_prefix(const str& text);

// The namespace bound to the prefix "sns" in the SOAP envelope.
extern const char* const soap_api_namespace;
// The body inside the SOAP 1.1 envelope: start tag binding env and sns,
// "<env:Body>", body, "</env:Body>", "</env:Envelope>" and CR LF.
str soap_envelope(const str& body);
