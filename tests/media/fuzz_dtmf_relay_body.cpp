// Fuzz target for the dtmf-relay body of an INFO request: any bytes are
// read as Signal lines.  Beyond not crashing: no more codes than the bound,
// and a body of n lines gives at most n codes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/dtmf_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    str body(data, static_cast<int>(size));
    std::vector<int32_t> codes = parse_dtmf_relay_body(body);
    if (codes.size() > static_cast<size_t>(dtmf_relay_max_codes)) abort();
    size_t breaks = 1;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\r' || data[i] == '\n') ++breaks;
    if (codes.size() > breaks) abort();
    for (int32_t code : codes)
        if (dtmf_report_character(code) != 0 && dtmf_report_character(code) < '#') abort();
    return 0;
}
