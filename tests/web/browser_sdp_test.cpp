// The SDP rewrite for browser clients: offers and answers with and without
// a BUNDLE group, held bodies, the codec filter of a BUNDLE audio section,
// SDES crypto lines, the media address and port, and bodies without lines.
#include "web/browser_clients/browser_sdp.h"

#include <gtest/gtest.h>

#include <iterator>

#include "core/format.h"

namespace {

// The blank line that closes the headers is part of this text, so a body can be appended directly.
// The "no end of headers" case spells out its own message because it needs that blank line to be
// absent, and it then expects an empty body.
constexpr const char* head = "SIP/2.0 200 Ok\r\nCall-ID: a\r\nContent-Type: application/sdp\r\n\r\n";
// These three values are repeated as literals in inserted() and bundle_out(), so a change here has
// to be made in both places as well.
const str ufrag("u1u2u3u4u5u6u7u8");
const str password("p1x3g3p5u4a1k2h5i6y8cJoZ");
const str fingerprint("AB:CD:01");

// The set a body without BUNDLE gains before "a=sendrecv".
str inserted(const char* setup) {
    // Only the setup role varies: "actpass" in the offer cases, "active" in the answer cases. The
    // comparison is on the whole text, so the order of these lines is part of what is checked.
    return str("a=group:BUNDLE audio\r\na=setup:%s\r\na=rtcp-mux\r\na=ice-ufrag:u1u2u3u4u5u6u7u8\r\n"
               "a=ice-pwd:p1x3g3p5u4a1k2h5i6y8cJoZ\r\na=fingerprint:sha-256 AB:CD:01\r\n",
               format_arg_cstr(setup));
}

// An empty address or port means the body had no usable c= or m= line to take it from. The bundle
// flag is the expected mode of the rewrite, not merely whether some group line occurs in the body.
struct sdp_case {
    const char* name;
    str message;
    browser_sdp_kind kind;
    str sdp;
    bool bundle;
    const char* address;
    const char* port;
};

// Stops short of a direction attribute so that each case can append its own. That last line
// decides whether the ICE and DTLS set is added: sendrecv gains it, sendonly and inactive do not.
const str plain_body(
    "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=rtcp-xr:rcvr-rtt=all\r\na=ptime:20\r\n");
// Differs from plain_body in two places: the profile on the m= line and the missing rtcp-xr line.
// Format 18 and its fmtp line survive here because the codec filter applies only in BUNDLE mode.
const str plain_out(
    "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
    "m=audio 40000 UDP/TLS/RTP/SAVPF 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:18 G729/8000\r\n"
    "a=fmtp:18 annexb=no\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n");

// A browser-style BUNDLE body: audio with Opus and PCMU, then video.
const str bundle_body(
    "v=0\r\no=- 7 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0 101\r\nc=IN IP4 198.51.100.7\r\na=ice-ufrag:theirs\r\na=ice-pwd:theirpassword\r\n"
    "a=fingerprint:sha-256 00:11\r\na=setup:active\r\na=mid:0\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\na=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:x\r\n"
    "a=sendrecv\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 198.51.100.8\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 nack\r\na=fmtp:97 apt=96\r\na=setup:active\r\na=sendrecv\r\n");
// The audio format list is replaced, not intersected: the body offers 111 0 101 and the result
// lists 0 8 9 18 101, where 8, 9 and 18 have no rtpmap line. All lines for 111 go, and so do the
// fmtp line of 101 and the crypto line. ICE and fingerprint values are replaced where they stand.
// The setup role is passed twice because the audio and the video section each carry a setup line.
str bundle_out(const char* setup, const char* video_m) {
    return str("v=0\r\no=- 7 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
               "m=audio 9 UDP/TLS/RTP/SAVPF 0 8 9 18 101\r\nc=IN IP4 198.51.100.7\r\na=ice-ufrag:u1u2u3u4u5u6u7u8\r\n"
               "a=ice-pwd:p1x3g3p5u4a1k2h5i6y8cJoZ\r\na=fingerprint:sha-256 AB:CD:01\r\na=setup:%s\r\na=mid:0\r\n"
               "a=rtcp-mux\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n"
               "%s\r\nc=IN IP4 198.51.100.8\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\n"
               "a=rtcp-fb:96 nack\r\na=fmtp:97 apt=96\r\na=setup:%s\r\na=sendrecv\r\n",
               format_arg_cstr(setup), format_arg_cstr(video_m), format_arg_cstr(setup));
}

// Cases without a sendrecv line also pin down that nothing is inserted for them, as with the
// recvonly crypto body and the body with two m= lines. The bare "m=" line shows that the line is
// rebuilt from its fields: empty media, port and formats around the fixed profile give "m=
// UDP/TLS/RTP/SAVPF ".
TEST(browser_sdp, rewrite_cases) {
    const str sendrecv_at_end = plain_body + "a=sendrecv\r\n";
    // Mode detection depends on the group's members and its position. "BUNDLE audio video" and
    // "BUNDLE 0 1" switch the mode on, while "BUNDLE audio", the very line inserted() adds, does
    // not. Where the group follows the m= line, the earlier Opus rtpmap stays and the later iLBC
    // one is dropped.
    const sdp_case cases[] = {
        {"no BUNDLE offer: profile only, rtcp-xr gone, the set before sendrecv", str(head) + sendrecv_at_end,
         browser_sdp_kind::offer, plain_out + inserted("actpass") + "a=sendrecv\r\n", false, "192.0.2.1", "40000"},
        {"no BUNDLE answer: setup active", str(head) + sendrecv_at_end, browser_sdp_kind::answer,
         plain_out + inserted("active") + "a=sendrecv\r\n", false, "192.0.2.1", "40000"},
        {"held body (sendonly) gains nothing", str(head) + plain_body + "a=sendonly\r\n", browser_sdp_kind::offer,
         plain_out + "a=sendonly\r\n", false, "192.0.2.1", "40000"},
        {"inactive body gains nothing", str(head) + plain_body + "a=inactive\r\n", browser_sdp_kind::answer,
         plain_out + "a=inactive\r\n", false, "192.0.2.1", "40000"},
        {"BUNDLE offer: audio codecs filtered, video keeps its formats and lines", str(head) + bundle_body,
         browser_sdp_kind::offer, bundle_out("actpass", "m=video 9 UDP/TLS/RTP/SAVPF 96 97"), true, "198.51.100.8",
         "9"},
        {"BUNDLE answer: the video section unchanged", str(head) + bundle_body, browser_sdp_kind::answer,
         bundle_out("active", "m=video 9 UDP/TLS/RTP/SAVPF 96 97"), true, "198.51.100.8", "9"},
        {"BUNDLE offer turns a video RTP/AVP line into the browser profile",
         str(head) + "a=group:BUNDLE audio video\r\nm=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
         browser_sdp_kind::offer,
         str("a=group:BUNDLE audio video\r\nm=video 5000 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n"), true, "",
         "5000"},
        {"crypto lines go without BUNDLE too",
         str(head) + "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:k\r\na=recvonly\r\n",
         browser_sdp_kind::offer, str("m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=recvonly\r\n"), false, "", "4000"},
        {"two m= lines: the media port is the second's, the address the last c='s",
         str(head) + "c=IN IP4 10.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\nc=IN IP4 10.0.0.2\r\nm=video 4002 RTP/AVP 96\r\n",
         browser_sdp_kind::answer,
         str("c=IN IP4 10.0.0.1\r\nm=audio 4000 UDP/TLS/RTP/SAVPF 0\r\nc=IN IP4 10.0.0.2\r\n"
             "m=video 4002 UDP/TLS/RTP/SAVPF 96\r\n"),
         false, "10.0.0.2", "4002"},
        {"a BUNDLE group only counts from its own line on",
         str(head) + "m=audio 4000 RTP/AVP 0 96\r\na=rtpmap:96 opus/48000\r\na=group:BUNDLE 0 1\r\n"
                     "a=rtpmap:97 iLBC/8000\r\n",
         browser_sdp_kind::offer,
         str("m=audio 4000 UDP/TLS/RTP/SAVPF 0 96\r\na=rtpmap:96 opus/48000\r\na=group:BUNDLE 0 1\r\n"), true, "",
         "4000"},
        {"other BUNDLE groups are not BUNDLE mode", str(head) + "a=group:BUNDLE audio\r\na=rtpmap:96 opus/48000\r\n",
         browser_sdp_kind::offer, str("a=group:BUNDLE audio\r\na=rtpmap:96 opus/48000\r\n"), false, "", ""},
        {"LF and CR line ends, last line without an end", str(head) + "v=0\nc=IN IP4 10.1.1.1\rm=audio 7 RTP/AVP 8",
         browser_sdp_kind::offer, str("v=0\r\nc=IN IP4 10.1.1.1\r\nm=audio 7 UDP/TLS/RTP/SAVPF 8\r\n"), false,
         "10.1.1.1", "7"},
        {"short and odd lines are copied, not trusted", str(head) + "m=\r\nc=\r\ngarbage\r\na=\r\n",
         browser_sdp_kind::offer, str("m=  UDP/TLS/RTP/SAVPF \r\nc=\r\ngarbage\r\na=\r\n"), false, "", ""},
        {"empty body", str(head), browser_sdp_kind::offer, str(), false, "", ""},
        {"no end of headers", str("SIP/2.0 200 Ok\r\nCall-ID: a\r\n"), browser_sdp_kind::offer, str(), false, "", ""},
    };
    for (const sdp_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SIP headers in the message are input only: no expected text contains them, so the
        // result must hold just the rewritten body.
        browser_sdp r = rewrite_sdp_for_browser(c.message, c.kind, ufrag, password, fingerprint);
        // An exact match, so line ends count too: input lines ending in LF, CR or nothing must all
        // come out with CRLF.
        EXPECT_EQ(r.sdp, c.sdp);
        EXPECT_EQ(r.bundle, c.bundle);
        EXPECT_EQ(r.media_address, str(c.address));
        EXPECT_EQ(r.media_port, str(c.port));
    }
}

}  // namespace
