// Printing a SIP message as channel items (see sip_message.h).
//
// The server half never sends finished SIP text: each start and header line
// is one item, tagged so that the control half knows which lines may hold
// placeholders of the local address, port and transport ("{x-pre-adr}" and
// its siblings) that it fills in for the connection that finally carries
// the message; it also writes the Content-Length line from the body it ends
// up with.  The printer decides how each SDP body is written (from the
// session, or the call port's forwarded text) and chooses a multipart
// boundary.  Line breaks inside stored values are dropped on output, so no
// value can end its header line early and add lines of its own.
#include <cstring>
#include <string_view>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/decimal.h"
#include "core/mime.h"
#include "core/random.h"
#include "sip/sip_message.h"
#include "system/registry.h"

namespace {

sip_print_port_hooks port_hooks;

bool has_line_break(std::string_view v) {
    return !v.empty() && (memchr(v.data(), '\r', v.size()) || memchr(v.data(), '\n', v.size()));
}

// The value with every CR and LF left out.
void append_clean(str& out, const str& value) {
    std::string_view v = value.view();
    if (!has_line_break(v)) {
        out += value;
        return;
    }
    for (char c : v)
        if (c != '\r' && c != '\n') out += c;
}

// A header line "name: value": written straight into the run unless the
// name or value holds a line break to drop.
void header_item(msg_writer& w, int tag, std::string_view name, const str& value) {
    if (!has_line_break(name) && !has_line_break(value.view())) {
        w.text_pieces(tag, {name, ": ", value.view(), "\r\n"});
        return;
    }
    str line;
    append_clean(line, str(name.data(), static_cast<int>(name.size())));
    line += ": ";
    append_clean(line, value);
    line += "\r\n";
    w.text(tag, line);
}

// The decimal digits of the number, in the buffer's end.
std::string_view decimal_view(char (&buffer)[24], uint64_t value) {
    char* end = buffer + sizeof buffer;
    char* p = decimal_digits_before(end, value);
    return std::string_view(p, static_cast<size_t>(end - p));
}

bool compact_headers() { return srv_read_registry(setting_short_header).equals_nocase("true"); }

bool is_bundle_line(std::string_view line) {
    return line == "a=group:BUNDLE 0 1" || line == "a=group:BUNDLE audio video";
}

// True when a line of the SDP text (lines split at LF, a CR before it
// dropped) is exactly one of the two BUNDLE groupings.
bool has_bundle_line(const str& sdp) {
    std::string_view v = sdp.view();
    size_t b = 0;
    while (b <= v.size()) {
        size_t e = v.find('\n', b);
        if (e == std::string_view::npos) e = v.size();
        std::string_view line = v.substr(b, e - b);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_bundle_line(line)) return true;
        b = e + 1;
    }
    return false;
}

// The text of one SDP session of a body part.
str sdp_text(const sip_message& m, const sdp_session& session, const str& transport) {
    bool proxy_mode = false;
    str forward;
    if (port_hooks.sdp_source && port_hooks.sdp_source(m.port_index, proxy_mode, forward)) {
        if (port_hooks.set_video_payloads) port_hooks.set_video_payloads(m.port_index, video_payload_types(forward));
        if (proxy_mode || has_bundle_line(forward)) return forward;
    }
    // SDES keys leave only over TLS (secure WebSocket included): in clear
    // they would hand the call's media keys to anyone on the path.
    return session.print(transport == "tls");
}

// Whether a part holds the delimiter of the boundary, where a reader would
// cut it.
bool boundary_in_texts(const std::vector<sip_body_part>& parts, const str& boundary) {
    str delimiter = str("--") + boundary;
    for (const sip_body_part& p : parts) {
        if (p.head.find(delimiter) >= 0) return true;
        for (const str& t : p.texts)
            if (t.find(delimiter) >= 0) return true;
    }
    return false;
}

bool has_header(const sip_message& m, const char* name) {
    for (const str_pair& h : m.headers())
        if (h.name.equals_nocase(name)) return true;
    return false;
}

// A multipart body: every part after a delimiter line, each ended by the
// line end that belongs to the next delimiter.  Parts made here get their
// header lines from their fields; received parts keep theirs; a preamble
// stands before the first delimiter.
str multipart_body(const std::vector<sip_body_part>& parts, const str& boundary) {
    str body;
    for (const sip_body_part& p : parts) {
        switch (p.origin) {
            case body_part_origin::preamble:
                for (const str& t : p.texts) body += t;
                body += "\r\n";
                break;
            case body_part_origin::received:
                for (const str& t : p.texts) {
                    mime_part_start(body, boundary);
                    body += p.head;
                    body += t;
                    body += "\r\n";
                }
                break;
            case body_part_origin::made:
                mime_part_start(body, boundary);
                if (!p.content_disposition.empty())
                    mime_header_line(body, str("Content-Disposition"), p.content_disposition);
                if (!p.content_id.empty()) mime_header_line(body, str("Content-ID"), p.content_id);
                for (const str& t : p.texts) mime_part_body(body, p.content_type, t, false);
                break;
        }
    }
    mime_part_end(body, boundary);
    return body;
}

}  // namespace

