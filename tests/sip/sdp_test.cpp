// SDP reading, printing and queries.
#include "sip/sdp.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The expected text is built from the session's own id, so no id is fixed here. It only has to be
// an integer, and it is printed twice because a new session uses it as its version too.
TEST(sdp, new_session_prints_five_lines) {
    sdp_session s;
    str expect = str("v=0\r\no=- ") + s.session_id + " " + s.session_id + " IN {x-pre-ipv} \r\ns=-\r\n" +
                 "c=IN {x-pre-ipv} \r\nt=0 0\r\n";
    EXPECT_EQ(s.print(false), expect);
    EXPECT_TRUE(s.session_id.is_integer());
    EXPECT_TRUE(s.is_empty());
    // reset() has to leave version and id equal again, as in a newly made session.
    s.reset();
    EXPECT_EQ(s.session_version, s.session_id);
}

// Lines before the first m= belong to the session, later ones to the m= above them. The audio has
// to inherit the session's sendonly, while the video brings its own recvonly. The crypto line is
// what lets RTP/SAVP appear in print, and "x", which has no "=", must be dropped.
const str offer = crlf_lines({
    "v=0",
    "o=alice  2890844526 2890844527 IN IP4 host.example.com",
    "s=call",
    "c=IN IP4 192.0.2.10",
    "t=0 0",
    "a=sendonly",
    "a=group:BUNDLE 0 1",
    "m=audio 49170 RTP/SAVP 0 8 101",
    "a=rtpmap:0 PCMU/8000",
    "a=rtpmap:8 PCMA/8000",
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc",
    "a=ptime:20",
    "m=video 51372 RTP/AVP 99",
    "b=AS:512",
    "a=recvonly",
    "a=rtpmap:99 h263-1998/90000",
    "x",
});

TEST(sdp, reading_fields_and_lines) {
    sdp_session s(offer);
    EXPECT_EQ(s.origin_user, "alice");
    EXPECT_EQ(s.session_id, "2890844526");
    EXPECT_EQ(s.session_version, "2890844527");
    EXPECT_EQ(s.origin_address, "host.example.com");
    EXPECT_EQ(s.session_name, "call");
    EXPECT_EQ(s.connection_address, "192.0.2.10");
    EXPECT_EQ(s.timing, "0 0");
    EXPECT_EQ(s.bandwidth, "AS:512");  // the first b= line anywhere
    // The session has two a= lines, but sendonly is taken as a direction, which leaves group as
    // the one attribute.
    ASSERT_EQ(s.attributes.size(), 1u);
    EXPECT_EQ(s.get_attribute(str("group")), "BUNDLE 0 1");
    ASSERT_EQ(s.media.size(), 2u);
    const sdp_media& a = s.media[0];
    EXPECT_EQ(a.type, "audio");
    EXPECT_EQ(a.port, "49170");
    EXPECT_EQ(a.protocol, "RTP/SAVP");
    ASSERT_EQ(a.formats.size(), 3u);
    EXPECT_EQ(a.formats[2], "101");
    // Inherited from the session. The field keeps the "a=" prefix, while audio_direction() returns
    // the bare word.
    EXPECT_EQ(a.direction, "a=sendonly");
    EXPECT_EQ(a.get_attribute(str("rtpmap")), "0 PCMU/8000");
    // get_attribute() gives the first match, get_attributes() all of them in the order of the
    // lines.
    std::vector<str> maps = a.get_attributes(str("rtpmap"));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1], "8 PCMA/8000");
    EXPECT_EQ(a.get_attribute(str("ptime")), "20");
    EXPECT_EQ(s.media[1].direction, "a=recvonly");
    EXPECT_EQ(s.media[1].lines.size(), 2u);  // b= and rtpmap; "x" dropped
    EXPECT_EQ(s.audio_direction(), "sendonly");
}

// The copy a message body takes: the same session field by field, those the
// printer leaves out (directions, role) included, and changes to either side
// stay there.
TEST(sdp, a_shared_copy_is_the_same_session) {
    sdp_session s(offer);
    s.role = "offer";
    sdp_session c = s.shared_copy();
    EXPECT_EQ(c.print(true), s.print(true));
    EXPECT_EQ(c.print(false), s.print(false));
    EXPECT_EQ(c.role, "offer");
    ASSERT_EQ(c.media.size(), s.media.size());
    for (size_t i = 0; i < s.media.size(); ++i) EXPECT_EQ(c.media[i].direction, s.media[i].direction);
    // One change at each depth of the copy: a media direction, a list of lines and a string of the
    // session.
    c.set_audio_direction(str("inactive"));
    c.media[0].lines.push_back(str("a=x"));
    c.session_id += "9";
    EXPECT_EQ(s.audio_direction(), "sendonly");
    EXPECT_EQ(s.media[0].lines.size(), c.media[0].lines.size() - 1);
    EXPECT_EQ(s.session_id, "2890844526");
}

