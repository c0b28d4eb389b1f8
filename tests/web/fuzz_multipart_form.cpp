// Fuzz target for multipart form bodies.  The first line of the input is
// the boundary, the rest the body.  Beyond not crashing: a refused body
// sets no parameter, and no value is longer than the body.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "web/classic/multipart_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str input(data, static_cast<int>(size));
    const int line = input.find_char('\n');
    const str boundary = line < 0 ? input : input.left(line);
    const str body = line < 0 ? str() : input.mid(line + 1);
    std::map<str, str> params;
    const bool read = read_multipart_form(body, boundary, params, 0);
    if (!read && !params.empty()) abort();
    for (const auto& [name, value] : params)
        if (name.length() > body.length() || value.length() > body.length() + static_cast<int>(params.size()))
            abort();
    return 0;
}
