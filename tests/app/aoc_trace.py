#!/usr/bin/env python3
"""The advice-of-charge bodies that a baresip phone received, from its SIP
trace ('baresip -s' output): one line "CURRENCY AMOUNT" per INFO request
whose Content-Type is application/vnd.etsi.aoc+xml, in arrival order, each
body read by Python's XML parser (a body it cannot read prints "unreadable").

    aoc_trace.py BARESIP_LOG
"""
import re
import sys
import xml.etree.ElementTree as ET

ANSI = re.compile(r'\x1b\[[0-9;]*m')


def main():
    with open(sys.argv[1], errors='replace') as f:
        text = ANSI.sub('', f.read()).replace('\r', '')
    for start in re.finditer(r'^INFO sip:\S+ SIP/2\.0$', text, re.M):
        rest = text[start.end():]
        head, _, body = rest.partition('\n\n')
        if not re.search(r'^Content-Type:\s*application/vnd\.etsi\.aoc\+xml\s*$', head, re.M | re.I):
            continue
        end = body.find('</aoc>')
        if end < 0:
            print('unreadable')
            continue
        try:
            root = ET.fromstring(body[:end + len('</aoc>')].strip().encode())
        except ET.ParseError:
            print('unreadable')
            continue
        units = root.find('aoc-d/recorded-charges/recorded-currency-units')
        if units is None:
            print('unreadable')
            continue
        print('%s %s' % (units.findtext('currency-id'), units.findtext('currency-amount')))


if __name__ == '__main__':
    main()
