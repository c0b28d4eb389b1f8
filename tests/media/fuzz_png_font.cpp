// Random bytes as the palette PNG of a font: the reader never reads
// outside the data, and a map it gives has rows for its whole size within
// the font limits (32768 x 4096), or is 0 x 0.
#include <cstdint>
#include <cstdlib>

#include "media/image/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    alpha_map map = png_decode_font(str(data, static_cast<int>(size)));
    if (map.width() < 0 || map.height() < 0 || map.width() > 32768 || map.height() > 4096) abort();
    if ((map.width() == 0) != (map.height() == 0)) abort();
    int sum = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) sum += map.get(x, y);
    return sum < 0;
}
