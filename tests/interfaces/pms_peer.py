#!/usr/bin/env python3
"""A hotel PMS for the tests: listens on loopback for the PBX's link and
speaks its framing itself (STX, text, ETX and, for UHLL messages, the XOR
check byte of ETX and the text; link records end at the ETX).

Usage: pms_peer.py PMS_PORT CONTROL_PORT MODE   (MODE "uhll" or "gcpabx")

The test drives it over the control port, one command line and one answer
line at a time:
  accept            wait for the PBX's connection       -> "accepted"
  msg HEX           send the text (hex) in one frame    -> "ok"
  raw HEX           send the bytes (hex) as they are    -> "ok"
  frames N          wait for N received frames          -> their texts in hex
  count             frames received and not yet taken   -> the number
  close             close the PBX's connection          -> "ok"
  eof               wait until the PBX closes           -> "closed"
  quit
A received UHLL frame whose check byte is wrong is taken as "badcheck".
Every wait ends after 10 seconds with "timeout"; the peer exits when the
control connection ends or after 300 seconds.
"""
import socket
import sys
import threading
import time

STX, ETX = 2, 3


def check_byte(text):
    c = ETX
    for b in text:
        c ^= b
    return c


class Link:
    def __init__(self, mode):
        self.mode = mode
        self.conn = None
        self.frames = []
        self.closed = False
        self.cond = threading.Condition()

    def reader(self, conn):
        buf = b""
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                with self.cond:
                    self.closed = True
                    self.cond.notify_all()
                return
            buf += data
            while True:
                start = buf.find(bytes([STX]))
                if start < 0:
                    buf = b""
                    break
                end = buf.find(bytes([ETX]), start)
                if end < 0:
                    buf = buf[start:]
                    break
                text = buf[start + 1:end]
                if self.mode == "uhll":
                    if end + 1 >= len(buf):
                        buf = buf[start:]
                        break
                    ok = buf[end + 1] == check_byte(text)
                    buf = buf[end + 2:]
                    item = text.hex() if ok else "badcheck"
                else:
                    buf = buf[end + 1:]
                    item = text.hex()
                with self.cond:
                    self.frames.append(item)
                    self.cond.notify_all()

    def wait(self, predicate):
        end = time.time() + 10
        with self.cond:
            while not predicate():
                left = end - time.time()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True


def main():
    pms_port, control_port, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", pms_port))
    listener.listen(4)
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(("127.0.0.1", control_port))
    control.listen(1)
    control.settimeout(300)
    tester, _ = control.accept()
    tester.settimeout(300)
    lines = tester.makefile("rwb")
    link = Link(mode)
    while True:
        line = lines.readline()
        if not line:
            return
        words = line.decode().split()
        if not words:
            continue
        word, arg = words[0], words[1] if len(words) > 1 else ""
        if word == "quit":
            return
        if word == "accept":
            listener.settimeout(10)
            try:
                conn, _ = listener.accept()
            except OSError:
                answer = "timeout"
            else:
                with link.cond:
                    link.conn, link.closed = conn, False
                threading.Thread(target=link.reader, args=(conn,), daemon=True).start()
                answer = "accepted"
        elif word in ("msg", "raw"):
            data = bytes.fromhex(arg)
            if word == "msg":
                data = bytes([STX]) + data + bytes([ETX])
                if mode == "uhll":
                    data += bytes([check_byte(bytes.fromhex(arg))])
            link.conn.sendall(data)
            answer = "ok"
        elif word == "frames":
            n = int(arg)
            if link.wait(lambda: len(link.frames) >= n):
                answer = " ".join(link.frames[:n])
                del link.frames[:n]
            else:
                answer = "timeout " + " ".join(link.frames)
        elif word == "count":
            answer = str(len(link.frames))
        elif word == "close":
            link.conn.shutdown(socket.SHUT_RDWR)
            link.conn.close()
            answer = "ok"
        elif word == "eof":
            answer = "closed" if link.wait(lambda: link.closed) else "timeout"
        else:
            answer = "unknown"
        lines.write((answer + "\n").encode())
        lines.flush()


if __name__ == "__main__":
    main()
