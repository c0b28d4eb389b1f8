// SIP URI parsing, printing, escaping and comparison (see sip_uri.h).
//
// The parse is one forward scan over the text with a few positions kept:
// scheme, user and password before the first "@", then host, port,
// parameters and headers.  Parts are substrings of the text (no byte is
// copied) unless they hold a "%" escape.
#include "sip/sip_uri.h"

#include <string_view>

#include "core/shared_words.h"

constinit const char_set uri_user_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()&=+$,;?/");
constinit const char_set uri_param_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()[]/:&+$");
constinit const char_set uri_header_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()[]/?:+$");

namespace {

constexpr std::string_view placeholder_prefix = "{x-pre-";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A part of the text, unescaped when it holds a "%".
str part(const str& text, size_t from, size_t to) {
    str p = text.substr(static_cast<int>(from), static_cast<int>(to - from));
    if (p.contains_char('%')) return uri_unescape(p);
    return p;
}

// Optional blanks, an optional "-", then one or more digits up to the end.
bool is_integer_text(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '-') ++i;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (!is_digit(v[i])) return false;
    return true;
}

int find_name(const str_pair_list& list, const str& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.equals_nocase(name)) return static_cast<int>(i);
    return -1;
}

// Host and port are printed as stored, but a line break in them would end
// the header line they are printed into; such bytes are dropped.
void append_without_breaks(str& out, const str& text) {
    std::string_view v = text.view();
    if (v.find_first_of("\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    for (char c : v)
        if (c != '\r' && c != '\n') out += c;
}

}  // namespace

int hex_pair_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

str uri_unescape(const str& text) {
    std::string_view v = text.view();
    str out;
    out.reserve(static_cast<int>(v.size()));
    size_t i = 0;
    while (i < v.size()) {
        char c = v[i];
        if (c == '%' && i + 2 < v.size()) {
            out += static_cast<char>(hex_pair_value(static_cast<uint8_t>(v[i + 1])) << 4 |
                                     hex_pair_value(static_cast<uint8_t>(v[i + 2])));
            i += 3;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

str uri_escape(const str& text, const char_set& allowed) {
    static const char hex[] = "0123456789ABCDEF";
    std::string_view v = text.view();
    size_t i = 0;
    while (i < v.size() && allowed.contains(static_cast<uint8_t>(v[i]))) ++i;
    if (i == v.size()) return text;  // nothing to escape: share the text
    str out;
    out.reserve(static_cast<int>(v.size() + 16));
    out.append(v.data(), static_cast<int>(i));
    while (i < v.size()) {
        char c = v[i];
        if (c == '{' && v.substr(i).starts_with(placeholder_prefix)) {
            size_t close = v.find('}', i);
            if (close != std::string_view::npos) {
                out.append(v.data() + i, static_cast<int>(close + 1 - i));
                i = close + 1;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        uint8_t b = static_cast<uint8_t>(c);
        if (allowed.contains(b)) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        ++i;
    }
    return out;
}

sip_uri::sip_uri(const str& scheme, const str& user, const str& host, const str& port) {
    set_scheme(scheme);
    set_user(user);
    set_host(host);
    set_port(port);
}

void sip_uri::assign(const str& text) {
    text_ = text;
    needs_parse_ = true;
    modified_ = false;
}

void sip_uri::clear() { reset(); }

void sip_uri::reset() const {
    text_.clear();
    scheme_.clear();
    user_.clear();
    password_.clear();
    host_.clear();
    port_.clear();
    params_.clear();
    headers_.clear();
    needs_parse_ = false;
    modified_ = false;
}

void sip_uri::parse() const {
    needs_parse_ = false;
    str t = text_.trim_set(whitespace_str);
    reset();
    text_ = t;
    std::string_view v = t.view();
    const size_t n = v.size();

    // User part: the text before the first "@".
    size_t at = v.find('@');
    size_t r = 0;  // start of the rest (host onwards)
    if (at != std::string_view::npos && at > 0) {
        size_t u = 0;
        size_t k = 0;
        while (k < at && is_letter(v[k])) ++k;
        if (k < at && v[k] == ':') {
            scheme_ = t.substr(0, static_cast<int>(k));
            u = k + 1;
        }
        // The first ":" not inside a "%XY" escape divides user and password.
        size_t colon = std::string_view::npos;
        for (size_t i = u; i < at; ++i) {
            if (v[i] == '%') {
                i += 2;
                continue;
            }
            if (v[i] == ':') {
                colon = i;
                break;
            }
        }
        if (colon != std::string_view::npos) {
            user_ = part(t, u, colon);
            password_ = part(t, colon + 1, at);
        } else {
            user_ = part(t, u, at);
        }
        r = at + 1;
    } else {
        if (at == 0) r = 1;
        size_t k = r;
        while (k < n && is_letter(v[k])) ++k;
        if (k < n && v[k] == ':') {
            size_t semi = v.find(';', k + 1);
            std::string_view after = v.substr(k + 1, semi == std::string_view::npos ? n - k - 1 : semi - k - 1);
            if (!is_integer_text(after)) {
                scheme_ = t.substr(static_cast<int>(r), static_cast<int>(k - r));
                r = k + 1;
            }
        }
    }

    // Host: up to ";", "?" or ":" outside brackets.
    size_t h = r;
    bool in_brackets = false;
    for (; h < n; ++h) {
        char c = v[h];
        if (c == '[') {
            in_brackets = true;
        } else if (c == ']') {
            in_brackets = false;
        } else if (!in_brackets && (c == ';' || c == '?' || c == ':')) {
            break;
        }
    }
    host_ = t.substr(static_cast<int>(r), static_cast<int>(h - r));
    r = h;

    // Port: the digits after ":".
    if (r < n && v[r] == ':') {
        size_t p = ++r;
        while (r < n && is_digit(v[r])) ++r;
        port_ = t.substr(static_cast<int>(p), static_cast<int>(r - p));
    }

    // Parameters.
    while (r < n && v[r] == ';') {
        size_t name_start = ++r;
        while (r < n && v[r] != '=' && v[r] != ';' && v[r] != '?') ++r;
        size_t name_end = r;
        size_t value_start = r, value_end = r;
        if (r < n && v[r] == '=') {
            value_start = ++r;
            while (r < n && v[r] != ';' && v[r] != '?') ++r;
            value_end = r;
        }
        if (name_end > name_start && params_.size() < sip_uri_max_list)
            params_.push_back({part(t, name_start, name_end), part(t, value_start, value_end)});
    }

    // Headers.
    if (r < n && v[r] == '?') {
        ++r;
        while (r < n) {
            size_t name_start = r;
            while (r < n && v[r] != '=' && v[r] != '&') ++r;
            size_t name_end = r;
            size_t value_start = r, value_end = r;
            if (r < n && v[r] == '=') {
                value_start = ++r;
                while (r < n && v[r] != '&') ++r;
                value_end = r;
            }
            if (r < n) ++r;  // the "&"
            if (name_end > name_start && headers_.size() < sip_uri_max_list)
                headers_.push_back({part(t, name_start, name_end), part(t, value_start, value_end)});
        }
    }
}

void sip_uri::print() const {
    modified_ = false;
    str out;
    if (!scheme_.empty()) {
        out += scheme_;
        out += ':';
    }
    if (!user_.empty()) {
        out += uri_escape(user_, uri_user_chars);
        if (!password_.empty()) {
            out += ':';
            out += uri_escape(password_, uri_user_chars);
        }
        out += '@';
    }
    if (!host_.empty()) {
        append_without_breaks(out, host_);
        if (!port_.empty()) {
            out += ':';
            append_without_breaks(out, port_);
        }
        for (const str_pair& p : params_) {
            out += ';';
            out += uri_escape(p.name, uri_param_chars);
            if (!p.value.empty()) {
                out += '=';
                out += uri_escape(p.value, uri_param_chars);
            }
        }
        bool first = true;
        for (const str_pair& h : headers_) {
            out += first ? '?' : '&';
            first = false;
            out += uri_escape(h.name, uri_header_chars);
            if (!h.value.empty()) {
                out += '=';
                out += uri_escape(h.value, uri_header_chars);
            }
        }
    }
    text_ = out;
}

str sip_uri::get_scheme() const {
    ensure_parsed();
    return scheme_;
}

str sip_uri::get_user() const {
    ensure_parsed();
    if (scheme_ == "tel") return host_;
    return user_;
}

str sip_uri::get_password() const {
    ensure_parsed();
    return password_;
}

str sip_uri::get_port() const {
    ensure_parsed();
    return port_;
}

str sip_uri::host_lowercase() const {
    ensure_parsed();
    return host_.to_lower();
}

str sip_uri::host_port() const {
    str out = host_lowercase();
    if (!port_.empty()) {
        out += ':';
        out += port_;
    }
    return out;
}

str sip_uri::get_parameter(const str& name) const {
    ensure_parsed();
    int i = find_name(params_, name);
    return i < 0 ? str() : params_[static_cast<size_t>(i)].value;
}

bool sip_uri::has_parameter(const str& name) const {
    ensure_parsed();
    return find_name(params_, name) >= 0;
}

int sip_uri::parameter_count() const {
    ensure_parsed();
    return static_cast<int>(params_.size());
}

const str_pair_list& sip_uri::parameters() const {
    ensure_parsed();
    return params_;
}

str sip_uri::get_header(const str& name) const {
    ensure_parsed();
    int i = find_name(headers_, name);
    return i < 0 ? str() : headers_[static_cast<size_t>(i)].value;
}

const str_pair_list& sip_uri::headers() const {
    ensure_parsed();
    return headers_;
}

const str& sip_uri::to_string() const {
    if (modified_) print();
    return text_;
}

namespace {

// A parameter that only one of two URIs carries makes them differ only for
// these names.
bool must_match_parameter(const str& name) {
    return name.equals_nocase("user") || name.equals_nocase("ttl") || name.equals_nocase("method") ||
           name.equals_nocase("maddr");
}

bool parameters_agree(const str_pair_list& mine, const str_pair_list& theirs) {
    for (const str_pair& p : mine) {
        int i = find_name(theirs, p.name);
        if (i >= 0) {
            if (!(theirs[static_cast<size_t>(i)].value == p.value)) return false;
        } else if (must_match_parameter(p.name)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool sip_uri::equals(const sip_uri& other) const {
    ensure_parsed();
    other.ensure_parsed();
    if (!(scheme_ == other.scheme_)) return false;
    if (!(get_user() == other.get_user())) return false;
    if (!(password_ == other.password_)) return false;
    if (!host_.equals_nocase(other.host_) && !(host_.to_lower() == other.host_.to_lower())) return false;
    if (!(port_ == other.port_)) return false;
    if (headers_.size() != other.headers_.size()) return false;
    if (!parameters_agree(params_, other.params_) || !parameters_agree(other.params_, params_)) return false;
    for (const str_pair& h : headers_)
        if (!(other.get_header(h.name) == h.value)) return false;
    return true;
}

void sip_uri::set_scheme(const str& scheme) {
    ensure_parsed();
    scheme_ = scheme;
    touch();
}

void sip_uri::set_user(const str& user) {
    ensure_parsed();
    user_ = user;
    touch();
}

void sip_uri::set_password(const str& password) {
    ensure_parsed();
    password_ = password;
    touch();
}

void sip_uri::set_host(const str& host) {
    ensure_parsed();
    host_ = host;
    touch();
}

void sip_uri::set_port(const str& port) {
    ensure_parsed();
    port_ = port;
    touch();
}

void sip_uri::set_parameter(const str& name, const str& value) {
    ensure_parsed();
    int i = find_name(params_, name);
    if (i >= 0)
        params_[static_cast<size_t>(i)].value = value;
    else
        params_.push_back({name, value});
    touch();
}

void sip_uri::set_header(const str& name, const str& value) {
    ensure_parsed();
    int i = find_name(headers_, name);
    if (i >= 0)
        headers_[static_cast<size_t>(i)].value = value;
    else
        headers_.push_back({name, value});
    touch();
}

void sip_uri::clear_headers() {
    ensure_parsed();
    headers_.clear();
    touch();
}