sip_print_port_hooks& sip_print_port_hooks_to_install() { return port_hooks; }

std::set<int> video_payload_types(const str& sdp) {
    std::set<int> out;
    std::string_view v = sdp.view();
    size_t b = 0;
    while (b < v.size()) {
        size_t e = v.find('\n', b);
        if (e == std::string_view::npos) e = v.size();
        std::string_view line = v.substr(b, e - b);
        b = e + 1;
        if (!line.starts_with("m=")) continue;
        // Words split at blanks; a word also ends at a CR.
        std::vector<std::string_view> words;
        size_t i = 2;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            size_t w = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > w) words.push_back(line.substr(w, i - w));
        }
        if (words.size() <= 3 || words[0] != "video") continue;
        for (size_t k = 3; k < words.size(); ++k) {
            std::string_view word = words[k];
            size_t cr = word.find('\r');
            if (cr != std::string_view::npos) word = word.substr(0, cr);
            if (word.empty()) break;
            out.insert(str(word.data(), static_cast<int>(word.size())).to_int());
        }
    }
    return out;
}

str raw_sip_item(const str& text) { return msg_item(msg_tag::plain_line, text); }

str sip_message::print(const str& transport) { return print(transport, compact_headers()); }

str sip_message::print(const str& transport, bool compact) {
    msg_writer w(1024);

    if (is_request) {
        const str uri = request_uri.to_string();
        if (!has_line_break(uri.view())) {
            w.text_pieces(msg_tag::start_line, {method.view(), " ", uri.view(), " SIP/2.0\r\n"});
        } else {
            str start = method;
            start += ' ';
            append_clean(start, uri);
            start += " SIP/2.0\r\n";
            w.text(msg_tag::start_line, start);
        }
    } else {
        str start = str("SIP/2.0 %d ", format_arg_int(status));
        append_clean(start, reason);
        start += "\r\n";
        w.text(msg_tag::start_line, start);
    }

    for (const str& v : via()) header_item(w, msg_tag::filled_line, compact ? "v" : "Via", v);
    for (const name_addr& v : route()) header_item(w, msg_tag::filled_line, "Route", v.format());
    for (const name_addr& v : record_route()) header_item(w, msg_tag::filled_line, "Record-Route", v.format());
    for (const name_addr& v : path()) header_item(w, msg_tag::filled_line, "Path", v.format());
    header_item(w, msg_tag::plain_line, compact ? "f" : "From", from().format());
    header_item(w, msg_tag::plain_line, compact ? "t" : "To", to().format());
    header_item(w, msg_tag::plain_line, compact ? "i" : "Call-ID", call_id());
    char digits[24];
    const std::string_view number = decimal_view(digits, cseq());
    if (!has_line_break(cseq_method().view()))
        w.text_pieces(msg_tag::plain_line, {"CSeq: ", number, " ", cseq_method().view(), "\r\n"});
    else
        header_item(w, msg_tag::plain_line, "CSeq", str("%u %s", format_arg_uint(cseq()), format_arg_str(cseq_method())));
    if (is_request) header_item(w, msg_tag::plain_line, "Max-Forwards", str(max_forwards(), 1));
    for (const name_addr& v : contact()) header_item(w, msg_tag::filled_line, compact ? "m" : "Contact", v.format());
    for (const name_addr& v : history_info()) header_item(w, msg_tag::plain_line, "History-Info", v.format());
    for (const str_pair& h : headers()) header_item(w, msg_tag::filled_line, h.name.view(), h.value);
    if (!expires().empty()) header_item(w, msg_tag::plain_line, "Expires", expires());

    // SDP sessions become texts.
    std::vector<sip_body_part>& parts = bodies();
    for (sip_body_part& p : parts) {
        for (const sdp_session& s : p.sdp) {
            p.texts.push_back(sdp_text(*this, s, transport));
            p.content_type = "application/sdp";
        }
        p.sdp.clear();
    }

    str type, body;
    // One part read from a multipart body stays in one.
    bool multipart = parts.size() >= 2 || (parts.size() == 1 && parts[0].origin != body_part_origin::made);
    if (!multipart) {
        if (parts.size() == 1 && !parts[0].texts.empty()) {
            type = parts[0].content_type;
            body = parts[0].texts[0];
        }
    } else {
        // A received message already carries the header.
        if (!has_header(*this, "MIME-Version")) w.text(msg_tag::plain_line, str("MIME-Version: 1.0\r\n"));
        // A received body keeps its boundary and its content type.
        str received = multipart_boundary(content_type());
        if (boundary.empty() && !received.empty()) boundary = received;
        while (boundary.empty() || boundary_in_texts(parts, boundary)) boundary = mime_boundary();
        type = boundary == received ? content_type() : str("multipart/mixed; boundary=%s", format_arg_str(boundary));
        body = multipart_body(parts, boundary);
    }
    if (!type.empty()) header_item(w, msg_tag::plain_line, compact ? "c" : "Content-Type", type);
    w.text(msg_tag::length_name, str(compact ? "l" : "Content-Length"));
    w.text(msg_tag::body, body);
    w.text(msg_tag::cseq_method, cseq_method());
    return w.take();
}