// The argument of print() decides two things together: with false the crypto lines go and RTP/SAVP
// is written as RTP/AVP, so that the m= line does not promise keys that are missing. find() gives
// -1 when the text is absent.
TEST(sdp, crypto_leaves_only_when_asked) {
    sdp_session s(offer);
    str with = s.print(true), without = s.print(false);
    EXPECT_NE(with.find(str("m=audio 49170 RTP/SAVP 0 8 101\r\n")), -1);
    EXPECT_NE(with.find(str("a=crypto:1")), -1);
    EXPECT_NE(without.find(str("m=audio 49170 RTP/AVP 0 8 101\r\n")), -1);
    EXPECT_EQ(without.find(str("a=crypto")), -1);
    // Directions are not printed.
    EXPECT_EQ(with.find(str("a=sendonly")), -1);
    EXPECT_EQ(with.find(str("a=recvonly")), -1);
}

TEST(sdp, protocols_and_formats) {
    sdp_session s(
        crlf_lines({"m=audio 0 RTP/AVP", "m=image 5000 udptl t38", "a=T38FaxVersion:0", "m=audio 1 RTP/SAVP 0"}));
    str p = s.print(true);
    // An m= line needs at least one format, so a description read without any is printed with 0.
    EXPECT_NE(p.find(str("m=audio 0 RTP/AVP 0\r\n")), -1);
    EXPECT_NE(p.find(str("m=image 5000 udptl t38\r\na=T38FaxVersion:0\r\n")), -1);
    EXPECT_NE(p.find(str("m=audio 1 RTP/AVP 0\r\n")), -1);  // SAVP without a crypto line
    EXPECT_TRUE(s.is_empty());                              // the first description has no formats
}

// Three ways to get an answer without a plain direction line: an audio description that has none
// gives an empty text, a session without audio gives sendrecv, and a line that does not match
// exactly counts as none.
TEST(sdp, directions) {
    sdp_session none(crlf_lines({"m=audio 1 RTP/AVP 0"}));
    EXPECT_EQ(none.audio_direction(), "");
    sdp_session video(crlf_lines({"m=video 1 RTP/AVP 99"}));
    EXPECT_EQ(video.audio_direction(), "sendrecv");
    // The space after sendrecv keeps the line from being read as a direction, so it stays among
    // the ordinary lines and is printed back unchanged.
    sdp_session trailing(crlf_lines({"m=audio 1 RTP/AVP 0", "a=sendrecv "}));
    EXPECT_EQ(trailing.audio_direction(), "");
    ASSERT_EQ(trailing.media[0].lines.size(), 1u);
    EXPECT_NE(trailing.print(false).find(str("a=sendrecv \r\n")), -1);
    trailing.set_audio_direction(str("inactive"));
    EXPECT_EQ(trailing.media[0].direction, "a=inactive");
    EXPECT_EQ(trailing.audio_direction(), "inactive");
}

TEST(sdp, equality_ignores_direction_and_crypto) {
    str base = crlf_lines({"v=0", "o=- 1 1 IN IP4 h", "s=-", "t=0 0", "m=audio 1 RTP/AVP 0"});
    sdp_session a(base + "a=sendonly\r\n");
    sdp_session b(base + "a=recvonly\r\na=crypto:1 x\r\n");
    EXPECT_TRUE(a.equals(b));
    // Differs from the base in the session version alone, 2 instead of 1, and that is enough to
    // make the sessions unequal.
    sdp_session c(crlf_lines({"v=0", "o=- 1 2 IN IP4 h", "s=-", "t=0 0", "m=audio 1 RTP/AVP 0"}));
    EXPECT_TRUE(a.differs(c));
}

TEST(sdp, missing_lines_stay_empty) {
    // A lone LF and a lone CR each end a line. The o= line has one word, so the user is set and
    // the id stays empty.
    sdp_session s(str("v=0\no=x\rt=1 2"));
    EXPECT_EQ(s.session_name, "");
    EXPECT_EQ(s.origin_user, "x");
    EXPECT_EQ(s.session_id, "");
    EXPECT_EQ(s.timing, "1 2");
    EXPECT_TRUE(s.media.empty());
    EXPECT_TRUE(s.is_empty());
    // A session read without s= prints an empty one, not the "-" of a new session.
    EXPECT_NE(s.print(false).find(str("\r\ns=\r\n")), -1);
}

TEST(sdp, letters_match_ignoring_case) {
    sdp_session s(str("S=name\r\nC=IN IP4 1.2.3.4\r\n"));
    EXPECT_EQ(s.session_name, "name");
    EXPECT_EQ(s.connection_address, "1.2.3.4");
}

// Input over the limits is cut, not refused. The sizes must meet the limits exactly, so the loops
// have to produce at least that much: a limit raised above 100 descriptions or 300 formats or
// lines needs larger loops here.
TEST(sdp, hostile_counts_are_bounded) {
    str text;
    for (int i = 0; i < 100; ++i) {
        text += "m=audio 1 RTP/AVP";
        for (int f = 0; f < 300; ++f) text += " 0";
        text += "\r\n";
        for (int l = 0; l < 300; ++l) text += "a=x\r\n";
    }
    sdp_session s(text);
    EXPECT_EQ(static_cast<int>(s.media.size()), sdp_max_media);
    EXPECT_EQ(static_cast<int>(s.media.back().formats.size()), sdp_max_formats);
    EXPECT_EQ(static_cast<int>(s.media.back().lines.size()), sdp_max_lines);
}

}  // namespace
