// Fuzz target for dial-plan patterns and replacements: the first line of
// the input is the pattern, the second the number, the rest the
// replacement.  A few area-code groups are loaded once, so that bracket
// groups with names are walked too.
#include <cstdint>
#include <cstring>

#include "trunks/area_code_groups.h"
#include "trunks/dial_patterns.h"

namespace {

str take_line(const uint8_t*& data, size_t& size) {
    const void* nl = memchr(data, '\n', size);
    size_t n = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    str line(data, static_cast<int>(n));
    size_t used = n < size ? n + 1 : n;
    data += used;
    size -= used;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loaded = [] {
        load_area_codes(str("<codes><area name=\"abc\" description=\"a\">212 646</area>"
                            "<area name=\"xy\" description=\"b\">31 4</area></codes>"));
        return true;
    }();
    (void)loaded;
    if (size > (1 << 14)) return 0;
    str pattern = take_line(data, size);
    str number = take_line(data, size);
    str replacement(data, static_cast<int>(size));
    bool simple = false;
    str matched;
    simple_match(0, pattern, number, simple, matched);
    if (matched.length() > number.length()) __builtin_trap();
    replacement_table table{{'r', str("host")}, {'d', str("domain")}};
    (void)uri_template(replacement);
    (void)simple_match_uri(replacement, matched.empty() ? number : matched, str("host"), table);
    (void)simple_match_extension(matched.empty() ? number : matched, replacement, table);
    return 0;
}
