#!/usr/bin/env python3
"""Python's zlib and an independent fixed-Huffman writer, the peers of the
DEFLATE tests.

  encode FILE                    for each line of FILE (a JSON array of a
                                 symbol list, the data in hex and the mode)
                                 prints the hex of the stream written the way
                                 our compressor writes it: a byte is a
                                 literal, [length, distance] a match piece;
                                 mode "zlib" ends it like zlib_compress
                                 (Adler-32 of the data), "png" like
                                 zlib_compress_png
  compress OUT                   writes the sample data to OUT.data and its
                                 zlib streams of levels 0-9 to OUT.<level>, and
                                 a raw stream of sync-flushed messages (as a
                                 WebSocket client sends) to OUT.raw
  decompress FILE...             zlib.decompress of each file, to FILE.out
"""
import json
import random
import sys
import zlib

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
               195, 227, 258]
LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
             4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, k):
        self.acc |= value << self.n
        self.n += k
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, value, k):
        self.put(int(format(value, "0%db" % k)[::-1], 2), k)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)


def encode(symbols, data, mode):
    b = Bits()
    b.out += b"\x78\x9c"
    b.put(2, 3)
    for s in symbols:
        if isinstance(s, int):
            if s < 144:
                b.code(48 + s, 8)
            else:
                b.code(400 + s - 144, 9)
            continue
        length, distance = s
        i = max(k for k in range(29) if LENGTH_BASE[k] <= length)
        c = 257 + i
        if c <= 279:
            b.code(c - 256, 7)
        else:
            b.code(c - 280 + 192, 8)
        if LENGTH_EXTRA[i]:
            b.put(length - LENGTH_BASE[i], LENGTH_EXTRA[i])
        j = max(k for k in range(30) if DIST_BASE[k] <= distance)
        b.code(j, 5)
        if DIST_EXTRA[j]:
            b.put(distance - DIST_BASE[j], DIST_EXTRA[j])
    b.put(0, 7)
    b.put(1 if mode == "png" else 0, 3)
    b.align()
    b.put(0, 16)
    b.put(0xFFFF, 16)
    if mode == "zlib":
        b.put(3, 3)
        b.put(0, 7)
        b.align()
        b.out += zlib.adler32(data).to_bytes(4, "big")
    return bytes(b.out)


def sample():
    rnd = random.Random(62)
    words = [b"calvorn", b"extension", b"voicemail", b"<td class=\"x\">", b"\r\n", b"{\"a\":1}", b"trunk"]
    parts = []
    for i in range(6000):
        choice = rnd.random()
        if choice < 0.6:
            parts.append(rnd.choice(words))
        elif choice < 0.9:
            parts.append(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 40))))
        else:
            parts.append(bytes([rnd.randrange(256)]) * rnd.randrange(3, 700))
    return b"".join(parts)


def main():
    if sys.argv[1] == "encode":
        with open(sys.argv[2]) as f:
            for line in f:
                symbols, data, mode = json.loads(line)
                print(encode(symbols, bytes.fromhex(data), mode).hex())
    elif sys.argv[1] == "compress":
        data = sample()
        with open(sys.argv[2] + ".data", "wb") as f:
            f.write(data)
        for level in range(10):
            with open("%s.%d" % (sys.argv[2], level), "wb") as f:
                f.write(zlib.compress(data, level))
        raw = zlib.compressobj(6, zlib.DEFLATED, -15)
        stream = b""
        for i in range(0, len(data), 7000):
            stream += raw.compress(data[i:i + 7000]) + raw.flush(zlib.Z_SYNC_FLUSH)
        with open(sys.argv[2] + ".raw", "wb") as f:
            f.write(stream)
    elif sys.argv[1] == "decompress":
        for name in sys.argv[2:]:
            with open(name, "rb") as f:
                data = zlib.decompress(f.read())
            with open(name + ".out", "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
