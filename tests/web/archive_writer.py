#!/usr/bin/env python3
"""Reference writer of data archives (standard library only), for checking
the system's own writer and loader: archive_writer.py [--plain] KEYHEX OUT NAME=FILE..."""
import sys
import zlib


def main(argv):
    plain = argv[:1] == ["--plain"]
    if plain:
        argv = argv[1:]
    key = bytes.fromhex(argv[0])
    out = argv[1]
    seq = bytearray()
    for item in argv[2:]:
        name, path = item.split("=", 1)
        with open(path, "rb") as f:
            content = f.read()
        seq += bytes([len(name)]) + name.encode() + len(content).to_bytes(3, "big") + content
    payload = bytes(seq) if plain else zlib.compress(bytes(seq), 9)
    data = bytearray((b"KXRT" if plain else b"KXR2") + payload)
    for p in range(4, len(data)):
        data[p] ^= key[p % len(key)]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
