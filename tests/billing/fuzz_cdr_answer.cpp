// Fuzz target for a web CDR server's answer to the CDR POST: the upload
// list read from it, and the answer handled as the web client hands it
// over (no recording belongs to the call, so nothing may be queued).
// Beyond not crashing: never more uploads than the bound.
#include <cstdint>
#include <cstdlib>

#include "billing/call_cdr_delivery.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static bool ready = [] {
        init_tables();
        init_settings();
        return true;
    }();
    (void)ready;
    str answer(data, static_cast<int>(size));
    if (static_cast<int>(requested_uploads(answer).size()) > max_recording_uploads) abort();
    web_cdr_answer(str("{\"username\":\"u\",\"password\":\"p\",\"cobj\":1,\"callid\":\"c\",\"secure\":false}"), str(),
                   str(), 200, answer, http_header_list());
    if (!webclients().empty()) abort();
    return 0;
}
