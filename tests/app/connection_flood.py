#!/usr/bin/env python3
"""Holds many TCP connections to a port from many loopback addresses.

Usage: connection_flood.py MODE PORT FIRST_ADDRESS ADDRESSES COUNT SECONDS READY_FILE

MODE "idle" opens COUNT connections, spread over ADDRESSES source
addresses (FIRST_ADDRESS and the ones after it), and sends nothing; "slow" sends a
request line and then one header line on each connection every five
seconds, never the blank line that ends the head.  READY_FILE is written
once every connection was tried.  After SECONDS at most (or once the
server has closed every connection) it prints one line:
"opened N open M last_close S", where M counts the connections still open
at the end and S is the second (after READY_FILE) at which the server
closed the last one it closed (-1 for none).
"""
import ipaddress
import select
import socket
import sys
import time

WINDOW = 64


def main():
    mode, port, first, addresses, count, seconds, ready = sys.argv[1:8]
    port, addresses, count, seconds = int(port), int(addresses), int(count), float(seconds)
    base = ipaddress.IPv4Address(first)
    # The connections come as fast as the server takes them: at most
    # WINDOW are being set up at a time, below the listener's backlog, so
    # that the kernel neither drops SYNs nor answers with SYN cookies
    # (whose connections the client holds while the server never saw
    # them).  All are given twenty seconds to be established.
    pending = {}
    started = 0
    open_sockets = []
    until = time.monotonic() + 20
    while (pending or started < count) and time.monotonic() < until:
        while len(pending) < WINDOW and started < count:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((str(base + started % addresses), 0))
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            pending[s.fileno()] = s
            started += 1
        poller = select.poll()
        for fd in pending:
            poller.register(fd, select.POLLOUT)
        for fd, _ in poller.poll(200):
            s = pending.pop(fd)
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                s.close()
                continue
            if mode == "slow":
                try:
                    s.send(b"GET /rest/system/domains HTTP/1.1\r\nHost: pbx.example\r\n")
                except OSError:
                    s.close()
                    continue
            open_sockets.append(s)
    for s in pending.values():
        s.close()
    opened = len(open_sockets)
    start = time.monotonic()
    with open(ready, "w") as f:
        f.write("ready\n")
    last_close = -1.0
    next_line = start + 5
    line = 0
    while open_sockets and time.monotonic() - start < seconds:
        poller = select.poll()
        by_fd = {s.fileno(): s for s in open_sockets}
        for fd in by_fd:
            poller.register(fd, select.POLLIN)
        gone = set()
        for fd, _ in poller.poll(200):
            s = by_fd[fd]
            try:
                if s.recv(4096) == b"":
                    gone.add(s)
            except OSError:
                gone.add(s)
        if mode == "slow" and time.monotonic() >= next_line:
            line += 1
            for s in open_sockets:
                if s in gone:
                    continue
                try:
                    s.send(b"X-Line-%d: more\r\n" % line)
                except OSError:
                    gone.add(s)
            next_line += 5
        if gone:
            last_close = time.monotonic() - start
            for s in gone:
                s.close()
            open_sockets = [s for s in open_sockets if s not in gone]
    print("opened %d open %d last_close %.1f" % (opened, len(open_sockets), last_close))
    for s in open_sockets:
        s.close()


if __name__ == "__main__":
    main()
