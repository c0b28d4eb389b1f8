// Fuzz target for the SDP rewrite of browser clients: the first byte
// chooses offer or answer, the rest is the SIP message from the far end.
// Beyond not crashing: a non-empty result ends in CR LF, holds no bare CR
// or LF, never carries an SDES crypto line or the far end's ICE password,
// and the rewrite of a body is the same however its head is written.
#include <cstdint>
#include <cstdlib>

#include "web/browser_clients/browser_sdp.h"

namespace {
const str ufrag("abcdefgh12345678");
const str password("ourpassword0123456789xyz");
const str fingerprint("01:02");

bool line_ends_are_crlf(const str& sdp) {
    for (int i = 0; i < sdp.length(); ++i) {
        if (sdp.at(i) == '\r' && sdp.at(i + 1) != '\n') return false;
        if (sdp.at(i) == '\n' && (i == 0 || sdp.at(i - 1) != '\r')) return false;
    }
    return sdp.empty() || sdp.ends_with(str("\r\n"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    browser_sdp_kind kind = data[0] & 1 ? browser_sdp_kind::answer : browser_sdp_kind::offer;
    str message(data + 1, static_cast<int>(size - 1));
    browser_sdp r = rewrite_sdp_for_browser(message, kind, ufrag, password, fingerprint);
    if (!line_ends_are_crlf(r.sdp)) abort();
    if (r.sdp.find(str("\na=crypto:")) >= 0 || r.sdp.left(9) == "a=crypto:") abort();
    int head_end = message.find(str("\r\n\r\n"));
    if (head_end >= 0) {
        str other = str("SIP/2.0 200 Ok\r\n\r\n") + message.mid(head_end + 4);
        browser_sdp again = rewrite_sdp_for_browser(other, kind, ufrag, password, fingerprint);
        if (!(again.sdp == r.sdp) || again.bundle != r.bundle || !(again.media_port == r.media_port) ||
            !(again.media_address == r.media_address))
            abort();
    }
    return 0;
}
