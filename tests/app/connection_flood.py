#!/usr/bin/env python3
"""Holds many TCP connections to a port from many loopback addresses.

Usage: connection_flood.py MODE PORT FIRST_ADDRESS ADDRESSES COUNT SECONDS READY_FILE
                           [--tls] [--reconnect DELAY]

MODE "idle" opens COUNT connections, spread over ADDRESSES source
addresses (FIRST_ADDRESS and the ones after it), and sends nothing; "slow" sends a
request line and then one header line on each connection every five
seconds, never the blank line that ends the head.  With --tls a slow
connection completes a TLS handshake first and sends its lines inside it;
an idle one never begins the handshake.  With --reconnect, a connection
the server closes is opened again from the same address DELAY seconds
later, so that the flood is kept up.  READY_FILE is written once every
connection was tried.  After SECONDS at most (or, without --reconnect,
once the server has closed every connection) it prints one line:
"opened N open M last_close S", where M counts the connections still open
at the end and S is the second (after READY_FILE) at which the server
closed the last one it closed (-1 for none); with --reconnect it goes on
with " connects C held_min A held_max B": the connections made in all, and
the fewest and most of them open at once, counted once a second after the
first ten seconds.
"""
import argparse
import ipaddress
import resource
import select
import socket
import ssl
import time

WINDOW = 64
SETTLE = 10


class Flood:
    def __init__(self, args):
        self.args = args
        self.base = ipaddress.IPv4Address(args.first)
        self.context = None
        if args.tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            self.context.check_hostname = False
            self.context.verify_mode = ssl.CERT_NONE
        self.pending = {}  # fd: (socket, slot, handshaking)
        self.open = {}  # fd: (socket, slot)
        self.connects = 0
        self.line = 0

    def start(self, slot):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((str(self.base + slot % self.args.addresses), 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", self.args.port))
        self.pending[s.fileno()] = (s, slot, False)

    def advance(self, fd):
        """Takes a pending connection one step on; the slot of one that
        failed, else None."""
        s, slot, handshaking = self.pending.pop(fd)
        try:
            if not handshaking:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    raise OSError("not connected")
                if self.context is not None and self.args.mode == "slow":
                    s = self.context.wrap_socket(s, do_handshake_on_connect=False)
                    handshaking = True
            if handshaking:
                s.do_handshake()
            if self.args.mode == "slow":
                s.send(b"GET /rest/system/domains HTTP/1.1\r\nHost: pbx.example\r\n")
        except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
            self.pending[s.fileno()] = (s, slot, True)
            return None
        except OSError:
            s.close()
            return slot
        self.open[s.fileno()] = (s, slot)
        self.connects += 1
        return None

    def poll_pending(self, timeout_ms):
        """The slots of the pending connections that failed."""
        poller = select.poll()
        for fd, (_, _, handshaking) in self.pending.items():
            poller.register(fd, select.POLLIN if handshaking else select.POLLOUT)
        failed = []
        for fd, _ in poller.poll(timeout_ms):
            slot = self.advance(fd)
            if slot is not None:
                failed.append(slot)
        return failed

    def closed_ones(self, timeout_ms):
        """The open connections the server closed."""
        poller = select.poll()
        for fd in self.open:
            poller.register(fd, select.POLLIN)
        gone = []
        for fd, _ in poller.poll(timeout_ms):
            try:
                if self.open[fd][0].recv(4096) == b"":
                    gone.append(fd)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            except OSError:
                gone.append(fd)
        return gone

    def send_line(self):
        """One more header line on every open connection; those that failed."""
        self.line += 1
        gone = []
        for fd, (s, _) in self.open.items():
            try:
                s.send(b"X-Line-%d: more\r\n" % self.line)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            except OSError:
                gone.append(fd)
        return gone

    def close(self, fd):
        """Closes an open connection; its slot."""
        s, slot = self.open.pop(fd)
        s.close()
        return slot


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["idle", "slow"])
    parser.add_argument("port", type=int)
    parser.add_argument("first")
    parser.add_argument("addresses", type=int)
    parser.add_argument("count", type=int)
    parser.add_argument("seconds", type=float)
    parser.add_argument("ready")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--reconnect", type=float, default=None)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    flood = Flood(args)
    # The connections come as fast as the server takes them: at most
    # WINDOW are being set up at a time, below the listener's backlog, so
    # that the kernel neither drops SYNs nor answers with SYN cookies
    # (whose connections the client holds while the server never saw
    # them).  All are given twenty seconds to be established.
    started = 0
    until = time.monotonic() + 20
    while (flood.pending or started < args.count) and time.monotonic() < until:
        while len(flood.pending) < WINDOW and started < args.count:
            flood.start(started)
            started += 1
        flood.poll_pending(200)
    for s, _, _ in flood.pending.values():
        s.close()
    flood.pending.clear()
    opened = len(flood.open)
    start = time.monotonic()
    with open(args.ready, "w") as f:
        f.write("ready\n")
    last_close = -1.0
    next_line = start + 5
    next_sample = start + SETTLE
    held = []
    waiting = []  # (due, slot) of the connections to open again, in order
    while (flood.open or args.reconnect is not None) and time.monotonic() - start < args.seconds:
        now = time.monotonic()
        while waiting and waiting[0][0] <= now and len(flood.pending) < WINDOW:
            flood.start(waiting.pop(0)[1])
        failed = flood.poll_pending(0) if flood.pending else []
        gone = flood.closed_ones(50 if flood.pending or waiting else 200)
        if args.mode == "slow" and time.monotonic() >= next_line:
            gone += flood.send_line()
            next_line += 5
        if gone:
            last_close = time.monotonic() - start
        failed += [flood.close(fd) for fd in set(gone)]
        if args.reconnect is not None:
            due = time.monotonic() + args.reconnect
            waiting.extend((due, slot) for slot in failed)
        if time.monotonic() >= next_sample:
            held.append(len(flood.open))
            next_sample += 1
    line = "opened %d open %d last_close %.1f" % (opened, len(flood.open), last_close)
    if args.reconnect is not None:
        line += " connects %d held_min %d held_max %d" % (
            flood.connects, min(held, default=-1), max(held, default=-1))
    print(line, flush=True)
    for s, _ in flood.open.values():
        s.close()
    for s, _, _ in flood.pending.values():
        s.close()


if __name__ == "__main__":
    main()
