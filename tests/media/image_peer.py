"""Reads the images the image codec writes, as an independent decoder.

png FILE EXPECTED MODE: Pillow opens the PNG in MODE and its pixels equal
the bytes of EXPECTED; then the file is read again with zlib and struct
only (chunks and their CRCs, the joined IDAT inflated, rows unpacked) and
must give the same bytes.
bmp FILE EXPECTED WIDTH HEIGHT: Pillow opens the BMP with that size and its
RGBA pixels, top row first, equal EXPECTED.
Prints "ok", or what differed.
"""
import struct
import sys
import zlib

from PIL import Image


def read_png(path, errors):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        errors.append("signature")
        return b""
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            errors.append("crc of " + kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, _depth, colour_type = header[:4]
    per_pixel = {6: 4, 4: 2}[colour_type]
    rows = zlib.decompress(idat)
    stride = 1 + per_pixel * width
    if len(rows) != stride * height:
        errors.append("inflated %d bytes for %d" % (len(rows), stride * height))
    pixels = b""
    for y in range(height):
        row = rows[y * stride:(y + 1) * stride]
        if row[0] != 0:
            errors.append("filter %d in row %d" % (row[0], y))
        pixels += struct.pack("%dB" % (per_pixel * width), *row[1:])
    return pixels


def main():
    command, path, expected_path = sys.argv[1:4]
    expected = open(expected_path, "rb").read()
    errors = []
    image = Image.open(path)
    image.load()
    if command == "png":
        mode = sys.argv[4]
        if image.mode != mode:
            errors.append("Pillow mode " + image.mode)
        if image.tobytes() != expected:
            errors.append("Pillow's pixels differ")
        if read_png(path, errors) != expected:
            errors.append("zlib's pixels differ")
    else:
        size = (int(sys.argv[4]), int(sys.argv[5]))
        if image.size != size:
            errors.append("size %dx%d" % image.size)
        if image.convert("RGBA").tobytes() != expected:
            errors.append("Pillow's pixels differ")
    print(" ".join(errors) or "ok")


main()
