"""The CSTA application of the tests: CSTA XML over TCP or TLS on a web port.

Imported by the scenario scripts of the CSTA tests (tests/web,
tests/interfaces and tests/app).  A frame is two zero bytes, the length of the whole frame as 16
bits big-endian, a 4-character invoke id and one XML document; replies
repeat their request's invoke id, events carry "9999".  Documents are parsed
with xml.etree and their namespaces dropped, so paths name local names.
Every wait is bounded by a time-out.
"""
import socket
import ssl
import struct
import time
import xml.etree.ElementTree as ET

ED4 = "http://www.ecma-international.org/standards/ecma-323/csta/ed4"
SESSION_NS = "http://www.ecma-international.org/standards/ecma-354/appl_session"


def frame(invoke, xml):
    body = xml.encode() if isinstance(xml, str) else xml
    return struct.pack(">HH", 0, len(body) + 8) + invoke.encode() + body


def document(name, inner="", ns=ED4):
    return '<?xml version="1.0" encoding="UTF-8"?>\r\n<%s xmlns="%s">%s</%s>' % (name, ns, inner, name)


def parse(xml):
    """The root of a document with every namespace dropped from its tags."""
    root = ET.fromstring(xml.encode())
    for e in root.iter():
        if "}" in e.tag:
            e.tag = e.tag.split("}", 1)[1]
    return root


def text(root, path):
    """The text of the element at the path of local names ("" when absent)."""
    e = root.find(path) if path else root
    return "" if e is None or e.text is None else e.text


def error_of(root):
    """The operation error of a CSTAErrorCode document, None for any other."""
    return text(root, "operation") if root.tag == "CSTAErrorCode" else None


class Conn:
    """One connection of the application; frames with the invoke id "9999"
    that arrive while a reply is awaited are kept in `events`."""

    def __init__(self, port, tls=False, source="127.0.0.1"):
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(10)
        s.connect(("127.0.0.1", port))
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            s = ctx.wrap_socket(s, server_hostname="localhost")
        self.s = s
        self.buf = b""
        self.events = []
        self.invoke = 0

    def close(self):
        self.s.close()

    def send(self, data):
        self.s.sendall(data)

    def frame(self, timeout=10):
        """The next frame as (invoke id, xml text), None when none came in time."""
        end = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack(">H", self.buf[2:4])[0]
                if len(self.buf) >= n:
                    f, self.buf = self.buf[:n], self.buf[n:]
                    return f[4:8].decode(), f[8:].decode()
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.s.settimeout(left)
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
                if not self.s.recv(65536):
                    return True
        except (socket.timeout, TimeoutError):
            return False
        except (ConnectionError, ssl.SSLError):
            return True

    def next_invoke(self):
        self.invoke = self.invoke % 9000 + 1
        return "%04d" % self.invoke

    def reply(self, invoke, timeout=10):
        """The text of the reply to the invoke id; events met on the way are
        kept.  None when it does not come."""
        end = time.monotonic() + timeout
        while True:
            got = self.frame(max(0.0, end - time.monotonic()))
            if got is None:
                return None
            if got[0] == "9999" and invoke != "9999":
                self.events.append(got[1])
                continue
            if got[0] != invoke:
                raise AssertionError("reply to %s under %s: %r" % (invoke, got[0], got[1]))
            return got[1]

    def call_text(self, name, inner="", ns=ED4):
        invoke = self.next_invoke()
        self.send(frame(invoke, document(name, inner, ns)))
        xml = self.reply(invoke)
        if xml is None:
            raise AssertionError("no reply to %s" % name)
        return xml

    def call(self, name, inner="", ns=ED4):
        """The parsed reply to a request."""
        return parse(self.call_text(name, inner, ns))

    def login(self, user, password, domain=None, duration=None):
        """StartApplicationSession; the parsed reply."""
        info = "<userName>%s</userName><password>%s</password>" % (user, password)
        if domain is not None:
            info += "<domain>%s</domain>" % domain
        inner = ("<applicationInfo><applicationID>tests</applicationID><applicationSpecificInfo>"
                 "<sessionLoginInfo>%s</sessionLoginInfo></applicationSpecificInfo></applicationInfo>"
                 "<requestedProtocolVersions><protocolVersion>%s</protocolVersion></requestedProtocolVersions>"
                 % (info, ED4))
        if duration is not None:
            inner += "<requestedSessionDuration>%s</requestedSessionDuration>" % duration
        return self.call("StartApplicationSession", inner, SESSION_NS)

    def monitor(self, device, report=None):
        inner = "<monitorObject><deviceObject>%s</deviceObject></monitorObject>" % device
        if report is not None:
            inner += "<requestedMonitorFilter/><reportStatus>%s</reportStatus>" % report
        return self.call("MonitorStart", inner, SESSION_NS)

    def event(self, name, timeout=10):
        """The first kept or arriving event of that root name (earlier events
        of other names stay kept); None when none comes in time."""
        end = time.monotonic() + timeout
        while True:
            for i, xml in enumerate(self.events):
                root = parse(xml)
                if root.tag == name:
                    del self.events[i]
                    return root
            got = self.frame(max(0.0, end - time.monotonic()))
            if got is None:
                return None
            self.events.append(got[1])

    def wait(self, check, timeout=20):
        """Keeps the frames that arrive until check(parsed kept events) gives
        a true value, which it returns; None when none comes in time."""
        end = time.monotonic() + timeout
        while True:
            got = check([parse(x) for x in self.events])
            if got:
                return got
            f = self.frame(max(0.0, end - time.monotonic()))
            if f is None:
                return None
            self.events.append(f[1])

    def sequence(self, monitor):
        """The root names of the kept events of the monitor, in order."""
        return [e.tag for e in map(parse, self.events) if text(e, "monitorCrossRefID") == monitor]

    def drain(self, seconds):
        """Keeps every frame that arrives within the seconds."""
        end = time.monotonic() + seconds
        while True:
            got = self.frame(max(0.0, end - time.monotonic()))
            if got is None:
                return
            self.events.append(got[1])


def has(monitor, name, count=1):
    """A check for Conn.wait: `count` events of that name for the monitor."""
    return lambda events: len([e for e in events if e.tag == name and
                               text(e, "monitorCrossRefID") == monitor]) >= count


def collapsed(names):
    """The names without repeats that follow each other."""
    return [n for i, n in enumerate(names) if i == 0 or names[i - 1] != n]


def run_cases(cases, *args):
    """Runs each case, printing "name: ok" or "name: FAIL <what>"."""
    for name, case in cases:
        try:
            fault = case(*args)
        except Exception as e:  # a failed case must not hide the others
            fault = "%s: %s" % (type(e).__name__, e)
        print("%s: %s" % (name, "ok" if fault is None else "FAIL " + fault), flush=True)
