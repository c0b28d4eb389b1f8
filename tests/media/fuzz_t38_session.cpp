// Fuzz target for the T.38 fax session's reading of what a peer sends: the
// input is a series of datagrams, each preceded by its length octet, given
// to one receiving session with a 20 ms tick after each (so frames, states
// and pages carry over).  Beyond not crashing: the pages stay within the
// document's cap and a PDF written on EOP is never empty.
#include <cstdint>
#include <cstdlib>

#include "media/fax/t38_session.h"

namespace {
struct pdf_checker : fax_output {
    void write_chunk(int32_t, const str&, const str&, const str& chunk, bool first, bool) override {
        if (first && chunk.empty()) abort();
    }
    void post_progress(int32_t, const str&, const str&, const str&, const str&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    pdf_checker out;
    t38_session s;
    s.set_port(1, 0);
    s.set_output(&out);
    s.set_ids(str("1"), str("fuzz.pdf"));
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        (void)s.receive_udptl(str(data + at, static_cast<int>(n)));
        at += n;
        (void)s.next_t38_packet();
        if (s.document().pages() > fax_page_limit) abort();
    }
    return 0;
}
