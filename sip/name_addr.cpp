// Name-addr values: splitting, the header-parameter reader and printing (see
// name_addr.h).
#include "sip/name_addr.h"

#include <string_view>

#include "core/ascii_text.h"
#include "core/quoted_text.h"
#include "sip/str_build.h"

namespace {

bool is_token_char(char c) { return sip_token_chars.contains(static_cast<uint8_t>(c)); }

int find_name(const str_pair_list& list, const str& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.equals_nocase(name)) return static_cast<int>(i);
    return -1;
}

// A display name goes out without quotes only when it is tokens and blanks
// (RFC 3261, section 25.1): anything else ("<", ",", ";", a quote) would be
// read back as part of the URI or as a header separator.
bool needs_quotes(const str& name) {
    for (char c : name.view())
        if (c != ' ' && c != '\t' && !is_token_char(c)) return true;
    return false;
}

// ";tag=" and the tag: as it is when it is a token, quoted otherwise, so a
// tag read from a quoted value cannot turn into parameters when printed.
void append_tag(str& out, const str& tag) {
    if (tag.empty()) return;
    out += ";tag=";
    if (tag.is_token())
        out += tag;
    else
        out += quote_string(tag);
}

void append_parameters(str& out, const str_pair_list& params) {
    for (const str_pair& p : params) {
        out += ';';
        out += p.name;
        if (!p.value.empty()) {
            out += '=';
            if (p.value.is_token())
                out += p.value;
            else
                out += quote_string(p.value);
        }
    }
}

}  // namespace

str quote_display_name(const str& name) {
    str out;
    out.reserve(name.length() + 4);
    out += '"';
    for (char c : name.view()) {
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

name_addr name_addr::from_uri(const sip_uri& uri) {
    name_addr v;
    v.uri_ = uri;
    v.bracketed_ = false;
    v.quoted_ = true;
    v.modified_ = true;
    return v;
}

void name_addr::assign(const str& text) { assign(text, 0, text.length()); }

void name_addr::assign(const str& buffer, int start, int length) {
    text_ = buffer;
    whole_ = {start, length};
    state_ = state::unparsed;
    quoted_ = true;
    bracketed_ = false;
    modified_ = false;
}

void name_addr::clear() {
    text_.clear();
    whole_ = span{};
    display_name_.clear();
    tag_.clear();
    uri_.clear();
    params_.clear();
    param_views_.clear();
    bracketed_ = false;
    modified_ = false;
    quoted_ = true;
    state_ = state::owned;
}

// The bytes with backslash escapes resolved: a backslash makes the byte
// after it part of the text as it is; a backslash at the end is dropped.
str name_addr::unescaped(span s) const {
    std::string_view v = text_.view().substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length));
    str out;
    out.reserve(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\') {
            if (++i >= v.size()) break;
        }
        out += v[i];
    }
    return out;
}

str name_addr::value_of(const param_view& p) const {
    return p.escaped ? unescaped(p.value) : text_.substr(p.value.start, p.value.length);
}

void name_addr::add_parsed(const param_view& p) const {
    std::string_view n = text_.view().substr(static_cast<size_t>(p.name.start), static_cast<size_t>(p.name.length));
    if (n.size() == 3 && (n[0] | 0x20) == 't' && (n[1] | 0x20) == 'a' && (n[2] | 0x20) == 'g') {
        tag_view_ = p;
        have_tag_ = true;
    } else if (param_views_.size() < sip_uri_max_list) {
        param_views_.push_back(p);
    }
}

