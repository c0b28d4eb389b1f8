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
#include <map>
#include <string_view>

#include "channel/server_settings.h"
#include "core/address_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/mime.h"
#include "core/quoted_text.h"
#include "core/split_join.h"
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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

sip_header_kind kind_of(std::string_view name) {
    for (const header_name& h : header_names) {
        if (name.size() == h.name.size() && equal_nocase(name, h.name)) return h.kind;
        if (!h.compact.empty() && name.size() == 1 && lower(name[0]) == h.compact[0]) return h.kind;
    }
    return sip_header_kind::other;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void trim_bounds(std::string_view v, size_t& from, size_t& to) {
    while (from < to && is_space(v[from])) ++from;
    while (to > from && is_space(v[to - 1])) --to;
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

bool matches(const str& header, const str& name, const str& compact) {
    return header.equals_nocase(name) || (!compact.empty() && header.equals_nocase(compact));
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
        trim_bounds(v, nb, ne);
        if (v.substr(nb, ne - nb) != "Content-Type") continue;
        size_t vb = b + colon + 1, ve = e;
        trim_bounds(v, vb, ve);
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

sip_body_part sip_body_part::from_sdp(const sdp_session& session) {
    sip_body_part p;
    p.content_type = "application/sdp";
    p.sdp.push_back(session);
    return p;
}

str content_type_base(const str& text) {
    std::string_view v = text.view();
    size_t b = 0;
    while (b < v.size() && v[b] == ';') ++b;
    size_t e = v.find(';', b);
    if (e == std::string_view::npos) e = v.size();
    trim_bounds(v, b, e);
    str base = slice(text, b, e);
    for (char c : base.view())
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return base.to_lower();
    return base;
}

void split_via_values(const str& value, std::vector<str>& out) {
    std::string_view v = value.view();
    int state = 0;
    size_t start = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
        bool at_end = i == v.size();
        if (!at_end) {
            state = quote_state_step(state, v[i]);
            if (state != 0 || v[i] != ',') continue;
        }
        size_t b = start, e = i;
        trim_bounds(v, b, e);
        if (b == e) return;  // an empty piece ends the header
        if (out.size() >= sip_max_list_values) return;
        out.push_back(slice(value, b, e));
        start = i + 1;
    }
}

void split_name_addr_values(const str& value, std::vector<name_addr>& out) {
    std::string_view v = value.view();
    bool in_quotes = false, escaped = false, in_angle = false;
    size_t start = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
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
        size_t b = start, e = i;
        trim_bounds(v, b, e);
        start = i + 1;
        if (b == e) continue;
        if (out.size() >= sip_max_list_values) return;
        out.emplace_back(slice(value, b, e));
    }
}

sip_message sip_message::parse_text(const str& text) {
    sip_message m;
    m.text_ = text;
    m.parse();
    return m;
}

void sip_message::parse() {
    std::string_view v = text_.view();
    if (v.empty()) return;
    size_t pos = 0, b = 0, e = 0;
    next_line(v, pos, b, e);

    // Start line.
    size_t wb, we;
    if (word_bounds(v, b, e, 0, ' ', wb, we)) method = slice(text_, wb, we);
    is_request = !(method == sip_version_str);
    if (is_request) {
        if (word_bounds(v, b, e, 1, ' ', wb, we)) request_uri.assign(slice(text_, wb, we));
        if (word_bounds(v, b, e, 2, ' ', wb, we)) version = slice(text_, wb, we);
    } else {
        if (word_bounds(v, b, e, 1, ' ', wb, we)) status = static_cast<int32_t>(saturated_int(v.substr(wb, we - wb)));
        // The reason: from the third word on, words split at blanks and tabs.
        size_t i = b;
        for (int w = 0; w < 2; ++w) {
            while (i < e && (v[i] == ' ' || v[i] == '\t')) ++i;
            while (i < e && v[i] != ' ' && v[i] != '\t') ++i;
        }
        size_t re = e;
        trim_bounds(v, i, re);
        reason = slice(text_, i, re);
    }

    // Header lines, continuation lines joined to the line before.
    loaded_ = 0;
    lines_.reserve(16);
    int32_t content_length = 0;
    bool pending = false;
    size_t pb = 0, pe = 0;
    str fold;  // the pending line once a continuation was added
    auto store_pending = [&] {
        if (!pending) return;
        pending = false;
        if (fold.empty() && pe == pb) return;
        int32_t source = -1;
        const str* line = &text_;
        size_t lb = pb, le = pe;
        if (!fold.empty()) {
            if (folded_.size() >= static_cast<size_t>(INT16_MAX)) return;
            folded_.push_back(fold);
            source = static_cast<int32_t>(folded_.size() - 1);
            line = &folded_.back();
            lb = 0;
            le = static_cast<size_t>(line->length());
            fold.clear();
        }
        std::string_view lv = line->view();
        size_t nb = lb;
        while (nb < le && lv[nb] == ':') ++nb;
        size_t colon = lv.substr(0, le).find(':', nb);
        size_t ne = colon == std::string_view::npos ? le : colon;
        size_t vb = ne, ve = le;
        if (colon != std::string_view::npos) {
            vb = colon;
            while (vb < le && lv[vb] == ':') ++vb;
        }
        trim_bounds(lv, nb, ne);
        trim_bounds(lv, vb, ve);
        if (nb == ne) return;  // no name
        sip_header_kind kind = kind_of(lv.substr(nb, ne - nb));
        if (kind == sip_header_kind::content_length) {
            content_length = static_cast<int32_t>(saturated_int(lv.substr(vb, ve - vb)));
            return;
        }
        if (lines_.size() >= sip_max_header_lines) return;
        lines_.push_back({static_cast<int32_t>(nb), static_cast<int32_t>(ne - nb), static_cast<int32_t>(vb),
                          static_cast<int32_t>(ve - vb), static_cast<int16_t>(source), kind});
    };
    bool more = true;
    while (more) {
        more = next_line(v, pos, b, e);
        if (!more || b == e) {
            store_pending();
            break;
        }
        if (v[b] == ' ' || v[b] == '\t') {
            size_t c = b;
            while (c < e && (v[c] == ' ' || v[c] == '\t')) ++c;
            if (c == e) continue;
            if (fold.empty()) {
                fold.reserve(static_cast<int>(pe - pb + e - c + 16));
                fold.append(v.data() + pb, static_cast<int>(pe - pb));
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

    // Fields without any line are complete already (their defaults).
    uint32_t present = 0;
    for (const header_line& l : lines_) present |= field_of(l.kind);

    // Body: the first Content-Length bytes after the empty line.
    if (content_length >= 1) {
        body_pos_ = static_cast<int32_t>(std::min(pos, v.size()));
        body_len_ = static_cast<int32_t>(
            std::min(static_cast<size_t>(content_length), v.size() - static_cast<size_t>(body_pos_)));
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

str sip_message::line_value(const header_line& l) const {
    const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
    return src.substr(l.value_pos, l.value_len);
}

// Stores one header value of a typed kind into its field (the field is
// loaded).
void sip_message::apply(sip_header_kind kind, const str& value) const {
    switch (kind) {
        case sip_header_kind::from:
            from_.assign(value);
            break;
        case sip_header_kind::to:
            to_.assign(value);
            break;
        case sip_header_kind::call_id:
            call_id_ = value;
            break;
        case sip_header_kind::cseq:
            cseq_ = value.field(0, ' ').to_unsigned();
            cseq_method_ = value.field(1, ' ');
            break;
        case sip_header_kind::content_type:
            content_type_ = value;
            break;
        case sip_header_kind::content_length:
        case sip_header_kind::other:
            break;
        case sip_header_kind::contact:
            split_name_addr_values(value, contact_);
            break;
        case sip_header_kind::expires:
            expires_ = value;
            break;
        case sip_header_kind::route:
            split_name_addr_values(value, route_);
            break;
        case sip_header_kind::record_route:
            split_name_addr_values(value, record_route_);
            break;
        case sip_header_kind::path:
            split_name_addr_values(value, path_);
            break;
        case sip_header_kind::history_info:
            split_name_addr_values(value, history_info_);
            break;
        case sip_header_kind::via:
            split_via_values(value, via_);
            break;
        case sip_header_kind::max_forwards:
            max_forwards_ = value.to_int();
            break;
    }
}

void sip_message::load(uint32_t f) const {
    loaded_ |= f;
    if (f == f_body) {
        body_ = text_.substr(body_pos_, body_len_);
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
        for (size_t i = lines_.size(); i-- > 0;) {
            if (field_of(lines_[i].kind) != f) continue;
            apply(lines_[i].kind, line_value(lines_[i]));
            return;
        }
        return;
    }
    for (const header_line& l : lines_) {
        if (field_of(l.kind) != f) continue;
        if (l.kind == sip_header_kind::other)
            headers_.push_back({line_name(l), line_value(l)});
        else
            apply(l.kind, line_value(l));
    }
}

void sip_message::load_bodies() const {
    need(f_body | f_content_type);
    if (body_len_ < 1) return;
    const str& b = body_;
    str base = content_type_base(content_type_);
    int slash = base.find_char('/');
    str top = slash < 0 ? base : base.left(slash);
    if (top.trim_set(whitespace_str) == "multipart") {
        int semi = content_type_.find_char(';');
        str params = semi < 0 ? str() : content_type_.mid(semi + 1);
        str bnd = get_param_value(params, str("boundary"), ';').trim_set(whitespace_str);
        for (const str& part : split_multipart(b, bnd, sip_max_body_parts)) {
            size_t at = part.view().find("\r\n\r\n");
            int split = at == std::string_view::npos ? -1 : static_cast<int>(at);
            // A part without a header block keeps all its bytes.
            str head = split < 0 ? str() : part.left(split);
            str text = split < 0 ? part : part.mid(split + 4);
            bodies_.push_back(body_part_of(text, part_content_type(head)));
        }
    } else if (base == "application/sdp") {
        bodies_.push_back(sip_body_part::from_sdp(sdp_session(b)));
    } else {
        bodies_.push_back(sip_body_part(b, content_type_));
    }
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
    need(f_cseq);
    return cseq_;
}
const str& sip_message::cseq_method() const {
    need(f_cseq);
    return cseq_method_;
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

sip_message sip_message::response(int32_t status, const str& reason, const sip_message& request) {
    sip_message r;
    r.is_request = false;
    r.method = sip_version_str;
    r.status = status;
    r.reason = reason;
    r.from_ = request.from();
    r.to_ = request.to();
    r.call_id_ = request.call_id();
    r.cseq_ = request.cseq();
    r.cseq_method_ = request.cseq_method();
    r.via_ = request.via();
    r.record_route_ = request.record_route();
    r.path_ = request.path();
    r.history_info_ = request.history_info();
    r.connection = request.connection;
    r.port_index = request.port_index;
    r.domain = request.domain;
    r.logged = request.logged;
    r.websocket = request.websocket;
    r.max_forwards_ = 0;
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
    text_.clear();
    lines_.clear();
    folded_.clear();
    body_pos_ = body_len_ = 0;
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
            if (matches(h.name, name, compact)) return h.value;
        return str();
    }
    // Not built yet: look at the recorded lines without building the list.
    std::string_view n = name.view(), c = compact.view();
    for (const header_line& l : lines_) {
        if (l.kind != sip_header_kind::other) continue;
        const str& src = l.source < 0 ? text_ : folded_[static_cast<size_t>(l.source)];
        std::string_view ln = src.view().substr(static_cast<size_t>(l.name_pos), static_cast<size_t>(l.name_len));
        if (equal_nocase(ln, n) || (!c.empty() && equal_nocase(ln, c))) return line_value(l);
    }
    return str();
}

std::vector<str> sip_message::get_header_values(const str& name, const str& compact, bool split, char separator) const {
    std::vector<str> out;
    for (const str_pair& h : headers()) {
        if (!matches(h.name, name, compact)) continue;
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
    h.erase(std::remove_if(h.begin(), h.end(), [&](const str_pair& p) { return matches(p.name, name, compact); }),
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
    apply(kind, value);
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
        if (log_enabled(log_category::sip, 5))
            log_add_message_global(
                log_category::sip, 5, 0,
                str("SIP IP address representation: %s -> %s", format_arg_str(address), format_arg_str(replacement)),
                str());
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
