// Fuzz target for the SDP reader and printer.  Beyond not crashing: the
// queries answer, and the printed text is a fixed point from the second
// round on (read it again and print it: the same text).
#include <cstdint>
#include <cstdlib>

#include "sip/sdp.h"

namespace {

// The printer writes the origin and connection fields and each m= line as
// words; a missing word would shift the ones after it when read back, so
// the fixed point holds for sessions that have them all.
bool has_all_words(const sdp_session& s) {
    for (const str* w : {&s.origin_user, &s.session_id, &s.session_version, &s.origin_address, &s.connection_address})
        if (w->empty()) return false;
    for (const sdp_media& m : s.media)
        if (m.type.empty() || m.port.empty() || m.protocol.empty()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    sdp_session s(str(data, static_cast<int>(size)));
    (void)s.is_empty();
    (void)s.audio_direction();
    (void)s.get_attribute(str("group"));
    for (const sdp_media& m : s.media) {
        (void)m.get_attribute(str("rtpmap"));
        (void)m.get_attributes(str("fmtp")).size();
    }
    for (bool crypto : {false, true}) {
        // The first round may move a line (an empty session-level b= line
        // gives way to a media-level one); from the second on the text stays.
        str p1 = s.print(crypto);
        if (!has_all_words(s)) continue;
        sdp_session r1(p1);
        str p2 = r1.print(crypto);
        str p3 = sdp_session(p2).print(crypto);
        if (!(p2 == p3)) abort();
    }
    sdp_session copy = s;
    if (!copy.equals(s)) abort();
    copy.set_audio_direction(str("sendonly"));
    if (!copy.equals(s)) abort();  // directions are not printed
    return 0;
}