void name_addr::parse() const {
    if (whole_.length == 0) {
        const_cast<name_addr*>(this)->clear();
        return;
    }
    pin_text(text_);  // the parts are read through views later
    state_ = state::viewed;
    display_ = span{};
    display_escaped_ = false;
    have_tag_ = false;
    param_views_.clear();
    display_ready_ = tag_ready_ = false;

    std::string_view v = text_.view();
    auto sp = [](size_t from, size_t to) { return span{static_cast<int32_t>(from), static_cast<int32_t>(to - from)}; };
    size_t u = static_cast<size_t>(whole_.start), u_end = u + static_cast<size_t>(whole_.length);
    trim_space_bounds(v, u, u_end);
    bool is_name_addr = false;

    if (u < u_end && v[u] == '"') {
        quoted_ = true;
        is_name_addr = true;
        size_t i = u + 1;
        bool closed = false;
        while (i < u_end) {
            if (v[i] == '\\') {
                display_escaped_ = true;
                i += 2;
                continue;
            }
            if (v[i] == '"') {
                closed = true;
                break;
            }
            ++i;
        }
        if (i > u_end) i = u_end;
        display_ = sp(u + 1, i);
        if (closed) {
            u = i + 1;
            trim_space_bounds(v, u, u_end);
        }
    } else {
        quoted_ = false;
        size_t lt = v.substr(0, u_end).find('<', u);
        if (lt != std::string_view::npos) {
            size_t d = u, d_end = lt;
            trim_space_bounds(v, d, d_end);
            display_ = sp(d, d_end);
            u = lt;
            is_name_addr = true;
        }
    }
    bracketed_ = is_name_addr;

    // URI text and parameter text.
    size_t uri_from = u, uri_to = u_end, par_from = u_end, par_to = u_end;
    if (u < u_end && v[u] == '<') {
        size_t gt = v.substr(0, u_end).find('>', u + 1);
        uri_from = u + 1;
        if (gt != std::string_view::npos) {
            uri_to = gt;
            trim_space_bounds(v, uri_from, uri_to);
            par_from = gt + 1;
            trim_space_bounds(v, par_from, par_to);
            if (par_from < par_to && v[par_from] == ';') {
                ++par_from;
                trim_space_bounds(v, par_from, par_to);
            }
        }
    } else {
        size_t semi = u + 1 < u_end ? v.substr(0, u_end).find(';', u + 1) : std::string_view::npos;
        if (semi != std::string_view::npos) {
            uri_to = semi;
            trim_space_bounds(v, uri_from, uri_to);
            par_from = semi + 1;
            trim_space_bounds(v, par_from, par_to);
            if (par_from < par_to && v[par_from] == ';') {
                ++par_from;
                trim_space_bounds(v, par_from, par_to);
            }
        }
    }
    uri_.assign(text_, static_cast<int>(uri_from), static_cast<int>(uri_to - uri_from));

    // The header parameters, one character at a time.
    enum class reader { before_name, in_name, after_name, before_value, in_token, in_quoted, escaped, skip };
    reader s = reader::before_name;
    param_view p;
    size_t name_from = 0, value_from = 0, quote_from = 0;
    bool value_escaped = false;
    auto store = [&](size_t vb, size_t ve, bool escaped) {
        p.value = sp(vb, ve);
        p.escaped = escaped;
        add_parsed(p);
    };
    for (size_t i = par_from; i < par_to; ++i) {
        char c = v[i];
        switch (s) {
            case reader::before_name:
                if (is_token_char(c)) {
                    name_from = i;
                    s = reader::in_name;
                }
                break;
            case reader::in_name:
                if (is_token_char(c)) break;
                p.name = sp(name_from, i);
                if (c == '=') {
                    s = reader::before_value;
                } else if (c == ';') {
                    store(i, i, false);
                    s = reader::before_name;
                } else {
                    s = reader::after_name;
                }
                break;
            case reader::after_name:
                if (c == '=') {
                    s = reader::before_value;
                } else if (c == ';') {
                    store(i, i, false);
                    s = reader::before_name;
                }
                break;
            case reader::before_value:
                if (ascii_space(c)) break;
                if (c == '"') {
                    quote_from = i;
                    value_escaped = false;
                    s = reader::in_quoted;
                } else {
                    value_from = i;
                    s = reader::in_token;
                }
                break;
            case reader::in_token:  // began with its first character, whatever it was
                if (is_token_char(c)) break;
                store(value_from, i, false);
                s = c == ';' ? reader::before_name : reader::skip;
                break;
            case reader::in_quoted:
                if (c == '"') {
                    store(quote_from + 1, i, value_escaped);
                    s = reader::skip;
                } else if (c == '\\') {
                    value_escaped = true;
                    s = reader::escaped;
                }
                break;
            case reader::escaped:
                s = reader::in_quoted;
                break;
            case reader::skip:
                if (c == ';') s = reader::before_name;
                break;
        }
    }
    switch (s) {
        case reader::before_name:
        case reader::skip:
            break;
        case reader::in_name:
            p.name = sp(name_from, par_to);
            store(par_to, par_to, false);
            break;
        case reader::after_name:
        case reader::before_value:
            store(par_to, par_to, false);
            break;
        case reader::in_token:
            store(value_from, par_to, false);
            break;
        case reader::in_quoted:  // unterminated: the raw text from its quote
            store(quote_from, par_to, false);
            break;
        case reader::escaped:  // ends after a backslash: what was collected
            store(quote_from + 1, par_to - 1, true);
            break;
    }
}

