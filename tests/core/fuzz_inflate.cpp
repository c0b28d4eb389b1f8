// Fuzz target for the DEFLATE decoder.  The first byte chooses zlib or raw
// mode and where to cut the rest into two chunks.  Beyond not crashing: no
// call gives more than its limit, a failed stream gives nothing more, and
// (while nothing fails) the output does not depend on where the input was
// cut or whether it came byte by byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/deflate/inflate.h"

namespace {
constexpr int64_t fuzz_output_limit = 1 << 20;

void start(inflate_stream& s, bool raw) {
    inflate_init(s);
    if (raw) inflate_start_raw(s);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    bool raw = (data[0] & 1) != 0;
    str input(data + 1, static_cast<int>(size - 1));
    int cut = input.length() == 0 ? 0 : (data[0] >> 1) * input.length() / 128;

    inflate_stream whole;
    start(whole, raw);
    str all = zlib_inflate(whole, input, fuzz_output_limit);
    if (all.length() > fuzz_output_limit) abort();
    if (whole.failed() && !all.empty()) abort();
    if (whole.failed() && !zlib_inflate(whole, input, fuzz_output_limit).empty()) abort();

    inflate_stream parts;
    start(parts, raw);
    str first = zlib_inflate(parts, input.left(cut), fuzz_output_limit);
    str second = zlib_inflate(parts, input.mid(cut), fuzz_output_limit);
    if (!whole.failed() && !parts.failed() && !(first + second == all)) abort();
    if (!whole.failed() && whole.finished() != parts.finished()) abort();

    if (input.length() <= 4096) {
        inflate_stream bytes;
        start(bytes, raw);
        str out;
        for (int i = 0; i < input.length(); ++i) out += zlib_inflate(bytes, input.substr(i, 1), fuzz_output_limit);
        if (!whole.failed() && !bytes.failed() && !(out == all)) abort();
    }
    std::vector<str> pieces;
    if (!raw && zlib_deflate(input, pieces, fuzz_output_limit) && !whole.finished()) abort();
    return 0;
}
