#!/usr/bin/env python3
"""Hand-built LDAP messages against the LDAP server on loopback.

Usage: ldap_raw_client.py PORT CAFILE DN PASSWORD OTHER_DN OTHER_PASSWORD [CASE...]

Runs each case on a connection of its own and prints one line per case,
"name: outcome"; with CASE names only those (cases that need a directory
with entries run only when named).  Every read waits at most five seconds; a case that waits
longer prints "timeout".
"""
import socket
import ssl
import sys
import time

PORT = int(sys.argv[1])
CAFILE = sys.argv[2]
DN, PASSWORD, OTHER_DN, OTHER_PASSWORD = (a.encode() for a in sys.argv[3:7])
NAMED = sys.argv[7:]
START_TLS = b"1.3.6.1.4.1.1466.20037"


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    if n <= 0xFF:
        return bytes([tag, 0x81, n]) + value
    return bytes([tag, 0x82]) + n.to_bytes(2, "big") + value


def message(message_id, operation):
    if isinstance(message_id, int):
        message_id = bytes([message_id])
    return tlv(0x30, tlv(0x02, message_id) + operation)


def bind(dn, password):
    return tlv(0x60, tlv(0x02, b"\x03") + tlv(0x04, dn) + tlv(0x80, password))


def extended(oid):
    return tlv(0x77, tlv(0x80, oid))


def search():
    return tlv(0x63, tlv(0x04, b"") + tlv(0x0A, b"\x02") + tlv(0x0A, b"\x00") + tlv(0x02, b"\x00") +
               tlv(0x02, b"\x00") + tlv(0x01, b"\x00") + tlv(0x87, b"cn") + tlv(0x30, b""))


def element_length(data):
    """The length of the complete element at the front, or None."""
    if len(data) < 2:
        return None
    first = data[1]
    header, length = 2, first
    if first & 0x80:
        count = first & 7
        header += count
        if len(data) < header:
            return None
        length = int.from_bytes(data[2:header], "big") if count else 0
    return header + length if len(data) >= header + length else None


def value_of(data):
    first = data[1]
    header = 2 + (first & 7 if first & 0x80 else 0)
    return data[header:element_length(data)]


def elements(data):
    out = []
    while data:
        n = element_length(data)
        out.append((data[0], value_of(data[:n])))
        data = data[n:]
    return out


class Connection:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        self.buffer = b""

    def read_response(self):
        """(message id bytes, response tag, response elements) or a word."""
        while element_length(self.buffer) is None:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return "timeout"
            if not data:
                return "closed"
            self.buffer += data
        n = element_length(self.buffer)
        whole, self.buffer = self.buffer[:n], self.buffer[n:]
        (_, message_id), (tag, response) = elements(value_of(whole))
        return message_id, tag, elements(response)

    def silent(self, seconds=0.3):
        """True when nothing arrives for that long."""
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        finally:
            self.sock.settimeout(5)
        self.buffer += data
        return False

    def result(self):
        r = self.read_response()
        if isinstance(r, str):
            return r
        message_id, tag, parts = r
        code = parts[0][1][0] if parts else -1
        diagnostic = parts[2][1].decode(errors="replace") if len(parts) > 2 else ""
        return "%s %02x %d %s" % (message_id.hex(), tag, code, diagnostic)


def case(name, when_named=False):
    def run(body):
        if name not in NAMED and (NAMED or when_named):
            return body
        try:
            outcome = body()
        except Exception as e:  # a failed case says why and the next one runs
            outcome = "error %r" % e
        print("%s: %s" % (name, outcome), flush=True)
        return body
    return run


@case("two requests in one write")
def _():
    c = Connection()
    c.sock.sendall(message(1, extended(b"1.2.3")) + message(2, extended(b"1.2.4")))
    return "%s | %s" % (c.result(), c.result())


