#!/usr/bin/env python3
"""A CSTA XML client over TCP and TLS, the peer of csta_interop_test.

  csta_client.py PORT TLS_PORT

The server trusts 127.0.0.1 through csta_trusted_ip and no other address;
the CSTA request handlers are not installed, so every request it takes
is answered CSTAErrorCode "serviceNotSupported".  Every case prints one
line per transport, "name/tcp: ok" or "name/tcp: FAIL <what happened>".
Every wait is bounded by socket time-outs.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from csta_peer import Conn, frame, run_cases  # noqa: E402

PORT = int(sys.argv[1])
TLS_PORT = int(sys.argv[2])


def request(name, invoke):
    return frame(invoke, '<?xml version="1.0" encoding="UTF-8"?>\r\n<%s xmlns:csta="urn:x"><callingDevice>40'
                 '</callingDevice></%s>' % (name, name))


def connect(tls, source):
    return Conn(TLS_PORT if tls else PORT, tls, source)


def error_of(xml):
    start = xml.find("<operation>")
    end = xml.find("</operation>")
    return xml[start + 11:end] if start >= 0 and end > start else "?" + xml


def expect(got, invoke, error):
    if got is None:
        return "no answer for %s" % invoke
    if got[0] != invoke or error_of(got[1]) != error:
        return "got %r, want %s %s" % (got, invoke, error)
    if "CSTAErrorCode" not in got[1]:
        return "not a CSTAErrorCode: %r" % got[1]
    return None


def pipelined(tls):
    c = connect(tls, "127.0.0.1")
    third = request("GetDoNotDisturb", "0003")
    c.send(request("GetForwarding", "0001") + request("MakeCall", "0002") + third[:12])
    for invoke in ("0001", "0002"):
        fault = expect(c.frame(), invoke, "serviceNotSupported")
        if fault:
            return fault
    early = c.frame(timeout=0.5)
    if early is not None:
        return "partial frame answered: %r" % (early,)
    c.send(third[12:])
    return expect(c.frame(), "0003", "serviceNotSupported")


def prefixed(tls):
    trusted = connect(tls, "127.0.0.1")
    trusted.send(request("csta:MakeCall", "0101"))
    fault = expect(trusted.frame(), "0101", "serviceNotSupported")
    if fault:
        return "trusted: " + fault
    other = connect(tls, "127.0.0.3")
    other.send(request("csta:MakeCall", "0102"))
    fault = expect(other.frame(), "0102", "invalidSessionID")
    return "untrusted: " + fault if fault else None


def generate_digits(tls):
    c = connect(tls, "127.0.0.1")
    c.send(request("GenerateDigits", "0201"))
    return expect(c.frame(), "0201", "serviceNotSupported")


def unknown_name(tls):
    c = connect(tls, "127.0.0.1")
    c.send(request("csta:FrobnicateCall", "0301"))
    return expect(c.frame(), "0301", "serviceNotSupported")


def short_length(length):
    def case(tls):
        c = connect(tls, "127.0.0.1")
        # A first valid frame, so that the connection is CSTA, then the
        # frame whose length field cannot hold its own header.
        c.send(request("GetForwarding", "0401"))
        fault = expect(c.frame(), "0401", "serviceNotSupported")
        if fault:
            return fault
        c.send(struct.pack(">HH", 0, length) + b"0402<GetForwarding/>")
        return None if c.closed() else "connection stays open"
    return case


CASES = [("pipelined", pipelined), ("prefixed", prefixed), ("generate_digits", generate_digits),
         ("unknown_name", unknown_name), ("length_0", short_length(0)), ("length_7", short_length(7))]

for tls in (False, True):
    run_cases([("%s/%s" % (name, "tls" if tls else "tcp"), case) for name, case in CASES], tls)
