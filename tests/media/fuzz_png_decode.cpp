// Random bytes as a PNG file for the canvas reader: it never reads outside
// the data, the picture is empty or of at most 1,048,575 pixels, and a
// picture it gives survives being written and read again.
#include <cstdint>
#include <cstdlib>

#include "media/image/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    png24_image image = png_decode(str(data, static_cast<int>(size)));
    if (image.width() < 0 || image.height() < 0) abort();
    if (int64_t(image.width()) * image.height() > 0xFFFFF) abort();
    png24_image again = png_decode(png_encode(image));
    if (again.width() != image.width() || again.height() != image.height()) abort();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (again.get_pixel(x, y) != image.get_pixel(x, y)) abort();
    return 0;
}
