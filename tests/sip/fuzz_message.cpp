// Fuzz target for the SIP message parser and printer.  Beyond not crashing:
// the top Via read without the list equals the list's first value; every
// field and body can be read; a printed message, read again, gives
// the same identifying fields; and the printed text, multipart bodies
// included, is a fixed point from the second round on (the first may
// normalise malformed values).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "sip/sip_message.h"

namespace {

// The final text the control half makes of the printed items.
str joined(const str& run) {
    str out, length_name, body;
    msg_fields f(run);
    for (int i = 0; i < f.size(); ++i) {
        int tag = f.tag_at(i);
        if (tag == msg_tag::start_line || tag == msg_tag::filled_line || tag == msg_tag::plain_line)
            out += f.payload_at(i);
        if (tag == msg_tag::length_name) length_name = f.payload_at(i);
        if (tag == msg_tag::body) body = f.payload_at(i);
    }
    out += str("%s: %d\r\n\r\n", format_arg_str(length_name), format_arg_int(body.length()));
    out += body;
    return out;
}

void read_all(const sip_message& m) {
    (void)m.request_uri.get_user();
    (void)m.request_uri.host_port();
    (void)m.request_uri.get_parameter(str("transport"));
    (void)m.request_uri.equals(m.request_uri);
    for (const name_addr* v : {&m.from(), &m.to()}) {
        (void)v->display_name();
        (void)v->uri().get_password();
        (void)v->get_parameter(str("expires"));
        (void)v->format();
        (void)v->to_string();
    }
    for (const auto* list : {&m.contact(), &m.route(), &m.record_route(), &m.path(), &m.history_info()})
        for (const name_addr& v : *list) {
            (void)v.uri().parameters().size();
            (void)v.format();
        }
    (void)m.get_header_values(str("Allow"), str(), true, ',');
    (void)m.header_text(str("CSeq"));
    (void)m.get_header(str("Supported"), str("k"));
    for (const sip_body_part& b : m.bodies())
        for (const sdp_session& s : b.sdp) {
            (void)s.print(true);
            (void)s.audio_direction();
        }
}

bool is_token_word(const str& w) { return !w.empty() && w.is_token(); }

// The SDP printer writes the origin and connection fields and each m= line
// as words; a session without all of them is not read back the same.
bool sdp_has_all_words(const sip_message& m) {
    for (const sip_body_part& b : m.bodies())
        for (const sdp_session& s : b.sdp) {
            for (const str* w :
                 {&s.origin_user, &s.session_id, &s.session_version, &s.origin_address, &s.connection_address})
                if (w->empty()) return false;
            for (const sdp_media& d : s.media)
                if (d.type.empty() || d.port.empty() || d.protocol.empty()) return false;
        }
    return true;
}

// Free headers without MIME-Version, which the printer adds to a multipart
// body.
size_t free_headers(const sip_message& m) {
    size_t n = 0;
    for (const str_pair& h : m.headers())
        if (!h.name.equals_nocase("MIME-Version")) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    sip_message m = sip_message::parse_text(text);
    // The top Via the line pass recorded is the first value of the built
    // list, cut the same way.
    // Call-ID, CSeq and a free header read as views of the text equal what
    // the built fields give.
    std::string views[4] = {std::string(m.call_id_view()), std::string(m.cseq_method_view()),
                            std::string(m.header_view("Event", "o")), std::string(m.header_view("Subject", "s"))};
    uint32_t number = m.cseq();
    if (views[0] != m.call_id().view() || views[1] != m.cseq_method().view() || number != m.cseq() ||
        views[2] != m.get_header(str("Event"), str("o")).view())
        abort();
    (void)m.headers();
    if (views[3] != m.header_view("Subject", "s")) abort();
    sip_via_view recorded = m.top_via();
    std::string top[5] = {std::string(recorded.value), std::string(recorded.protocol), std::string(recorded.sent_by),
                          std::string(recorded.parameters), std::string(recorded.branch)};
    (void)m.via();
    sip_via_view built = m.top_via();
    if (top[0] != built.value || top[1] != built.protocol || top[2] != built.sent_by || top[3] != built.parameters ||
        top[4] != built.branch || m.via().empty() != top[0].empty())
        abort();
    read_all(m);

    sip_message copy = m;
    str first = joined(copy.print(str("udp")));
    sip_message back = sip_message::parse_text(first);
    read_all(back);
    // A start line the printer can write back: a token method, a response
    // status of three digits, a request URI without blanks.
    bool sane = m.is_request ? is_token_word(m.method) &&
                                   m.request_uri.to_string().view().find_first_of(" \t") == std::string_view::npos &&
                                   !m.request_uri.is_empty()
                             : m.status >= 100 && m.status <= 999;
    if (!sane) return 0;
    // A message cut at the header line limit does not round-trip: the lines
    // the printer adds (Max-Forwards, Content-Length) push its last free
    // header past the limit when it is read back.
    if (m.malformation() == sip_malformation::too_many_lines) return 0;
    // A CSeq method is the second blank-separated word and may end in a tab,
    // which the trimming of a header value drops when it is read back.
    bool method_words = m.cseq_method().is_token();
    if (!(back.call_id() == m.call_id()) || back.cseq() != m.cseq() ||
        (method_words && !(back.cseq_method() == m.cseq_method())) || back.via().size() != m.via().size() ||
        !(back.from().tag() == m.from().tag()) || !(back.to().tag() == m.to().tag()) ||
        back.contact().size() != m.contact().size() || free_headers(back) != free_headers(m))
        abort();
    // Malformed values (an unclosed quote, say) are normalised by the first
    // round; from the second round on the text stays the same.
    if (sdp_has_all_words(m)) {
        sip_message again = back;
        str second = joined(again.print(str("udp")));
        sip_message third = sip_message::parse_text(second);
        if (!(joined(third.print(str("udp"))) == second)) abort();
    }
    return 0;
}
