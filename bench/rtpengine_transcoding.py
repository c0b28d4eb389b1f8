#!/usr/bin/env python3
"""Transcoded G.711 <-> G.729A calls per core of rtpengine (the Debian
package), the peer figure of the G.729A transcoding benchmark.

Starts rtpengine in user space (no kernel forwarding) on loopback with one
worker thread, sets up CALLS calls over its ng control protocol (the caller
offers PCMU, the callee answers G.729 only, so rtpengine transcodes both
ways), sends 20 ms RTP packets both ways for every call for SECONDS seconds,
checks that each side receives the other's codec, and reads rtpengine's CPU
time from /proc.  Calls per core = calls / (CPU seconds per wall second).

    python3 bench/rtpengine_transcoding.py [CALLS] [SECONDS]

Not run by the tests (it needs rtpengine-daemon, which
`scripts/install-deps.sh --bench` installs, a few seconds of a core,
and pacing that a loaded machine disturbs).
"""
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time


def bencode(v):
    if isinstance(v, int):
        return b"i%de" % v
    if isinstance(v, str):
        v = v.encode()
    if isinstance(v, bytes):
        return b"%d:%s" % (len(v), v)
    if isinstance(v, list):
        return b"l" + b"".join(bencode(x) for x in v) + b"e"
    if isinstance(v, dict):
        return b"d" + b"".join(bencode(k) + bencode(v[k]) for k in sorted(v)) + b"e"
    raise TypeError(v)


def bdecode(b, i=0):
    c = b[i:i + 1]
    if c == b"i":
        j = b.index(b"e", i)
        return int(b[i + 1:j]), j + 1
    if c == b"l":
        i += 1
        out = []
        while b[i:i + 1] != b"e":
            v, i = bdecode(b, i)
            out.append(v)
        return out, i + 1
    if c == b"d":
        i += 1
        out = {}
        while b[i:i + 1] != b"e":
            k, i = bdecode(b, i)
            v, i = bdecode(b, i)
            out[k.decode()] = v
        return out, i + 1
    j = b.index(b":", i)
    n = int(b[i:j])
    return b[j + 1:j + 1 + n], j + 1 + n


class Ng:
    def __init__(self, port):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.settimeout(5)
        self.addr = ("127.0.0.1", port)
        self.n = 0

    def call(self, msg):
        self.n += 1
        cookie = b"c%d" % self.n
        self.s.sendto(cookie + b" " + bencode(msg), self.addr)
        data, _ = self.s.recvfrom(65536)
        reply, _ = bdecode(data[len(cookie) + 1:])
        if reply.get("result") != b"ok":
            raise RuntimeError(reply)
        return reply


def sdp(port, payload_types, names):
    lines = ["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
             "m=audio %d RTP/AVP %s" % (port, " ".join(str(p) for p in payload_types))]
    lines += ["a=rtpmap:%d %s" % (p, n) for p, n in zip(payload_types, names)]
    lines += ["a=ptime:20", "a=sendrecv"]
    return "\r\n".join(lines) + "\r\n"


def media_port(sdp_text):
    for line in sdp_text.decode().splitlines():
        if line.startswith("m=audio "):
            return int(line.split()[1])
    raise RuntimeError(sdp_text)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def version():
    out = subprocess.run(["rtpengine", "--version"], capture_output=True, text=True)
    words = (out.stdout + out.stderr).split()
    return words[-1] if words else "?"


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    ng_port = 22200 + random.randint(0, 500)
    daemon = subprocess.Popen(
        ["rtpengine", "--foreground", "--log-stderr", "--table=-1", "--interface=127.0.0.1",
         "--listen-ng=127.0.0.1:%d" % ng_port, "--port-min=40000", "--port-max=45000", "--num-threads=1",
         "--log-level=3", "--no-fallback"],
        stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        ng = Ng(ng_port)
        legs = []
        for c in range(calls):
            a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            a.bind(("127.0.0.1", 0))
            b.bind(("127.0.0.1", 0))
            call_id = "bench-%d" % c
            offer = ng.call({"command": "offer", "call-id": call_id, "from-tag": "a%d" % c,
                             "sdp": sdp(a.getsockname()[1], [0], ["PCMU/8000"]),
                             "codec": {"transcode": ["G729"]}, "flags": ["loop-protect"]})
            answer = ng.call({"command": "answer", "call-id": call_id, "from-tag": "a%d" % c,
                              "to-tag": "b%d" % c, "sdp": sdp(b.getsockname()[1], [18], ["G729/8000"])})
            legs.append((a, b, media_port(answer["sdp"]), media_port(offer["sdp"])))
        pcmu = bytes(random.randrange(256) for _ in range(160))
        g729 = bytes(random.randrange(256) for _ in range(20))
        received = {"caller": {}, "callee": {}}
        socks = {}
        for a, b, _, _ in legs:
            socks[a.fileno()] = ("caller", a)
            socks[b.fileno()] = ("callee", b)
        poll = select.poll()
        for fd in socks:
            poll.register(fd, select.POLLIN)

        def drain():
            for fd, _ in poll.poll(0):
                side, s = socks[fd]
                try:
                    data = s.recv(2048)
                except BlockingIOError:
                    continue
                key = (data[1] & 0x7f, len(data) - 12)
                received[side][key] = received[side].get(key, 0) + 1

        for _, s in socks.values():
            s.setblocking(False)
        start_cpu = None
        seq = 0
        t0 = time.monotonic()
        warm = 2.0
        packets = 0
        while True:
            now = time.monotonic() - t0
            if start_cpu is None and now >= warm:
                start_cpu, start_wall = cpu_seconds(daemon.pid), time.monotonic()
            if now >= warm + seconds:
                break
            header = struct.pack("!BBHII", 0x80, 0, seq & 0xffff, (seq * 160) & 0xffffffff, 0x1234)
            for n, (a, b, caller_side, callee_side) in enumerate(legs):
                a.sendto(header[:1] + bytes([0]) + header[2:8] + struct.pack("!I", 1000 + n) + pcmu,
                         ("127.0.0.1", caller_side))
                b.sendto(header[:1] + bytes([18]) + header[2:8] + struct.pack("!I", 5000 + n) + g729,
                         ("127.0.0.1", callee_side))
                packets += 2
            seq += 1
            drain()
            next_tick = t0 + seq * 0.02
            while time.monotonic() < next_tick:
                drain()
                time.sleep(0.001)
        used = cpu_seconds(daemon.pid) - start_cpu
        wall = time.monotonic() - start_wall
        load = used / wall
        print("rtpengine %s: %d calls, %.1f s, CPU %.3f core -> %.0f transcoded G.711<->G.729 calls per core"
              % (version(),
                 calls, wall, load, calls / load if load > 0 else float("inf")))
        print("received by the callers (payload type, octets): %s" % received["caller"])
        print("received by the callees (payload type, octets): %s" % received["callee"])
    finally:
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    main()