void name_addr::own() const {
    ensure_parsed();
    if (state_ == state::owned) return;
    (void)display_name();
    (void)tag();
    params_.clear();
    params_.reserve(param_views_.size());
    for (const param_view& p : param_views_)
        params_.push_back({text_.substr(p.name.start, p.name.length), value_of(p)});
    param_views_.clear();
    state_ = state::owned;
}

const str& name_addr::display_name() const {
    ensure_parsed();
    if (state_ == state::viewed && !display_ready_) {
        rebuild(display_name_, [this] {
            return display_escaped_ ? unescaped(display_) : text_.substr(display_.start, display_.length);
        });
        display_ready_ = true;
    }
    return display_name_;
}

const sip_uri& name_addr::uri() const {
    ensure_parsed();
    return uri_;
}

sip_uri& name_addr::uri() {
    ensure_parsed();
    return uri_;
}

const str& name_addr::tag() const {
    ensure_parsed();
    if (state_ == state::viewed && !tag_ready_) {
        if (have_tag_)
            rebuild(tag_, [this] { return value_of(tag_view_); });
        else
            tag_.clear();
        tag_ready_ = true;
    }
    return tag_;
}

str name_addr::get_parameter(const str& name) const {
    ensure_parsed();
    if (state_ == state::owned) {
        int i = find_name(params_, name);
        return i < 0 ? str() : params_[static_cast<size_t>(i)].value;
    }
    std::string_view n = name.view();
    for (const param_view& p : param_views_) {
        std::string_view pn =
            text_.view().substr(static_cast<size_t>(p.name.start), static_cast<size_t>(p.name.length));
        if (pn.size() != n.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i) same = ascii_lower(pn[i]) == ascii_lower(n[i]);
        if (same) return value_of(p);
    }
    return str();
}

const str_pair_list& name_addr::parameters() const {
    own();
    return params_;
}

str name_addr::format() const {
    own();
    str out;
    if (!display_name_.empty()) {
        if (quoted_ || needs_quotes(display_name_))
            out += quote_display_name(display_name_);
        else
            out += display_name_;
        out += ' ';
    }
    out += '<';
    // A ">" inside would end the brackets early and turn the rest of the URI
    // into header parameters when read back; it goes out escaped.
    str uri = uri_.to_string();
    if (uri.contains_char('>'))
        out += uri.replace_all(str(">"), str("%3E"));
    else
        out += uri;
    out += '>';
    append_tag(out, tag_);
    append_parameters(out, params_);
    return out;
}

str name_addr::to_string() const {
    if (!modified_) {
        if (whole_.start == 0 && whole_.length == text_.length()) return text_;
        return text_.substr(whole_.start, whole_.length);
    }
    modified_ = false;
    own();
    if (bracketed_ || !display_name_.empty() || uri_.parameter_count() > 0) {
        text_ = format();
    } else {
        str out = uri_.to_string();
        append_tag(out, tag_);
        append_parameters(out, params_);
        text_ = out;
    }
    whole_ = {0, text_.length()};
    return text_;
}

void name_addr::set_display_name(const str& name) {
    own();
    display_name_ = name;
    modified_ = true;
}

void name_addr::set_uri(const sip_uri& uri) {
    own();
    uri_ = uri;
    modified_ = true;
}

void name_addr::set_tag(const str& tag) {
    own();
    tag_ = tag;
    modified_ = true;
}

void name_addr::add_parameter(const str& name, const str& value) {
    own();
    if (name.equals_nocase("tag"))
        tag_ = value;
    else
        params_.push_back({name, value});
}

void name_addr::set_parameter(const str& name, const str& value) {
    own();
    if (name.equals_nocase("tag")) {
        tag_ = value;
        return;
    }
    int i = find_name(params_, name);
    if (i >= 0)
        params_[static_cast<size_t>(i)].value = value;
    else
        params_.push_back({name, value});
}

void name_addr::clear_parameters() {
    own();
    params_.clear();
}
