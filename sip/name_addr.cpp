// Name-addr values: splitting, the header-parameter reader and printing (see
// name_addr.h).
#include "sip/name_addr.h"

#include <string_view>

#include "core/quoted_text.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_token_char(char c) { return sip_token_chars.contains(static_cast<uint8_t>(c)); }

// Bounds of `v` without the whitespace at both ends.
void trim_bounds(std::string_view v, size_t& from, size_t& to) {
    while (from < to && is_space(v[from])) ++from;
    while (to > from && is_space(v[to - 1])) --to;
}

str slice(const str& text, size_t from, size_t to) {
    return text.substr(static_cast<int>(from), static_cast<int>(to - from));
}

int find_name(const str_pair_list& list, const str& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.equals_nocase(name)) return static_cast<int>(i);
    return -1;
}

bool needs_quotes(const str& name) {
    for (char c : name.view())
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') return true;
    return false;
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
    v.needs_parse_ = false;
    v.modified_ = true;
    return v;
}

void name_addr::assign(const str& text) {
    text_ = text;
    needs_parse_ = true;
    quoted_ = true;
    bracketed_ = false;
    modified_ = false;
}

void name_addr::clear() { reset(); }

void name_addr::reset() const {
    text_.clear();
    display_name_.clear();
    tag_.clear();
    uri_.clear();
    params_.clear();
    bracketed_ = false;
    needs_parse_ = false;
    modified_ = false;
    quoted_ = true;
}

void name_addr::add_parsed_parameter(const str& name, const str& value) const {
    if (name.equals_nocase("tag")) {
        tag_ = value;
    } else if (params_.size() < sip_uri_max_list) {
        params_.push_back({name, value});
    }
}

void name_addr::parse() const {
    needs_parse_ = false;
    if (text_.empty()) {
        reset();
        return;
    }
    display_name_.clear();
    tag_.clear();
    params_.clear();

    const str& t = text_;
    std::string_view v = t.view();
    size_t u = 0, u_end = v.size();
    trim_bounds(v, u, u_end);
    bool is_name_addr = false;

    if (u < u_end && v[u] == '"') {
        quoted_ = true;
        is_name_addr = true;
        // Collect the name, resolving backslash escapes; share the text
        // when there is no escape.
        size_t i = u + 1;
        size_t run_start = i;
        str name;
        bool closed = false;
        for (; i < u_end; ++i) {
            char c = v[i];
            if (c == '\\') {
                name.append(v.data() + run_start, static_cast<int>(i - run_start));
                if (i + 1 < u_end) {
                    name += v[i + 1];
                    ++i;
                }
                run_start = i + 1;
            } else if (c == '"') {
                closed = true;
                break;
            }
        }
        size_t run_end = i < u_end ? i : u_end;
        if (name.empty() && run_start == u + 1)
            display_name_ = slice(t, run_start, run_end);
        else {
            if (run_end > run_start) name.append(v.data() + run_start, static_cast<int>(run_end - run_start));
            display_name_ = name;
        }
        if (closed) {
            u = i + 1;
            trim_bounds(v, u, u_end);
        }
    } else {
        quoted_ = false;
        size_t lt = v.substr(0, u_end).find('<', u);
        if (lt != std::string_view::npos) {
            size_t d = u, d_end = lt;
            trim_bounds(v, d, d_end);
            display_name_ = slice(t, d, d_end);
            u = lt;
            is_name_addr = true;
        }
    }
    bracketed_ = is_name_addr;

    // URI text and parameter text.
    size_t uri_from = u, uri_to = u_end, par_from = u_end, par_to = u_end;
    if (u < u_end && v[u] == '<') {
        size_t gt = v.substr(0, u_end).find('>', u + 1);
        if (gt != std::string_view::npos) {
            uri_from = u + 1;
            uri_to = gt;
            trim_bounds(v, uri_from, uri_to);
            par_from = gt + 1;
            trim_bounds(v, par_from, par_to);
            if (par_from < par_to && v[par_from] == ';') {
                ++par_from;
                trim_bounds(v, par_from, par_to);
            }
        } else {
            uri_from = u + 1;
        }
    } else {
        size_t semi = u + 1 < u_end ? v.substr(0, u_end).find(';', u + 1) : std::string_view::npos;
        if (semi != std::string_view::npos) {
            uri_to = semi;
            trim_bounds(v, uri_from, uri_to);
            par_from = semi + 1;
            trim_bounds(v, par_from, par_to);
            if (par_from < par_to && v[par_from] == ';') {
                ++par_from;
                trim_bounds(v, par_from, par_to);
            }
        }
    }
    uri_.assign(slice(t, uri_from, uri_to));

    // The header parameters, one character at a time.
    enum class state { before_name, in_name, after_name, before_value, in_token, in_quoted, escaped, skip };
    state s = state::before_name;
    size_t name_from = 0, name_to = 0, value_from = 0, quote_from = 0;
    str value;
    auto name = [&] { return slice(t, name_from, name_to); };
    for (size_t i = par_from; i < par_to; ++i) {
        char c = v[i];
        switch (s) {
            case state::before_name:
                if (is_token_char(c)) {
                    name_from = i;
                    s = state::in_name;
                }
                break;
            case state::in_name:
                if (is_token_char(c)) break;
                name_to = i;
                if (c == '=') {
                    s = state::before_value;
                } else if (c == ';') {
                    add_parsed_parameter(name(), str());
                    s = state::before_name;
                } else {
                    s = state::after_name;
                }
                break;
            case state::after_name:
                if (c == '=') {
                    s = state::before_value;
                } else if (c == ';') {
                    add_parsed_parameter(name(), str());
                    s = state::before_name;
                }
                break;
            case state::before_value:
                if (is_space(c)) break;
                if (c == '"') {
                    quote_from = i;
                    value.clear();
                    s = state::in_quoted;
                } else {
                    value_from = i;
                    s = state::in_token;
                }
                break;
            case state::in_token:  // began with its first character, whatever it was
                if (is_token_char(c)) break;
                add_parsed_parameter(name(), slice(t, value_from, i));
                s = c == ';' ? state::before_name : state::skip;
                break;
            case state::in_quoted:
                if (c == '"') {
                    add_parsed_parameter(name(), value);
                    s = state::skip;
                } else if (c == '\\') {
                    s = state::escaped;
                } else {
                    value += c;
                }
                break;
            case state::escaped:
                value += c;
                s = state::in_quoted;
                break;
            case state::skip:
                if (c == ';') s = state::before_name;
                break;
        }
    }
    switch (s) {
        case state::before_name:
        case state::skip:
            break;
        case state::in_name:
            name_to = par_to;
            add_parsed_parameter(name(), str());
            break;
        case state::after_name:
        case state::before_value:
            add_parsed_parameter(name(), str());
            break;
        case state::in_token:
            add_parsed_parameter(name(), slice(t, value_from, par_to));
            break;
        case state::in_quoted:
            add_parsed_parameter(name(), slice(t, quote_from, par_to));
            break;
        case state::escaped:
            add_parsed_parameter(name(), value);
            break;
    }
}

