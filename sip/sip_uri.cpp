// SIP URI parsing, printing, escaping and comparison (see sip_uri.h).
//
// The parse is one forward scan over the text with a few positions kept:
// scheme, user and password before the first "@", then host, port,
// parameters and headers.  Parts are substrings of the text (no byte is
// copied) unless they hold a "%" escape.
#include "sip/sip_uri.h"

#include <string_view>

#include "core/ascii_text.h"
#include "core/shared_words.h"
#include "sip/str_build.h"

// A user or password must not contain a bare delimiter, or the printed text would parse
// differently. ":", "@" and "%" are therefore missing here: the user "a:b" prints as "a%3Ab" and
// isn't split into user and password. `constinit` makes the sets ready before any dynamic
// initialiser runs.
constinit const char_set uri_user_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()&=+$,;?/");
// ";", "=" and "?" are missing because they end a parameter, its name or the whole section: the
// value "a;b" prints as "a%3Bb".
constinit const char_set uri_param_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()[]/:&+$");
// "&" and "=" separate headers and are missing here. "?" may stand, since `parse` looks for no
// further "?" once the headers have begun.
constinit const char_set uri_header_chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()[]/?:+$");

namespace {

// Must stay the same text as `placeholder_start` in sip_transmit.cpp, or placeholders would be
// escaped before they can be filled.
constexpr std::string_view placeholder_prefix = "{x-pre-";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Optional blanks, an optional "-", then one or more digits up to the end.
bool is_integer_text(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '-') ++i;
    // "" and "-" are no numbers. For `parse` this makes "sip:" a scheme with an empty host, not a
    // host "sip" with an empty port.
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (!ascii_digit(v[i])) return false;
    return true;
}

// Ignores case and returns the first match, so of several pairs with one name only the first is
// found; -1 means none.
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

