// Fuzz target for the IMAP inbox reader's reading of a server's responses:
// the decrypted text is fed in two parts (cut at the first byte's value) to
// a client awaiting the greeting, and the raw bytes to the TLS side of
// another.  Beyond not crashing: the input never grows past its bound, and
// a client that ended takes no more text.
#include <cstdint>
#include <cstdlib>

#include "interfaces/email/imap_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    imap_client c;
    c.user = "pbx";
    c.password = "p w\"x";
    c.on_text(all.left(cut));
    c.on_text(all.mid(cut));
    if (c.input.length() > imap_response_limit) abort();
    if (c.state == imap_state::ended && !c.input.empty()) abort();
    imap_client raw;
    raw.session.start_client();
    raw.on_input(all);
    if (raw.input.length() > imap_response_limit) abort();
    return 0;
}
