#!/usr/bin/env python3
"""Writes data/web/common-passwords.txt, the passwords that the strength rule
refuses whatever their characters score: the 10 000 most common ones of
zxcvbn's password frequency list (Debian package python3-zxcvbn), most
common first, one a line, under a header of "#" lines that names the source
and keeps its license note.

Usage (from the repository root):
    scripts/make-common-passwords.py -o data/web/common-passwords.txt
Without -o the file goes to standard output.
"""

import sys

from zxcvbn.frequency_lists import FREQUENCY_LISTS

COUNT = 10000

HEADER = """\
# The most common passwords, most common first: the first {count} entries of
# the password frequency list of zxcvbn-python {version} (Debian package
# python3-zxcvbn), written by scripts/make-common-passwords.py.  The server
# refuses each of them, in any case of its letters, where it checks a
# password's strength.
#
# zxcvbn: Copyright (c) 2012-2013 Dropbox, Inc.; 2016 Daniel Wolf.
#
# Permission is hereby granted, free of charge, to any person obtaining a
# copy of this software and associated documentation files (the "Software"),
# to deal in the Software without restriction, including without limitation
# the rights to use, copy, modify, merge, publish, distribute, sublicense,
# and/or sell copies of the Software, and to permit persons to whom the
# Software is furnished to do so, subject to the following conditions:
#
# The above copyright notice and this permission notice shall be included in
# all copies or substantial portions of the Software.
#
# THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
# IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
# FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
# AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
# LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING
# FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
# DEALINGS IN THE SOFTWARE.
"""


def version():
    try:
        from importlib.metadata import version as package_version

        return package_version("zxcvbn")
    except Exception:
        return "(version unknown)"


def main(argv):
    out = sys.stdout
    if len(argv) == 3 and argv[1] == "-o":
        out = open(argv[2], "w", encoding="ascii", newline="\n")
    elif len(argv) != 1:
        sys.exit(__doc__)
    words = FREQUENCY_LISTS["passwords"][:COUNT]
    # A "#" line is a comment to the reader, and an entry must fit one line.
    bad = [w for w in words if not w or w.startswith("#") or not w.isascii() or not w.isprintable()]
    if bad:
        sys.exit("entries the file cannot hold: %r" % bad[:5])
    out.write(HEADER.format(count=COUNT, version=version()))
    for word in words:
        out.write(word + "\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main(sys.argv)