@case("byte by byte")
def _():
    c = Connection()
    m = message(3, extended(b"1.2.3"))
    for b in m[:-1]:
        c.sock.sendall(bytes([b]))
        time.sleep(0.005)
    before = "silent" if c.silent() else "answered early"
    c.sock.sendall(m[-1:])
    return "%s | %s | %s" % (before, c.result(), "once" if c.silent() else "more")


@case("length 0x80")
def _():
    c = Connection()
    c.sock.sendall(bytes([0x30, 0x05, 0x02, 0x01, 0x04, 0x50, 0x80]) + message(5, extended(b"1.2.3")))
    return c.result()


@case("length 0x88")
def _():
    c = Connection()
    c.sock.sendall(bytes([0x30, 0x05, 0x02, 0x01, 0x04, 0x50, 0x88]) + message(5, extended(b"1.2.3")))
    return c.result()


@case("length 0x84")
def _():
    c = Connection()
    inner = tlv(0x02, b"\x06") + extended(b"1.2.3")
    c.sock.sendall(bytes([0x30, 0x84]) + len(inner).to_bytes(4, "big") + inner)
    return c.result()


@case("message id 256")
def _():
    c = Connection()
    c.sock.sendall(message(b"\x01\x00", extended(b"1.2.3")))
    return c.result()


@case("modify and add")
def _():
    c = Connection()
    modify = tlv(0x66, tlv(0x04, b"cn=x") + tlv(0x30, b""))
    add = tlv(0x68, tlv(0x04, b"cn=y") + tlv(0x30, b""))
    c.sock.sendall(message(7, modify) + message(8, add) + message(9, extended(b"1.2.3")))
    return c.result()


@case("unbind then search")
def _():
    c = Connection()
    c.sock.sendall(message(10, b"\x42\x00") + message(11, search()))
    return c.result()


@case("unknown oid")
def _():
    c = Connection()
    c.sock.sendall(message(12, extended(b"1.3.6.1.4.1.4203.1.11.3")))
    r = c.read_response()
    if isinstance(r, str):
        return r
    message_id, tag, parts = r
    return "%s %02x %s" % (message_id.hex(), tag, " ".join("%02x:%s" % (t, v.hex()) for t, v in parts))


@case("starttls then bind")
def _():
    c = Connection()
    c.sock.sendall(message(13, extended(START_TLS)) + message(14, bind(DN, PASSWORD)))
    first = c.result()
    quiet = "quiet" if c.silent() else "more plaintext"
    context = ssl.create_default_context(cafile=CAFILE)
    context.check_hostname = False
    tls = context.wrap_socket(c.sock, do_handshake_on_connect=True)
    c.sock = tls
    c.sock.sendall(message(15, bind(DN, PASSWORD)))
    return "%s | %s | %s | %s" % (first, quiet, tls.version(), c.result())


@case("binds on one connection")
def _():
    c = Connection()
    c.sock.sendall(message(16, bind(DN, PASSWORD)))
    first = c.result()
    c.sock.sendall(message(17, bind(OTHER_DN, b"wrong")))
    second = c.result()
    c.sock.sendall(message(18, bind(OTHER_DN, OTHER_PASSWORD)))
    return "%s | %s | %s" % (first, second, c.result())


@case("search before a bind")
def _():
    c = Connection()
    c.sock.sendall(message(19, search()))
    return c.result()


@case("a search's entries and its end in one read", when_named=True)
def _():
    c = Connection()
    c.sock.sendall(message(20, bind(DN, PASSWORD)))
    bound = c.result()
    c.sock.sendall(message(21, search()))
    data = c.sock.recv(65536)
    tags = []
    while data and element_length(data) is not None:
        n = element_length(data)
        tags.append(elements(value_of(data[:n]))[1][0])
        data = data[n:]
    return "%s | %d entries then %s%s" % (bound, tags.count(0x64), "%02x" % tags[-1] if tags else "nothing",
                                           ", and a part" if data else "")
