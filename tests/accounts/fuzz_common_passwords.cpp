// Fuzz target for the list of common passwords as the data archive or an
// administrator's stored copy gives it: one password a line (LF or CR LF),
// "#" lines and empty lines naming none.
// Beyond not crashing: every line that names a password is found, in any
// case of its letters, and a text that is on no line is not.
#include <cstdint>
#include <cstdlib>

#include "accounts/password_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const str text(data, static_cast<int>(size));
    load_common_passwords(text);
    str rest = text;
    bool lines_found = true;
    while (!rest.empty()) {
        const int end = rest.find_char('\n');
        str line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? str() : rest.mid(end + 1);
        if (line.length() > 0 && line.at(line.length() - 1) == '\r') line = line.left(line.length() - 1);
        if (line.empty() || line.at(0) == '#') continue;
        if (!is_common_password(line) || !is_common_password(line.to_upper())) lines_found = false;
    }
    if (!lines_found) std::abort();
    // A line feed is on no line.
    if (is_common_password(str("\n"))) std::abort();
    load_common_passwords(str());
    return 0;
}