const str& name_addr::display_name() const {
    ensure_parsed();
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
    return tag_;
}

str name_addr::get_parameter(const str& name) const {
    ensure_parsed();
    int i = find_name(params_, name);
    return i < 0 ? str() : params_[static_cast<size_t>(i)].value;
}

const str_pair_list& name_addr::parameters() const {
    ensure_parsed();
    return params_;
}

str name_addr::format() const {
    ensure_parsed();
    str out;
    if (!display_name_.empty()) {
        if (quoted_ || needs_quotes(display_name_))
            out += quote_display_name(display_name_);
        else
            out += display_name_;
        out += ' ';
    }
    out += '<';
    out += uri_.to_string();
    out += '>';
    if (!tag_.empty()) {
        out += ";tag=";
        out += tag_;
    }
    append_parameters(out, params_);
    return out;
}

const str& name_addr::to_string() const {
    if (!modified_) return text_;
    modified_ = false;
    if (bracketed_ || !display_name_.empty() || uri_.parameter_count() > 0) {
        text_ = format();
    } else {
        str out = uri_.to_string();
        if (!tag_.empty()) {
            out += ";tag=";
            out += tag_;
        }
        append_parameters(out, params_);
        text_ = out;
    }
    return text_;
}

void name_addr::set_display_name(const str& name) {
    ensure_parsed();
    display_name_ = name;
    modified_ = true;
}

void name_addr::set_uri(const sip_uri& uri) {
    ensure_parsed();
    uri_ = uri;
    modified_ = true;
}

void name_addr::set_tag(const str& tag) {
    ensure_parsed();
    tag_ = tag;
    modified_ = true;
}

void name_addr::add_parameter(const str& name, const str& value) {
    ensure_parsed();
    if (name.equals_nocase("tag"))
        tag_ = value;
    else
        params_.push_back({name, value});
}

void name_addr::set_parameter(const str& name, const str& value) {
    ensure_parsed();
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
    ensure_parsed();
    params_.clear();
}
