#!/usr/bin/env python3
"""Reads ldapsearch's LDIF (-LLL -o ldif-wrap=no) and the lines around it
from standard input and prints one line per entry, "dn: NAME; type: value;
...", values in the order given (base64 values decoded, binary ones as
hex).  Other lines (the result message, "rc=N") are printed as they are."""
import base64
import sys


def value_text(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return "0x" + raw.hex()


entry = []
for line in sys.stdin.read().split("\n"):
    if not line:
        if entry:
            print("; ".join(entry))
            entry = []
        continue
    name, sep, rest = line.partition(":")
    if not sep or " " in name:
        print(line)
        continue
    if rest.startswith(": "):
        entry.append("%s: %s" % (name, value_text(base64.b64decode(rest[2:]))))
    elif rest.startswith("< "):
        entry.append("%s: <%s>" % (name, rest[2:]))
    else:
        entry.append("%s: %s" % (name, rest[1:]))
if entry:
    print("; ".join(entry))
