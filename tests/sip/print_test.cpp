// SIP message printing: item order and tags, compact forms, bodies and SDP
// choices, multipart, and round trips through the parser.
#include <gtest/gtest.h>

#include "core/format.h"
#include "print_util.h"
#include "test_util.h"

namespace {

// Builds the request that most tests here start from: an INVITE with two Via values, one route,
// one contact, CSeq 3, an untagged To and no body. It returns a fresh message each time, so a test
// may change its own without touching another's. The expected texts and counts below depend on
// these values, for example the two Vias that the line break test counts.
sip_message sample_request() {
    sip_message m = sip_message::request(sip_invite_str, name_addr(str("\"A\" <sip:a@pbx>;tag=1")),
                                         name_addr(str("<sip:b@pbx>")), str("call-1@pbx"), str());
    m.request_uri.assign(str("sip:b@192.0.2.5:5060"));
    m.set_cseq(3);
    // The words in braces are placeholders that printing must pass through untouched; the first
    // test expects them letter for letter in both the Via and the Contact line.
    m.via().push_back(str("SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bK1"));
    m.via().push_back(str("SIP/2.0/UDP 192.0.2.9;branch=z9hG4bK0"));
    m.set_routes({str("<sip:proxy;lr>")});
    m.contact().push_back(name_addr(str("<sip:a@{x-pre-adr}:{x-pre-port}>")));
    return m;
}

// The later tests search for long names such as "Contact:" and "Content-Type:", so they need
// compact mode to be off when they run.
TEST(print, item_order_in_compact_mode) {
    set_server_setting("short_header", "TRUE");
    sip_message m = sample_request();
    auto items = printed_items(m.print(str("udp")));
    // Via, Route and Contact lines carry tag 61 whether or not the value holds a placeholder: the
    // second Via has none and is still 61. Route, CSeq and Max-Forwards keep their full names in
    // compact mode. The length line is not finished here: its item is only the name "l", and
    // join_items adds the number from the body's length, giving "l: 0" for this empty body.
    std::vector<std::pair<int, std::string>> expect = {
        {54, "INVITE sip:b@192.0.2.5:5060 SIP/2.0\r\n"},
        {61, "v: SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch=z9hG4bK1\r\n"},
        {61, "v: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bK0\r\n"},
        {61, "Route: <sip:proxy;lr>\r\n"},
        {59, "f: \"A\" <sip:a@pbx>;tag=1\r\n"},
        {59, "t: <sip:b@pbx>\r\n"},
        {59, "i: call-1@pbx\r\n"},
        {59, "CSeq: 3 INVITE\r\n"},
        {59, "Max-Forwards: 70\r\n"},
        {61, "m: <sip:a@{x-pre-adr}:{x-pre-port}>\r\n"},
        {60, "l"},
        {15, ""},
        {88, "INVITE"},
    };
    // Compares the whole list, so an extra, missing or moved item fails as well as a wrong text.
    EXPECT_EQ(items, expect);
}

TEST(print, compact_mode_only_for_true) {
    set_server_setting("short_header", "yes");
    sip_message m = sample_request();
    std::string text(join_items(m.print(str("udp"))).view());
    // The leading line break ties the match to the start of a header line, so a "Via: " inside
    // some value would not count.
    EXPECT_NE(text.find("\r\nVia: "), std::string::npos);
    EXPECT_NE(text.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
}

TEST(print, response_has_no_max_forwards) {
    sip_message q = sample_request();
    sip_message r = sip_message::response(200, str("OK"), q);
    // Sets a value on purpose: the missing line then shows that printing leaves Max-Forwards out
    // of a response, not merely that there was nothing to print.
    r.set_max_forwards(12);
    std::string text(join_items(r.print(str("udp"))).view());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(text.rfind("SIP/2.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(text.find("Max-Forwards"), std::string::npos);
    // With an empty reason the space after the status code must stay: "SIP/2.0 200 " and then the
    // line break.
    sip_message empty = sip_message::response(200, str(), q);
    EXPECT_EQ(std::string(join_items(empty.print(str("udp"))).view()).rfind("SIP/2.0 200 \r\n", 0), 0u);
}

// The expected order is Contact, History-Info, headers added by name, then Expires. The positions
// are compared within one joined text, so the test doesn't depend on what else is printed between
// them.
TEST(print, free_headers_and_expires_positions) {
    sip_message m = sample_request();
    m.history_info().push_back(name_addr(str("<sip:h>;index=1")));
    m.add_header(str("Supported"), str(), str("timer"));
    m.set_expires(str("60"));
    std::string text(join_items(m.print(str("udp"))).view());
    size_t contact = text.find("Contact:"), history = text.find("History-Info:"),
           supported = text.find("Supported: timer\r\n"), expires = text.find("Expires: 60\r\n");
    ASSERT_NE(supported, std::string::npos);
    EXPECT_LT(contact, history);
    EXPECT_LT(history, supported);
    EXPECT_LT(supported, expires);
}

TEST(print, single_body_part) {
    sip_message m = sample_request();
    sip_body_part p(str("<presence/>"), str("application/pidf+xml"));
    // The content id is given but must not be printed: a lone part becomes the message body
    // itself, with only its type moving up into the message's headers.
    p.content_id = "<x@y>";
    m.bodies().push_back(p);
    std::string text(join_items(m.print(str("udp"))).view());
    EXPECT_NE(text.find("Content-Type: application/pidf+xml\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Content-ID"), std::string::npos);
    // "<presence/>" is 11 bytes long, and the blank line must be followed directly by the body.
    EXPECT_NE(text.find("Content-Length: 11\r\n\r\n<presence/>"), std::string::npos);
}

// One audio stream with the secure profile RTP/SAVP and a key line. Tests use it to see whether
// the key is printed, and the multipart test also reads back its port 4000.
const char* const crypto_sdp =
    "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 h\r\nt=0 0\r\nm=audio 4000 RTP/SAVP 0\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:key\r\n";

// Key line and profile must go together. Over udp both vanish, since RTP/SAVP without a key would
// offer a stream the other side can't set up; over tls both stay. Comparing "found" with "is tls"
// checks both directions in one line.
TEST(print, crypto_only_over_tls) {
    for (const char* transport : {"udp", "tls"}) {
        sip_message m = sample_request();
        m.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
        std::string text(join_items(m.print(str(transport))).view());
        bool tls = std::string(transport) == "tls";
        EXPECT_EQ(text.find("a=crypto") != std::string::npos, tls) << transport;
        EXPECT_EQ(text.find("RTP/SAVP") != std::string::npos, tls) << transport;
        EXPECT_NE(text.find("Content-Type: application/sdp\r\n"), std::string::npos);
    }
    // Responses as well: an answer's key is as secret as an offer's.
    for (const char* transport : {"udp", "tcp", "tls"}) {
        sip_message r = sip_message::response(200, str("OK"), sample_request());
        r.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
        // The find of str gives -1 when nothing matches, unlike std::string with its npos, so 0 or
        // more means found.
        EXPECT_EQ(join_items(r.print(str(transport))).find(str("a=crypto")) >= 0, std::string(transport) == "tls")
            << transport;
    }
}

// What the fake hooks read and write for one call port: the first two fields go to the printer,
// and video takes the payload types the printer reports back.
struct fake_port {
    bool proxy_mode = false;
    str forward;
    std::set<int> video;
};
// Global because the hooks are free functions that get only an index. Each case assigns the whole
// struct, which also empties video, so a check never sees payload types left by an earlier print.
fake_port port_7;

// For any index but 7 it returns false and leaves both outputs as they were.
bool fake_source(int32_t index, bool& proxy_mode, str& forward) {
    if (index != 7) return false;
    proxy_mode = port_7.proxy_mode;
    forward = port_7.forward;
    return true;
}
void fake_video(int32_t index, const std::set<int>& payloads) {
    if (index == 7) port_7.video = payloads;
}

TEST(print, call_port_decides_forwarded_sdp) {
    // The hooks stay installed for every later print in the process until they are replaced, which
    // is why the test ends by setting them back to empty.
    sip_print_port_hooks_to_install() = {fake_source, fake_video};
    str forwarded("v=0\r\nm=audio 1 RTP/AVP 0\r\nm=video 2 RTP/AVP 96 97\r\n");
    port_7 = {true, forwarded, {}};
    sip_message m = sample_request();
    m.port_index = 7;
    m.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
    str text = join_items(m.print(str("udp")));
    // In proxy mode the port's text is sent in place of the message's own SDP, and the video
    // formats of that text, 96 and 97, are handed to the second hook.
    EXPECT_NE(text.find(forwarded), -1);
    EXPECT_EQ(port_7.video, (std::set<int>{96, 97}));

    // Not in proxy mode: the forwarded text only when it is bundled.
    port_7 = {false, forwarded, {}};
    sip_message n = sample_request();
    n.port_index = 7;
    n.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
    EXPECT_EQ(join_items(n.print(str("udp"))).find(forwarded), -1);

    // The BUNDLE group line makes the forwarded text win even without proxy mode. Its lines end in
    // a bare newline, and it must still be found byte for byte.
    port_7 = {false, str("v=0\na=group:BUNDLE audio video\nm=video 1 RTP/AVP 99\n"), {}};
    sip_message b = sample_request();
    b.port_index = 7;
    b.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
    EXPECT_NE(join_items(b.print(str("udp"))).find(port_7.forward), -1);
    EXPECT_EQ(port_7.video, std::set<int>{99});
    sip_print_port_hooks_to_install() = {};
}

// Only video lines count: the audio format 0 is left out, a space before the line break adds
// nothing, and a video line with no formats gives none. Both kinds of line end are accepted.
TEST(print, video_payload_types) {
    EXPECT_EQ(video_payload_types(str("m=video 1 RTP/AVP 96 97 \r\nm=audio 2 RTP/AVP 0\r\nm=video 3 RTP/AVP\n")),
              (std::set<int>{96, 97}));
    EXPECT_TRUE(video_payload_types(str("")).empty());
}

TEST(print, multipart_bodies) {
    sip_message m = sample_request();
    m.bodies().push_back(sip_body_part::from_sdp(sdp_session(str(crypto_sdp))));
    sip_body_part isup(str("line\r\n.x\r\nend"), str("application/isup"));
    isup.content_disposition = "signal;handling=optional";
    m.bodies().push_back(isup);
    str first = join_items(m.print(str("udp")));
    // The boundary is read after printing because print makes it and stores it in the message:
    // "b-" and 26 more characters. Keeping it there is what lets the second print below give the
    // same text.
    ASSERT_EQ(m.boundary.length(), 28);
    EXPECT_TRUE(m.boundary.view().starts_with("b-"));
    std::string text(first.view());
    EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: multipart/mixed; boundary=" + std::string(m.boundary.view())),
              std::string::npos);
    // The first blank line ends the message headers, so the body starts four bytes after its
    // position; the parts' own blank lines come later.
    std::string body = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.rfind("--" + std::string(m.boundary.view()) + "\r\n", 0), 0u);
    EXPECT_TRUE(body.ends_with("--" + std::string(m.boundary.view()) + "--\r\n"));
    // Parts are no SMTP text: no dot-stuffing, the bytes as they are.
    EXPECT_NE(body.find("\r\n\r\nline\r\n.x\r\nend\r\n--"), std::string::npos) << body;
    EXPECT_NE(body.find("Content-Disposition: signal;handling=optional\r\n"), std::string::npos);
    // Printed again: the same boundary and texts.
    EXPECT_EQ(join_items(m.print(str("udp"))), first);

    // And read back.
    sip_message back = sip_message::parse_text(first);
    ASSERT_EQ(back.bodies().size(), 2u);
    ASSERT_EQ(back.bodies()[0].sdp.size(), 1u);
    EXPECT_EQ(back.bodies()[0].sdp[0].media[0].port, "4000");
    EXPECT_EQ(back.bodies()[1].content_type, "application/isup");
}

// A received multipart body prints back as it came: boundary, content
// type, the parts' header lines and bytes, one MIME-Version; and stays so
// round after round.  A boundary that no delimiter uses leaves the body one
// opaque part, kept whole.
TEST(print, received_multipart_bodies_print_back_unchanged) {
    // The first body mixes header case, control bytes, a part that ends in its own line break and
    // a part without headers; the second has a single part that must keep its multipart wrapping.
    // None holds a zero byte, which strlen below needs in order to measure them.
    const char* bodies[] = {
        "--unique\r\nContent-Type: text/plain\r\nContent-ID: <a@h>\r\n\r\n.dot\r\nline\r\n\r\n"
        "--unique\r\ncontent-type: application/isup;version=itu-t92+\r\n\r\n\x01\x02.\r\n"
        "--unique\r\n\r\nno header lines\r\n--unique--\r\n",
        "--unique\r\nContent-Type: text/plain\r\n\r\nonly part\r\n--unique--\r\n",
        "no delimiter of that boundary\r\n--other\r\n",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        str text = str("MESSAGE sip:b@h SIP/2.0\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/related;type=\"text/plain\";boundary=\"unique\"\r\nContent-Length: ") +
                   str(static_cast<int>(strlen(body)), 1) + "\r\n\r\n" + body;
        sip_message m = sip_message::parse_text(text);
        std::string printed(join_items(m.print(str("udp"))).view());
        EXPECT_EQ(printed.substr(printed.find("\r\n\r\n") + 4), body);
        EXPECT_NE(printed.find("Content-Type: multipart/related;type=\"text/plain\";boundary=\"unique\"\r\n"),
                  std::string::npos);
        size_t version = printed.find("MIME-Version: 1.0\r\n");
        EXPECT_NE(version, std::string::npos);
        // Starting one character past the first match finds a second MIME-Version line if the
        // received one was kept and another added.
        EXPECT_EQ(printed.find("MIME-Version", version + 1), std::string::npos);
        // Every round parses the first printed text; as each result must equal that text, this
        // amounts to feeding the output back in.
        for (int round = 0; round < 3; ++round) {
            sip_message again = sip_message::parse_text(str(printed.c_str()));
            EXPECT_EQ(std::string(join_items(again.print(str("udp"))).view()), printed) << round;
        }
    }
}

// Breaks are removed, not replaced by a space: "1\n2" reads back as "12", and the name
// "X-A\r\nX-B" as "X-AX-B". The Via count must stay at the sample's two; a third would mean that
// the Call-ID had opened a line of its own.
TEST(print, line_breaks_in_values_never_start_new_lines) {
    sip_message m = sample_request();
    m.set_call_id(str("x\r\nVia: SIP/2.0/UDP evil"));
    m.add_header(str("X-A\r\nX-B"), str(), str("1\n2"));
    m.reason = "r";
    sip_message back = sip_message::parse_text(join_items(m.print(str("udp"))));
    EXPECT_EQ(back.via().size(), 2u);
    EXPECT_EQ(back.call_id(), "xVia: SIP/2.0/UDP evil");
    EXPECT_EQ(back.get_header(str("X-AX-B"), str()), "12");
}

// The bytes become exactly one item, with the same tag as the CSeq line in the first test, and
// with no start line, length or body items around it.
TEST(print, raw_item) {
    auto items = printed_items(raw_sip_item(str("\r\n\r\n")));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, 59);
    EXPECT_EQ(items[0].second, "\r\n\r\n");
}

// A printed message read again gives equal fields (the printer orders the
// headers its own way, so the text differs).
TEST(print, round_trip_through_the_parser) {
    // The input uses forms that need care: two Via values on one line, escaped quotes in a display
    // name, a quoted parameter with a space, a To without angle brackets, and free headers
    // scattered among known ones.
    str text = crlf_lines({"INVITE sip:bob@example.com;transport=tcp SIP/2.0",
                           "Via: SIP/2.0/TCP a.example.com;branch=z9hG4bK1, SIP/2.0/UDP b;branch=z9hG4bK2",
                           "X-First: 1", "From: \"Al \\\"Q\\\"\" <sip:al@example.com>;tag=99;x=\"a b\"",
                           "To: sip:bob@example.com", "Call-ID: rt@example.com", "CSeq: 41 INVITE",
                           "Contact: <sip:al@10.0.0.1:5070;ob>;expires=60;+sip.instance=\"<urn:uuid:1>\"",
                           "Record-Route: <sip:p1;lr>, <sip:p2;lr>", "Max-Forwards: 69", "Expires: 120", "X-Second: 2",
                           "Content-Type: application/sdp", "Content-Length: 59", "",
                           "v=0\r\no=- 5 5 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 0 8"});
    sip_message a = sip_message::parse_text(text);
    // Printing may write to the message, as it does with the multipart boundary, so a copy is
    // printed and the original stays as parsed for the comparisons.
    sip_message copy = a;
    sip_message b = sip_message::parse_text(join_items(copy.print(str("udp"))));
    EXPECT_EQ(b.method, a.method);
    EXPECT_TRUE(b.request_uri.equals(a.request_uri));
    EXPECT_EQ(b.via(), a.via());
    EXPECT_EQ(b.from().display_name(), a.from().display_name());
    EXPECT_EQ(b.from().tag(), "99");
    // The value comes back without its quotes, so the printer must have put them around the space
    // again.
    EXPECT_EQ(b.from().get_parameter(str("x")), "a b");
    EXPECT_TRUE(b.to().uri().equals(a.to().uri()));
    EXPECT_EQ(b.call_id(), a.call_id());
    EXPECT_EQ(b.cseq(), a.cseq());
    EXPECT_EQ(b.cseq_method(), a.cseq_method());
    EXPECT_EQ(b.max_forwards(), 69);
    EXPECT_EQ(b.expires(), "120");
    ASSERT_EQ(b.contact().size(), 1u);
    EXPECT_EQ(b.contact()[0].get_parameter(str("+sip.instance")), "<urn:uuid:1>");
    EXPECT_TRUE(b.contact()[0].uri().equals(a.contact()[0].uri()));
    EXPECT_EQ(b.record_route().size(), 2u);
    // Only headers without a field of their own land in this list, and they keep their order
    // although other headers stood between them.
    ASSERT_EQ(b.headers().size(), 2u);
    EXPECT_EQ(b.headers()[0].name, "X-First");
    EXPECT_EQ(b.headers()[1].name, "X-Second");
    ASSERT_EQ(b.bodies().size(), 1u);
    ASSERT_EQ(b.bodies()[0].sdp.size(), 1u);
    // The SDP has no key line and uses plain RTP/AVP, so printing for udp has nothing to strip and
    // the sessions must be equal.
    EXPECT_TRUE(b.bodies()[0].sdp[0].equals(a.bodies()[0].sdp[0]));
}

}  // namespace
