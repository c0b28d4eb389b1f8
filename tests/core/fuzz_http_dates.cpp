// Fuzz target for the reader of HTTP dates (If-Modified-Since and the
// stored stamps).  Beyond not crashing: a text that reads as a date writes
// back as an IMF-fixdate that reads as the same second, and a date is
// unmodified since itself.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<int64_t> seconds = parse_http_date(text);
    const str normalized = normalized_http_date(text);
    if (!seconds) {
        if (!normalized.empty() || unmodified_since(text, text)) abort();
        return 0;
    }
    const str written = format_http_date(*seconds);
    if (written.length() != 29 || !(normalized == written)) abort();
    if (parse_http_date(written.view()) != seconds) abort();
    if (!unmodified_since(text, written.view())) abort();
    return 0;
}
