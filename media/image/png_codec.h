// The system's own PNG codec (ISO/IEC 15948), for the subset its writer
// produces: 8-bit channels, no interlacing, one image data stream, rows
// without a filter.  Script canvases are written as RGBA (colour type 6)
// and read back for drawing; statistics pictures are written as grey with
// alpha (colour type 4); a font's glyph strip is read from an 8-bit palette
// PNG.  Compression is the system's own zlib stream code.
//
// Reading treats the bytes as hostile: nothing is logged, nothing fails
// loudly.  A chunk whose length passes the end of the data ends the reading,
// the CRCs and the Adler-32 are not checked, and each image inflates no
// more than its header says it needs; data that is not a PNG of the
// supported kind, or a damaged or over-long image stream, gives the empty
// result.
#pragma once

#include "core/str.h"
#include "media/image/alpha_map.h"
#include "media/image/grey_image.h"
#include "media/image/png24_image.h"

// RGBA rows: the four channels of every pixel.  A canvas with a side of 0
// or less is written as signature, header and end only.
str png_encode(const png24_image& image);
// Grey-and-alpha rows: the two bytes of every pixel.
str png_encode_grey(const grey_image& image);

// The picture of an RGBA or grey-and-alpha PNG of at most 1,048,575 pixels
// (grey read as equal red, green and blue); every pixel is stored with
// `png24_image::set_pixel`, so fully transparent ones read as 0.  The empty
// (0 x 0) canvas for anything else.
png24_image png_decode(const str& bytes);
// The coverage of every pixel of an 8-bit palette PNG (at most 32768 x
// 4096): 255 - (red + green + blue + 1) / 3 of its palette entry, so black
// covers fully and white not at all; 0 for an index past the palette.  An
// empty map for anything else, also when the pixel data do not match the
// header.
alpha_map png_decode_font(const str& bytes);
