// SDP for the browser: the line-by-line rewrite of browser_sdp.h.
#include "web/browser_clients/browser_sdp.h"

#include "core/format.h"

namespace {

constexpr const char* browser_profile = "UDP/TLS/RTP/SAVPF";
constexpr const char* browser_audio_formats = "0 8 9 18 101";

// One SDP line taken apart: type before the first '=', value after it up to
// a further '=', and for "a" lines the attribute name (value up to ':').
struct sdp_line {
    str text;
    str type;
    str value;
    str attribute;
};

// "a=rtpmap:0 PCMU/8000" gives type "a", value "rtpmap:0 PCMU/8000" and attribute "rtpmap". A line
// without '=' becomes all type.
sdp_line parse_line(const str& text) {
    sdp_line l;
    l.text = text;
    int equals = text.find_char('=');
    if (equals < 0) {
        l.type = text;
        return l;
    }
    l.type = text.left(equals);
    l.value = text.mid(equals + 1);
    // "a=fmtp:18 annexb=no" keeps only "fmtp:18 annexb" as its value. The output is built from the
    // whole text, so the cut affects comparisons alone.
    if (int further = l.value.find_char('='); further >= 0) l.value = l.value.left(further);
    if (l.type == "a") {
        int colon = l.value.find_char(':');
        l.attribute = colon < 0 ? l.value : l.value.left(colon);
    }
    return l;
}

// The lines of a body: a line ends at CR, LF or CR LF; the last needs no end.
template <typename F>
void for_each_line(const str& body, F&& visit) {
    int start = 0;
    int n = body.length();
    for (int i = 0; i < n; ++i) {
        int c = body.at(i);
        if (c != '\r' && c != '\n') continue;
        visit(body.substr(start, i - start));
        // Skips the LF of a CR LF, which would otherwise be visited as an empty line.
        if (c == '\r' && body.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < n) visit(body.mid(start));
}

// The whole value must match: "group:BUNDLE audio" does not count as a BUNDLE here.
bool is_bundle_group(const sdp_line& l) {
    return l.type == "a" && (l.value == "group:BUNDLE 0 1" || l.value == "group:BUNDLE audio video");
}

bool is_browser_audio_payload(const str& type) {
    return type == "0" || type == "8" || type == "9" || type == "18" || type == "101";
}

// An offer leaves the DTLS role to the browser; an answer takes the active one, so that the
// handshake is started from this side.
const char* setup_line(browser_sdp_kind kind) {
    return kind == browser_sdp_kind::offer ? "a=setup:actpass\r\n" : "a=setup:active\r\n";
}

// State of one pass over a body. It holds references to the caller's texts and so must not outlive
// the call. Once `out.bundle` is set it stays set and decides how the lines after it are treated.
struct rewrite {
    browser_sdp_kind kind;
    const str& ufrag;
    const str& password;
    const str& fingerprint;
    browser_sdp out;
    // True from the start, so lines ahead of the first m= line follow the audio rules.
    bool audio_section = true;

    str m_line(const str& media, const str& port, const str& formats) const {
        return str("%s=%s %s %s %s", format_arg_cstr("m"), format_arg_str(media), format_arg_str(port),
                   format_arg_cstr(browser_profile), format_arg_str(formats));
    }

    // The m= line as it goes on, and the section that follows it.
    str rewrite_m_line(const sdp_line& l) {
        str media = l.value.field(0, ' ');
        str port = l.value.field(1, ' ');
        // The third field, the sender's profile, is left out and replaced: "audio 4000 RTP/AVP 0
        // 8" becomes "m=audio 4000 UDP/TLS/RTP/SAVPF 0 8".
        str own_formats = l.value.from_field(3, ' ');
        if (!out.bundle) return m_line(media, port, own_formats);
        if (media == "audio") {
            audio_section = true;
            // The sender's formats give way to the fixed list, which has to agree with
            // is_browser_audio_payload: that function decides which rtpmap lines stay.
            return m_line(media, port, str(browser_audio_formats));
        }
        if (kind == browser_sdp_kind::offer) {
            audio_section = false;
            return m_line(media, port, own_formats);
        }
        if (media == "video") audio_section = false;
        // In an answer, media other than audio keep their line unchanged, profile included.
        return l.text;
    }

    // The sender's ICE, fingerprint and setup lines are replaced where they stand; one that is
    // absent is not added. Audio fmtp and rtcp-fb lines and all crypto lines are dropped, while a
    // video section keeps its codec lines.
    void bundle_line(const sdp_line& l, const str& text) {
        const str& a = l.type == "a" ? l.attribute : str();
        if (a == "ice-ufrag") {
            out.sdp += str("a=ice-ufrag:%s\r\n", format_arg_str(ufrag));
        } else if (a == "ice-pwd") {
            out.sdp += str("a=ice-pwd:%s\r\n", format_arg_str(password));
        } else if (a == "fingerprint") {
            out.sdp += str("a=fingerprint:sha-256 %s\r\n", format_arg_str(fingerprint));
        } else if (a == "setup") {
            out.sdp += setup_line(kind);
        } else if (audio_section && a == "rtpmap") {
            // From "rtpmap:101 telephone-event/8000" the payload type 101 is taken and the line
            // stays; type 96 would be dropped, being absent from the rewritten m= line.
            if (is_browser_audio_payload(l.value.mid(l.value.find_char(':') + 1).field(0, ' '))) out.sdp += text + "\r\n";
        } else if (audio_section && (a == "fmtp" || a == "rtcp-fb")) {
        } else if (a == "crypto") {
        } else {
            out.sdp += text + "\r\n";
        }
    }

    // A body without BUNDLE has its group, setup, ICE and fingerprint lines inserted just before
    // the sendrecv line.
    void plain_line(const sdp_line& l, const str& text) {
        if (l.value == "sendrecv") {
            out.sdp += "a=group:BUNDLE audio\r\n";
            out.sdp += setup_line(kind);
            out.sdp += "a=rtcp-mux\r\n";
            out.sdp += str("a=ice-ufrag:%s\r\n", format_arg_str(ufrag));
            out.sdp += str("a=ice-pwd:%s\r\n", format_arg_str(password));
            out.sdp += str("a=fingerprint:sha-256 %s\r\n", format_arg_str(fingerprint));
            out.sdp += text + "\r\n";
        } else if (l.value.left(7) == "rtcp-xr" || (l.type == "a" && l.attribute == "crypto")) {
        } else {
            out.sdp += text + "\r\n";
        }
    }

    void line(const str& raw) {
        sdp_line l = parse_line(raw);
        // Checked before the line is handled. The group line stands ahead of the m= lines in an
        // SDP, so these are already rewritten by the BUNDLE rules.
        if (is_bundle_group(l)) out.bundle = true;
        str text = raw;
        if (l.type == "c") out.media_address = l.value.field(2, ' ');
        if (l.type == "m") {
            out.media_port = l.value.field(1, ' ');
            text = rewrite_m_line(l);
        }
        if (out.bundle) bundle_line(l, text);
        else plain_line(l, text);
    }
};

}  // namespace

browser_sdp rewrite_sdp_for_browser(const str& message, browser_sdp_kind kind, const str& ice_ufrag,
                                    const str& ice_password, const str& fingerprint) {
    rewrite r{kind, ice_ufrag, ice_password, fingerprint, {}, true};
    int head_end = message.find(str("\r\n\r\n"));
    // Without the empty line that ends the head there is no body, and the caller sees an empty
    // `sdp`.
    if (head_end < 0) return r.out;
    for_each_line(message.mid(head_end + 4), [&r](const str& line) { r.line(line); });
    return r.out;
}
