#!/usr/bin/env python3
"""Raw-socket cases of the HTTP framing, the peer of http_interop_test.

  http_framing.py PORT TLS_PORT

The server under test answers GET and POST requests with a text/plain body
"METHOD TARGET BODY-LENGTH".  Every case prints one line, "name: ok" or
"name: FAIL <what happened>"; the test checks the lines.  Every wait is
bounded by socket time-outs.
"""
import socket
import ssl
import sys
import time

PORT = int(sys.argv[1])
TLS_PORT = int(sys.argv[2])
MIB = 1 << 20


class Conn:
    """A client connection with the bytes received beyond the last response."""

    def __init__(self, port=PORT, source="127.0.0.1"):
        self.s = socket.socket()
        self.s.bind((source, 0))
        self.s.settimeout(10)
        self.s.connect(("127.0.0.1", port))
        self.pending = b""

    def sendall(self, data):
        self.s.sendall(data)

    def recv(self):
        if self.pending:
            data, self.pending = self.pending, b""
            return data
        return self.s.recv(65536)

    def read_response(self):
        """One response: (status line, head, body); None when the peer closed."""
        data = self.pending
        self.pending = b""
        while b"\r\n\r\n" not in data:
            chunk = self.s.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(rest) < length:
            chunk = self.s.recv(65536)
            if not chunk:
                break
            rest += chunk
        self.pending = rest[length:]
        return head.split(b"\r\n")[0].decode(), head.decode(), rest[:length]

    def silent(self, seconds=1.0):
        """True when no byte arrives within the time."""
        if self.pending:
            return False
        self.s.settimeout(seconds)
        try:
            return self.s.recv(65536) == b""
        except socket.timeout:
            return True
        finally:
            self.s.settimeout(10)

    def closed(self, seconds=5.0):
        """True when the peer closes the connection within the time."""
        self.s.settimeout(seconds)
        try:
            while self.s.recv(65536):
                pass
            return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True


def connect(port=PORT, source="127.0.0.1"):
    return Conn(port, source)


def case(name, function):
    try:
        problem = function()
    except Exception as e:  # every failure is a line of its own
        problem = "%s: %s" % (type(e).__name__, e)
    print("%s: %s" % (name, "ok" if not problem else "FAIL " + problem), flush=True)


def expect(response, status, body=None):
    if response is None:
        return "closed instead of %s" % status
    if not response[0].startswith("HTTP/1.1 " + status):
        return "got %r" % response[0]
    if body is not None and response[2] != body:
        return "body %r" % response[2][:80]
    return None


def blank_line_before_request():
    s = connect()
    s.sendall(b"\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n")
    return expect(s.read_response(), "200", b"GET /a 0")


def pipelined_in_order():
    s = connect()
    s.sendall(b"GET /first HTTP/1.1\r\n\r\nPOST /second HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
              b"\r\nGET /third HTTP/1.1\r\n\r\n")
    for expected in (b"GET /first 0", b"POST /second 3", b"GET /third 0"):
        r = s.read_response()
        problem = expect(r, "200", expected)
        if problem:
            return problem
    if s.pending:
        return "bytes after the responses: %r" % s.pending[:40]
    return None


def expect_continue():
    s = connect()
    s.sendall(b"POST /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n")
    first = s.recv()
    if first != b"HTTP/1.1 100 Continue\r\n\r\n":
        return "first bytes %r" % first[:60]
    s.sendall(b"he")
    time.sleep(0.2)
    s.sendall(b"llo")
    return expect(s.read_response(), "200", b"POST /up 5")


def lower_case_length():
    s = connect()
    s.sendall(b"POST /l HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcd")
    problem = expect(s.read_response(), "200", b"POST /l 4")
    if problem:
        return problem
    s.sendall(b"POST /c HTTP/1.1\r\nl: 2\r\n\r\nxyGET /n HTTP/1.1\r\n\r\n")
    return expect(s.read_response(), "200", b"POST /c 2") or expect(s.read_response(), "200", b"GET /n 0")


def chunked_is_refused():
    s = connect()
    s.sendall(b"POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              b"1d\r\nGET /smuggled HTTP/1.1\r\n\r\n\r\n0\r\n\r\n")
    problem = expect(s.read_response(), "411")
    if problem:
        return problem
    if s.pending:
        return "more after the 411: %r" % s.pending[:60]
    s.sendall(b"GET /later HTTP/1.1\r\n\r\n")
    return None if s.closed() else "the connection stayed open"


def conflicting_lengths_are_refused():
    s = connect()
    s.sendall(b"POST /c HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\nabcd")
    return expect(s.read_response(), "400") or (None if s.closed() else "the connection stayed open")


def one_mib_body():
    s = connect()
    s.sendall(b"POST /big HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % MIB + b"x" * MIB)
    return expect(s.read_response(), "200", b"POST /big %d" % MIB)


def beyond_16_mib():
    s = connect()
    body = 16 * MIB + 1
    s.sendall(b"POST /huge HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % body)
    s.sendall(b"y" * body)
    problem = expect(s.read_response(), "413")
    if problem:
        return problem
    s.sendall(b"GET /after HTTP/1.1\r\n\r\n")
    return None if s.silent() else "answered after the 413"


def head_of_64_kib():
    s = connect()
    s.sendall(b"GET / HTTP/1.1\r\n" + b"X-Fill: " + b"f" * 65536 + b"\r\n")
    return expect(s.read_response(), "431") or (None if s.closed() else "the connection stayed open")


def lower_case_method():
    s = connect()
    s.sendall(b"get / HTTP/1.1\r\nHost: x\r\n\r\n")
    return None if s.silent() else "answered"


def tls_handshake(source):
    """True when a TLS handshake from the source address completes."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(2)
    s.connect(("127.0.0.1", TLS_PORT))
    try:
        context.wrap_socket(s).close()
        return True
    except (socket.timeout, ssl.SSLError, OSError):
        return False


def blacklisted_tls_peer():
    # 127.0.0.2 is blacklisted by the test: its Client Hello never reaches
    # the TLS session; 127.0.0.1 gets a Server Hello.
    if not tls_handshake("127.0.0.1"):
        return "no handshake for a listed peer"
    return "the blacklisted peer got a handshake" if tls_handshake("127.0.0.2") else None


for name, function in [
    ("blank line before a request", blank_line_before_request),
    ("pipelined requests in order", pipelined_in_order),
    ("expect 100-continue", expect_continue),
    ("lower-case and compact length", lower_case_length),
    ("chunked body refused", chunked_is_refused),
    ("conflicting lengths refused", conflicting_lengths_are_refused),
    ("1 MiB body", one_mib_body),
    ("beyond 16 MiB", beyond_16_mib),
    ("head of 64 KiB", head_of_64_kib),
    ("lower-case method", lower_case_method),
    ("blacklisted TLS peer", blacklisted_tls_peer),
]:
    case(name, function)
