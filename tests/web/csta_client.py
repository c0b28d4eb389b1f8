#!/usr/bin/env python3
"""A CSTA XML client over TCP and TLS, the peer of csta_interop_test.

  csta_client.py PORT TLS_PORT

The server trusts 127.0.0.1 through csta_trusted_ip and no other address;
the CSTA request handlers are not installed, so every request it takes
is answered CSTAErrorCode "serviceNotSupported".  Every case prints one
line per transport, "name/tcp: ok" or "name/tcp: FAIL <what happened>".
Every wait is bounded by socket time-outs.
"""
import socket
import ssl
import struct
import sys

PORT = int(sys.argv[1])
TLS_PORT = int(sys.argv[2])


def frame(invoke, xml):
    body = xml.encode()
    return struct.pack(">HH", 0, len(body) + 8) + invoke.encode() + body


def request(name, invoke):
    return frame(invoke, '<?xml version="1.0" encoding="UTF-8"?>\r\n<%s xmlns:csta="urn:x"><callingDevice>40'
                 '</callingDevice></%s>' % (name, name))


class Conn:
    def __init__(self, tls, source):
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(10)
        s.connect(("127.0.0.1", TLS_PORT if tls else PORT))
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            s = ctx.wrap_socket(s, server_hostname="localhost")
        self.s = s
        self.buf = b""

    def send(self, data):
        self.s.sendall(data)

    def frame(self, timeout=10):
        """The next frame as (invoke id, xml), or None when none came in time."""
        self.s.settimeout(timeout)
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack(">H", self.buf[2:4])[0]
                if len(self.buf) >= n:
                    f, self.buf = self.buf[:n], self.buf[n:]
                    return f[4:8].decode(), f[8:].decode()
            try:
                data = self.s.recv(65536)
            except (socket.timeout, TimeoutError):
                return None
            if not data:
                return None
            self.buf += data

    def closed(self):
        """True when the server ends the connection within the time-out."""
        self.s.settimeout(10)
        try:
            while True:
                data = self.s.recv(65536)
                if not data:
                    return True
        except (socket.timeout, TimeoutError):
            return False
        except (ConnectionError, ssl.SSLError):
            return True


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
    c = Conn(tls, "127.0.0.1")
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
    trusted = Conn(tls, "127.0.0.1")
    trusted.send(request("csta:MakeCall", "0101"))
    fault = expect(trusted.frame(), "0101", "serviceNotSupported")
    if fault:
        return "trusted: " + fault
    other = Conn(tls, "127.0.0.3")
    other.send(request("csta:MakeCall", "0102"))
    fault = expect(other.frame(), "0102", "invalidSessionID")
    return "untrusted: " + fault if fault else None


def generate_digits(tls):
    c = Conn(tls, "127.0.0.1")
    c.send(request("GenerateDigits", "0201"))
    return expect(c.frame(), "0201", "serviceNotSupported")


def unknown_name(tls):
    c = Conn(tls, "127.0.0.1")
    c.send(request("csta:FrobnicateCall", "0301"))
    return expect(c.frame(), "0301", "serviceNotSupported")


def short_length(length):
    def case(tls):
        c = Conn(tls, "127.0.0.1")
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

for name, case in CASES:
    for tls in (False, True):
        label = "%s/%s" % (name, "tls" if tls else "tcp")
        try:
            fault = case(tls)
        except Exception as e:  # a failed case must not hide the others
            fault = "%s: %s" % (type(e).__name__, e)
        print("%s: %s" % (label, "ok" if fault is None else "FAIL " + fault), flush=True)
