// SDP reader, printer and queries (see sdp.h).
//
// The reader makes one pass over the lines: the first o=, s=, t=, b= and c=
// lines anywhere in the body give the session fields (so a body without a
// session-level c= or b= takes them from the first media-level one), the a=
// lines before the first m= line are the session attributes, and each m=
// line opens a media description that collects the lines after it.
#include "sip/sdp.h"

#include "core/ascii_text.h"
#include "core/random.h"
#include "sip/str_build.h"
#include "sip/text_lines.h"

namespace {

str slice(const str& text, size_t from, size_t to) {
    return text.substr(static_cast<int>(from), static_cast<int>(to - from));
}

// Word n (from 0) of the blank-separated words of v[from, to).
str word(const str& text, std::string_view v, size_t from, size_t to, int n) {
    size_t b, e;
    if (!word_bounds(v, from, to, n, ' ', b, e)) return str();
    return slice(text, b, e);
}

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The name of an attribute line ("a=name[:value]"), or false when the line
// is no attribute line.
bool attribute_name_is(const str& line, const str& name, str* value) {
    std::string_view v = line.view();
    if (v.size() < 3 || v[0] != 'a' || v[1] != '=') return false;
    size_t colon = v.find(':', 2);
    std::string_view n = colon == std::string_view::npos ? v.substr(2) : v.substr(2, colon - 2);
    if (n != name.view()) return false;
    if (value) *value = colon == std::string_view::npos ? str() : line.mid(static_cast<int>(colon + 1));
    return true;
}

str first_attribute(const std::vector<str>& lines, const str& name) {
    str value;
    for (const str& l : lines)
        if (attribute_name_is(l, name, &value)) return value;
    return str();
}

void new_session_values(sdp_session& s) {
    s.origin_user = "-";
    s.session_name = "-";
    s.timing = "0 0";
    s.session_id = str(random_int(), 1);
    s.session_version = s.session_id;
}

}  // namespace

bool is_sdp_direction(const str& line) {
    std::string_view v = line.view();
    return v == "a=sendrecv" || v == "a=sendonly" || v == "a=recvonly" || v == "a=inactive";
}

bool is_sdp_crypto(const str& line) {
    std::string_view v = line.view();
    size_t colon = v.find(':');
    return (colon == std::string_view::npos ? v : v.substr(0, colon)) == "a=crypto";
}

str sdp_media::get_attribute(const str& name) const { return first_attribute(lines, name); }

std::vector<str> sdp_media::get_attributes(const str& name) const {
    std::vector<str> out;
    str value;
    for (const str& l : lines)
        if (attribute_name_is(l, name, &value)) out.push_back(value);
    return out;
}

sdp_session::sdp_session() { new_session_values(*this); }

sdp_session::sdp_session(const str& text) { parse(text); }

void sdp_session::reset() {
    origin_address.clear();
    bandwidth.clear();
    connection_address.clear();
    attributes.clear();
    media.clear();
    role.clear();
    new_session_values(*this);
}

namespace {

str shared_text(const str& text) { return text.substr_shared(0, text.length()); }

std::vector<str> shared_texts(const std::vector<str>& texts) {
    std::vector<str> out;
    out.reserve(texts.size());
    for (const str& t : texts) out.push_back(shared_text(t));
    return out;
}

}  // namespace

// The copy names every field: a field added to either struct changes its
// size and stops the build here until it is copied too.
static_assert(sizeof(sdp_media) == 4 * sizeof(str) + 2 * sizeof(std::vector<str>));
static_assert(sizeof(sdp_session) == 9 * sizeof(str) + sizeof(std::vector<str>) + sizeof(std::vector<sdp_media>));

sdp_session sdp_session::shared_copy() const {
    sdp_session c{blank{}};
    c.origin_user = shared_text(origin_user);
    c.session_id = shared_text(session_id);
    c.session_version = shared_text(session_version);
    c.origin_address = shared_text(origin_address);
    c.timing = shared_text(timing);
    c.session_name = shared_text(session_name);
    c.bandwidth = shared_text(bandwidth);
    c.connection_address = shared_text(connection_address);
    c.attributes = shared_texts(attributes);
    c.media.reserve(media.size());
    for (const sdp_media& m : media)
        c.media.push_back(sdp_media{shared_text(m.type), shared_text(m.port), shared_text(m.protocol),
                                    shared_texts(m.formats), shared_texts(m.lines), shared_text(m.direction)});
    c.role = shared_text(role);
    return c;
}