// Converts a single digit: 'F' gives 15. A byte that is no hex digit gives 0 just like '0', so the
// caller has to check the digits first, as `uri_unescape` does.
int hex_pair_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A decoded byte is not looked at again: "%2541" becomes "%41", not "A". An escape cut off by the
// end, as in "100%4", stays as it is.
str uri_unescape(const str& text) {
    std::string_view v = text.view();
    str out;
    out.reserve(static_cast<int>(v.size()));
    size_t i = 0;
    while (i < v.size()) {
        char c = v[i];
        // Only two hex digits make an escape; anything else stays as text
        // (a zero nibble would turn "%zz" into a NUL byte).
        if (c == '%' && i + 2 < v.size() && ascii_hex_digit(v[i + 1]) && ascii_hex_digit(v[i + 2])) {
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

// Expects plain text. With the sets of this file a "%" is escaped as well, so text that was
// already escaped gets escaped twice: "a%40b" becomes "a%2540b".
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
        // A placeholder is copied whole, because `append_filled` in sip_transmit.cpp would not
        // recognise it with its braces escaped.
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
        // The byte must be unsigned: as a negative char, a value of 0x80 or more would make `b >>
        // 4` index outside `hex`.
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

void sip_uri::assign(const str& text) { assign(text, 0, text.length()); }

// Only notes the text and the range; finding the parts is left to `parse`. The buffer may be
// longer than the URI, with `whole_` marking the piece that belongs to it.
void sip_uri::assign(const str& buffer, int start, int length) {
    // The stored parts are in use only in the owned state; otherwise the spans count, and `parse`
    // resets those itself.
    if (state_ == state::owned) {
        scheme_text_.clear();
        user_text_.clear();
        password_text_.clear();
        host_text_.clear();
        port_text_.clear();
        param_list_.clear();
        header_list_.clear();
    }
    text_ = buffer;
    whole_ = {start, length};
    state_ = state::unparsed;
    modified_ = false;
}

// Ends in the owned state with every part empty, so there is nothing to parse and the setters can
// build a new URI from here.
void sip_uri::clear() {
    text_.clear();
    whole_ = scheme_ = user_ = password_ = host_ = port_ = params_ = headers_ = span{};
    scheme_text_.clear();
    user_text_.clear();
    password_text_.clear();
    host_text_.clear();
    port_text_.clear();
    param_list_.clear();
    header_list_.clear();
    state_ = state::owned;
    modified_ = false;
}

// The span must lie within `text_`, and the view is good only until `text_` changes.
std::string_view sip_uri::view(span s) const {
    return text_.view().substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length));
}

// A part of the text, unescaped when it holds a "%".
str sip_uri::part(span s) const {
    if (view(s).find('%') != std::string_view::npos) return uri_unescape(text_.substr(s.start, s.length));
    return text_.substr(s.start, s.length);
}

// Although const, this writes the spans, `whole_` and `state_`, so threads that read the same
// object need a common lock. There is no failure result: a part that isn't found keeps an empty
// span.
void sip_uri::parse() const {
    // The parts are later read through views of the text while pieces of it
    // are made and dropped (see pin_text).
    pin_text(text_);
    std::string_view v = text_.view();
    size_t b = static_cast<size_t>(whole_.start), e = b + static_cast<size_t>(whole_.length);
    while (b < e && ascii_space(v[b])) ++b;
    while (e > b && ascii_space(v[e - 1])) --e;
    // The range shrinks to the trimmed text, so `to_string` leaves out the outer blanks from here
    // on.
    whole_ = {static_cast<int32_t>(b), static_cast<int32_t>(e - b)};
    scheme_ = user_ = password_ = host_ = port_ = params_ = headers_ = span{};
    state_ = state::viewed;
    auto sp = [](size_t from, size_t to) { return span{static_cast<int32_t>(from), static_cast<int32_t>(to - from)}; };

    // User part: the text before the first "@".
    size_t at = v.substr(0, e).find('@', b);
    size_t r = b;  // start of the rest (host onwards)
    // "sip:alice:pw@pbx" gives scheme "sip", user "alice" and password "pw"; the rest starts at
    // "pbx".
    if (at != std::string_view::npos && at > b) {
        size_t u = b;
        size_t k = b;
        while (k < at && is_letter(v[k])) ++k;
        if (k < at && v[k] == ':') {
            scheme_ = sp(b, k);
            u = k + 1;
        }
        // The first ":" not inside a "%XY" escape divides user and password.
        size_t colon = std::string_view::npos;
        for (size_t i = u; i < at; ++i) {
            if (v[i] == '%') {
                // Together with the loop's own step this passes all three bytes of the escape.
                i += 2;
                continue;
            }
            if (v[i] == ':') {
                colon = i;
                break;
            }
        }
        if (colon != std::string_view::npos) {
            user_ = sp(u, colon);
            password_ = sp(colon + 1, at);
        } else {
            user_ = sp(u, at);
        }
        r = at + 1;
    } else {
        // A text that begins with "@" has an empty user, and the host starts right behind the
        // sign.
        if (at == b) r = b + 1;
        size_t k = r;
        while (k < e && is_letter(v[k])) ++k;
        if (k < e && v[k] == ':') {
            // Without a user, letters before ":" may be a scheme or a host, and what follows
            // decides. In "pbx:5060;lr" the text up to ";" is the number 5060, so "pbx" is the
            // host. In "sip:pbx:5060" it is "pbx:5060", no number, so "sip" is the scheme.
            size_t semi = v.substr(0, e).find(';', k + 1);
            if (semi == std::string_view::npos) semi = e;
            if (!is_integer_text(v.substr(k + 1, semi - k - 1))) {
                scheme_ = sp(r, k);
                r = k + 1;
            }
        }
    }

    // Host: up to ";", "?" or ":" outside brackets.
    size_t h = r;
    // The colons of an IPv6 address must not end the host: "[2001:db8::1]:5060" gives the host
    // "[2001:db8::1]", brackets included, and the port 5060.
    bool in_brackets = false;
    for (; h < e; ++h) {
        char c = v[h];
        if (c == '[') {
            in_brackets = true;
        } else if (c == ']') {
            in_brackets = false;
        } else if (!in_brackets && (c == ';' || c == '?' || c == ':')) {
            break;
        }
    }
    host_ = sp(r, h);
    r = h;

    // Port: the digits after ":".
    if (r < e && v[r] == ':') {
        size_t p = ++r;
        while (r < e && ascii_digit(v[r])) ++r;
        port_ = sp(p, r);
    }

    // Parameters run to the "?" of the headers; anything else after the
    // port is ignored.
    if (r < e && v[r] == ';') {
        size_t q = v.substr(0, e).find('?', r);
        if (q == std::string_view::npos) q = e;
        // The parameter span keeps its leading ";", while the header span below starts after the
        // "?". `each_pair` relies on this difference.
        params_ = sp(r, q);
        r = q;
    }
    if (r < e && v[r] == '?') headers_ = sp(r + 1, e);
}

// Walks one section without copying and hands each pair to `f` as spans, still escaped; `f`
// returns false to stop. A name without "=" comes with an empty value, so "lr" and "lr=" look the
// same to it. At most `sip_uri_max_list` pairs are delivered.
template <class F>
void sip_uri::each_pair(span section, bool headers, F f) const {
    std::string_view v = text_.view();
    size_t r = static_cast<size_t>(section.start), n = r + static_cast<size_t>(section.length);
    int kept = 0;
    while (r < n && kept < sip_uri_max_list) {
        span name, value;
        if (!headers) {
            // ";name[=value]" up to the next ";" (the section ends at "?").
            if (v[r] != ';') break;
            size_t name_start = ++r;
            while (r < n && v[r] != '=' && v[r] != ';') ++r;
            name = {static_cast<int32_t>(name_start), static_cast<int32_t>(r - name_start)};
            if (r < n && v[r] == '=') {
                size_t value_start = ++r;
                while (r < n && v[r] != ';') ++r;
                value = {static_cast<int32_t>(value_start), static_cast<int32_t>(r - value_start)};
            }
        } else {
            // "name[=value]" separated by "&".
            size_t name_start = r;
            while (r < n && v[r] != '=' && v[r] != '&') ++r;
            name = {static_cast<int32_t>(name_start), static_cast<int32_t>(r - name_start)};
            if (r < n && v[r] == '=') {
                size_t value_start = ++r;
                while (r < n && v[r] != '&') ++r;
                value = {static_cast<int32_t>(value_start), static_cast<int32_t>(r - value_start)};
            }
            if (r < n) ++r;  // the "&"
        }
        // Empty names, as in ";;lr", are passed over and don't count towards the limit. `r` has
        // moved by at least one character by now, so the loop still ends.
        if (name.length == 0) continue;
        ++kept;
        if (!f(name, value)) return;
    }
}

// Switches from spans to stored copies, which the setters can change. User, password and pairs are
// unescaped on the way; scheme, host and port are taken as they stand. `text_` is left alone, so a
// URI that is only read this way still prints exactly as it came.
void sip_uri::own() const {
    ensure_parsed();
    if (state_ == state::owned) return;
    scheme_text_ = text_.substr(scheme_.start, scheme_.length);
    user_text_ = part(user_);
    password_text_ = part(password_);
    host_text_ = text_.substr(host_.start, host_.length);
    port_text_ = text_.substr(port_.start, port_.length);
    param_list_.clear();
    header_list_.clear();
    each_pair(params_, false, [this](span n, span v) {
        param_list_.push_back({part(n), part(v)});
        return true;
    });
    each_pair(headers_, true, [this](span n, span v) {
        header_list_.push_back({part(n), part(v)});
        return true;
    });
    state_ = state::owned;
}

// Rebuilds the text from the stored parts, so it needs the owned state. User "a@b", host "pbx",
// port "5060" and a parameter "lr" without a value give "a%40b@pbx:5060;lr". A password appears
// only with a user, and port, parameters and headers only with a host.
void sip_uri::print() const {
    modified_ = false;
    str out;
    if (!scheme_text_.empty()) {
        out += scheme_text_;
        out += ':';
    }
    if (!user_text_.empty()) {
        out += uri_escape(user_text_, uri_user_chars);
        if (!password_text_.empty()) {
            out += ':';
            out += uri_escape(password_text_, uri_user_chars);
        }
        out += '@';
    }
    if (!host_text_.empty()) {
        append_without_breaks(out, host_text_);
        if (!port_text_.empty()) {
            out += ':';
            append_without_breaks(out, port_text_);
        }
        for (const str_pair& p : param_list_) {
            out += ';';
            out += uri_escape(p.name, uri_param_chars);
            if (!p.value.empty()) {
                out += '=';
                out += uri_escape(p.value, uri_param_chars);
            }
        }
        bool first = true;
        for (const str_pair& h : header_list_) {
            out += first ? '?' : '&';
            first = false;
            out += uri_escape(h.name, uri_header_chars);
            if (!h.value.empty()) {
                out += '=';
                out += uri_escape(h.value, uri_header_chars);
            }
        }
    }
    // The old spans no longer fit the new text; that does no harm because the owned state doesn't
    // read them.
    text_ = out;
    whole_ = {0, text_.length()};
}

bool sip_uri::is_tel() const {
    ensure_parsed();
    return state_ == state::owned ? scheme_text_ == "tel" : view(scheme_) == "tel";
}

str sip_uri::get_scheme() const {
    ensure_parsed();
    if (state_ == state::owned) return scheme_text_;
    return text_.substr(scheme_.start, scheme_.length);
}

str sip_uri::get_user() const {
    ensure_parsed();
    // A tel URI has no "@", so `parse` puts its number into the host: "tel:+4930" has the user
    // "+4930".
    if (is_tel()) return get_host();
    if (state_ == state::owned) return user_text_;
    return part(user_);
}

str sip_uri::get_password() const {
    ensure_parsed();
    if (state_ == state::owned) return password_text_;
    return part(password_);
}

str sip_uri::get_port() const {
    ensure_parsed();
    if (state_ == state::owned) return port_text_;
    return text_.substr(port_.start, port_.length);
}

str sip_uri::get_host() const {
    if (state_ == state::owned) return host_text_;
    return text_.substr(host_.start, host_.length);
}

str sip_uri::host_lowercase() const {
    ensure_parsed();
    std::string_view host = state_ == state::owned ? host_text_.view() : view(host_);
    // A lower-case copy is made only when something may need changing. Bytes from 0x80 up can
    // belong to letters outside ASCII, so they are left to `to_lower` as well.
    for (char c : host)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return get_host().to_lower();
    return get_host();
}

// Without a port nothing is added, not even SIP's default: "PBX:5060" gives "pbx:5060", but "PBX"
// gives just "pbx".
str sip_uri::host_port() const {
    str out = host_lowercase();
    str port = get_port();
    if (!port.empty()) {
        out += ':';
        out += port;
    }
    return out;
}

namespace {

// Compares a parameter name of the text (escaped) with a plain name.
bool name_matches(std::string_view escaped, const str& name) {
    // Names without an escape are compared in place, with no copy made; only one such as "%6Cr" is
    // unescaped first, here to "lr".
    if (escaped.find('%') == std::string_view::npos) {
        std::string_view n = name.view();
        if (escaped.size() != n.size()) return false;
        for (size_t i = 0; i < n.size(); ++i) {
            char a = escaped[i], b = n[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) return false;
        }
        return true;
    }
    return uri_unescape(str(escaped.data(), static_cast<int>(escaped.size()))).equals_nocase(name);
}

}  // namespace

// The caller must have parsed already, since `section` is a copy of the span taken at the call.
// The first pair of that name wins in either state. A missing pair and one without a value both
// give an empty text, so `has_parameter` is needed to tell them apart.
str sip_uri::pair_value(const str_pair_list& list, span section, bool headers, const str& name) const {
    if (state_ == state::owned) {
        int i = find_name(list, name);
        return i < 0 ? str() : list[static_cast<size_t>(i)].value;
    }
    str out;
    each_pair(section, headers, [&](span n, span v) {
        if (!name_matches(view(n), name)) return true;
        out = part(v);
        return false;
    });
    return out;
}

str sip_uri::get_parameter(const str& name) const {
    ensure_parsed();
    return pair_value(param_list_, params_, false, name);
}

bool sip_uri::has_parameter(const str& name) const {
    ensure_parsed();
    if (state_ == state::owned) return find_name(param_list_, name) >= 0;
    bool found = false;
    each_pair(params_, false, [&](span n, span) {
        found = name_matches(view(n), name);
        // Returning false stops the walk, so it ends at the first match.
        return !found;
    });
    return found;
}

int sip_uri::parameter_count() const {
    ensure_parsed();
    if (state_ == state::owned) return static_cast<int>(param_list_.size());
    // Counted from the spans, so asking for the number doesn't force the copies that `parameters`
    // makes. Repeated names count each time.
    int count = 0;
    each_pair(params_, false, [&](span, span) {
        ++count;
        return true;
    });
    return count;
}

str sip_uri::get_header(const str& name) const {
    ensure_parsed();
    return pair_value(header_list_, headers_, true, name);
}

// The reference is to the object's own list, so a later setter, `assign` or `clear` changes what
// the caller sees.
const str_pair_list& sip_uri::parameters() const {
    own();
    return param_list_;
}

const str_pair_list& sip_uri::headers() const {
    own();
    return header_list_;
}

str sip_uri::to_string() const {
    // Setters leave the text stale, and it is rebuilt here on demand, so a series of changes costs
    // one print.
    if (modified_) print();
    if (whole_.start == 0 && whole_.length == text_.length()) return text_;
    return text_.substr(whole_.start, whole_.length);
}

bool sip_uri::is_empty() const {
    // The length is only right after printing. A URI with nothing but a port or parameters prints
    // as nothing and so counts as empty.
    if (modified_) print();
    return whole_.length == 0;
}

namespace {

// A parameter that only one of two URIs carries makes them differ only for
// these names.
bool must_match_parameter(const str& name) {
    return name.equals_nocase("user") || name.equals_nocase("ttl") || name.equals_nocase("method") ||
           name.equals_nocase("maddr");
}

// Checks one direction only, so `equals` calls it both ways. ";lr" against no parameter agrees,
// ";user=phone" against none does not, and "transport=udp" against "transport=tcp" differs because
// a name present on both sides must have equal values.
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

// The lower-case copies are made only when the first comparison fails.
bool hosts_equal(const str& a, const str& b) { return a.equals_nocase(b) || a.to_lower() == b.to_lower(); }

}  // namespace

// Both sides need their stored parts first, because these are compared directly. "sip:a@PBX"
// equals "sip:a@pbx;lr", but "sip:a@pbx" and "sip:a@pbx:5060" differ: no default port is assumed.
bool sip_uri::equals(const sip_uri& other) const {
    own();
    other.own();
    if (!(scheme_text_ == other.scheme_text_)) return false;
    if (!(get_user() == other.get_user())) return false;
    if (!(password_text_ == other.password_text_)) return false;
    if (!hosts_equal(host_text_, other.host_text_)) return false;
    if (!(port_text_ == other.port_text_)) return false;
    // Headers have no optional names as parameters do, so their number must match. They are then
    // looked up by name, which makes their order irrelevant.
    if (header_list_.size() != other.header_list_.size()) return false;
    if (!parameters_agree(param_list_, other.param_list_) || !parameters_agree(other.param_list_, param_list_))
        return false;
    for (const str_pair& h : header_list_)
        if (!(other.get_header(h.name) == h.value)) return false;
    return true;
}

// In each setter the switch to stored parts comes before the assignment: `own` fills all of them
// from the text, so a part set earlier would be overwritten.
void sip_uri::set_scheme(const str& scheme) {
    own_for_change();
    scheme_text_ = scheme;
}

// Takes the plain user, since `print` does the escaping. For a tel URI `get_user` reads the host,
// so there the number is changed with `set_host`.
void sip_uri::set_user(const str& user) {
    own_for_change();
    user_text_ = user;
}

void sip_uri::set_password(const str& password) {
    own_for_change();
    password_text_ = password;
}

// The host is printed without escaping, only stripped of line breaks, so an IPv6 address has to be
// given with its brackets.
void sip_uri::set_host(const str& host) {
    own_for_change();
    host_text_ = host;
}

void sip_uri::set_port(const str& port) {
    own_for_change();
    port_text_ = port;
}

namespace {
// Replaces the value of the first pair of that name, or appends the pair.
void set_pair(str_pair_list& list, const str& name, const str& value) {
    // The name keeps the spelling it was first stored with, and later duplicates stay as they are.
    // An empty value leaves the pair in the list; it prints as the bare name.
    int i = find_name(list, name);
    if (i >= 0)
        list[static_cast<size_t>(i)].value = value;
    else
        list.push_back({name, value});
}
}  // namespace

void sip_uri::set_parameter(const str& name, const str& value) {
    own_for_change();
    set_pair(param_list_, name, value);
}

// The value is given unescaped: "a&b" prints as "a%26b" and so remains one header when parsed
// again.
void sip_uri::set_header(const str& name, const str& value) {
    own_for_change();
    set_pair(header_list_, name, value);
}

// The other parts stay, and the next print ends after the parameters, without a "?".
void sip_uri::clear_headers() {
    own_for_change();
    header_list_.clear();
}
