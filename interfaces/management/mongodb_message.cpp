/*
 * Builds the OP_MSG bytes of outgoing commands and inserts, and reads from a reply whether the
 * server accepted the request. Both directions share the little-endian reader `mongodb_int32` and
 * the BSON frame rule: a four-byte length that counts itself, the elements, then one zero byte. A
 * reply is walked element by element, with `value_size` checking each value against the document's
 * end before `is_one` or the "errmsg" branch reads it. No state is kept between calls.
 */
#include "interfaces/management/mongodb_message.h"

#include "core/bson_writer.h"

namespace {

// The shift runs on the unsigned value, so negative numbers are written as their two's complement
// bytes. 2013 (0x7DD) goes out as DD 07 00 00.
void append_int32(str& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff));
}

// The elements of a finished document, without its frame.
str document_elements(const str& document) {
    // The frame takes five bytes, four of length and the closing zero, so a 5-byte document has no
    // elements and anything shorter yields none either.
    if (document.length() < 5) return str();
    return document.substr(4, document.length() - 5);
}

// The element types of fixed size and their value sizes.
struct fixed_type {
    int type;
    int size;
};
// Types whose length is written in the value itself are missing here on purpose: `value_size`
// works them out from their prefix.
constexpr fixed_type fixed_types[] = {
    {0x01, 8},  {0x09, 8}, {0x11, 8}, {0x12, 8},   // double, date-time, timestamp, int64
    {0x07, 12}, {0x08, 1}, {0x10, 4}, {0x13, 16},  // object id, bool, int32, decimal128
    {0x06, 0},  {0x0A, 0}, {0x7F, 0}, {0xFF, 0},   // undefined, null, max key, min key
};

// The size of the value of an element of `type` at `at` of `doc`; -1 when
// the type is not one the reader can skip or the value runs past `end`.
int value_size(const str& doc, int at, int end, int type) {
    // Kept in 64 bits because the prefix comes from the peer: 4 + 0x7FFFFFFF would overflow an
    // int, while here it is simply larger than the room left and is refused.
    int64_t size = -1;
    for (const fixed_type& f : fixed_types)
        if (f.type == type) size = f.size;
    // Read for all types but used only for those with a length prefix. When the bytes run short it
    // is 0, which the string and document rules refuse, and the room check below refuses the
    // binary case.
    int64_t n = mongodb_int32(doc, at);
    // The prefix counts the text and its closing zero but not itself, so "abc" has n = 4 and takes
    // 8 bytes; n = 0 cannot occur in a valid string.
    if (type == 0x02 || type == 0x0D || type == 0x0E) size = n < 1 ? -1 : 4 + n;  // string, code, symbol
    // Here the prefix counts the whole nested document including itself, so nothing is added and 5
    // is the smallest value.
    if (type == 0x03 || type == 0x04) size = n < 5 ? -1 : n;                      // document, array
    // The five extra bytes are the length prefix and the subtype byte.
    if (type == 0x05) size = n < 0 ? -1 : 5 + n;                                  // binary
    if (size < 0 || size > end - at) return -1;
    return static_cast<int>(size);
}

// Servers may send "ok" as a double, a bool or an integer, so each form is compared in its own
// encoding. The reads are not bounded here: the caller must have passed the element through
// `value_size` first.
bool is_one(const str& doc, int at, int type) {
    switch (type) {
        case 0x01: {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(doc.at(at + i)) << (8 * i);
            return bits == 0x3FF0000000000000ull;  // 1.0
        }
        case 0x08:
            return doc.at(at) == 1;
        case 0x10:
            return mongodb_int32(doc, at) == 1;
        case 0x12:
            // Both halves are checked, low half first, since 0x100000001 also has a low half of 1.
            return mongodb_int32(doc, at) == 1 && mongodb_int32(doc, at + 4) == 0;
        default:
            return false;
    }
}

}  // namespace

int32_t mongodb_int32(const str& bytes, int at) {
    if (at < 0 || at + 4 > bytes.length()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    return static_cast<int32_t>(v);
}

str mongodb_message(int32_t request_id, const str& full_collection, const str& document) {
    // The split is at the first dot, so "cdr.calls.2024" gives database "cdr" and collection
    // "calls.2024".
    int dot = full_collection.find_char('.');
    str database = dot < 0 ? full_collection : full_collection.left(dot);
    str collection = dot < 0 ? str() : full_collection.mid(dot + 1);
    str elements;
    // The frame is taken off the caller's command so that "$db" can join its elements;
    // `bson_document` then puts a new frame with the right length around them.
    if (collection == "$cmd") {
        elements = document_elements(document);
    } else {
        str documents;
        // Array elements in BSON are named by their index, hence "0" for the single document.
        bson_append_document(documents, "0", document);
        bson_append_string(elements, "insert", collection);
        bson_append_array(elements, "documents", bson_document(documents));
    }
    bson_append_string(elements, "$db", database);
    str body = bson_document(elements);
    str out;
    // The length covers the header, four flag bytes, the section kind byte and the body: a 50-byte
    // body gives 16 + 5 + 50 = 71.
    append_int32(out, mongodb_header_size + 5 + body.length());
    append_int32(out, request_id);
    // The answered-request field is 0, because this message is not a reply.
    append_int32(out, 0);
    append_int32(out, mongodb_op_msg);
    append_int32(out, 0);  // flag bits
    out.append('\0');      // section kind 0: the body document
    out += body;
    return out;
}

mongodb_reply read_mongodb_reply(const str& message) {
    mongodb_reply reply;
    // The section kind byte sits behind the header and the flag bits, at offset 20; with an empty
    // 5-byte document the shortest readable message is 26 bytes.
    const int start = mongodb_header_size + 4;
    if (message.length() < start + 1 + 5 || message.at(start) != 0) {
        reply.error = "no body section";
        return reply;
    }
    const int doc = start + 1;
    int32_t length = mongodb_int32(message, doc);
    // The declared length must fit in the bytes present and end on a zero byte. The loop below
    // relies on this and does not check the message's length again.
    if (length < 5 || length > message.length() - doc || message.at(doc + length - 1) != 0) {
        reply.error = "malformed document";
        return reply;
    }
    // Index of the document's closing zero, which no element may reach into.
    const int end = doc + length - 1;
    bool ok = false, write_errors = false;
    int at = doc + 4;
    while (at < end) {
        int type = message.at(at++);
        int name = at;
        while (at < end && message.at(at) != 0) ++at;
        if (at >= end) {
            reply.error = "malformed document";
            return reply;
        }
        str key = message.substr(name, at - name);
        ++at;
        // Must come before any use of the value, since it proves that the value's bytes lie before
        // `end`.
        int size = value_size(message, at, end, type);
        if (size < 0) {
            reply.error = "unreadable element";
            return reply;
        }
        // The checks do not stop the walk: "writeErrors" may follow "ok", and its mere presence
        // refuses the request whatever it holds.
        if (key == "ok") ok = is_one(message, at, type);
        if (key == "writeErrors") write_errors = true;
        // The prefix counts the closing zero, so one is taken off: n = 7 yields 6 characters.
        if (key == "errmsg" && type == 0x02) reply.error = message.substr(at + 4, mongodb_int32(message, at) - 1);
        at += size;
    }
    reply.acknowledged = ok && !write_errors;
    // The server's own text from "errmsg" wins; the fixed words fill in only when it was absent or
    // empty.
    if (!reply.acknowledged && reply.error.empty()) reply.error = write_errors ? "write errors" : "not ok";
    return reply;
}