void sdp_session::parse(const str& text) {
    // Fields are made while the lines are read through a view of the text:
    // the text's block must not be moved meanwhile (see pin_text).
    pin_text(text);
    std::string_view v = text.view();
    bool have_o = false, have_s = false, have_t = false, have_b = false, have_c = false;
    bool in_media = false, dropping = false;
    str session_direction;
    size_t pos = 0, b, e;
    while (next_line(v, pos, b, e)) {
        std::string_view line = v.substr(b, e - b);
        // The first line of each letter, anywhere in the body.
        if (line.size() >= 2 && line[1] == '=') {
            size_t value = b + 2;
            switch (ascii_lower(line[0])) {
                case 'o':
                    if (have_o) break;
                    have_o = true;
                    origin_user = word(text, v, value, e, 0);
                    session_id = word(text, v, value, e, 1);
                    session_version = word(text, v, value, e, 2);
                    origin_address = word(text, v, value, e, 5);
                    break;
                case 's':
                    if (!have_s) session_name = slice(text, value, e);
                    have_s = true;
                    break;
                case 't':
                    if (!have_t) timing = slice(text, value, e);
                    have_t = true;
                    break;
                case 'b':
                    if (!have_b) bandwidth = slice(text, value, e);
                    have_b = true;
                    break;
                case 'c':
                    if (!have_c) connection_address = word(text, v, value, e, 2);
                    have_c = true;
                    break;
                default:
                    break;
            }
        }
        if (starts_with(line, "m=")) {
            in_media = true;
            // Lines of descriptions beyond the bound go nowhere.
            dropping = media.size() >= sdp_max_media;
            if (dropping) continue;
            sdp_media m;
            m.type = word(text, v, b + 2, e, 0);
            m.port = word(text, v, b + 2, e, 1);
            m.protocol = word(text, v, b + 2, e, 2);
            size_t fb, fe;
            for (int w = 3; m.formats.size() < sdp_max_formats && word_bounds(v, b + 2, e, w, ' ', fb, fe); ++w)
                m.formats.push_back(slice(text, fb, fe));
            m.direction = session_direction;
            media.push_back(std::move(m));
            continue;
        }
        if (!in_media) {
            if (line.size() < 2 || line[0] != 'a' || line[1] != '=') continue;
            str l = slice(text, b, e);
            if (is_sdp_direction(l))
                session_direction = l;
            else if (attributes.size() < sdp_max_lines)
                attributes.push_back(l);
            continue;
        }
        if (dropping || line.size() < 2 || line[1] != '=') continue;
        sdp_media& m = media.back();
        str l = slice(text, b, e);
        if (is_sdp_direction(l))
            m.direction = l;
        else if (m.lines.size() < sdp_max_lines)
            m.lines.push_back(l);
    }
}

str sdp_session::print(bool with_crypto) const {
    str out;
    out.reserve(256);
    out += "v=0\r\no=";
    out += origin_user;
    out += ' ';
    out += session_id;
    out += ' ';
    out += session_version;
    out += " IN {x-pre-ipv} ";
    out += origin_address;
    out += "\r\ns=";
    out += session_name;
    out += "\r\nc=IN {x-pre-ipv} ";
    out += connection_address;
    out += "\r\n";
    if (!bandwidth.empty()) {
        out += "b=";
        out += bandwidth;
        out += "\r\n";
    }
    out += "t=";
    out += timing;
    out += "\r\n";
    for (const str& a : attributes) {
        out += a;
        out += "\r\n";
    }
    for (const sdp_media& m : media) {
        bool has_crypto = false;
        for (const str& l : m.lines)
            if (is_sdp_crypto(l)) has_crypto = true;
        out += "m=";
        out += m.type;
        out += ' ';
        out += m.port;
        out += ' ';
        // Secure profiles go out only with their keys; a refused stream
        // (port 0) keeps its profile and carries none.
        if (m.protocol == "RTP/SAVP" && !(with_crypto && has_crypto) && !(m.port == "0"))
            out += "RTP/AVP";
        else
            out += m.protocol;
        if (m.formats.empty()) out += " 0";
        for (const str& f : m.formats) {
            out += ' ';
            out += f;
        }
        out += "\r\n";
        for (const str& l : m.lines) {
            if (!with_crypto && is_sdp_crypto(l)) continue;
            out += l;
            out += "\r\n";
        }
    }
    return out;
}

bool sdp_session::equals(const sdp_session& other) const { return print(false) == other.print(false); }

bool sdp_session::is_empty() const { return media.empty() || media.front().formats.empty(); }

str sdp_session::audio_direction() const {
    for (const sdp_media& m : media)
        if (m.type == "audio") return m.direction.mid(2);
    return str("sendrecv");
}

void sdp_session::set_audio_direction(const str& direction) {
    for (sdp_media& m : media)
        if (m.type == "audio") m.direction = str("a=") + direction;
}

str sdp_session::get_attribute(const str& name) const { return first_attribute(attributes, name); }
