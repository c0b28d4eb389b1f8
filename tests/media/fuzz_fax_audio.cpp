// Fuzz target for the audio fax receiver's reading of received audio: the
// input is 16-bit samples given, 10 ms at a time with 10 ms of our own
// audio taken between, to a session that listens for DCS.  Whatever the
// audio (frames, training, pages or noise), the session must not crash, and
// the pages stay within the document's cap.
#include <cstdint>
#include <cstdlib>

#include "media/fax/fax_modem_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    fax_modem_session s;
    s.modem_start(str("1"), str("fuzz.pdf"), 0, 1);
    for (int i = 0; i < 2000 && !s.is_receiving(); ++i) (void)s.fax_audio_out(80);
    if (!s.is_receiving()) abort();
    for (size_t at = 0; at < size; at += 160) {
        size_t n = size - at < 160 ? size - at : 160;
        (void)s.fax_audio_out(80);
        s.fax_audio_in(str(data + at, static_cast<int>(n)), false);
        if (s.document().pages() > fax_page_limit) abort();
    }
    return 0;
}
