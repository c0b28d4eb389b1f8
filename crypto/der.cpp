// DER reading and writing; see der.h for the bounds every reader keeps.
#include "crypto/der.h"

namespace {

// UTF8String, PrintableString, UTCTime and GeneralizedTime read as one
// class for `der_read`: asking for a UTCTime also reads a GeneralizedTime.
bool text_or_time(int tag) {
    return tag == der_tag_utf8_string || tag == der_tag_printable_string || tag == der_tag_utc_time ||
           tag == der_tag_generalized_time;
}

// Gives the full length when the data is all zeros, so callers are left with an empty rest.
int skip_zero_bytes(const str& data) {
    int start = 0;
    while (start < data.length() && data.at(start) == 0) ++start;
    return start;
}

}  // namespace

// `header` is written on success alone; after false it still holds what it held before.
bool der_read_header(const str& data, der_header& header) {
    int size = data.length();
    if (size < 2) return false;
    int tag = data.at(0);
    // High-tag-number form: no element the system reads uses it.
    if ((tag & 0x1F) == 0x1F) return false;
    int first = data.at(1);
    int pos = 2;
    // 64 bits, because four length bytes can reach 0xFFFFFFFF, which an int would turn negative
    // and so past the bounds check.
    int64_t length = first;
    if (first & 0x80) {
        int count = first & 0x7F;
        // 0x80 is the indefinite form, which DER forbids; more than four
        // length bytes cannot describe data held in a `str`.
        if (count == 0 || count > 4 || size < 2 + count) return false;
        length = 0;
        // Example: 30 82 01 0A has two length bytes, giving length 266 and a header of 4 bytes.
        for (int i = 0; i < count; ++i) length = (length << 8) | data.at(pos++);
    }
    if (length > size - pos) return false;
    header.tag = tag;
    header.header_length = pos;
    header.length = static_cast<int>(length);
    return true;
}

str der_read(int expected_tag, str& data) {
    int start = skip_zero_bytes(data);
    if (data.length() - start < 2) return str();
    int tag = data.at(start);
    // Returns before `data` is changed, so a caller can try another tag on the same element.
    if (tag != expected_tag && !(text_or_time(tag) && text_or_time(expected_tag))) return str();
    der_header h;
    str rest = data.mid(start);
    if (!der_read_header(rest, h)) {
        data = str();
        return str();
    }
    str value = rest.substr(h.header_length, h.length);
    // Also drops the zero bytes that were stepped over, since `rest` starts behind them.
    data = rest.mid(h.header_length + h.length);
    return value;
}

void der_read_any(str& data, int& tag, str& value) {
    tag = 0;
    value = str();
    int start = skip_zero_bytes(data);
    str rest = data.mid(start);
    der_header h;
    if (!der_read_header(rest, h)) {
        // Emptying the data is what ends a caller's loop after a malformed element or trailing
        // zeros.
        data = str();
        return;
    }
    tag = h.tag;
    value = rest.substr(h.header_length, h.length);
    data = rest.mid(h.header_length + h.length);
}

str der_tlv(int tag, const str& value) {
    int n = value.length();
    str out;
    // Room for the largest header: one tag byte, one count byte and four length bytes.
    out.reserve(n + 6);
    out.append(static_cast<char>(tag));
    if (n < 0x80) {
        out.append(static_cast<char>(n));
    } else {
        // Picks the fewest length bytes, as DER demands: 300 is written as 82 01 2C.
        int count = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
        out.append(static_cast<char>(0x80 | count));
        for (int i = count - 1; i >= 0; --i) out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    out += value;
    return out;
}

str strip_leading_zeros(const str& bytes) { return bytes.mid(skip_zero_bytes(bytes)); }

str der_unsigned_integer(const str& magnitude) {
    str m = strip_leading_zeros(magnitude);
    // Without the zero byte, a magnitude such as 80 would read as a negative number. Empty input
    // gives 02 01 00, which generate_csr uses as its version 0.
    if (m.empty() || (m.at(0) & 0x80)) m = str(static_cast<unsigned char>(0), 1) + m;
    return der_tlv(der_tag_integer, m);
}

// Looks at the header without consuming it; the callers advance `rest_` themselves. A failure
// sticks, so a series of takes can be checked once at its end with ok().
bool der_reader::next(der_header& header) {
    if (!ok_) return false;
    if (!der_read_header(rest_, header)) {
        ok_ = false;
        return false;
    }
    return true;
}

int der_reader::peek_tag() const {
    if (!ok_ || rest_.empty()) return -1;
    return rest_.at(0);
}

str der_reader::take(int tag) {
    der_header h;
    if (!next(h)) return str();
    if (h.tag != tag) {
        ok_ = false;
        return str();
    }
    str value = rest_.substr(h.header_length, h.length);
    rest_ = rest_.mid(h.header_length + h.length);
    return value;
}

str der_reader::take_whole(int tag) {
    der_header h;
    if (!next(h)) return str();
    if (h.tag != tag) {
        ok_ = false;
        return str();
    }
    // Keeps the header bytes, for uses that need the element exactly as encoded.
    str whole = rest_.left(h.header_length + h.length);
    rest_ = rest_.mid(h.header_length + h.length);
    return whole;
}

bool der_reader::take_any(int& tag, str& value) {
    der_header h;
    // Reaching the end returns false without failing the cursor, so ok() afterwards tells a clean
    // end from a malformed element.
    if (!ok_ || rest_.empty() || !next(h)) return false;
    tag = h.tag;
    value = rest_.substr(h.header_length, h.length);
    rest_ = rest_.mid(h.header_length + h.length);
    return true;
}

str der_reader::take_optional(int tag, bool& present) {
    present = false;
    // Another tag or the end leaves the cursor as it was. A matching tag with a bad length still
    // fails in take, with `present` already true.
    if (peek_tag() != tag) return str();
    present = true;
    return take(tag);
}
