// SIP message model and parser (see sip_message.h).
//
// The parse has two stages.  `parse` runs once per received text: it reads
// the start line and cuts the header block into lines (joining continuation
// lines), recording for each the offsets of its name and value and its
// kind; it reads Content-Length, which fixes where the body ends.  `load`
// builds a typed field from the recorded lines when it is first read: the
// lines of that kind are applied in text order, exactly as an eager parser
// storing every header in turn would.
#include "sip/sip_message.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string_view>

#include "channel/server_settings.h"
#include "core/address_text.h"
#include "core/ascii_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/mime.h"
#include "core/quoted_text.h"
#include "core/split_join.h"
#include "sip/str_build.h"
#include "sip/text_lines.h"
#include "system/registry.h"

namespace {

struct header_name {
    sip_header_kind kind;
    std::string_view name;
    std::string_view compact;
};

constexpr header_name header_names[] = {
#define CALVORN_SIP_HEADER_ROW(kind, name, compact) {sip_header_kind::kind, name, compact},
    CALVORN_SIP_HEADERS(CALVORN_SIP_HEADER_ROW)
#undef CALVORN_SIP_HEADER_ROW
};
static_assert(std::size(header_names) == static_cast<size_t>(sip_header_kind::other));

// Header names of the table in lower case, for the comparison below.
struct lower_name {
    sip_header_kind kind;
    char text[16];
    size_t length;
};

constexpr std::array<lower_name, std::size(header_names)> lower_names = [] {
    std::array<lower_name, std::size(header_names)> out{};
    for (size_t i = 0; i < std::size(header_names); ++i) {
        out[i].kind = header_names[i].kind;
        out[i].length = header_names[i].name.size();
        for (size_t k = 0; k < out[i].length; ++k) {
            char c = header_names[i].name[k];
            out[i].text[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}();

// The kind of a header name: candidates by length, then compared ignoring
// case.  OR-ing 0x20 folds exactly the letters here: the names hold letters
// and "-", and the only other byte that folds onto "-" is CR, which never
// stands in a header line.
sip_header_kind kind_of(std::string_view name) {
    if (name.size() == 1) {
        char c = ascii_lower(name[0]);
        for (const header_name& h : header_names)
            if (!h.compact.empty() && h.compact[0] == c) return h.kind;
        return sip_header_kind::other;
    }
    for (const lower_name& h : lower_names) {
        if (name.size() != h.length || (name[0] | 0x20) != h.text[0]) continue;
        size_t k = 1;
        while (k < h.length && (name[k] | 0x20) == h.text[k]) ++k;
        if (k == h.length) return h.kind;
    }
    return sip_header_kind::other;
}

str slice(const str& text, size_t from, size_t to) {
    return text.substr(static_cast<int>(from), static_cast<int>(to - from));
}

// Decimal value as str::to_int reads it (blanks and tabs, a sign, digits up
// to the first non-digit), saturated instead of wrapped.
int64_t saturated_int(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    bool negative = false;
    if (i < v.size() && v[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t value = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        if (value < INT32_MAX) value = value * 10 + (v[i] - '0');
        ++i;
    }
    if (value > INT32_MAX) value = INT32_MAX;
    return negative ? -value : value;
}

// Decimal value as str::to_unsigned reads it (blanks and tabs, an optional
// "+", digits up to the first non-digit), saturated at 2^32 - 1 instead of
// wrapped: a CSeq beyond 32 bits must not read as a small one.
uint32_t unsigned_value(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    uint64_t value = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        if (value <= UINT32_MAX) value = value * 10 + static_cast<uint64_t>(v[i] - '0');
        ++i;
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// A CSeq value: the number (first word) and where the method (second word)
// lies; no method reads as an empty one.
struct cseq_parts {
    uint32_t number = 0;
    size_t method_pos = 0, method_length = 0;
};

cseq_parts read_cseq(std::string_view v) {
    cseq_parts out;
    size_t b = 0, e = 0;
    if (word_bounds(v, 0, v.size(), 0, ' ', b, e)) out.number = unsigned_value(v.substr(b, e - b));
    if (word_bounds(v, 0, v.size(), 1, ' ', b, e)) {
        out.method_pos = b;
        out.method_length = e - b;
    }
    return out;
}

// True when the number that begins the CSeq value (after an optional "+")
// does not fit 32 bits.
bool cseq_beyond_32_bits(std::string_view v) {
    size_t b = 0, e = 0;
    if (!word_bounds(v, 0, v.size(), 0, ' ', b, e)) return false;
    if (v[b] == '+') ++b;
    uint64_t value = 0;
    for (size_t i = b; i < e && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(v[i] - '0');
        if (value > UINT32_MAX) return true;
    }
    return false;
}

// The headers whose grammar holds a double quote only inside a quoted
// string (name-addr values, Via and Content-Type parameters).  Elsewhere a
// lone quote may be plain text (a Subject, a User-Agent comment, a Call-ID
// word).
bool quotes_only_in_strings(sip_header_kind kind) {
    switch (kind) {
        case sip_header_kind::from:
        case sip_header_kind::to:
        case sip_header_kind::contact:
        case sip_header_kind::route:
        case sip_header_kind::record_route:
        case sip_header_kind::path:
        case sip_header_kind::history_info:
        case sip_header_kind::via:
        case sip_header_kind::content_type:
            return true;
        case sip_header_kind::call_id:
        case sip_header_kind::cseq:
        case sip_header_kind::content_length:
        case sip_header_kind::expires:
        case sip_header_kind::max_forwards:
        case sip_header_kind::other:
            return false;
    }
    return false;
}

// True when a Via or Contact value holds a parameter with no name: a ';'
// followed by another ';', a ',' or the end (RFC 3261's grammar has a
// token after every ';').  Separators inside quotes and, for a Contact,
// inside the <...> of a URI (its own parameters) do not count.
bool empty_parameter(std::string_view v) {
    if (!memchr(v.data(), ';', v.size())) return false;
    int state = 0, angle = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        state = quote_state_step(state, v[i]);
        if (state != 0) continue;
        if (v[i] == '<') ++angle;
        if (v[i] == '>' && angle > 0) --angle;
        if (v[i] != ';' || angle > 0) continue;
        size_t next = i + 1;
        while (next < v.size() && (v[next] == ' ' || v[next] == '\t')) ++next;
        if (next == v.size() || v[next] == ';' || v[next] == ',') return true;
    }
    return false;
}

// The headers a request carries once only (RFC 3261, section 8.1.1); a
// second line makes the request ambiguous, whichever one a reader keeps.
bool single_line_kind(sip_header_kind kind) {
    return kind == sip_header_kind::call_id || kind == sip_header_kind::cseq || kind == sip_header_kind::from ||
           kind == sip_header_kind::to;
}

// True when the header block holds a NUL byte that is no quoted-pair (a
// backslash and the byte, which RFC 3261 allows inside a quoted string).
bool unescaped_nul(std::string_view head) {
    for (size_t at = 0;; ++at) {
        const void* hit = memchr(head.data() + at, '\0', head.size() - at);
        if (!hit) return false;
        at = static_cast<size_t>(static_cast<const char*>(hit) - head.data());
        if (at == 0 || head[at - 1] != '\\') return true;
    }
}

// True when a quoted string of the value is still open at its end.
bool quote_left_open(std::string_view v) {
    if (!memchr(v.data(), '"', v.size())) return false;
    int state = 0;
    for (char c : v) state = quote_state_step(state, c);
    return state == 1 || state == 3;
}

constexpr const char* malformation_texts[] = {
#define CALVORN_SIP_MALFORMATION_TEXT(kind, text) text,
    CALVORN_SIP_MALFORMATIONS(CALVORN_SIP_MALFORMATION_TEXT)
#undef CALVORN_SIP_MALFORMATION_TEXT
};
static_assert(std::size(malformation_texts) == static_cast<size_t>(sip_malformation::sip_version) + 1);

bool matches(std::string_view header, std::string_view name, std::string_view compact) {
    return ascii_equal_nocase(header, name) || (!compact.empty() && ascii_equal_nocase(header, compact));
}

// The trimmed value of the last "Content-Type" line (name compared case-
// sensitively) of a part's header block.
str part_content_type(const str& head) {
    std::string_view v = head.view();
    str type;
    size_t pos = 0, b, e;
    while (next_line(v, pos, b, e)) {
        std::string_view line = v.substr(b, e - b);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        size_t nb = b, ne = b + colon;
        trim_space_bounds(v, nb, ne);
        if (v.substr(nb, ne - nb) != "Content-Type") continue;
        size_t vb = b + colon + 1, ve = e;
        trim_space_bounds(v, vb, ve);
        type = slice(head, vb, ve);
    }
    return type;
}

sip_body_part body_part_of(const str& text, const str& type) {
    if (content_type_base(type) == "application/sdp") return sip_body_part::from_sdp(sdp_session(text));
    return sip_body_part(text, type);
}

}  // namespace

sip_header_kind sip_header_kind_of(const str& name) { return kind_of(name.view()); }

const char* sip_malformation_text(sip_malformation kind) {
    return malformation_texts[static_cast<size_t>(kind)];
}

sip_body_part sip_body_part::from_sdp(const sdp_session& session) {
    sip_body_part p;
    p.content_type = "application/sdp";
    p.sdp.push_back(session.shared_copy());
    return p;
}

str content_type_base(const str& text) {
    std::string_view v = text.view();
    size_t b = 0;
    while (b < v.size() && v[b] == ';') ++b;
    size_t e = v.find(';', b);
    if (e == std::string_view::npos) e = v.size();
    trim_space_bounds(v, b, e);
    str base = slice(text, b, e);
    for (char c : base.view())
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return base.to_lower();
    return base;
}

str multipart_boundary(const str& content_type) {
    str base = content_type_base(content_type);
    int slash = base.find_char('/');
    str top = slash < 0 ? base : base.left(slash);
    if (!(top.trim_set(whitespace_str) == "multipart")) return str();
    int semi = content_type.find_char(';');
    str params = semi < 0 ? str() : content_type.mid(semi + 1);
    return get_param_value(params, str("boundary"), ';').trim_set(whitespace_str);
}

via_layout via_layout_of(std::string_view v) {
    via_layout out;
    const size_t n = v.size();
    size_t blank = 0;
    while (blank < n && !ascii_space(v[blank])) ++blank;
    out.protocol_length = static_cast<int32_t>(blank);
    size_t from = 0, to = 0;
    if (param_value_bounds(v, "branch", ';', from, to)) {
        out.branch_pos = static_cast<int32_t>(from);
        out.branch_length = static_cast<int32_t>(to - from);
    }
    // The sent-by follows the transport, which follows the second "/".
    size_t first = v.find('/');
    size_t second = first == std::string_view::npos ? first : v.find('/', first + 1);
    if (second == std::string_view::npos) return out;
    size_t at = second + 1;
    while (at < n && (v[at] == '/' || ascii_space(v[at]))) ++at;
    while (at < n && !ascii_space(v[at])) ++at;
    while (at < n && ascii_space(v[at])) ++at;
    size_t end = n;
    while (end > at && ascii_space(v[end - 1])) --end;
    size_t semi = v.find(';', at);
    size_t sent_end = semi == std::string_view::npos || semi > end ? end : semi;
    while (sent_end > at && ascii_space(v[sent_end - 1])) --sent_end;
    out.sent_by_pos = static_cast<int32_t>(at);
    out.sent_by_length = static_cast<int32_t>(sent_end - at);
    if (semi != std::string_view::npos && semi < end) {
        out.parameters_pos = static_cast<int32_t>(semi + 1);
        out.parameters_length = static_cast<int32_t>(end - semi - 1);
    }
    return out;
}

void split_via_values(const str& text, int start, int length, std::vector<str>& out) {
    pin_text(text);
    std::string_view v = text.view().substr(0, static_cast<size_t>(start + length));
    const size_t from = static_cast<size_t>(start);
    // Without quotes or backslashes every comma divides.
    const bool plain = v.find_first_of("\"\\", from) == std::string_view::npos;
    int state = 0;
    size_t piece = from;
    size_t i = from;
    while (true) {
        if (plain) {
            size_t comma = v.find(',', i);
            i = comma == std::string_view::npos ? v.size() : comma;
        } else {
            while (i < v.size()) {
                state = quote_state_step(state, v[i]);
                if (state == 0 && v[i] == ',') break;
                ++i;
            }
        }
        size_t b = piece, e = i;
        trim_space_bounds(v, b, e);
        if (b == e) return;  // an empty piece ends the header
        if (out.size() >= sip_max_list_values) return;
        out.emplace_back();
        rebuild(out.back(), [&] { return slice(text, b, e); });
        if (i >= v.size()) return;
        piece = ++i;
    }
}

void split_via_values(const str& value, std::vector<str>& out) { split_via_values(value, 0, value.length(), out); }

void split_name_addr_values(const str& text, int start, int length, std::vector<name_addr>& out) {
    pin_text(text);
    std::string_view v = text.view().substr(0, static_cast<size_t>(start + length));
    bool in_quotes = false, escaped = false, in_angle = false;
    size_t piece = static_cast<size_t>(start);
    for (size_t i = piece; i <= v.size(); ++i) {
        if (i < v.size()) {
            char c = v[i];
            if (in_quotes) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    in_quotes = false;
                continue;
            }
            if (in_angle) {
                if (c == '>') in_angle = false;
                continue;
            }
            if (c == '"') {
                in_quotes = true;
                continue;
            }
            if (c == '<') {
                in_angle = true;
                continue;
            }
            if (c != ',') continue;
        }
        size_t b = piece, e = i;
        trim_space_bounds(v, b, e);
        piece = i + 1;
        if (b == e) continue;
        if (out.size() >= sip_max_list_values) return;
        out.emplace_back();
        out.back().assign(text, static_cast<int>(b), static_cast<int>(e - b));
    }
}

void split_name_addr_values(const str& value, std::vector<name_addr>& out) {
    split_name_addr_values(value, 0, value.length(), out);
}

// Where the parts of the start line lie in the text.
struct sip_message::start_line {
    bool is_request = false;
    int32_t status = 0;
    size_t method_b = 0, method_e = 0, uri_b = 0, uri_e = 0, version_b = 0, version_e = 0, reason_b = 0, reason_e = 0;
    size_t next = 0;    // where the header lines start
    bool crlf = true;   // the line ends in CR LF (else in LF): the message's line break
    sip_malformation fault = sip_malformation::none;
};

sip_message::start_line sip_message::read_start_line(std::string_view v, size_t from) {
    start_line s;
    s.next = from;
    size_t b = 0, e = 0;
    if (!next_line(v, s.next, b, e)) return s;
    if (e < v.size()) {
        if (v[e] == '\n')
            s.crlf = false;
        else if (s.next != e + 2)
            s.fault = sip_malformation::line_break;
    }
    if (memchr(v.data() + b, '\t', e - b)) s.fault = sip_malformation::start_line_tab;
    if (memchr(v.data() + b, '\0', e - b)) s.fault = sip_malformation::nul_byte;
    word_bounds(v, b, e, 0, ' ', s.method_b, s.method_e);
    // A response is told by its first word, even when a tab (a malformation)
    // rather than a blank ends it.
    size_t first_end = s.method_b;
    while (first_end < s.method_e && v[first_end] != '\t') ++first_end;
    s.is_request = v.substr(s.method_b, first_end - s.method_b) != "SIP/2.0";
    size_t wb, we;
    if (s.is_request) {
        if (word_bounds(v, b, e, 1, ' ', wb, we)) s.uri_b = wb, s.uri_e = we;
        if (word_bounds(v, b, e, 2, ' ', wb, we)) s.version_b = wb, s.version_e = we;
        // A SIP version is compared without case (RFC 3261, section 7.1); any
        // other than 2.0 is answered 505 before the rest of the request is
        // judged.  A third word that names no version (a blank inside the
        // URI) is left to the reading of the request line.
        std::string_view version = v.substr(s.version_b, s.version_e - s.version_b);
        if (s.fault == sip_malformation::none && version.size() >= 4 && ascii_equal_nocase(version.substr(0, 4), "SIP/") &&
            !ascii_equal_nocase(version, "SIP/2.0"))
            s.fault = sip_malformation::sip_version;
    } else {
        bool three_digits = false;
        if (word_bounds(v, b, e, 1, ' ', wb, we)) {
            s.status = static_cast<int32_t>(saturated_int(v.substr(wb, we - wb)));
            three_digits = we - wb == 3 && ascii_digit(v[wb]) && ascii_digit(v[wb + 1]) && ascii_digit(v[wb + 2]);
        }
        if (!three_digits && s.fault == sip_malformation::none) s.fault = sip_malformation::status_code;
        // The reason: from the third word on, words split at blanks and tabs.
        size_t i = b;
        for (int w = 0; w < 2; ++w) {
            while (i < e && (v[i] == ' ' || v[i] == '\t')) ++i;
            while (i < e && v[i] != ' ' && v[i] != '\t') ++i;
        }
        size_t re = e;
        trim_space_bounds(v, i, re);
        s.reason_b = i;
        s.reason_e = re;
    }
    return s;
}

// The start-line fields are built in place from the text (each string
// shares the text's buffer and is made once).
sip_message::sip_message(const str& text, const start_line& s)
    : is_request(s.is_request),
      method(slice(text, s.method_b, s.method_e)),
      request_uri(s.is_request ? sip_uri(text, static_cast<int>(s.uri_b), static_cast<int>(s.uri_e - s.uri_b))
                               : sip_uri()),
      version(slice(text, s.version_b, s.version_e)),
      status(s.status),
      reason(slice(text, s.reason_b, s.reason_e)),
      text_(text) {}

sip_message sip_message::parse_text(const str& text) {
    // Lines and fields are read through views of the text while pieces of
    // it are made and dropped (see pin_text).  One named result, built in
    // the caller's object.
    pin_text(text);
    // Line ends (and other filler) before the start line are skipped, as in
    // stream framing (RFC 3261, section 7.5): keep-alives may precede it.
    start_line s = read_start_line(text.view(), static_cast<size_t>(message_start(text)));
    sip_message m(text, s);
    m.malformation_ = s.fault;
    if (!text.empty()) m.parse_headers(s.next, s.crlf);
    // A request's CSeq names its own method (RFC 3261, section 8.1.1.5).
    if (m.is_request && m.last_line_[static_cast<size_t>(sip_header_kind::cseq)] >= 0 &&
        m.cseq_method_view() != m.method.view())
        m.note_malformation(sip_malformation::cseq_method);
    return m;
}

// Stores one header line (bytes [b, e) of `source`, -1 for the text): its
// name and value positions and its kind; Content-Length sets the body
// length, and a second one with another value marks the conflict.
void sip_message::store_line(int32_t source, size_t b, size_t e, body_length& length) {
    const str& line = source < 0 ? text_ : folded_[static_cast<size_t>(source)];
    std::string_view lv = line.view();
    size_t nb = b;
    while (nb < e && lv[nb] == ':') ++nb;
    const void* hit = memchr(lv.data() + nb, ':', e - nb);
    size_t colon = hit ? static_cast<size_t>(static_cast<const char*>(hit) - lv.data()) : e;
    size_t ne = colon, vb = colon, ve = e;
    while (vb < e && lv[vb] == ':') ++vb;
    trim_space_bounds(lv, nb, ne);
    trim_space_bounds(lv, vb, ve);
    if (nb == ne) return;  // no name
    sip_header_kind kind = kind_of(lv.substr(nb, ne - nb));
    if (kind == sip_header_kind::content_length) {
        auto value = static_cast<int32_t>(saturated_int(lv.substr(vb, ve - vb)));
        if (length.seen && value != length.value) {
            length_conflict_ = true;
            note_malformation(sip_malformation::length_conflict);
        }
        length.value = value;
        length.seen = true;
        return;
    }
    if (lines_.size() >= sip_max_header_lines) {
        note_malformation(sip_malformation::too_many_lines);
        return;
    }
    if (kind == sip_header_kind::cseq && cseq_beyond_32_bits(lv.substr(vb, ve - vb)))
        note_malformation(sip_malformation::cseq_range);
    if (quotes_only_in_strings(kind) && quote_left_open(lv.substr(vb, ve - vb)))
        note_malformation(sip_malformation::unterminated_quote);
    if ((kind == sip_header_kind::via || kind == sip_header_kind::contact) && empty_parameter(lv.substr(vb, ve - vb)))
        note_malformation(sip_malformation::empty_parameter);
    if (single_line_kind(kind) && last_line_[static_cast<size_t>(kind)] >= 0)
        note_malformation(sip_malformation::repeated_field);
    lines_.push_back({static_cast<int32_t>(nb), static_cast<int32_t>(ne - nb), static_cast<int32_t>(vb),
                      static_cast<int32_t>(ve - vb), static_cast<int16_t>(source), kind});
    if (kind != sip_header_kind::other)
        last_line_[static_cast<size_t>(kind)] = static_cast<int16_t>(lines_.size() - 1);
    if (kind == sip_header_kind::via && top_via_.length < 0) record_top_via(static_cast<int16_t>(source), vb, ve);
}

// Records the first value of a Via line's value [b, e) as the top Via, as
// split_via_values would cut it: up to the first comma outside quotes,
// trimmed.  An empty first piece gives the line no value; a later Via line
// may then hold the top Via.
void sip_message::record_top_via(int16_t source, size_t b, size_t e) {
    std::string_view v = (source < 0 ? text_ : folded_[static_cast<size_t>(source)]).view();
    // Every comma divides up to the first quote or backslash; from there on
    // the quote state decides.
    std::string_view value = v.substr(b, e - b);
    size_t i = b + std::min({value.find(','), value.find('"'), value.find('\\'), value.size()});
    for (int state = 0; i < e; ++i) {
        state = quote_state_step(state, v[i]);
        if (state == 0 && v[i] == ',') break;
    }
    size_t vb = b, ve = i;
    trim_space_bounds(v, vb, ve);
    if (vb == ve) return;
    top_via_.pos = static_cast<int32_t>(vb);
    top_via_.length = static_cast<int32_t>(ve - vb);
    top_via_.source = source;
    top_via_.layout = via_layout_of(v.substr(vb, ve - vb));
}

void sip_message::parse_headers(size_t pos, bool crlf) {
    std::string_view v = text_.view();
    const size_t head_begin = pos;
    loaded_ = 0;
    last_line_.fill(-1);
    body_length content_length;
    // The pending line: bytes [pb, pe) of the text, or `fold` once a
    // continuation line was added to it.
    bool pending = false;
    size_t pb = 0, pe = 0;
    str fold;
    auto store_pending = [&] {
        if (!pending) return;
        pending = false;
        if (fold.empty()) {
            if (pe > pb) store_line(-1, pb, pe, content_length);
            return;
        }
        if (folded_.size() < static_cast<size_t>(INT16_MAX)) {
            folded_.push_back(fold);
            pin_text(folded_.back());
            store_line(static_cast<int32_t>(folded_.size() - 1), 0, static_cast<size_t>(fold.length()), content_length);
        }
        fold.clear();
    };
    size_t b = 0, e = 0;
    while (true) {
        if (!next_line(v, pos, b, e)) {
            store_pending();
            break;
        }
        // Every line breaks as the start line does: a lone CR, or a lone LF
        // in a CR LF message, would cut a line where a peer sees none.
        if (e < v.size() && (v[e] == '\r' ? pos != e + 2 : crlf)) note_malformation(sip_malformation::line_break);
        if (b == e) {
            store_pending();
            break;
        }
        if (v[b] == ' ' || v[b] == '\t') {
            size_t c = b;
            while (c < e && (v[c] == ' ' || v[c] == '\t')) ++c;
            if (c == e) continue;
            if (fold.empty()) {
                fold.reserve(static_cast<int>(pe - pb + e - c + 16));
                if (pending) fold.append(v.data() + pb, static_cast<int>(pe - pb));
            }
            // A line break with the whitespace after it reads as one blank
            // (RFC 3261, section 7.3.1): "CSeq: 9" + " INVITE" is "9 INVITE".
            if (!fold.empty()) fold += ' ';
            fold.append(v.data() + c, static_cast<int>(e - c));
            pending = true;
            continue;
        }
        store_pending();
        pending = true;
        pb = b;
        pe = e;
    }

    if (unescaped_nul(v.substr(head_begin, pos - head_begin))) note_malformation(sip_malformation::nul_byte);

    // Fields without any line are complete already (their defaults).
    uint32_t present = 0;
    for (size_t i = 0; i < lines_.size(); ++i) present |= field_of(lines_[i].kind);

    // Body: the first Content-Length bytes after the empty line.  With
    // Content-Length values that disagree there is none: the message is
    // refused anyway, and no reading of it may pick one of them.
    if (content_length.value >= 1 && !length_conflict_) {
        body_pos_ = static_cast<int32_t>(std::min(pos, v.size()));
        body_len_ = static_cast<int32_t>(
            std::min(static_cast<size_t>(content_length.value), v.size() - static_cast<size_t>(body_pos_)));
        present |= f_body | f_bodies;
    }
    loaded_ = f_all & ~present;
}

uint32_t sip_message::field_of(sip_header_kind kind) {
    switch (kind) {
        case sip_header_kind::from:
            return f_from;
        case sip_header_kind::to:
            return f_to;
        case sip_header_kind::call_id:
            return f_call_id;
        case sip_header_kind::cseq:
            return f_cseq;
        case sip_header_kind::content_type:
            return f_content_type;
        case sip_header_kind::content_length:
            return 0;
        case sip_header_kind::contact:
            return f_contact;
        case sip_header_kind::expires:
            return f_expires;
        case sip_header_kind::route:
            return f_route;
        case sip_header_kind::record_route:
            return f_record_route;
        case sip_header_kind::path:
            return f_path;
        case sip_header_kind::history_info:
            return f_history_info;
        case sip_header_kind::via:
            return f_via;
        case sip_header_kind::max_forwards:
            return f_max_forwards;
        case sip_header_kind::other:
            return f_headers;
    }
    return 0;
}

str sip_message::line_name(const header_line& l) const {
    const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
    return src.substr(l.name_pos, l.name_len);
}

void sip_message::apply_line(const header_line& l) const {
    const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
    apply(l.kind, src, l.value_pos, l.value_len);
}

str sip_message::line_value(const header_line& l) const {
    const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
    return src.substr(l.value_pos, l.value_len);
}

std::string_view sip_message::line_value_view(const header_line& l) const {
    const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
    return src.view().substr(static_cast<size_t>(l.value_pos), static_cast<size_t>(l.value_len));
}

// Stores one header value of a typed kind into its field (the field is
// loaded): the value is `length` bytes of `text` from `start`.
void sip_message::apply(sip_header_kind kind, const str& text, int start, int length) const {
    switch (kind) {
        case sip_header_kind::from:
            from_.assign(text, start, length);
            break;
        case sip_header_kind::to:
            to_.assign(text, start, length);
            break;
        case sip_header_kind::call_id:
            rebuild(call_id_, [&] { return text.substr(start, length); });
            break;
        case sip_header_kind::cseq: {
            cseq_parts c = read_cseq(text.view().substr(static_cast<size_t>(start), static_cast<size_t>(length)));
            cseq_ = c.number;
            if (c.method_length > 0)
                rebuild(cseq_method_, [&] {
                    return text.substr(start + static_cast<int>(c.method_pos), static_cast<int>(c.method_length));
                });
            else
                cseq_method_.clear();
            break;
        }
        case sip_header_kind::content_type:
            rebuild(content_type_, [&] { return text.substr(start, length); });
            break;
        case sip_header_kind::content_length:
        case sip_header_kind::other:
            break;
        case sip_header_kind::contact:
            split_name_addr_values(text, start, length, contact_);
            break;
        case sip_header_kind::expires:
            rebuild(expires_, [&] { return text.substr(start, length); });
            break;
        case sip_header_kind::route:
            split_name_addr_values(text, start, length, route_);
            break;
        case sip_header_kind::record_route:
            split_name_addr_values(text, start, length, record_route_);
            break;
        case sip_header_kind::path:
            split_name_addr_values(text, start, length, path_);
            break;
        case sip_header_kind::history_info:
            split_name_addr_values(text, start, length, history_info_);
            break;
        case sip_header_kind::via:
            split_via_values(text, start, length, via_);
            break;
        case sip_header_kind::max_forwards:
            max_forwards_ = static_cast<int32_t>(
                saturated_int(text.view().substr(static_cast<size_t>(start), static_cast<size_t>(length))));
            break;
    }
}

void sip_message::load(uint32_t f) const {
    loaded_ |= f;
    if (f == f_body) {
        rebuild(body_, [this] { return text_.substr(body_pos_, body_len_); });
        return;
    }
    if (f == f_bodies) {
        load_bodies();
        return;
    }
    // Single-valued fields take their last line; a later one replaces an
    // earlier one in any case, so only the last is read.
    bool single = f == f_from || f == f_to || f == f_call_id || f == f_cseq || f == f_content_type || f == f_expires ||
                  f == f_max_forwards;
    if (single) {
        for (size_t k = 0; k < last_line_.size(); ++k) {
            if (field_of(static_cast<sip_header_kind>(k)) != f) continue;
            if (last_line_[k] >= 0) apply_line(lines_[static_cast<size_t>(last_line_[k])]);
            return;
        }
        return;
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        const header_line& l = lines_[i];
        if (field_of(l.kind) != f) continue;
        if (l.kind == sip_header_kind::other)
            headers_.push_back({line_name(l), line_value(l)});
        else
            apply_line(l);
    }
    if (f == f_via && top_via_replaced_ && !via_.empty()) via_.front() = top_via_value_;
}

void sip_message::load_bodies() const {
    need(f_body | f_content_type);
    if (body_len_ < 1) return;
    const str& b = body_;
    str boundary_text = multipart_boundary(content_type_);
    if (!boundary_text.empty()) {
        // Text before the first delimiter (other than the line end that
        // belongs to it) is a part of its own, the preamble.
        int first = b.find(str("--") + boundary_text);
        bool preamble = first > 0 && !(first == 2 && b.left(2) == "\r\n");
        for (const str& part : split_multipart(b, boundary_text, sip_max_body_parts)) {
            if (preamble) {
                bodies_.push_back(sip_body_part(part, str()));
                bodies_.back().origin = body_part_origin::preamble;
                preamble = false;
                continue;
            }
            // The header block ends with an empty line; an empty block is
            // that line alone.  A part without one keeps all its bytes.
            std::string_view v = part.view();
            size_t at = v.starts_with("\r\n") ? 0 : v.find("\r\n\r\n");
            size_t head_length = at == std::string_view::npos ? 0 : at == 0 ? 2 : at + 4;
            str head = part.left(static_cast<int>(head_length));
            bodies_.push_back(body_part_of(part.mid(static_cast<int>(head_length)), part_content_type(head)));
            bodies_.back().origin = body_part_origin::received;
            bodies_.back().head = head;
        }
        // A boundary that no delimiter uses: the body is one opaque part.
        if (!bodies_.empty()) return;
    }
    if (content_type_base(content_type_) == "application/sdp")
        bodies_.push_back(sip_body_part::from_sdp(sdp_session(b)));
    else
        bodies_.push_back(sip_body_part(b, content_type_));
}

// Accessors: each builds its field on first use.
const name_addr& sip_message::from() const {
    need(f_from);
    return from_;
}
name_addr& sip_message::from() {
    need(f_from);
    return from_;
}
const name_addr& sip_message::to() const {
    need(f_to);
    return to_;
}
name_addr& sip_message::to() {
    need(f_to);
    return to_;
}
const str& sip_message::call_id() const {
    need(f_call_id);
    return call_id_;
}
uint32_t sip_message::cseq() const {
    // Unbuilt means the line pass recorded a CSeq line.
    if (!(loaded_ & f_cseq)) return read_cseq(line_value_view(*last_line_of(sip_header_kind::cseq))).number;
    return cseq_;
}
const str& sip_message::cseq_method() const {
    need(f_cseq);
    return cseq_method_;
}
std::string_view sip_message::call_id_view() const {
    if (loaded_ & f_call_id) return call_id_.view();
    return line_value_view(*last_line_of(sip_header_kind::call_id));
}
std::string_view sip_message::cseq_method_view() const {
    if (loaded_ & f_cseq) return cseq_method_.view();
    std::string_view v = line_value_view(*last_line_of(sip_header_kind::cseq));
    cseq_parts c = read_cseq(v);
    return v.substr(c.method_pos, c.method_length);
}
const str& sip_message::expires() const {
    need(f_expires);
    return expires_;
}
int32_t sip_message::max_forwards() const {
    need(f_max_forwards);
    return max_forwards_;
}
const str& sip_message::content_type() const {
    need(f_content_type);
    return content_type_;
}
const std::vector<str>& sip_message::via() const {
    need(f_via);
    return via_;
}
std::vector<str>& sip_message::via() {
    need(f_via);
    return via_;
}

sip_via_view sip_message::top_via() const {
    std::string_view value;
    via_layout layout;
    if (loaded_ & f_via) {
        if (via_.empty()) return {};
        value = via_.front().view();
        layout = via_layout_of(value);
    } else if (top_via_replaced_) {
        value = top_via_value_.view();
        layout = via_layout_of(value);
    } else {
        if (top_via_.length < 0) return {};
        const str& src = top_via_.source < 0 ? text_ : folded_[static_cast<size_t>(top_via_.source)];
        value = src.view().substr(static_cast<size_t>(top_via_.pos), static_cast<size_t>(top_via_.length));
        layout = top_via_.layout;
    }
    auto part = [value](int32_t pos, int32_t length) {
        return value.substr(static_cast<size_t>(pos), static_cast<size_t>(length));
    };
    return {value, part(0, layout.protocol_length), part(layout.sent_by_pos, layout.sent_by_length),
            part(layout.parameters_pos, layout.parameters_length), part(layout.branch_pos, layout.branch_length)};
}

void sip_message::set_top_via(const str& value) {
    if (!(loaded_ & f_via) && top_via_.length >= 0) {
        top_via_value_ = value;
        top_via_replaced_ = true;
        return;
    }
    std::vector<str>& list = via();
    if (list.empty())
        list.push_back(value);
    else
        list.front() = value;
}
const std::vector<name_addr>& sip_message::route() const {
    need(f_route);
    return route_;
}
std::vector<name_addr>& sip_message::route() {
    need(f_route);
    return route_;
}
const std::vector<name_addr>& sip_message::record_route() const {
    need(f_record_route);
    return record_route_;
}
std::vector<name_addr>& sip_message::record_route() {
    need(f_record_route);
    return record_route_;
}
const std::vector<name_addr>& sip_message::path() const {
    need(f_path);
    return path_;
}
std::vector<name_addr>& sip_message::path() {
    need(f_path);
    return path_;
}
const std::vector<name_addr>& sip_message::history_info() const {
    need(f_history_info);
    return history_info_;
}
std::vector<name_addr>& sip_message::history_info() {
    need(f_history_info);
    return history_info_;
}
const std::vector<name_addr>& sip_message::contact() const {
    need(f_contact);
    return contact_;
}
std::vector<name_addr>& sip_message::contact() {
    need(f_contact);
    return contact_;
}
const str_pair_list& sip_message::headers() const {
    need(f_headers);
    return headers_;
}
str_pair_list& sip_message::headers() {
    need(f_headers);
    return headers_;
}
const str& sip_message::body() const {
    need(f_body);
    return body_;
}
const std::vector<sip_body_part>& sip_message::bodies() const {
    need(f_bodies);
    return bodies_;
}
std::vector<sip_body_part>& sip_message::bodies() {
    need(f_bodies);
    return bodies_;
}

// Setters: the field is complete from now on, whatever the text held.
void sip_message::set_from(const name_addr& v) {
    loaded_ |= f_from;
    from_ = v;
}
void sip_message::set_to(const name_addr& v) {
    loaded_ |= f_to;
    to_ = v;
}
void sip_message::set_call_id(const str& v) {
    loaded_ |= f_call_id;
    call_id_ = v;
}
void sip_message::set_cseq(uint32_t number) {
    need(f_cseq);
    cseq_ = number;
}
void sip_message::set_cseq_method(const str& v) {
    need(f_cseq);
    cseq_method_ = v;
}
void sip_message::set_expires(const str& v) {
    loaded_ |= f_expires;
    expires_ = v;
}
void sip_message::set_max_forwards(int32_t v) {
    loaded_ |= f_max_forwards;
    max_forwards_ = v;
}
void sip_message::set_content_type(const str& v) {
    loaded_ |= f_content_type;
    content_type_ = v;
}
void sip_message::set_body(const str& v) {
    loaded_ |= f_body;
    body_ = v;
}
void sip_message::set_routes(const std::vector<str>& texts) {
    loaded_ |= f_route;
    route_.clear();
    route_.reserve(texts.size());
    for (const str& t : texts) route_.emplace_back(t);
}

void sip_message::copy_answered_fields(const sip_message& request) {
    from_ = request.from();
    to_ = request.to();
    call_id_ = request.call_id();
    cseq_ = request.cseq();
    cseq_method_ = request.cseq_method();
    via_ = request.via();
    record_route_ = request.record_route();
    path_ = request.path();
    history_info_ = request.history_info();
    connection = request.connection;
    port_index = request.port_index;
    domain = request.domain;
    logged = request.logged;
    websocket = request.websocket;
}

sip_message sip_message::response(int32_t status, const str& reason, const sip_message& request) {
    sip_message r;
    r.is_request = false;
    r.method = sip_version_str;
    r.status = status;
    r.reason = reason;
    r.copy_answered_fields(request);
    r.max_forwards_ = 0;
    return r;
}

sip_message sip_message::request_outline() const {
    sip_message r;
    r.is_request = is_request;
    r.method = method;
    r.copy_answered_fields(*this);
    return r;
}

sip_message sip_message::request(const str& method, const name_addr& from, const name_addr& to, const str& call_id,
                                 const str& cseq_method) {
    sip_message r;
    r.is_request = true;
    r.method = method;
    r.from_ = from;
    r.to_ = to;
    r.call_id_ = call_id;
    r.cseq_method_ = cseq_method.empty() ? method : cseq_method;
    return r;
}

void sip_message::clear() {
    // Max-Forwards outlives the clear: read it from the text first.
    need(f_max_forwards);
    text_.clear();
    lines_.clear();
    folded_.clear();
    top_via_ = top_via_place();
    top_via_value_.clear();
    top_via_replaced_ = false;
    body_pos_ = body_len_ = 0;
    length_conflict_ = false;
    malformation_ = sip_malformation::none;
    loaded_ = f_all;
    body_.clear();
    method.clear();
    request_uri.clear();
    version.clear();
    reason.clear();
    from_.clear();
    to_.clear();
    call_id_.clear();
    cseq_method_.clear();
    expires_.clear();
    via_.clear();
    route_.clear();
    record_route_.clear();
    path_.clear();
    history_info_.clear();
    contact_.clear();
    content_type_.clear();
    bodies_.clear();
    headers_.clear();
    boundary.clear();
    status = 0;
    cseq_ = 0;
}

str sip_message::get_header(const str& name, const str& compact) const {
    if (loaded_ & f_headers) {
        for (const str_pair& h : headers_)
            if (matches(h.name.view(), name.view(), compact.view())) return h.value;
        return str();
    }
    // Not built yet: look at the recorded lines without building the list.
    const header_line* l = first_free_line(name.view(), compact.view());
    return l ? line_value(*l) : str();
}

std::string_view sip_message::header_view(std::string_view name, std::string_view compact) const {
    if (loaded_ & f_headers) {
        for (const str_pair& h : headers_)
            if (matches(h.name.view(), name, compact)) return h.value.view();
        return {};
    }
    const header_line* l = first_free_line(name, compact);
    return l ? line_value_view(*l) : std::string_view();
}

const sip_message::header_line* sip_message::first_free_line(std::string_view name, std::string_view compact) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const header_line& l = lines_[i];
        if (l.kind != sip_header_kind::other) continue;
        const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
        std::string_view ln = src.view().substr(static_cast<size_t>(l.name_pos), static_cast<size_t>(l.name_len));
        if (matches(ln, name, compact)) return &l;
    }
    return nullptr;
}

std::vector<str> sip_message::get_header_values(const str& name, const str& compact, bool split, char separator) const {
    std::vector<str> out;
    for (const str_pair& h : headers()) {
        if (!matches(h.name.view(), name.view(), compact.view())) continue;
        if (!split) {
            out.push_back(h.value);
            continue;
        }
        std::string_view v = h.value.view();
        size_t i = 0;
        while (true) {
            while (i < v.size() && v[i] == separator) ++i;
            size_t b = i;
            while (i < v.size() && v[i] != separator && v[i] != '\r' && v[i] != '\n') ++i;
            if (i == b) break;
            out.push_back(slice(h.value, b, i));
            while (i < v.size() && v[i] != separator) ++i;  // the rest after a line break
        }
    }
    return out;
}

str sip_message::header_text(const str& name) const {
    switch (kind_of(name.view())) {
        case sip_header_kind::from:
            return from().to_string();
        case sip_header_kind::to:
            return to().to_string();
        case sip_header_kind::call_id:
            return call_id();
        case sip_header_kind::cseq:
            return str("%u %s", format_arg_uint(cseq()), format_arg_str(cseq_method()));
        case sip_header_kind::content_type:
            return content_type();
        case sip_header_kind::expires:
            return expires();
        case sip_header_kind::max_forwards:
            return str(max_forwards(), 1);
        case sip_header_kind::content_length:
        case sip_header_kind::contact:
        case sip_header_kind::route:
        case sip_header_kind::record_route:
        case sip_header_kind::via:
            return str();
        case sip_header_kind::path:
        case sip_header_kind::history_info:
        case sip_header_kind::other:
            break;
    }
    return get_header(name, str());
}

void sip_message::set_header(const str& name, const str& compact, const str& value) {
    remove_header(name, compact);
    headers().push_back({name, value});
}

// The compact name plays no part in appending; it is taken for symmetry with
// set_header and remove_header.
void sip_message::add_header(const str& name, const str& /*compact*/, const str& value) {
    headers().push_back({name, value});
}

void sip_message::remove_header(const str& name, const str& compact) {
    str_pair_list& h = headers();
    h.erase(std::remove_if(h.begin(), h.end(), [&](const str_pair& p) { return matches(p.name.view(), name.view(), compact.view()); }),
            h.end());
}

void sip_message::add_header_field(const str& name, const str& value) {
    sip_header_kind kind = kind_of(name.view());
    if (kind == sip_header_kind::content_length) return;
    if (kind == sip_header_kind::other) {
        if (!name.empty()) headers().push_back({name, value});
        return;
    }
    need(field_of(kind));
    apply(kind, value, 0, value.length());
}

namespace {

// The address representation table: IPv4 address text to the text that
// stands for it, from the setting ip_replacement_list ("address/replacement"
// entries separated by blanks).  Built once per process run by the first
// caller; a later change of the setting takes effect after a restart.
std::map<str, str> load_address_representations() {
    std::map<str, str> table;
    str rest;
    ctrl_read_registry(setting_ip_replacement_list, rest);
    rest = rest.trim_set(whitespace_str);
    while (!rest.empty()) {
        str entry = rest.field(0, ' ');
        rest = rest.from_field(1, ' ').trim_set(whitespace_str);
        if (entry.empty()) break;
        std::vector<str> fields = split(entry, '/');
        str address = fields[0].trim_set(whitespace_str);
        str replacement = fields.size() > 1 ? fields[1].trim_set(whitespace_str) : str();
        if (!is_ipv4_text(address) || replacement.empty()) continue;
        bool all_zero = true;
        for (int i = 0; i < 4; ++i)
            if (address.field(i, '.').to_int() != 0) all_zero = false;
        if (all_zero) continue;  // 0.0.0.0 stands for no address
        table[address] = replacement;
        log_message(log_category::sip, 5, "SIP IP address representation: %s -> %s", format_arg_str(address),
                    format_arg_str(replacement));
    }
    return table;
}

}  // namespace

str address_representation(const str& address) {
    // The control half reads its own registry: the server half's copy may
    // only be read under the server half's run mutex.
    static const std::map<str, str> table = load_address_representations();
    if (table.empty()) return address;
    auto it = table.find(address);
    return it == table.end() ? address : it->second;
}
