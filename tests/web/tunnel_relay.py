#!/usr/bin/env python3
"""A tunnel relay on loopback, the peer of tunnel_server_test.

  tunnel_relay.py PORT [register]

With "register" it runs only the REGISTER case, for a server whose
registrar knows 40@pbx.example with a password.  It opens a tunnel to the web port ("QZT!") and speaks for made-up clients
behind it.  The server answers every HTTP request with "200 Ok" and the
body "served METHOD TARGET".  Every case prints one line, "name: ok" or
"name: FAIL <what happened>"; the test checks the lines.  Every wait is
bounded by socket time-outs.
"""
import os
import socket
import ssl
import struct
import sys

PORT = int(sys.argv[1])
LOCAL = ("198.51.100.1", 80)


def frame(kind, payload):
    return bytes([kind]) + struct.pack(">I", len(payload))[1:] + payload


def address(host, port):
    return socket.inet_pton(socket.AF_INET6 if ":" in host else socket.AF_INET, host) + struct.pack(">H", port)


def outer(kind, client, data):
    return frame(kind, frame(2, address(*client)) + frame(3, address(*LOCAL)) + frame(1, data))


def inner(payload):
    items, at = {}, 0
    while at + 4 <= len(payload):
        n = struct.unpack(">I", b"\0" + payload[at + 1:at + 4])[0]
        items[payload[at]] = payload[at + 4:at + 4 + n]
        at += 4 + n
    return items


class Tunnel:
    def __init__(self):
        self.s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        self.s.sendall(b"QZT!")
        self.buf = b""

    def send(self, data):
        self.s.sendall(data)

    def frame(self, timeout=10):
        """The next frame from the server as (type, inner items), or None."""
        self.s.settimeout(timeout)
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack(">I", b"\0" + self.buf[1:4])[0]
                if len(self.buf) >= 4 + n:
                    kind, payload = self.buf[0], self.buf[4:4 + n]
                    self.buf = self.buf[4 + n:]
                    return kind, inner(payload)
            try:
                data = self.s.recv(65536)
            except (socket.timeout, TimeoutError):
                return None
            if not data:
                return None
            self.buf += data

    def stream_until(self, client, done):
        """Stream data for the client until done(data) holds."""
        data = b""
        while not done(data):
            got = self.frame()
            if got is None:
                return data
            kind, items = got
            if kind == 1 and items.get(3) == address(*client):
                data += items.get(1, b"")
        return data


def http_get(tunnel, client, target):
    tunnel.send(outer(4, client, ("GET %s HTTP/1.1\r\nHost: pbx\r\n\r\n" % target).encode()))
    return tunnel.stream_until(client, lambda d: b"served GET " + target.encode() in d)


def http(t):
    a = http_get(t, ("192.0.2.10", 5000), "/one")
    if not a.startswith(b"HTTP/1.1 200") or b"served GET /one" not in a:
        return "first client: %r" % a
    b = http_get(t, ("192.0.2.11", 5001), "/two")
    if b"served GET /two" not in b:
        return "second client: %r" % b
    # The first client's connection is still there for its next request.
    a = http_get(t, ("192.0.2.10", 5000), "/three")
    return None if b"served GET /three" in a else "first client again: %r" % a


def close(t):
    client = ("192.0.2.12", 5002)
    if b"served GET /c" not in http_get(t, client, "/c"):
        return "no answer"
    t.send(outer(4, client, b""))
    while True:
        got = t.frame()
        if got is None:
            return "no close frame"
        kind, items = got
        if kind == 1 and items.get(3) == address(*client) and items.get(1, b"") == b"":
            return None


def client_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def tls_get(t, client, target, ctx, session=None):
    """A GET over TLS through type-5 frames; (reply, TLS object)."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_hostname="localhost", session=session)

    def pump():
        data = outgoing.read()
        if data:
            t.send(outer(5, client, data))

    def feed():
        got = t.frame()
        if got is None:
            raise TimeoutError("no TLS record")
        kind, items = got
        if kind == 1 and items.get(3) == address(*client):
            if not items.get(1):
                raise ConnectionError("closed")
            incoming.write(items[1])

    for _ in range(50):
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            pump()
            feed()
    pump()
    tls.write(("GET %s HTTP/1.1\r\nHost: pbx\r\n\r\n" % target).encode())
    pump()
    reply = b""
    for _ in range(50):
        try:
            reply += tls.read(65536)
        except ssl.SSLWantReadError:
            feed()
        if b"served GET " + target.encode() in reply:
            break
    return reply, tls


def https(t):
    reply, _ = tls_get(t, ("192.0.2.13", 5003), "/secure", client_context())
    return None if b"served GET /secure" in reply else "reply %r" % reply


def resume(t):
    """A second client resumes the first one's TLS session."""
    ctx = client_context()
    reply, first = tls_get(t, ("192.0.2.15", 5005), "/first", ctx)
    if b"served GET /first" not in reply:
        return "first reply %r" % reply
    reply, second = tls_get(t, ("192.0.2.16", 5006), "/second", ctx, first.session)
    if b"served GET /second" not in reply:
        return "second reply %r" % reply
    return None if second.session_reused else "session not reused"


def stun(t):
    client = ("192.0.2.14", 3478)
    transaction = os.urandom(16)
    t.send(outer(1, client, struct.pack(">HH", 1, 0) + transaction))
    got = t.frame()
    if got is None:
        return "no answer"
    kind, items = got
    answer = items.get(1, b"")
    if kind != 2 or items.get(3) != address(*client):
        return "frame %d to %r" % (kind, items.get(3))
    if answer[:2] != b"\x01\x01" or answer[4:20] != transaction:
        return "answer %r" % answer
    mapped = b"\x00\x01" + struct.pack(">H", client[1]) + socket.inet_aton(client[0])
    return None if mapped in answer else "no MAPPED-ADDRESS of the client in %r" % answer


def register(t):
    client = ("192.0.2.30", 5060)
    message = ("REGISTER sip:pbx.example SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 192.0.2.30:5060;branch=z9hG4bK-tunnel1\r\n"
               "From: <sip:40@pbx.example>;tag=t1\r\nTo: <sip:40@pbx.example>\r\n"
               "Call-ID: tunnel-register-1\r\nCSeq: 1 REGISTER\r\nContact: <sip:40@192.0.2.30:5060>\r\n"
               "Expires: 600\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
    t.send(outer(1, client, message.encode()))
    got = t.frame(timeout=20)
    if got is None:
        return "no answer"
    kind, items = got
    if kind != 2 or items.get(3) != address(*client):
        return "frame %d to %r" % (kind, items.get(3))
    answer = items.get(1, b"")
    return None if answer.startswith(b"SIP/2.0 401") and b"tunnel-register-1" in answer else "answer %r" % answer


CASES = [("register", register)] if sys.argv[2:] == ["register"] else \
    [("http", http), ("close", close), ("https", https), ("resume", resume), ("stun", stun)]

tunnel = Tunnel()
for name, case in CASES:
    try:
        fault = case(tunnel)
    except Exception as e:  # a failed case must not hide the others
        fault = "%s: %s" % (type(e).__name__, e)
    print("%s: %s" % (name, "ok" if fault is None else "FAIL " + fault), flush=True)
